// The real window on the real application object, offscreen: kavanti-cardsim on a
// pseudo-terminal behind a fake sysfs, kavanti-pppsim as pppd, the real KavantiTool through a
// sudo stand-in, kavanti-servicesim for the remaining time. Connect and Disconnect are pressed
// as a person would; the preferences file is read back after quitting.
#include "AppSandbox.h"
#include "UiFixture.h"

#include "app/core/CApplicationMain.h"
#include "app/core/CLinkNotice.h"
#include "app/netconfig/CAuthPrompt.h"
#include "app/main/CCoreUiHost.h"
#include "app/ui/CDialupView.h"
#include "app/ui/CUiFactory.h"
#include "platform/cf/PList.h"
#include "platform/paths/KPaths.h"
#include "platform/shell/KPeriodical.h"
#include "support/ServiceSim.h"
#include "support/SimProcess.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QPushButton>

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const char* kNumber = "07012345678";
const char* kUser = "kavanti@example.jp";
const char* kPassword = "Pw-7g2Kq";

const char* kStore = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CurrentSet</key><string>/Sets/H</string>
<key>Sets</key><dict><key>H</key><dict><key>UserDefinedName</key><string>Home</string><key>Network</key><dict>
 <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array/></dict></dict>
 <key>Service</key><dict/></dict></dict></dict>
<key>NetworkServices</key><dict/></dict></plist>
)";

class LoginPrompt : public CAuthPrompt {
public:
    bool AskCredentials(std::string& userName, std::string& password) override
    {
        const passwd* pw = getpwuid(geteuid());
        userName = pw ? pw->pw_name : "root";
        password = "admin-pw";
        return true;
    }
};

// Records the status message each time the panel shows a new one (it hides and shows it).
class MessageLog : public QObject {
public:
    std::vector<QString> shown;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* l = qobject_cast<QLabel*>(o)) shown.push_back(l->text());
        return false;
    }
};

class WindowEndToEnd : public ::testing::Test, protected AppSandbox {
protected:
    std::unique_ptr<ServiceSim> service;
    CCoreUiHost host;
    CUiFactory factory{&host};
    LoginPrompt prompt;

    void SetUp() override
    {
        UiApp();
        WriteFileText(KPaths::StorePath(), kStore);
        service = std::make_unique<ServiceSim>(std::vector<std::string>{"--number", std::string(kNumber) + "=125"});

        SetDefault("UserName", std::string("<string>") + kUser + "</string>");
        SetDefault("LimitTimeURL", "<string>" + LimitTimeURL() + "</string>");
        SetDefault("Proxy", "<integer>1</integer>");
        SetDefault("Password", "<data>AFAAdwAtADcAZwAyAEsAcQ==</data>");

        // The account in a config file: a password on a command line would be seen by the tests
        // that look for it in every process's command line.
        const std::string config = root.Path() + "/cardsim.conf";
        WriteFileText(config, std::string("user = ") + kUser + "\npassword = " + kPassword + "\n");
        ASSERT_TRUE(StartCard({"--config", config, "--number", kNumber, "--connect-delay", "20"}))
            << "the card simulator did not start";
        RegisterWindowFactory(&factory);
        RegisterAuthPrompt(&prompt);
    }
    // The remaining-time address the preferences are given.
    virtual std::string LimitTimeURL() { return service->Base(); }
    void TearDown() override
    {
        RegisterAuthPrompt(nullptr);
        RegisterWindowFactory(nullptr);
        StopCard();
    }
    // Turns the event loop and the idle tasks, as the application's loop does, until `done`.
    static bool Run(const std::function<bool()>& done, double seconds = 30)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            KPeriodical::DevoteTimeToIdlers();
            QTest::qWait(5);
        }
        return true;
    }
};

TEST_F(WindowEndToEnd, ConnectShowsEveryStepThenDisconnectAndQuitSaveTheWindow)
{
    auto app = std::make_unique<CApplicationMain>();
    ASSERT_TRUE(app->StartUp());
    CMainWindow* window = factory.MainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    auto* message = UPanes::Find<QLabel>(window, 1131);
    MessageLog log;
    message->installEventFilter(&log);

    auto* connectB = UPanes::Find<QPushButton>(window, 1102);
    ASSERT_TRUE(connectB->isEnabled()) << message->text().toStdString();
    QTest::mouseClick(connectB, Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == 2 &&
                                 !UPanes::Find<QLabel>(window, 1152)->text().isEmpty(); }))
        << message->text().toStdString();

    std::vector<QString> expected;
    for (int entry : {2, 4, 3, 5}) expected.push_back(UPanes::GetIndString(1100, entry));
    std::vector<QString> steps;
    for (const QString& s : log.shown)
        if (steps.empty() || steps.back() != s) steps.push_back(s);
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(UPanes::GetPicture(UPanes::FindWidget(window, 1005)), 1003);
    EXPECT_EQ(UPanes::Find<QLabel>(window, 1152)->text(), "02:05");
    EXPECT_EQ(UPanes::Find<QLabel>(window, 1154)->text(), "(hours:minutes)");
    const qint64 fetchedAt = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(UPanes::Find<QPushButton>(window, 1101)->isEnabled());

    QTest::mouseClick(UPanes::Find<QPushButton>(window, 1101), Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == 0 && connectB->isEnabled(); }));
    // The end asked for is said with its time, and is no failure.
    EXPECT_TRUE(message->text().startsWith("Disconnected at ")) << message->text().toStdString();
    EXPECT_EQ(UPanes::GetPicture(UPanes::FindWidget(window, 1005)), 1001);

    window->move(140, 90);
    factory.DestroyWindows();
    CApplicationMain::GetPPPControl()->ClosePort();
    app.reset();

    PRef<PValue> read;
    ASSERT_EQ(PListReadFile(KPaths::PreferencesFile(), false, read), PListReadResult::Ok);
    auto prefs = PRefCast<PDictionary>(read);
    ASSERT_TRUE(prefs);
    auto number = [&](const char* key) {
        auto n = PRefCast<PNumber>(prefs->GetRef(key));
        return n ? n->Int64() : -1;
    };
    EXPECT_EQ(number("WindowLeft"), 140);
    EXPECT_EQ(number("WindowTop"), 90);
    auto limit = PRefCast<PString>(prefs->GetRef("LimitTime"));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->UTF8(), "02:05");
    // With the time it was fetched, for the next start's "as of".
    EXPECT_NEAR(number("LimitTimeAt"), fetchedAt, 60);
}

// Names that do not resolve once connected: a resolver that finds no name server, and Wi-Fi
// already has the default route. The window says both within the names' bound, and
// the remaining-time fetch that fails for it says the same instead of a bare failure.
// The resolver of a machine without name servers: every look-up of a name fails (tests send no
// query to a name server).
class NoNameServers : public CNameCheck {
protected:
    void Lookup(const QString&) override
    {
        QTimer::singleShot(10, this, [this] { Answer(false); });
    }
};

class WindowWithoutNames : public WindowEndToEnd {
protected:
    // Found in /etc/hosts, so the fetch asks no name server either; nothing listens on port 9.
    std::string LimitTimeURL() override { return "http://localhost:9/remain?phs="; }
    void SetUp() override
    {
        WindowEndToEnd::SetUp();
        TheLinkNotice().SetNameCheck(&mResolver);
    }
    void TearDown() override
    {
        TheLinkNotice().SetNameCheck(nullptr);
        WindowEndToEnd::TearDown();
    }
    NoNameServers mResolver;
};

TEST_F(WindowWithoutNames, ConnectedButNamesDoNotResolveAndAnotherInterfaceHasTheRoute)
{
    WriteFileText(KPaths::System("/proc/net/route"),
                  "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                  "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
    auto app = std::make_unique<CApplicationMain>();
    ASSERT_TRUE(app->StartUp());
    CMainWindow* window = factory.MainWindow();
    ASSERT_NE(window, nullptr);
    auto* message = UPanes::Find<QLabel>(window, 1131);
    MessageLog log;
    message->installEventFilter(&log);
    const QString names = QString::fromStdString(CLinkNotice::NamesWords());
    const QString route = QString::fromStdString(CLinkNotice::RouteWords("wlan0"));
    EXPECT_TRUE(route.startsWith("Traffic goes through wlan0, not the card")) << route.toStdString();

    QTest::mouseClick(UPanes::Find<QPushButton>(window, 1102), Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == 2; })) << message->text().toStdString();
    const auto connected = std::chrono::steady_clock::now();
    EXPECT_NE(std::find(log.shown.begin(), log.shown.end(), route), log.shown.end()) << "said at once";
    ASSERT_TRUE(Run([&] { return std::find(log.shown.begin(), log.shown.end(), names + " " + route) != log.shown.end(); },
                    CNameCheck::kBoundMs / 1000.0 + 2))
        << message->text().toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - connected, std::chrono::milliseconds(CNameCheck::kBoundMs + 1000));

    // The fetch fails on the name, is tried again, and ends naming why: the button comes back,
    // the remaining time is blank, and the message is the names' one.
    auto* limitButton = UPanes::Find<QPushButton>(window, 1151);
    ASSERT_TRUE(Run([&] { return limitButton->isEnabled() && UPanes::Find<QLabel>(window, 1152)->text() == " "; }, 20));
    Run([] { return false; }, 0.3);
    EXPECT_EQ(message->text().toStdString(), (names + " " + route).toStdString());
    EXPECT_EQ(TheLinkNotice().FetchFailureWords(), (names + " " + route).toStdString());

    QTest::mouseClick(UPanes::Find<QPushButton>(window, 1101), Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == 0; }));
    EXPECT_EQ(TheLinkNotice().FetchFailureWords(), "") << "a link that is down says nothing of its names";
    factory.DestroyWindows();
    CApplicationMain::GetPPPControl()->ClosePort();
    app.reset();
}

} // namespace

// The line drops by itself once up (pppd's exit 16), then a dial that fails and is redialled.
class WindowEnds : public WindowEndToEnd {
protected:
    void SetUp() override
    {
        WindowEndToEnd::SetUp();
        CMainWindow::SetNotifier([this](const QString& summary, const QString& body) {
            notes.push_back(summary + "|" + body);
        });
    }
    void TearDown() override
    {
        CMainWindow::SetNotifier(nullptr);
        WindowEndToEnd::TearDown();
    }
    std::vector<QString> notes;
};

TEST_F(WindowEnds, ADropStaysInViewWithItsTimeAndOneNotification)
{
    ScopedEnv pppsim("KAVANTI_PPPSIM", "delay=5 drop-after=300");
    auto app = std::make_unique<CApplicationMain>();
    ASSERT_TRUE(app->StartUp());
    CMainWindow* window = factory.MainWindow();
    ASSERT_NE(window, nullptr);
    auto* message = UPanes::Find<QLabel>(window, 1131);
    auto* connectB = UPanes::Find<QPushButton>(window, 1102);
    ASSERT_TRUE(connectB->isEnabled()) << message->text().toStdString();
    QTest::mouseClick(connectB, Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == 2; })) << message->text().toStdString();
    // The drop, the port released, idle again: the end is what the window still says.
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == 0 && connectB->isEnabled(); }))
        << message->text().toStdString();
    Run([] { return false; }, 0.5);
    ASSERT_TRUE(CApplicationMain::GetLastEnd().has_value());
    EXPECT_EQ(CApplicationMain::GetLastEnd()->cause, EndCause::LineDropped);
    const QString words = LastEndText(*CApplicationMain::GetLastEnd());
    EXPECT_TRUE(words.startsWith("Connection lost at ")) << words.toStdString();
    EXPECT_TRUE(words.endsWith(": the line dropped. Connect again.")) << words.toStdString();
    EXPECT_EQ(message->text(), words);
    EXPECT_EQ(UPanes::GetPicture(UPanes::FindWidget(window, 1005)), kLampFailure);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Disconnected|" + words);

    factory.DestroyWindows();
    CApplicationMain::GetPPPControl()->ClosePort();
    app.reset();
}

TEST_F(WindowEnds, APendingRedialCountsDownAndCancelStopsIt)
{
    ScopedEnv pppsim("KAVANTI_PPPSIM", "delay=5 lcp-fail");
    auto app = std::make_unique<CApplicationMain>();
    ASSERT_TRUE(app->StartUp());
    CMainWindow* window = factory.MainWindow();
    ASSERT_NE(window, nullptr);
    auto* message = UPanes::Find<QLabel>(window, 1131);
    auto* redialBox = UPanes::Find<QAbstractButton>(window, kPaneRedial);
    ASSERT_NE(redialBox, nullptr);
    redialBox->setChecked(true);
    QTest::mouseClick(UPanes::Find<QPushButton>(window, 1102), Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetPendingRedial().has_value(); })) << message->text().toStdString();
    EXPECT_TRUE(message->text().startsWith("Redialling in ")) << message->text().toStdString();
    EXPECT_TRUE(message->text().endsWith(QString::fromUtf8(" s \u2014 attempt 1 of 10"))) << message->text().toStdString();
    EXPECT_TRUE(window->RedialTicking());
    EXPECT_EQ(UPanes::GetPicture(UPanes::FindWidget(window, 1005)), kLampDialling);
    auto* cancel = UPanes::Find<QPushButton>(window, 1103);
    ASSERT_TRUE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return !CApplicationMain::GetPendingRedial() && UPanes::Find<QPushButton>(window, 1102)->isEnabled(); }, 5));
    EXPECT_FALSE(window->RedialTicking()); // nothing pending: no timer
    EXPECT_FALSE(message->text().startsWith("Redialling")) << message->text().toStdString();

    factory.DestroyWindows();
    CApplicationMain::GetPPPControl()->ClosePort();
    app.reset();
}
