// Administrator rights and the tool run, end to end: a real gnome-keyring-daemon keeps the
// credentials, kavanti-sudosim stands in for sudo in a KAVANTI_ROOT sandbox, and the real
// KavantiTool writes the sandbox's store, which is read back.
#include "app/netconfig/CAuthPrompt.h"
#include "app/netconfig/CAuthTool.h"
#include "app/netconfig/CSysConfig.h"
#include "app/netconfig/FakeSysConfigHost.h"
#include "app/netconfig/USysConfig.h"
#include "platform/paths/KPaths.h"
#include "support/KeyringSession.h"
#include "support/QtLoop.h"
#include "support/SudoSandbox.h"
#include "support/ToolProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// The credentials dialog: answers as told and counts how often it was shown.
class ScriptedPrompt : public CAuthPrompt {
public:
    bool ok = true;
    std::string userName; // "" answers with the name the dialog was filled with
    std::string password = "admin-pw";
    int shown = 0;
    std::string filledWith;

    bool AskCredentials(std::string& user, std::string& pw) override
    {
        ++shown;
        filledWith = user;
        if (!ok) return false;
        if (!userName.empty()) user = userName;
        pw = password;
        return true;
    }
};

std::string Kept()
{
    const ProcessResult r = RunProcess("/usr/bin/secret-tool", {"lookup", "service", "Kavanti", "account", "Kavanti"});
    return r.exitStatus == 0 ? r.out : "<none>";
}

std::string Slurp(const std::string& path)
{
    // A /proc file whose process ends between the open and the read fails the read (ESRCH).
    try {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
    } catch (const std::exception&) {
        return "<missing>";
    }
}

// A store with an ordinary location "Home" (current) with Ethernet; with `kvautodl`, also a
// "KVAUTODL" location whose only service is that Ethernet port.
std::string Store(bool kvautodl)
{
    const std::string k = kvautodl ? R"(
 <key>K</key><dict><key>UserDefinedName</key><string>KVAUTODL</string><key>Network</key><dict>
  <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array><string>E1</string></array></dict></dict>
  <key>Service</key><dict><key>E1</key><dict><key>__LINK__</key><string>/NetworkServices/E1</string></dict></dict></dict></dict>)"
                                   : "";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CurrentSet</key><string>/Sets/H</string>
<key>Sets</key><dict>
 <key>H</key><dict><key>UserDefinedName</key><string>Home</string><key>Network</key><dict>
  <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array><string>E1</string></array></dict></dict>
  <key>Service</key><dict><key>E1</key><dict><key>__LINK__</key><string>/NetworkServices/E1</string></dict></dict></dict></dict>)" +
           k + R"(
</dict>
<key>NetworkServices</key><dict>
 <key>E1</key><dict><key>UserDefinedName</key><string>Built-in Ethernet</string>
  <key>Interface</key><dict><key>DeviceName</key><string>eth0</string><key>Hardware</key><string>Ethernet</string>
   <key>Type</key><string>Ethernet</string></dict></dict>
</dict></dict></plist>
)";
}

class AuthTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVANTI_REQUIRE_KEYRING();
        RunProcess("/usr/bin/secret-tool", {"clear", "service", "Kavanti", "account", "Kavanti"});
        // The machine: a built-in Ethernet and the PC Card.
        FakeSysfs sys(sandbox.Root());
        sys.Device("pci0000:00/0000:00:19.0", "pci");
        sys.Net("eth0", "pci0000:00/0000:00:19.0", "00:1b:21:aa:bb:cc");
        sys.Device("pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0", "pcmcia");
        sys.Tty("ttyS4", "pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0");
        SandboxRoot::WriteFile(KPaths::StorePath(), Store(false));
        CAuthTool::SetToolFolder(StagePath("libexec/kavanti"));
        RegisterAuthPrompt(&prompt);
        config.SetHost(&host);
    }
    void TearDown() override
    {
        RegisterAuthPrompt(nullptr);
        CAuthTool::SetToolFolder("");
    }

    SysConfigDataRec Current()
    {
        const PRef<PString> device = PStringCreateWithBytes(host.deviceName, PEncoding::ASCII);
        SysConfigDataRec r;
        EXPECT_TRUE(USysConfig::GetCurrentSetting(device.get(), r));
        return r;
    }
    std::string CurrentName()
    {
        char name[255] = "";
        return USysConfig::GetCurrentSetName(name) ? name : "<none>";
    }
    // A stand-in KavantiTool that writes its arguments and its password line to files.
    void UseRecordingTool()
    {
        sandbox.Script("stand-in/KavantiTool", "printf '%s\\n' \"$@\" > \"$KAVANTI_ROOT/args\"\necho ready\n"
                                               "IFS= read -r pw\nprintf '%s' \"$pw\" > \"$KAVANTI_ROOT/stdin\"\n");
        CAuthTool::SetToolFolder(sandbox.Root() + "/stand-in");
    }

    // The asynchronous form, the event loop turned until its answer: the status, or 1 when none
    // came within `seconds`.
    OSStatus RunAsync(double seconds = 20)
    {
        std::optional<OSStatus> answer;
        config.NetworkSettingAsync([&](OSStatus s) { answer = s; });
        WaitFor([&] { return answer.has_value(); }, seconds);
        return answer.value_or(1);
    }
    // As Connect has it: the kept credentials read ahead without blocking, then the run.
    OSStatus ReadThenRunAsync()
    {
        bool read = false;
        config.GetAuthTool().ReadKeptCredentials([&] { read = true; });
        EXPECT_TRUE(WaitFor([&] { return read; }, 20));
        return RunAsync();
    }

    SudoSandbox sandbox;
    ScriptedPrompt prompt;
    FakeSysConfigHost host;
    CSysConfig config;
};

// A process that is gone, or a zombie nobody has reaped yet (what is left of a killed grandchild).
bool Gone(pid_t pid)
{
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat == "<missing>" || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

TEST_F(AuthTool, FirstUseAsksOnceThenTheKeychainAnswers)
{
    EXPECT_EQ(Kept(), "<none>");
    ASSERT_EQ(config.NetworkSetting(), 0);
    EXPECT_EQ(prompt.shown, 1);
    // The dialog comes filled with the login name: whose password sudo asks for.
    EXPECT_EQ(prompt.filledWith, KPrivilege::LoginName());
    EXPECT_EQ(Kept(), KPrivilege::LoginName() + "\tadmin-pw");

    // The store now holds what was asked for, the password included.
    EXPECT_EQ(CurrentName(), "KVAUTODL");
    SysConfigDataRec desired;
    config.CreateNSData(desired);
    SysConfigDataRec current = Current();
    EXPECT_TRUE(CSysConfig::CompareNSData(desired, current));
    EXPECT_STREQ(current.password.c_str(), "ppp-pw");
    EXPECT_STREQ(current.proxyServer.c_str(), "accel1.kavanti.example");

    // Later changes run without asking.
    host.SetPassword("new-ppp-pw");
    host.prefs.SetWebProxy(4);
    ASSERT_EQ(config.NetworkSetting(), 0);
    EXPECT_EQ(prompt.shown, 1);
    current = Current();
    EXPECT_STREQ(current.password.c_str(), "new-ppp-pw");
    // No proxy: the store keeps no port, and the desired record asks for none, so a
    // configuration that is right compares equal and the next connect runs no tool.
    EXPECT_STREQ(current.proxyServer.c_str(), "NULL");
    EXPECT_STREQ(current.proxyPort.c_str(), "");
    config.CreateNSData(desired);
    EXPECT_TRUE(CSysConfig::CompareNSData(desired, current));
}

TEST_F(AuthTool, RefusedKeptCredentialsAreReplacedInTheSameCall)
{
    config.GetAuthTool().SetKeyChain(KPrivilege::LoginName().c_str(), "old-admin-pw");
    OSStatus status = 1;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(config.Authorization(&status));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(prompt.shown, 1);
    EXPECT_EQ(Kept(), KPrivilege::LoginName() + "\tadmin-pw");

    // Kept credentials that work: no dialog.
    EXPECT_TRUE(config.Authorization(&status));
    EXPECT_EQ(prompt.shown, 1);
}

TEST_F(AuthTool, TypedCredentialsThatFailStoreNothing)
{
    struct Case {
        const char* name;
        std::string userName;
        std::string password;
    } cases[] = {
        {"wrong password", "", "wrong"},
        {"another user", "someone-else", "admin-pw"},
        {"password sudo cannot read", "", "admin-pw\nadmin-pw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.shown = 0;
        prompt.userName = c.userName;
        prompt.password = c.password;
        OSStatus status = 0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.Authorization(&status));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, kAuthorizationDenied);
        EXPECT_EQ(Kept(), "<none>");
        // One OK ends the dialog; the next call shows it again.
        EXPECT_EQ(prompt.shown, 1);
        EXPECT_FALSE(config.Authorization(&status));
        EXPECT_EQ(prompt.shown, 2);
    }
    // Nothing ran: the store is as it was.
    EXPECT_EQ(CurrentName(), "Home");
}

TEST_F(AuthTool, CancelLeavesTheKeychainAlone)
{
    prompt.ok = false;
    EXPECT_EQ(config.NetworkSetting(), kStatusUserCancelled);
    EXPECT_EQ(Kept(), "<none>");

    // Kept credentials refused, then Cancel: they are gone (they no longer work), nothing new kept.
    config.GetAuthTool().SetKeyChain(KPrivilege::LoginName().c_str(), "old-admin-pw");
    testing::internal::CaptureStderr();
    EXPECT_EQ(config.NetworkSetting(), kStatusUserCancelled);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Kept(), "<none>");

    // No dialog registered behaves as Cancel.
    RegisterAuthPrompt(nullptr);
    OSStatus status = 0;
    EXPECT_FALSE(config.Authorization(&status));
    EXPECT_EQ(status, kStatusUserCancelled);
    EXPECT_EQ(CurrentName(), "Home");
}

TEST_F(AuthTool, SudoThatCannotStartKeepsTheCredentials)
{
    ASSERT_TRUE(config.Authorization(nullptr));
    setenv("KAVANTI_SUDO", (sandbox.Root() + "/no/sudo").c_str(), 1);
    OSStatus status = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.Authorization(&status));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kStatusFileNotFound);
    EXPECT_EQ(prompt.shown, 1); // not asked again: the credentials were not refused
    EXPECT_EQ(Kept(), KPrivilege::LoginName() + "\tadmin-pw");
}

TEST_F(AuthTool, WhatExecuteToolReturns)
{
    CAuthTool& tool = config.GetAuthTool();
    // The tool's own -50 (too few arguments) arrives as its low 8 bits.
    const char* const tooFew[] = {"-c", "pccard-modem", nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool.ExecuteTool(tooFew), 206);
    testing::internal::GetCapturedStderr();

    const char* const args[] = {"-s", "KVAUTODL", nullptr};
    CAuthTool::SetToolFolder(sandbox.Root() + "/empty");
    EXPECT_EQ(tool.ExecuteTool(args), -1);
    SandboxRoot::WriteFile(sandbox.Root() + "/empty/KavantiTool", "#!/bin/sh\nexit 0\n"); // not executable
    EXPECT_EQ(tool.ExecuteTool(args), -1);
    std::filesystem::create_directories(sandbox.Root() + "/folder/KavantiTool");
    CAuthTool::SetToolFolder(sandbox.Root() + "/folder");
    EXPECT_EQ(tool.ExecuteTool(args), -1);

    prompt.ok = false;
    RunProcess("/usr/bin/secret-tool", {"clear", "service", "Kavanti", "account", "Kavanti"});
    EXPECT_EQ(tool.ExecuteTool(args), kStatusUserCancelled); // authorization comes first
}

TEST_F(AuthTool, ActionAndArgumentsForTheStore)
{
    UseRecordingTool();
    struct Case {
        const char* name;
        std::string store;
        const char* device;
        const char* action;
    } cases[] = {
        {"no KVAUTODL", Store(false), "pccard-modem", "-n"},
        {"KVAUTODL without the card", Store(true), "pccard-modem", "-a"},
        {"KVAUTODL with the card", Store(true), "eth0", "-c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxRoot::WriteFile(KPaths::StorePath(), c.store);
        host.deviceName = c.device;
        ASSERT_EQ(config.NetworkSetting(), 0);
        SysConfigDataRec d;
        config.CreateNSData(d);
        // The password is never an argument: "-" says it comes on standard input.
        EXPECT_EQ(Slurp(sandbox.Root() + "/args"), std::string(c.action) + "\n" + c.device + "\nKVAUTODL\n" +
                                                       "0570570711##61\nuser@example\n-\naccel1.kavanti.example\n32080\n" +
                                                       d.cclFilePath.c_str() + "\n");
        EXPECT_EQ(Slurp(sandbox.Root() + "/stdin"), "ppp-pw");
    }
}

TEST_F(AuthTool, RealToolAddsTheCardToAnExistingLocation)
{
    SandboxRoot::WriteFile(KPaths::StorePath(), Store(true));
    ASSERT_EQ(config.NetworkSetting(), 0);
    EXPECT_EQ(CurrentName(), "KVAUTODL");
    SysConfigDataRec desired;
    config.CreateNSData(desired);
    EXPECT_TRUE(CSysConfig::CompareNSData(desired, Current()));
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1);
}

// Every /proc/PID/cmdline and /proc/PID/environ holding `needle`.
std::vector<std::string> ProcFilesHolding(const std::vector<std::string>& needles)
{
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    if (!proc) return {"/proc unreadable"};
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        for (const char* file : {"cmdline", "environ"}) {
            const std::string path = std::string("/proc/") + e->d_name + "/" + file;
            const std::string bytes = Slurp(path);
            for (const auto& n : needles)
                if (bytes.find(n) != std::string::npos) found.push_back(path);
        }
    }
    closedir(proc);
    return found;
}

TEST_F(AuthTool, NoPasswordInAnyProcessArgumentsOrEnvironment)
{
    const std::string admin = "Adm1n-9f3c-secret", ppp = "Ppp-77d1-secret";
    sandbox.SetAdminPassword(admin);
    prompt.password = admin;
    host.SetPassword(ppp);
    // The real tool, held while it runs: it has asked for its password and has it, then waits.
    const std::string asked = sandbox.Root() + "/asked", go = sandbox.Root() + "/go";
    sandbox.Script("stand-in/KavantiTool",
                   "echo ready\nIFS= read -r pw\ntouch '" + asked + "'\n"
                   "n=0; while [ ! -e '" + go + "' ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done\n"
                   "printf '%s\\n' \"$pw\" | exec '" + StagePath("libexec/kavanti/KavantiTool") + "' \"$@\"\n");
    CAuthTool::SetToolFolder(sandbox.Root() + "/stand-in");

    OSStatus status = 1;
    std::thread run([&] { status = config.NetworkSetting(); });
    for (int n = 0; n < 3000 && !std::filesystem::exists(asked); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool reached = std::filesystem::exists(asked);
    const std::vector<std::string> holding = ProcFilesHolding({admin, ppp});
    SandboxRoot::WriteFile(go, "");
    run.join();

    ASSERT_TRUE(reached);
    EXPECT_TRUE(holding.empty()) << holding.front();
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(Current().password.c_str(), ppp.c_str());
}

// The asynchronous form answers as the blocking one does, status and words alike, in every way
// a run can end.
TEST_F(AuthTool, TheAsynchronousRunAnswersAsTheBlockingOne)
{
    TestApp();
    const std::string failing = sandbox.Script("failing/KavantiTool", "echo ready\nIFS= read -r _\n"
                                                                      "echo 'KavantiTool: commit failed: disk full' >&2\nexit 3\n");
    struct Case {
        const char* name;
        std::string toolFolder;
        std::string typed;
        bool ok;
        OSStatus status;
    } cases[] = {
        {"the tool writes the store", StagePath("libexec/kavanti"), "admin-pw", true, 0},
        {"the tool fails", sandbox.Root() + "/failing", "admin-pw", true, 3},
        {"the tool is missing", sandbox.Root() + "/none", "admin-pw", true, -1},
        {"the password is refused", StagePath("libexec/kavanti"), "wrong", true, kAuthorizationDenied},
        {"the dialog is cancelled", StagePath("libexec/kavanti"), "admin-pw", false, kStatusUserCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAuthTool::SetToolFolder(c.toolFolder);
        prompt.password = c.typed;
        prompt.ok = c.ok;
        std::string said[2];
        bool refused[2] = {};
        for (int async = 0; async < 2; ++async) {
            // Each form from a first use: nothing kept, no session.
            config.GetAuthTool().GetAuthorizationRef()->Free();
            RunProcess("/usr/bin/secret-tool", {"clear", "service", "Kavanti", "account", "Kavanti"});
            SandboxRoot::WriteFile(KPaths::StorePath(), Store(false));
            testing::internal::CaptureStderr();
            EXPECT_EQ(async ? RunAsync() : config.NetworkSetting(), c.status) << (async ? "async" : "blocking");
            testing::internal::GetCapturedStderr();
            said[async] = config.GetAuthTool().LastFailure();
            refused[async] = config.GetAuthTool().LastFailureIsRefusedPassword();
        }
        EXPECT_EQ(said[1], said[0]);
        EXPECT_EQ(refused[1], refused[0]);
        EXPECT_EQ(said[0].empty(), c.status == 0 || c.status == kStatusUserCancelled) << said[0];
        EXPECT_EQ(refused[0], c.status == kAuthorizationDenied);
    }
    EXPECT_EQ(prompt.shown, 10) << "each run of each form asked once";
}

// While sudo and a slow tool run, the event loop serves a zero-delay timer at once; the answer
// comes afterwards, with the tool's status.
TEST_F(AuthTool, ASlowToolLeavesTheEventLoopServing)
{
    TestApp();
    const std::string started = sandbox.Root() + "/started";
    sandbox.Script("slow/KavantiTool", "echo ready\nIFS= read -r _\ntouch '" + started + "'\nsleep 1.5\nexit 7\n");
    CAuthTool::SetToolFolder(sandbox.Root() + "/slow");

    std::optional<OSStatus> answer;
    QElapsedTimer clock;
    clock.start();
    config.NetworkSettingAsync([&](OSStatus s) { answer = s; });
    EXPECT_LT(clock.elapsed(), 500) << "the call returned only after sudo and the tool";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started) || answer; }, 20));
    ASSERT_FALSE(answer) << "the tool was started";

    bool served = false;
    qint64 servedAfter = -1;
    clock.restart();
    QTimer::singleShot(0, [&] {
        served = true;
        servedAfter = clock.elapsed();
    });
    ASSERT_TRUE(WaitFor([&] { return served; }, 5));
    std::printf("a zero-delay timer was served %lld ms after it was armed, while the tool ran\n",
                static_cast<long long>(servedAfter));
    EXPECT_LT(servedAfter, 100);
    EXPECT_FALSE(answer) << "the tool was still running";

    ASSERT_TRUE(WaitFor([&] { return answer.has_value(); }, 20));
    EXPECT_EQ(*answer, 7);
    EXPECT_EQ(config.GetAuthTool().LastFailure(), "KavantiTool ended with status 7");
}

// Stopped while its tool runs: sudo's whole process group ends (the tool and what it started),
// the answer never comes, and nothing is left running; the password sudo had granted is kept.
TEST_F(AuthTool, StoppingARunEndsItsProcessGroupAndItNeverAnswers)
{
    TestApp();
    const std::string pids = sandbox.Root() + "/pids";
    sandbox.Script("hanging/KavantiTool", "sleep 60 &\necho \"$$ $!\" > '" + pids + ".new'\nmv '" + pids + ".new' '" +
                                              pids + "'\necho ready\nIFS= read -r _\nwait\n");
    CAuthTool::SetToolFolder(sandbox.Root() + "/hanging");

    bool answered = false;
    const uint64_t ticket = config.NetworkSettingAsync([&](OSStatus) { answered = true; });
    // Read with no exception: the file is looked at until both numbers are in it.
    pid_t tool = 0, grandchild = 0;
    ASSERT_TRUE(WaitFor([&] {
        std::ifstream in(pids);
        return bool(in >> tool >> grandchild);
    }, 20));
    ASSERT_GT(tool, 0);
    ASSERT_GT(grandchild, 0);

    config.StopNetworkSetting(ticket);
    EXPECT_TRUE(WaitFor([&] { return Gone(tool) && Gone(grandchild); }, 5)) << "the tool and its child ended";
    WaitFor([] { return false; }, 0.3);
    EXPECT_FALSE(answered);

    // The next run is not held up by the stopped one, and answers.
    CAuthTool::SetToolFolder(StagePath("libexec/kavanti"));
    EXPECT_EQ(RunAsync(), 0);
    EXPECT_FALSE(answered);
    EXPECT_EQ(prompt.shown, 1) << "the password sudo granted before the stop is kept";
}

// A refused password is forgotten wherever it was: kept credentials sudo now refuses are deleted
// and the dialog asks in the same run; a typed one that is refused ends the run saying so, is
// kept nowhere, and the next run asks again.
TEST_F(AuthTool, ARefusedPasswordIsForgottenAndAskedForAgain)
{
    TestApp();
    config.GetAuthTool().SetKeyChain(KPrivilege::LoginName().c_str(), "old-admin-pw");
    prompt.password = "wrong";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadThenRunAsync(), kAuthorizationDenied);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(prompt.shown, 1) << "the kept ones were refused: the dialog asked in the same run";
    EXPECT_TRUE(config.GetAuthTool().LastFailureIsRefusedPassword());
    EXPECT_EQ(config.GetAuthTool().LastFailure(), "the administrator password was not accepted");
    EXPECT_FALSE(config.GetAuthTool().GetAuthorizationRef()->IsGranted());
    EXPECT_TRUE(WaitFor([] { return Kept() == "<none>"; }, 10)) << Kept();
    EXPECT_EQ(CurrentName(), "Home");

    prompt.password = "admin-pw";
    EXPECT_EQ(ReadThenRunAsync(), 0);
    EXPECT_EQ(prompt.shown, 2) << "asked again";
    EXPECT_FALSE(config.GetAuthTool().LastFailureIsRefusedPassword());
    EXPECT_TRUE(WaitFor([] { return Kept() == KPrivilege::LoginName() + "\tadmin-pw"; }, 10)) << Kept();
    EXPECT_EQ(CurrentName(), "KVAUTODL");
}

} // namespace

KAVANTI_KEYRING_MAIN()
