// The application's waits, seen from outside: the real window on the real application object
// with its D-Bus interface on a private session bus, a client reading a property all the while
// on a connection of its own. A card that says nothing and a Secret Service that never appears
// (the bus starts it on demand; it never takes its name) must keep neither the window nor the
// bus waiting, and Quit acts at once.
#include "AppSandbox.h"
#include "UiFixture.h"

#include "app/core/CApplicationMain.h"
#include "app/netconfig/CAuthPrompt.h"
#include "app/main/CCoreUiHost.h"
#include "app/ui/CDBusControl.h"
#include "app/ui/CUiFactory.h"
#include "platform/auth/KKeychain.h"
#include "platform/paths/KPaths.h"
#include "platform/shell/KPeriodical.h"
#include "support/SimProcess.h"
#include "support/PortHolderProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char* kStore = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CurrentSet</key><string>/Sets/H</string>
<key>Sets</key><dict><key>H</key><dict><key>UserDefinedName</key><string>Home</string><key>Network</key><dict>
 <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array/></dict></dict>
 <key>Service</key><dict/></dict></dict></dict>
<key>NetworkServices</key><dict/></dict></plist>
)";

// A private session bus whose only Secret Service is one it starts on demand and that never
// takes its name: every call to it waits until the caller gives up.
class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        char dirTemplate[] = "/tmp/kv-waits-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        mDir = dirTemplate;
        std::filesystem::create_directories(mDir + "/services");
        const std::string standIn = mDir + "/secrets-never-appear";
        WriteFileText(standIn, "#!/bin/sh\necho $$ > '" + mDir + "/secrets.pid'\nexec sleep 120\n");
        chmod(standIn.c_str(), 0755);
        WriteFileText(mDir + "/services/org.freedesktop.secrets.service",
                      "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + standIn + "\n");
        WriteFileText(mDir + "/bus.conf",
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:tmpdir=" + mDir + "</listen>\n"
                      "<auth>EXTERNAL</auth><servicedir>" + mDir + "/services</servicedir>\n"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        mPid = fork();
        if (mPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a crashed test
            dup2(out[1], 1);
            close(out[0]);
            const std::string config = "--config-file=" + mDir + "/bus.conf";
            execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile", "--print-address=1",
                   nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string address;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
        close(out[0]);
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override
    {
        const int standIn = std::atoi(ReadFileText(mDir + "/secrets.pid").c_str());
        if (standIn > 0) kill(standIn, SIGTERM);
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
        std::filesystem::remove_all(mDir);
    }

private:
    std::string mDir;
    pid_t mPid = -1;
};
const auto* gBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Reads are served within 100 ms (about 10 ms on an idle machine); a read that waited on the card
// or the keychain waits for their bounds (5 s and more). On a machine loaded by the tests running
// beside this one a read now and then may be late for the scheduler alone: 95 of 100 reads are
// held to the 100 ms, every read to a bound no freeze could meet.
constexpr double kServedMs = 100.0;
constexpr double kFrozenMs = 1000.0;

// Reads AppStatus over D-Bus every 20 ms on a connection and thread of its own, and keeps the
// longest answer time.
class PropertyProbe {
public:
    PropertyProbe()
        : mThread([this] { Loop(); })
    {
    }
    ~PropertyProbe() { Stop(); }
    void Stop()
    {
        mStop = true;
        if (mThread.joinable()) mThread.join();
    }
    double LongestMs() const { return mLongestUs.load() / 1000.0; }
    // The time within which 95 of 100 reads were answered.
    double Percentile95Ms()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mTimesUs.empty()) return 0;
        std::vector<long long> times = mTimesUs;
        std::sort(times.begin(), times.end());
        return times[times.size() * 95 / 100] / 1000.0;
    }
    int Answers() const { return mAnswers.load(); }
    int Failures() const { return mFailures.load(); }

private:
    void Loop()
    {
        const QString name = QStringLiteral("probe");
        {
            QDBusConnection bus = QDBusConnection::connectToBus(
                QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")), name);
            while (!mStop) {
                QDBusMessage get = QDBusMessage::createMethodCall(
                    QString::fromLatin1(CDBusControl::kService), QString::fromLatin1(CDBusControl::kPath),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
                get << QString::fromLatin1(CDBusControl::kInterface) << QStringLiteral("AppStatus");
                const auto start = std::chrono::steady_clock::now();
                const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start).count();
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    ++mAnswers;
                    if (us > mLongestUs) mLongestUs = us;
                    std::lock_guard<std::mutex> lock(mMutex);
                    mTimesUs.push_back(us);
                } else {
                    ++mFailures;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        QDBusConnection::disconnectFromBus(name);
    }

    std::atomic<bool> mStop{false};
    std::atomic<long long> mLongestUs{0};
    std::atomic<int> mAnswers{0}, mFailures{0};
    std::mutex mMutex;
    std::vector<long long> mTimesUs;
    std::thread mThread;
};

class CountingPrompt : public CAuthPrompt {
public:
    int asked = 0;
    std::vector<std::string> keptForSession;
    void KeptForThisSessionOnly(const std::string& why) override { keptForSession.push_back(why); }
    bool AskCredentials(std::string& userName, std::string& password) override
    {
        ++asked;
        const passwd* pw = getpwuid(geteuid());
        userName = pw ? pw->pw_name : "root";
        password = "admin-pw";
        return true;
    }
};

class Waits : public ::testing::Test, protected AppSandbox {
protected:
    ScopedEnv gsettingsEnv{"GSETTINGS_BACKEND", "memory"};
    CCoreUiHost host;
    CUiFactory factory{&host};
    CountingPrompt prompt;
    std::unique_ptr<CApplicationMain> app;
    std::unique_ptr<CDBusControl> control;

    void SetUp() override
    {
        UiApp();
        WriteFileText(KPaths::StorePath(), kStore);
        // An account the dial-up panel accepts, so that Connect goes through.
        SetDefault("UserName", "<string>kavanti@example.jp</string>");
        SetDefault("Password", "<data>AFAAdwAtADcAZwAyAEsAcQ==</data>");
        SetDefault("LimitTimeURL", "<string>http://127.0.0.1:9/</string>");
        RegisterWindowFactory(&factory);
        RegisterAuthPrompt(&prompt);
    }
    void TearDown() override
    {
        Quit();
        RegisterAuthPrompt(nullptr);
        RegisterWindowFactory(nullptr);
        StopCard();
    }
    void StartCard(const std::vector<std::string>& options)
    {
        ASSERT_TRUE(CardSandbox::StartCard(options)) << "the card simulator did not start";
    }
    void StartApp()
    {
        app = std::make_unique<CApplicationMain>();
        ASSERT_TRUE(app->StartUp());
        ASSERT_NE(factory.MainWindow(), nullptr);
        CDBusControl::Hooks hooks;
        hooks.appStatus = [] { return CApplicationMain::GetAppStatus(); };
        hooks.connectRefusal = [] { return QString::fromStdString(CApplicationMain::GetConnectRefusal()); };
        control = std::make_unique<CDBusControl>(factory.MainWindow(), hooks);
        ASSERT_EQ(control->Start(), CDBusControl::StartResult::Registered);
    }
    // What the program does on Quit: the loop ends, the window and the application go.
    void Quit()
    {
        control.reset();
        factory.DestroyWindows();
        if (app) CApplicationMain::GetPPPControl()->ClosePort();
        app.reset();
    }
    QPushButton* Button(int id) { return UPanes::Find<QPushButton>(factory.MainWindow(), id); }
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
    static double MsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

} // namespace

// The start-up's and the Connect's look-ups of a card that says nothing run on the event loop:
// D-Bus is answered within 100 ms all the while, Connect begins its attempt at the click, and
// Quit in the middle of a look-up ends everything within a second.
TEST_F(Waits, SilentCardKeepsTheWindowAndTheBusAnswering)
{
    StartCard({"--silent"});
    StartApp();
    ASSERT_TRUE(app->IsLookingUp());
    PropertyProbe probe;
    ASSERT_TRUE(Run([&] { return !app->IsLookingUp(); }, 20));
    EXPECT_EQ(CApplicationMain::GetAppStatus(), 0);

    QTest::mouseClick(Button(1102), Qt::LeftButton);
    EXPECT_TRUE(Button(1103)->isEnabled()) << "Cancel is on from the click";
    EXPECT_FALSE(Button(1102)->isEnabled());
    EXPECT_EQ(app->GetWait(), CApplicationMain::Wait::kCardLookup);
    Run([] { return false; }, 1.5);
    EXPECT_TRUE(app->IsLookingUp());

    const auto quit = std::chrono::steady_clock::now();
    Quit();
    EXPECT_LT(MsSince(quit), 1000.0) << "Quit during a look-up";
    probe.Stop();
    std::printf("property reads: %d, 95 of 100 within %.1f ms, longest %.1f ms\n", probe.Answers(),
                probe.Percentile95Ms(), probe.LongestMs());
    EXPECT_GT(probe.Answers(), 50);
    EXPECT_LT(probe.Percentile95Ms(), kServedMs);
    EXPECT_LT(probe.LongestMs(), kFrozenMs) << "a property read waited on the card";
}

// A Secret Service that never appears: the connect waits for the keychain as a state, with the
// window and D-Bus answering; a second Connect is refused at once; at the bound the keychain
// counts as absent for the run (the credentials are asked for and kept in memory) and the
// connect goes on; Quit in the middle of the attempt ends everything within a second.
TEST_F(Waits, KeychainThatNeverAnswersKeepsNothingWaiting)
{
    StartCard({"--connect-delay", "20"});
    StartApp();
    ASSERT_TRUE(Run([&] { return !app->IsLookingUp(); }, 20));
    PropertyProbe probe;

    QTest::mouseClick(Button(1102), Qt::LeftButton);
    ASSERT_TRUE(Run([&] { return app->GetWait() == CApplicationMain::Wait::kKeychain; }, 20));
    const auto waitBegan = std::chrono::steady_clock::now();
    Run([] { return false; }, 1.0);
    EXPECT_EQ(app->GetWait(), CApplicationMain::Wait::kKeychain);
    app->ObeyCommand(kCmdConnect, nullptr);
    EXPECT_FALSE(CApplicationMain::GetConnectRefusal().empty()) << "refused at once during the wait";
    EXPECT_EQ(prompt.asked, 0);

    ASSERT_TRUE(Run([&] { return app->GetWait() == CApplicationMain::Wait::kNone; }, 20));
    const double waited = MsSince(waitBegan);
    EXPECT_GT(waited, CApplicationMain::kKeychainBoundMs - 1500.0);
    EXPECT_LT(waited, CApplicationMain::kKeychainBoundMs + 3000.0);
    ASSERT_TRUE(Run([&] { return prompt.asked == 1; }, 10)) << "the credentials are asked for after the bound";
    probe.Stop();
    std::printf("property reads: %d, 95 of 100 within %.1f ms, longest %.1f ms\n", probe.Answers(),
                probe.Percentile95Ms(), probe.LongestMs());
    EXPECT_GT(probe.Answers(), 100);
    EXPECT_LT(probe.Percentile95Ms(), kServedMs);
    EXPECT_LT(probe.LongestMs(), kFrozenMs) << "a property read waited on the keychain";

    EXPECT_TRUE(KKeychain::Default().IsMemoryOnly()) << "the keychain counts as absent for the rest of the run";
    // The password granted is kept for this session only, and the user is told so once.
    Run([&] { return !prompt.keptForSession.empty(); }, 10);
    ASSERT_EQ(prompt.keptForSession.size(), 1u);
    EXPECT_FALSE(prompt.keptForSession.front().empty());

    const auto quit = std::chrono::steady_clock::now();
    Quit();
    EXPECT_LT(MsSince(quit), 1000.0);
}

// A Connect whose button is on but that the application does not carry out (another program
// took the port since the last port check) fails on D-Bus with the reason, and kavanti-ctl
// connect exits non-zero saying it.
TEST_F(Waits, ConnectTheApplicationRefusesFailsOnTheBus)
{
    StartCard({"--connect-delay", "20"});
    StartApp();
    ASSERT_TRUE(Run([&] { return !app->IsLookingUp(); }, 20));
    ASSERT_TRUE(Button(1102)->isEnabled());

    // minicom opens the port between two port checks.
    PortHolderProcess holder("minicom", {}, device);
    ASSERT_GT(holder.Pid(), 0) << std::strerror(holder.OpenError());

    // kavanti-ctl connect, run beside the application's loop.
    const std::string err = root.Path() + "/ctl.err";
    std::string ctl = StageBin("kavanti-ctl"), verb = "connect";
    char* ctlArgv[] = {ctl.data(), verb.data(), nullptr};
    posix_spawn_file_actions_t cfa;
    posix_spawn_file_actions_init(&cfa);
    posix_spawn_file_actions_addopen(&cfa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&cfa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, ctl.c_str(), &cfa, nullptr, ctlArgv, environ), 0);
    posix_spawn_file_actions_destroy(&cfa);
    int status = -1;
    ASSERT_TRUE(Run([&] { return waitpid(child, &status, WNOHANG) == child; }, 20));
    holder.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    const std::string said = ReadFileText(err);
    EXPECT_NE(said.find("org.kavanti.Kavanti1.Error.Refused"), std::string::npos) << said;
    EXPECT_NE(said.find("minicom"), std::string::npos) << said;
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppPortBusy);
    EXPECT_FALSE(app->IsAttemptRunning());
}
