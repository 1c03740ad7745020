// One connect without the real window: kavanti-cardsim on a pseudo-terminal behind a fake
// sysfs, kavanti-pppsim as pppd, the real KavantiTool through kavanti-sudosim with the
// credentials kept in a real keychain (a private gnome-keyring, or the in-memory fallback where
// none can run), and kavanti-servicesim for the remaining time. The recording window stands in
// for the panels, a scripted credentials dialog for the administrator.
#include "CoreFixture.h"

#include "app/ledger/CLedger.h"
#include "app/netconfig/CAuthPrompt.h"
#include "app/netconfig/CAuthTool.h"
#include "app/netconfig/USysConfig.h"
#include "platform/cf/PList.h"
#include "platform/store/SCPreferences.h"
#include "support/KeyringSession.h"
#include "support/ServiceSim.h"
#include "support/SimProcess.h"
#include "support/SystemBus.h"
#include "platform/launch/KDesktopProxy.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <QTimer>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace {

const char* kNumber = "07012345678";
const char* kUser = "kavanti@example.jp";
const char* kPassword = "Pw-7g2Kq";

const char* kAdminPassword = "admin-pw";

std::string LoginName()
{
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "root";
}

// The administrator dialog answered as a person would: the user name it comes filled with is
// left alone and the password typed, then OK; or Cancel.
class ScriptedPrompt : public CAuthPrompt {
public:
    bool ok = true;
    std::string password = kAdminPassword;
    int asked = 0;
    std::vector<std::string> filledWith;
    bool AskCredentials(std::string& userName, std::string& typed) override
    {
        ++asked;
        filledWith.push_back(userName);
        if (!ok) return false;
        typed = password;
        return true;
    }
};

// A store with one ordinary location, "Home", holding the built-in Ethernet.
const char* kOrdinaryStore = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CurrentSet</key><string>/Sets/H</string>
<key>Sets</key><dict>
 <key>H</key><dict><key>UserDefinedName</key><string>Home</string><key>Network</key><dict>
  <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array><string>E1</string></array></dict></dict>
  <key>Service</key><dict><key>E1</key><dict><key>__LINK__</key><string>/NetworkServices/E1</string></dict></dict></dict></dict>
</dict>
<key>NetworkServices</key><dict>
 <key>E1</key><dict><key>UserDefinedName</key><string>Built-in Ethernet</string>
  <key>Interface</key><dict><key>DeviceName</key><string>eth0</string><key>Hardware</key><string>Ethernet</string></dict></dict>
</dict></dict></plist>
)";

class CoreEndToEnd : public CoreTest {
protected:
    std::string sudoLog = root.Path() + "/sudo.log";
    // kavanti-sudosim itself, behind a one-line recorder of its command lines.
    std::string sudo = root.Path() + "/sudo";
    ScopedEnv sudoEnv{"KAVANTI_SUDO", sudo};
    ScopedEnv pppsimEnv{"KAVANTI_PPPSIM", "delay=5"};
    ScriptedPrompt prompt;
    std::unique_ptr<ServiceSim> service;

    void SetUp() override
    {
        CoreTest::SetUp();
        RegisterAuthPrompt(&prompt);
        ForgetCredentials();
        WriteFileText(root.Path() + "/etc/kavanti-sudosim/password", std::string(kAdminPassword) + "\n");
        WriteFileText(sudo, "#!/bin/sh\necho \"$*\" >> '" + sudoLog + "'\nexec '" + StageBin("kavanti-sudosim") +
                                "' \"$@\"\n");
        chmod(sudo.c_str(), 0755);
        sysfs.Device("pci0000:00/0000:00:19.0", "pci");
        sysfs.Net("eth0", "pci0000:00/0000:00:19.0", "00:1b:21:aa:bb:cc");
        AddCardPort();
        WriteFileText(KPaths::StorePath(), kOrdinaryStore);
        service = std::make_unique<ServiceSim>(std::vector<std::string>{"--number", std::string(kNumber) + "=125"});
        window.userName = kUser;
        window.password = kPassword;
        window.config[1417] = true;
    }
    void TearDown() override
    {
        CoreTest::TearDown();
        RegisterAuthPrompt(nullptr);
        CAuthTool::SetToolFolder("");
        ForgetCredentials();
    }
    static CAuthTool& AuthTool() { return CApplicationMain::GetSysConfig()->GetAuthTool(); }
    // Every test starts as a first use: nothing kept from an earlier one.
    static void ForgetCredentials()
    {
        while (AuthTool().DeleteKeyChainItem()) {}
    }
    // The kept credentials as "user\tpassword", or "" when none are kept.
    static std::string Kept()
    {
        char user[CAuthTool::kCredentialSize] = {}, password[CAuthTool::kCredentialSize] = {};
        if (!AuthTool().SearchKeyChain(user, password)) return "";
        return std::string(user) + "\t" + password;
    }
    // Runs of a program through sudo (password checks aside).
    int ToolRuns() const
    {
        const std::string log = ReadFileText(sudoLog);
        int n = 0;
        for (size_t at = log.find(" -- "); at != std::string::npos; at = log.find(" -- ", at + 1)) ++n;
        return n;
    }
    void StartApp(PrefsSetup p = {}, int proxy = 1, std::vector<std::string> cardOptions = {})
    {
        p.limitURL = service->Base();
        p.proxy = proxy;
        WritePrefs(p);
        // The account in a config file: a password on a command line would be seen by the tests
        // that look for it in every process's command line.
        const std::string config = root.Path() + "/cardsim.conf";
        WriteFileText(config, std::string("user = ") + kUser + "\npassword = " + kPassword + "\n");
        std::vector<std::string> options = {"--config", config, "--number", kNumber};
        options.insert(options.end(), cardOptions.begin(), cardOptions.end());
        StartCard(options);
        ASSERT_TRUE(Start());
    }
    static std::string CurrentLocation()
    {
        char name[256] = {};
        USysConfig::GetCurrentSetName(name);
        return name;
    }
    // Turns the loop, giving idle time and letting ticks pass, until `done`.
    bool Run(const std::function<bool()>& done, double seconds = 20)
    {
        return WaitFor([&] {
            After(1);
            return done();
        }, seconds);
    }
    size_t Seen(short code) const { return size_t(std::count(window.statuses.begin(), window.statuses.end(), code)); }
    // Turns the loop until `done`, letting ticks pass only while a wait counted in ticks runs: the
    // link's end itself comes as events, and a countdown must not be moved on meanwhile.
    bool RunWithoutTicks(const std::function<bool()>& done, double seconds = 20)
    {
        return WaitFor([&] {
            const CApplicationMain::Wait wait = app->GetWait();
            if (wait == CApplicationMain::Wait::kLocation || wait == CApplicationMain::Wait::kPortRelease ||
                wait == CApplicationMain::Wait::kBusyPort)
                KTestClock::Advance(1);
            Idle();
            return done();
        }, seconds);
    }
};

} // namespace

TEST_F(CoreEndToEnd, ConnectMakesTheLocationDialsFetchesTheRemainingTimeAndDisconnects)
{
    StartApp();
    ASSERT_EQ(CurrentLocation(), "Home");
    ClearRecords();
    Connect();
    EXPECT_EQ(ToolRuns(), 1);
    EXPECT_EQ(prompt.filledWith, std::vector<std::string>{LoginName()});
    EXPECT_EQ(Kept(), LoginName() + "\t" + kAdminPassword) << "the first use keeps the credentials";
    EXPECT_EQ(CurrentLocation(), "KVAUTODL");
    ASSERT_TRUE(Run([&] { return !window.limits.empty(); })) << testing::PrintToString(window.statuses);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppConnected);
    EXPECT_EQ(window.limits, (std::vector<LimitShown>{{"02:05", 133}}));
    EXPECT_EQ(CApplicationMain::GetAppPrefs()->GetLimitTime().View(), "02:05");

    app->ObeyCommand(kCmdDisconnect, nullptr);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));
    EXPECT_EQ(window.statuses, (std::vector<short>{4, 6, 3, 2, 10, 11, 7, 0}));

    // The configuration is now right: the next connect dials without the tool.
    ClearRecords();
    Connect();
    EXPECT_EQ(ToolRuns(), 1);
    EXPECT_EQ(prompt.asked, 1);
    ASSERT_TRUE(Run([&] { return window.limits.size() == 1; }));
    EXPECT_EQ(window.statuses, (std::vector<short>{4, 6, 3, 2, 10, 11})) << "and the remaining time once more";
}

// Whatever the accelerator choice, a configuration the store already holds is compared equal
// and runs no tool: without an accelerator the store keeps no proxy port.
namespace {

// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFileText(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == pid)
            children.push_back(std::stoi(name));
    }
    return children;
}

bool Ended(pid_t pid)
{
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

} // namespace

// From the first click of Connect until the attempt ends, a second Connect and a Measure are
// refused (nothing reaches the card while chat talks to it) and Cancel is on; each way an
// attempt ends ends it once.
TEST_F(CoreEndToEnd, AnAttemptRunsFromConnectUntilItEnds)
{
    struct Case {
        const char* what;
        std::vector<std::string> card;
        bool redial;
        bool cancelWhileDialling;
        bool cancelWhileRedialPending;
        std::vector<std::string> log; // statuses and attempt changes, up to the attempt's end
    };
    const Case cases[] = {
        {"connected", {}, false, false, false, {"+", "4", "6", "3", "-", "2"}},
        {"failed without a redial", {"--dial-result", "busy"}, false, false, false, {"+", "-", "9"}},
        {"cancelled while chat dials: over once pppd has ended", {}, false, true, false, {"+", "0", "-"}},
        {"failed with a redial to come, then cancelled", {"--dial-result", "busy"}, true, false, true,
         {"+", "9", "-", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileText(KPaths::StorePath(), kOrdinaryStore);
        std::vector<std::string> card = {"--connect-delay", "1500"};
        card.insert(card.end(), c.card.begin(), c.card.end());
        StartApp({}, 4, card);
        ClearRecords();
        Connect(); // a first one makes the configuration
        ASSERT_TRUE(Run([&] { return Seen(kDialupError) + Seen(kDialupConnected) > 0; }));
        if (CApplicationMain::GetAppStatus() == kAppConnected) {
            app->ObeyCommand(kCmdDisconnect, nullptr);
            ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));
        }
        ASSERT_FALSE(app->IsAttemptRunning()) << testing::PrintToString(window.log);
        const int tools = ToolRuns();

        ClearRecords();
        CApplicationMain::SetRedialMode(c.redial);
        Connect();
        ASSERT_TRUE(app->IsAttemptRunning());
        ASSERT_TRUE(Run([&] { return CardCommands("-- dial") >= 2 || !app->IsAttemptRunning(); }));
        // chat waits for the card's CONNECT: a second Connect and a Measure now reach nothing.
        const std::string before = ReadFileText(cardLog);
        const int pppd = KPortHolder::ParseLockFile(ReadFileText(KPortHolder::LockFilePath(device)));
        ASSERT_GT(pppd, 0) << "pppd (the stand-in) holds the port";
        const std::vector<pid_t> chat = ChildrenOf(pppd);
        Connect();
        app->ObeyCommand(kCmdMeasure, nullptr);
        EXPECT_NE(CApplicationMain::GetAppStatus(), kAppMeasuring);
        EXPECT_EQ(ReadFileText(cardLog), before) << "nothing was sent into chat's dialogue";
        EXPECT_TRUE(window.attempt);

        if (c.cancelWhileDialling) {
            const auto cancelled = std::chrono::steady_clock::now();
            app->ObeyCommand(kCmdCancel, nullptr);
            EXPECT_TRUE(app->IsAttemptRunning()) << "over only once pppd has ended";
            ASSERT_TRUE(Run([&] { return !app->IsAttemptRunning(); }, 5));
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count(), 1.5);
            EXPECT_TRUE(Ended(pppd));
            for (pid_t p : chat) EXPECT_TRUE(WaitFor([&] { return Ended(p); }, 1)) << "its chat went with it";
        } else if (c.cancelWhileRedialPending) {
            ASSERT_TRUE(Run([&] { return Seen(kDialupError) > 0; }));
            EXPECT_TRUE(app->IsAttemptRunning()) << "a redial is to come";
            app->ObeyCommand(kCmdCancel, nullptr);
        }
        ASSERT_TRUE(Run([&] { return !app->IsAttemptRunning(); }, 20)) << testing::PrintToString(window.log);
        Run([] { return false; }, 0.3);
        std::vector<std::string> log = window.log;
        if (log.size() > c.log.size()) log.resize(c.log.size()); // the remaining time may follow
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(CardCommands("ATZ"), 2) << "one dialogue for each attempt";
        EXPECT_EQ(ToolRuns(), tools);

        if (CApplicationMain::GetAppStatus() == kAppConnected) {
            app->ObeyCommand(kCmdDisconnect, nullptr);
            ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle; }));
        }
        CApplicationMain::GetPPPControl()->ClosePort();
        app.reset();
        StopCard();
        std::filesystem::remove(cardLog);
    }
}

TEST_F(CoreEndToEnd, RepeatedConnectsRunTheToolOnce)
{
    for (int proxy : {4, 1}) {
        SCOPED_TRACE(proxy);
        WriteFileText(KPaths::StorePath(), kOrdinaryStore);
        std::filesystem::remove(sudoLog);
        StartApp({}, proxy);
        for (int connect = 1; connect <= 3; ++connect) {
            SCOPED_TRACE(connect);
            ClearRecords();
            Connect();
            ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }))
                << testing::PrintToString(window.statuses);
            app->ObeyCommand(kCmdDisconnect, nullptr);
            ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));
        }
        EXPECT_EQ(ToolRuns(), 1);
        CApplicationMain::GetPPPControl()->ClosePort();
        app.reset();
        StopCard();
    }
}

TEST_F(CoreEndToEnd, TwoActiveServicesHaveTheConfigurationWrittenAgain)
{
    StartApp();
    Connect();
    ASSERT_TRUE(Run([&] { return Seen(kDialupConnected) > 0; }));
    app->ObeyCommand(kCmdDisconnect, nullptr);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));
    ASSERT_EQ(ToolRuns(), 1);

    // Every service of the store switched on: the card's is still right, but not alone.
    PRef<PValue> read;
    ASSERT_EQ(PListReadFile(KPaths::StorePath(), false, read), PListReadResult::Ok);
    auto tree = PRefCast<PDictionary>(read);
    ASSERT_TRUE(tree);
    auto services = PRefCast<PDictionary>(tree->GetRef("NetworkServices"));
    ASSERT_TRUE(services);
    auto activated = PDictionary::CreateMutable();
    for (const auto& [id, value] : services->Entries()) {
        auto service = PRefCast<PDictionary>(value)->MutableCopy();
        service->Remove("__INACTIVE__");
        activated->Set(id, service);
    }
    auto edited = tree->MutableCopy();
    edited->Set("NetworkServices", activated);
    std::string xml;
    ASSERT_TRUE(PListCreateXMLData(*edited, xml));
    WriteFileText(KPaths::StorePath(), xml);
    ASSERT_GT(USysConfig::GetActiveServiceCount(), 1);

    Connect();
    EXPECT_EQ(ToolRuns(), 2);
    EXPECT_EQ(prompt.asked, 1) << "the kept credentials answered the second time";
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1) << "the tool switched the others off";
}

TEST_F(CoreEndToEnd, CancelInTheAdministratorPromptEndsSilently)
{
    StartApp();
    prompt.ok = false;
    ClearRecords();
    Connect();
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(ToolRuns(), 0);
    EXPECT_TRUE(window.statuses.empty());
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    EXPECT_TRUE(app->IsPortCheckOn()) << "the port check keeps running";
    EXPECT_EQ(CurrentLocation(), "Home");
    EXPECT_EQ(Kept(), "");
}

TEST_F(CoreEndToEnd, MissingModemScriptShowsNoModemScript)
{
    RemoveScript("TKS KSR23C-J");
    StartApp();
    ClearRecords();
    Connect();
    EXPECT_EQ(window.statuses, std::vector<short>{kAppNoModemScript});
    EXPECT_EQ(ToolRuns(), 0);
    EXPECT_EQ(CardCommands("ATD"), 0);
}

TEST_F(CoreEndToEnd, ToolFailureShowsConfigurationFailed)
{
    const std::string standIn = root.Path() + "/stand-in";
    WriteFileText(standIn + "/KavantiTool", "#!/bin/sh\necho ready\nIFS= read -r _\nexit 3\n");
    chmod((standIn + "/KavantiTool").c_str(), 0755);
    std::filesystem::create_directories(root.Path() + "/empty");
    struct Case {
        const char* what;
        std::string typed;      // the password typed into the dialog
        std::string toolFolder; // "" the installed KavantiTool
        bool kept;              // the typed credentials are kept
    };
    const Case cases[] = {
        {"sudo refuses the typed password", "not-the-admin-pw", "", false},
        {"the tool exits with an error", kAdminPassword, standIn, true},
        {"the tool is missing", kAdminPassword, root.Path() + "/empty", true},
    };
    StartApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetCredentials();
        prompt.password = c.typed;
        CAuthTool::SetToolFolder(c.toolFolder);
        app->SetAppStatus(kAppIdle, false);
        ClearRecords();
        Connect();
        EXPECT_EQ(window.statuses, std::vector<short>{kAppConfigFailed});
        EXPECT_EQ(CardCommands("ATD"), 0);
        EXPECT_EQ(CurrentLocation(), "Home");
        EXPECT_FALSE(CApplicationMain::GetConfigFailure().empty()) << "the reason is kept for the window";
        WaitFor([&] { return Kept().empty() != c.kept; }, 5); // kept without blocking the window
        EXPECT_EQ(Kept().empty(), !c.kept);
        // -5 blocks nothing: the next Connect tries again, and fails the same way.
        ClearRecords();
        Connect();
        EXPECT_EQ(window.statuses, (std::vector<short>{kAppIdle, kAppConfigFailed}));
    }
}

// The issue's road: a wrong administrator password says so, is kept nowhere, and the next Connect
// asks again; the right one then connects.
TEST_F(CoreEndToEnd, ARefusedAdministratorPasswordIsSaidAndTheNextConnectAsksAgain)
{
    StartApp();
    prompt.password = "not-the-admin-pw";
    ClearRecords();
    Connect();
    EXPECT_EQ(window.statuses, std::vector<short>{kAppConfigFailed});
    EXPECT_EQ(CApplicationMain::GetConfigFailure(), "the administrator password was not accepted");
    EXPECT_TRUE(AuthTool().LastFailureIsRefusedPassword());
    EXPECT_EQ(ToolRuns(), 0);
    EXPECT_EQ(Kept(), "");

    prompt.password = kAdminPassword;
    ClearRecords();
    Connect();
    EXPECT_EQ(prompt.asked, 2) << "asked again";
    EXPECT_FALSE(AuthTool().LastFailureIsRefusedPassword());
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    EXPECT_EQ(ToolRuns(), 1);
    WaitFor([&] { return !Kept().empty(); }, 5);
    EXPECT_EQ(Kept(), LoginName() + "\t" + kAdminPassword);
}

// The tool runs as a wait: while it is slow the loop serves a zero-delay timer at once, a second
// Connect is refused, and the dial follows its end; Cancel during it ends the tool and the attempt.
TEST_F(CoreEndToEnd, ASlowToolIsAWaitThatCancelEnds)
{
    const std::string started = root.Path() + "/tool-started", pid = root.Path() + "/tool-pid";
    WriteFileText(root.Path() + "/slow/KavantiTool",
                  "#!/bin/sh\necho $$ > '" + pid + "'\necho ready\nIFS= read -r pw\ntouch '" + started +
                      "'\nsleep 1\nprintf '%s\\n' \"$pw\" | exec '" + StagePath("libexec/kavanti/KavantiTool") +
                      "' \"$@\"\n");
    chmod((root.Path() + "/slow/KavantiTool").c_str(), 0755);
    CAuthTool::SetToolFolder(root.Path() + "/slow");
    StartApp();

    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "waited for");
        std::filesystem::remove(started);
        ClearRecords();
        app->ObeyCommand(kCmdConnect, nullptr);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }, 20));
        EXPECT_EQ(app->GetWait(), CApplicationMain::Wait::kTool);

        bool served = false;
        const auto armed = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration after{};
        QTimer::singleShot(0, [&] {
            served = true;
            after = std::chrono::steady_clock::now() - armed;
        });
        ASSERT_TRUE(WaitFor([&] { return served; }, 5));
        const long long servedMs = std::chrono::duration_cast<std::chrono::milliseconds>(after).count();
        std::printf("a zero-delay timer was served %lld ms after it was armed, while the tool ran\n", servedMs);
        EXPECT_LT(servedMs, 100);
        app->ObeyCommand(kCmdConnect, nullptr);
        EXPECT_FALSE(CApplicationMain::GetConnectRefusal().empty()) << "refused at once during the wait";
        EXPECT_EQ(app->GetWait(), CApplicationMain::Wait::kTool);

        if (cancel) {
            const pid_t tool = std::atoi(ReadFileText(pid).c_str());
            app->ObeyCommand(kCmdCancel, nullptr);
            EXPECT_EQ(app->GetWait(), CApplicationMain::Wait::kNone);
            EXPECT_FALSE(app->IsAttemptRunning());
            EXPECT_TRUE(WaitFor([&] { return tool > 0 && kill(tool, 0) != 0; }, 5)) << "the tool ended";
            WaitFor([] { return false; }, 1.5);
            EXPECT_EQ(CurrentLocation(), "Home") << "the tool never wrote the store";
            EXPECT_EQ(CardCommands("ATD"), 0);
            continue;
        }
        ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
        EXPECT_EQ(CurrentLocation(), "KVAUTODL");
    }
    EXPECT_EQ(prompt.asked, 1) << "the password typed for the cancelled run was granted and kept";
}

TEST_F(CoreEndToEnd, ElevenFailingDialsWithRedialGiveTenRedialsThreeHundredTicksApart)
{
    StopCard();
    PrefsSetup p;
    p.limitURL = service->Base();
    p.proxy = 1;
    WritePrefs(p);
    StartCard({"--number", kNumber, "--dial-result", "busy"});
    ASSERT_TRUE(Start());
    CPPPRedial* redial = CPPPRedial::GetRedialProc();
    ClearRecords();
    CApplicationMain::SetRedialMode(true);
    Connect();

    std::vector<uint32_t> gaps;
    for (size_t failures = 1; failures <= 11; ++failures) {
        ASSERT_TRUE(WaitFor([&] { return Seen(kDialupError) >= failures; }, 20)) << "failure " << failures;
        if (failures == 11) break;
        ASSERT_TRUE(redial->IsIdeling()) << "after failure " << failures;
        EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
        if (failures == 3) {
            // A failure reported while a redial is pending starts no second one and uses none up.
            const int16_t left = app->GetRedialCount();
            app->SetDialupStatus(kDialupError, 0);
            EXPECT_EQ(app->GetRedialCount(), left);
            window.statuses.pop_back();
        }
        uint32_t waited = 0;
        while (redial->IsIdeling() && waited < 1000) {
            KTestClock::Advance(1);
            ++waited;
            Idle();
        }
        gaps.push_back(waited);
    }
    WaitFor([] { return false; }, 0.5);
    EXPECT_EQ(gaps.size(), 10u);
    for (uint32_t g : gaps) EXPECT_TRUE(g == 300 || g == 301) << g;
    EXPECT_FALSE(redial->IsIdeling());
    EXPECT_FALSE(CApplicationMain::GetRedialMode());
    EXPECT_EQ(Seen(kDialupError), 11u);
    EXPECT_EQ(window.statuses.back(), kDialupError);
    EXPECT_EQ(CardCommands("ATD"), 11);
    EXPECT_NE(CApplicationMain::GetDialupError(), 0) << "the reason comes with the failure";
    EXPECT_EQ(ToolRuns(), 1) << "redials do not run the checks again";
    ASSERT_TRUE(CApplicationMain::GetLastEnd().has_value());
    EXPECT_EQ(CApplicationMain::GetLastEnd()->gaveUpAfter, 10);
    EXPECT_EQ(LastEndText(*CApplicationMain::GetLastEnd()).toStdString().rfind("Gave up after 10 attempts: ", 0), 0u);
    EXPECT_FALSE(CApplicationMain::GetPendingRedial().has_value());
    EXPECT_FALSE(app->IsAttemptRunning());
}

KAVANTI_KEYRING_MAIN()

namespace {

std::string Gsetting(const char* schema, const char* key)
{
    RunResult r = RunProgram({"/usr/bin/gsettings", "get", schema, key});
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
}

// The desktop proxy as one text: mode, HTTP host and port.
std::string DesktopProxy()
{
    return Gsetting("org.gnome.system.proxy", "mode") + " " + Gsetting("org.gnome.system.proxy.http", "host") + " " +
           Gsetting("org.gnome.system.proxy.http", "port");
}

} // namespace

TEST_F(CoreEndToEnd, TheAcceleratorProxyIsOnTheDesktopOnlyWhileTheLinkIsUp)
{
    // GSettings on a key file in the sandbox home, read afresh by gsettings for every check.
    const std::string home = root.Path() + "/home";
    ScopedEnv backend{"GSETTINGS_BACKEND", "keyfile"};
    ScopedEnv config{"XDG_CONFIG_HOME", home + "/.config"};
    ScopedEnv state{"XDG_STATE_HOME", home + "/.local/state"};
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"org.gnome.system.proxy", "mode", "auto"},
          {"org.gnome.system.proxy.http", "host", "old.example"},
          {"org.gnome.system.proxy.http", "port", "3128"}})
        ASSERT_EQ(RunProgram({"/usr/bin/gsettings", "set", set[0], set[1], set[2]}).status, 0);
    const std::string before = DesktopProxy();
    ASSERT_EQ(before, "'auto' 'old.example' 3128");

    // An earlier run killed while its link was up.
    ASSERT_EQ(RunProgram({KAVANTI_PROXY_PROBE, "apply-then-die", "left.example", "8080"}).status, -1);
    ASSERT_EQ(DesktopProxy(), "'manual' 'left.example' 8080");
    StartApp();
    EXPECT_EQ(DesktopProxy(), before) << "the next start puts the user's settings back";

    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }))
        << testing::PrintToString(window.statuses);
    const std::string accelerator = CSysConfig::ProxyServerFor(1);
    EXPECT_EQ(DesktopProxy(), "'manual' '" + accelerator + "' 32080");

    app->ObeyCommand(kCmdDisconnect, nullptr);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));
    EXPECT_EQ(DesktopProxy(), before) << "link down restores";

    // The line drops (pppd killed, as a lost carrier ends it): restored too, and Connect works.
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    ASSERT_EQ(DesktopProxy(), "'manual' '" + accelerator + "' 32080");
    const int pppd = KPortHolder::ParseLockFile(ReadFileText(KPortHolder::LockFilePath(device)));
    ASSERT_GT(pppd, 0);
    ::kill(pppd, SIGKILL);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetLastEnd().has_value(); }, 2));
    EXPECT_EQ(DesktopProxy(), before) << "a drop restores";
    EXPECT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && !app->IsAttemptRunning(); }, 5));

    // Quitting with the link up restores too.
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    ASSERT_EQ(DesktopProxy(), "'manual' '" + accelerator + "' 32080");
    CApplicationMain::GetPPPControl()->ClosePort();
    app.reset();
    EXPECT_EQ(DesktopProxy(), before);
}

// A dial that cannot start says what is missing: pppd not installed, pppd this user may not run
// (Debian's is rwsr-xr-- root:dip: anyone outside dip gets EACCES from exec, root only when no
// execute bit is set at all), or a connect script without chat.
TEST_F(CoreEndToEnd, PppdOrChatThatCannotRunIsToldApart)
{
    const std::string notPermitted = root.Path() + "/sbin/pppd";
    std::filesystem::create_directories(root.Path() + "/sbin");
    std::filesystem::copy_file(StagedProgram("bin/kavanti-pppsim"), notPermitted);
    ASSERT_EQ(chmod(notPermitted.c_str(), 0640), 0);
    const group* dip = getgrnam("dip");
    if (dip) {
        ASSERT_EQ(chown(notPermitted.c_str(), 0, dip->gr_gid), 0);
    }
    struct Case {
        const char* what;
        std::string pppd;
        std::string pppsim;
        CPPPControl::FailureHint hint;
    };
    const Case cases[] = {
        {"pppd is not installed", root.Path() + "/no/pppd", "delay=5", CPPPControl::FailureHint::kPppdMissing},
        {"pppd may not be run", notPermitted, "delay=5", CPPPControl::FailureHint::kPppdNotPermitted},
        {"chat is not installed", StagedProgram("bin/kavanti-pppsim"), "delay=5 no-chat",
         CPPPControl::FailureHint::kChatMissing},
        {"a dial that fails otherwise", StagedProgram("bin/kavanti-pppsim"), "delay=5 lcp-fail",
         CPPPControl::FailureHint::kNone},
    };
    StartApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv pppd("KAVANTI_PPPD", c.pppd);
        ScopedEnv pppsim("KAVANTI_PPPSIM", c.pppsim);
        ClearRecords();
        Connect();
        ASSERT_TRUE(Run([&] { return Seen(kDialupError) >= 1 && !app->IsAttemptRunning(); }, 20));
        EXPECT_EQ(CPPPControl::LastFailureHint(), c.hint);
        if (c.hint == CPPPControl::FailureHint::kPppdNotPermitted && dip) {
            EXPECT_EQ(CPPPControl::PppdGroup(), "dip");
        }
        Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle; }, 5);
    }
}

// Every dial attempt is a row of the ledger, failed ones too; a row a crashed run left open is
// closed as crashed at the next start.
TEST_F(CoreEndToEnd, EveryDialAttemptIsARowOfTheLedger)
{
    {
        CLedger earlier;
        ASSERT_GT(earlier.Begin(1000, "0570", std::nullopt), 0) << "a run that died connected";
    }
    StartApp();
    {
        CLedger look(CLedger::Access::ReadOnly);
        EXPECT_TRUE(look.OpenRows().empty()) << "closed at the start";
    }
    {
        ScopedEnv fail("KAVANTI_PPPSIM", "lcp-fail");
        Connect();
        ASSERT_TRUE(Run([&] { return CApplicationMain::GetLastEnd().has_value() && !app->IsAttemptRunning(); }));
    }
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    app->ObeyCommand(kCmdDisconnect, nullptr);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));

    CLedger look(CLedger::Access::ReadOnly);
    std::vector<LedgerRow> rows;
    ASSERT_TRUE(look.Read(0, INT64_MAX, [&](const LedgerRow& r) { rows.push_back(r); }));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cause, "crashed");
    EXPECT_EQ(rows[1].cause, "negotiation-failed") << "a failed dial is a row too";
    EXPECT_EQ(rows[1].exitStatus, 10);
    EXPECT_EQ(rows[1].seconds, 0);
    EXPECT_EQ(rows[2].cause, "user");
    EXPECT_TRUE(rows[2].end.has_value());
    EXPECT_FALSE(rows[2].accessPoint.empty());
    const std::string file = ReadFileText(KPaths::LedgerFile());
    EXPECT_EQ(file.find(kPassword), std::string::npos) << "never a password";
}

// A ledger file that is not a database is set aside and reported; connecting works all the same,
// and the next start begins a new ledger.
TEST_F(CoreEndToEnd, ADamagedLedgerIsSetAsideAndStopsNothing)
{
    std::filesystem::create_directories(std::filesystem::path(KPaths::LedgerFile()).parent_path());
    WriteFileText(KPaths::LedgerFile(), std::string(4096, 'x'));
    StartApp();
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; })) << "the damaged ledger stops nothing";
    app->ObeyCommand(kCmdDisconnect, nullptr);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));

    bool setAside = false;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KPaths::LedgerFile()).parent_path()))
        setAside = setAside || e.path().filename().string().rfind("sessions.sqlite.corrupt", 0) == 0;
    EXPECT_TRUE(setAside);
    CLedger next;
    EXPECT_GT(next.Begin(1000, "0570", std::nullopt), 0) << "a new ledger at the next start";
}

// The session's traffic: live from the interface's counters while up, pppd's totals in the
// ledger's row at the end.
TEST_F(CoreEndToEnd, TheSessionsTrafficIsCountedLiveAndKeptInTheLedger)
{
    ScopedEnv traffic("KAVANTI_PPPSIM", "delay=5 send=1500");
    StartApp({}, 1, {"--data-echo"});
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    EXPECT_TRUE(Run([&] {
        const auto session = CApplicationMain::GetSession();
        return session && session->bytesIn == 1500 && session->bytesOut == 1500;
    }, 10)) << "live, from the interface's statistics";
    app->ObeyCommand(kCmdDisconnect, nullptr);
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));
    EXPECT_FALSE(CApplicationMain::GetSession().has_value());
    CLedger look(CLedger::Access::ReadOnly);
    std::vector<LedgerRow> rows;
    ASSERT_TRUE(look.Read(0, INT64_MAX, [&](const LedgerRow& r) { rows.push_back(r); }));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().bytesIn, 1500u);
    EXPECT_EQ(rows.back().bytesOut, 1500u);
}

// pppd ending an idle line (exit 12) ends the attempt with the cause `idle`: no redial even with
// the box on, a ledger row, and the end in words.
TEST_F(CoreEndToEnd, AnIdleHangUpIsNamedAndNotRedialled)
{
    ScopedEnv idle("KAVANTI_PPPSIM", "exit=12");
    StartApp();
    CApplicationMain::SetRedialMode(true);
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetLastEnd().has_value() && !app->IsAttemptRunning(); }));
    EXPECT_STREQ(EndCauseName(CApplicationMain::GetLastEnd()->cause), "idle");
    EXPECT_EQ(CApplicationMain::GetLastEnd()->exitStatus, 12);
    EXPECT_FALSE(CApplicationMain::GetPendingRedial().has_value());
    EXPECT_FALSE(CPPPRedial::GetRedialProc()->IsIdeling());
    EXPECT_NE(LastEndText(*CApplicationMain::GetLastEnd()).toStdString().find("the line was idle"), std::string::npos);
    CLedger look(CLedger::Access::ReadOnly);
    std::vector<LedgerRow> rows;
    ASSERT_TRUE(look.Read(0, INT64_MAX, [&](const LedgerRow& r) { rows.push_back(r); }));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cause, "idle");
    EXPECT_EQ(rows[0].exitStatus, 12);
}

// Sleep, against a small login1 of our own on a private system bus: the link holds sleep back
// while it is up; before sleeping it is hung up with the cause `sleep`, the desktop's proxy put
// back and the inhibitor released; after waking it connects again only when the option says so.
namespace {

class SleepTest : public CoreEndToEnd {
protected:
    void SetUp() override
    {
        CoreEndToEnd::SetUp();
        ASSERT_TRUE(bus.Running());
        std::string ready;
        login1 = kvtest::StartSayingFirstLine({KAVANTI_TEST_LOGIN1}, ready);
        ASSERT_EQ(ready, "ready");
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), QStringLiteral("sleep-test")));
    }
    void TearDown() override
    {
        kvtest::StopChild(login1);
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("sleep-test"));
        CoreEndToEnd::TearDown();
    }
    QVariant Ask(const char* member, const QVariantList& args = {})
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/test", "org.kavanti.TestLogin1", member);
        m.setArguments(args);
        QDBusPendingCall pending = connection->asyncCall(m, 5000);
        WaitFor([&] { return pending.isFinished(); }, 5);
        return pending.reply().arguments().value(0);
    }
    uint Held() { return Ask("Held").toUInt(); }

    void SleepAndWake(bool reconnect)
    {
        StartApp();
        CApplicationMain::GetAppPrefs()->SetReconnectAfterWake(reconnect);
        Connect();
        ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
        ASSERT_TRUE(Run([&] { return Held() == 1; }, 5)) << "held while the link is up";
        ASSERT_NE(KDesktopProxy::CurrentProxyURL(), "");

        Ask("PrepareForSleep", {true});
        ASSERT_TRUE(Run([&] { return CApplicationMain::GetLastEnd().has_value(); }, 5));
        EXPECT_STREQ(EndCauseName(CApplicationMain::GetLastEnd()->cause), "sleep");
        EXPECT_EQ(KDesktopProxy::CurrentProxyURL(), "") << "the proxy is back before sleeping";
        EXPECT_TRUE(Run([&] { return Held() == 0; }, 5)) << "released once hung up";
        {
            CLedger look(CLedger::Access::ReadOnly);
            std::vector<LedgerRow> rows;
            look.Read(0, INT64_MAX, [&](const LedgerRow& r) { rows.push_back(r); });
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().cause, "sleep");
        }

        Ask("PrepareForSleep", {false});
        const bool connectedAgain =
            Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }, reconnect ? 20 : 3);
        EXPECT_EQ(connectedAgain, reconnect);
        if (connectedAgain) {
            app->ObeyCommand(kCmdDisconnect, nullptr);
            Run([&] { return CApplicationMain::GetAppStatus() == kAppIdle; });
        }
    }

    kvtest::PrivateSystemBus bus;
    pid_t login1 = -1;
    std::unique_ptr<QDBusConnection> connection;
};

} // namespace

TEST_F(SleepTest, HangsUpBeforeSleepAndStaysDownAfterWithoutTheOption) { SleepAndWake(false); }
TEST_F(SleepTest, ConnectsAgainAfterWakeWithTheOption) { SleepAndWake(true); }

// The card pulled while connected: its port leaves the system and the line goes with it. The end
// names the card, not the line, so no redial dials into nothing, and the desktop's proxy is back.
TEST_F(CoreEndToEnd, ACardPulledWhileConnectedEndsAsCardRemovedWithoutARedial)
{
    StartApp();
    CApplicationMain::SetRedialMode(true);
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }))
        << testing::PrintToString(window.statuses);
    ASSERT_NE(KDesktopProxy::CurrentProxyURL(), "");
    RemoveCardPort();
    StopCard();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetLastEnd().has_value(); }, 10))
        << testing::PrintToString(window.log);
    EXPECT_STREQ(EndCauseName(CApplicationMain::GetLastEnd()->cause), "card-removed");
    EXPECT_EQ(KDesktopProxy::CurrentProxyURL(), "") << "the proxy is back";
    EXPECT_TRUE(Run([&] { return !app->IsAttemptRunning(); }, 5)) << testing::PrintToString(window.log);
    EXPECT_FALSE(CApplicationMain::GetPendingRedial().has_value()) << "no redial for a card that is gone";
    EXPECT_NE(CApplicationMain::GetAppStatus(), kAppConnected);
    // Long past the moment a redial would have dialled, none has.
    Run([] { return false; }, 1);
    After(400);
    EXPECT_FALSE(CApplicationMain::GetPendingRedial().has_value());
    EXPECT_FALSE(app->IsAttemptRunning());
}

// The countdown on the test clock: 125 minutes fetched after connecting, counted down on each
// whole minute online, the warning once per session, nothing counted while the link is down.
TEST_F(CoreEndToEnd, CountdownTicksOnWholeMinutesOnlineAndWarnsOncePerSession)
{
    StartApp();
    CAppPrefs* prefs = CApplicationMain::GetAppPrefs();
    ASSERT_TRUE(prefs->GetRemainingWarn()) << "on by default";
    ASSERT_EQ(prefs->GetWarnMinutes(), 10);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), -1) << "unknown before a fetch";
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    ASSERT_TRUE(WaitFor([&] { return CApplicationMain::RemainingMinutes() >= 0; }, 20)) << "the fetch after connecting";
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 125);
    EXPECT_EQ(prefs->GetLimitTime().View(), "02:05") << "the stored text stays the design's";

    // Half a second short of three minutes (the link's own waits may have let a tick or two pass).
    After(3 * 3600 - 30);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 123) << "a minute is counted only once it is whole";
    After(30);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 122);
    EXPECT_TRUE(window.warnings.empty());

    // The countdown's minute writes the ledger's open row too: the link's counters as they
    // stand at the next whole minute, with no other timer's minute to wait for.
    std::string stats;
    for (const auto& e : std::filesystem::directory_iterator(KPaths::SysfsRoot() + "/class/net"))
        if (e.path().filename().string().rfind("ppp", 0) == 0) stats = e.path().string() + "/statistics/";
    ASSERT_FALSE(stats.empty()) << "the link's interface";
    WriteFileText(stats + "rx_bytes", "7340032\n");
    WriteFileText(stats + "tx_bytes", "524288\n");
    After(3600);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 121);
    {
        CLedger look(CLedger::Access::ReadOnly);
        std::vector<LedgerRow> open;
        ASSERT_TRUE(look.Read(0, INT64_MAX, [&](const LedgerRow& r) { if (!r.end) open.push_back(r); }));
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].bytesIn, 7340032u);
        EXPECT_EQ(open[0].bytesOut, 524288u);
    }

    After(111 * 3600);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 10);
    EXPECT_EQ(window.warnings, (std::vector<int>{10}));
    After(3600);
    After(3600);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 8);
    EXPECT_EQ(window.warnings, (std::vector<int>{10})) << "once per session";

    // Down: the count keeps its value and nothing ticks.
    app->ObeyCommand(kCmdDisconnect, nullptr);
    ASSERT_TRUE(RunWithoutTicks([&] { return CApplicationMain::GetAppStatus() == kAppIdle && Seen(kDialupIdle) > 0; }));
    After(30 * 3600);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 8);

    // Up again without a fetch: it counts on from there, with a warning of its own.
    window.config[1417] = false;
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    EXPECT_EQ(window.warnings, (std::vector<int>{10, 8}));
    After(2 * 3600);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 6);
    After(10 * 3600);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 0) << "never below nothing";
    const std::vector<int> expected = {125, 123, 122, 121, 10, 9, 8, 6, 0};
    EXPECT_EQ(window.remaining, expected) << "announced on each change, once";
}

// The prepaid cut-off: at the minutes the option names the core hangs up, the end is
// time-limit and no redial follows, redial box on or not.
TEST_F(CoreEndToEnd, PrepaidCutOffEndsWithTimeLimitAndNoRedial)
{
    StartApp();
    CAppPrefs* prefs = CApplicationMain::GetAppPrefs();
    ASSERT_FALSE(prefs->GetRemainingCutOff()) << "off by default";
    ASSERT_EQ(prefs->GetCutOffMinutes(), 1);
    prefs->SetRemainingCutOff(true);
    CApplicationMain::SetRedialMode(true);
    Connect();
    ASSERT_TRUE(Run([&] { return CApplicationMain::GetAppStatus() == kAppConnected; }));
    ASSERT_TRUE(Run([&] { return CApplicationMain::RemainingMinutes() >= 0; })) << "the fetch after connecting";
    const int fetched = CApplicationMain::RemainingMinutes();
    ASSERT_GE(fetched, 124);

    After(uint32_t(fetched - 2) * 3600);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppConnected) << "two minutes left: still up";
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 2);
    After(3600);
    ASSERT_TRUE(RunWithoutTicks(
        [&] { return CApplicationMain::GetAppStatus() == kAppIdle && CApplicationMain::GetLastEnd(); }));
    EXPECT_EQ(CApplicationMain::GetLastEnd()->cause, EndCause::TimeLimit);
    EXPECT_EQ(CApplicationMain::RemainingMinutes(), 1);
    RunWithoutTicks([] { return false; }, 1);
    EXPECT_FALSE(CApplicationMain::GetPendingRedial()) << "no redial after the cut-off";
    EXPECT_FALSE(app->IsAttemptRunning());
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    CLedger look(CLedger::Access::ReadOnly);
    std::vector<LedgerRow> rows;
    ASSERT_TRUE(look.Read(0, INT64_MAX, [&](const LedgerRow& r) { rows.push_back(r); }));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().cause, "time-limit");
    EXPECT_EQ(rows.back().remainingAfter, std::optional<int32_t>(1)) << "the countdown's minutes, not the fetch's";
}
