/*
 * Tests CPPPControl and the pppd transport beneath it, with a bash script run in pppd's place. The
 * script records its arguments, the password it reads on descriptor 3 and its pid in a temp
 * folder, and writes pppd-style event lines on descriptor 4. The fixture points KAVANTI_PPPD and
 * FAKE_PPPD_DIR at that script and folder. Each test picks the script's behaviour through
 * FAKE_PPPD_MODE, while a Sink records every status and error the control reports. Tests wait on
 * the sink or on the script's files and check process lifetime through /proc. Later sections run
 * the installed pppd with the built plugin, and card discovery through a fake sysfs.
 */
#include "app/ppp/CPPPControl.h"
#include "platform/ppp/KPPPPppd.h"
#include "platform/ppp/pppd-plugin/KavantiEventLine.h"
#include "platform/paths/KPaths.h"
#include "support/FakeSysfs.h"
#include "support/QtLoop.h"
#include "support/TempDir.h"
#include "support/Stage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Needed for posix_spawn below, which hands the test's own environment to the spawned shell.
extern char** environ;

using namespace KPPP;

// ---- the backend with a real process in pppd's place -----------------------------------------

namespace {

// Stands in for pppd: records its arguments and the password it reads, then plays the lines
// of $FAKE_PPPD_MODE on descriptor 4.
const char* kFakePppd = R"(#!/bin/bash
out="$FAKE_PPPD_DIR"
printf '%s\n' "$@" > "$out/args.tmp" && mv "$out/args.tmp" "$out/args"
if [ -e /proc/self/fd/3 ] && [ "$FAKE_PPPD_MODE" != nopassword ]; then cat <&3 > "$out/password"; fi
echo $$ > "$out/pid"
ev() { echo "$1" >&4; }
case "$FAKE_PPPD_MODE" in
  connect|ignoreterm)
    [ "$FAKE_PPPD_MODE" = ignoreterm ] && trap '' TERM || trap 'ev "phase 9"; ev "link-down"; ev "exit 5"; exit 5' TERM
    # A child as pppd's connect script is one; it takes over the disposition of SIGTERM.
    if [ -n "$FAKE_PPPD_CHILD" ]; then sleep 600 & echo $! > "$out/child"; fi
    ev "phase 1"; ev "phase 2"; ev "phase 4"; ev "phase 5"; ev "phase 7"; ev "phase 8"; ev "ip-up"
    touch "$out/up"
    while :; do sleep 0.02; done ;;
  chatfail)
    if [ -n "$FAKE_PPPD_CHILD" ]; then sleep 600 & echo $! > "$out/child"; fi
    ev "phase 2"; ev "phase 10"; ev "exit 8"; exit 8 ;;
  *)
    exit 1 ;;
esac
)";

// Statuses and errors are kept as parallel vectors, so index i of each belongs to the same report.
struct Sink : CDialupStatusSink {
    std::vector<short> statuses;
    std::vector<long> errors;
    void SetDialupStatus(short status, long error) override
    {
        statuses.push_back(status);
        errors.push_back(error);
    }
};

class BackendTest : public ::testing::Test {
protected:
    TempDir dir;
    // dir is declared first, so the script path exists before the two ScopedEnv members use it.
    // Declaration order also fixes their construction order.
    std::string fake = dir / "fake-pppd";
    ScopedEnv program{"KAVANTI_PPPD", fake};
    ScopedEnv outDir{"FAKE_PPPD_DIR", dir.path()};
    Sink sink;

    void SetUp() override
    {
        TestApp();
        WriteFileText(fake, kFakePppd);
        chmod(fake.c_str(), 0755);
        // Five seconds is the usual hang-up bound here; tests that need SIGKILL sooner lower it.
        SetHangUpBoundMs(5000);
    }
    std::vector<std::string> Args() const
    {
        std::vector<std::string> out;
        // The script writes one argument per line to a temp file and renames it into place, so
        // args is complete whenever it exists.
        std::istringstream in(ReadFileText(dir / "args"));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    pid_t Pid() const { return std::stoi(ReadFileText(dir / "pid")); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
    // A line the fake wrote in full ("echo ... > file" makes the file before it writes).
    bool Written(const std::string& name) const
    {
        const std::string text = ReadFileText(dir / name);
        // Requiring the trailing newline avoids reading a pid or child file that the shell has
        // created but not yet filled.
        return !text.empty() && text.back() == '\n';
    }
};

// Ended, even when nobody has reaped it yet (an orphan waits for init).
bool Ended(pid_t pid)
{
    // The state letter follows the last ')' and a space. rfind is used because the command name
    // inside the parentheses may itself contain ')'. An empty read is taken as the process being
    // gone.
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

bool ProcessGone(pid_t pid)
{
    // Reaped, not merely a zombie.
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Every process's command line, joined.
std::string AllCommandLines()
{
    std::string all;
    // Only numeric /proc entries are processes. Their cmdline arguments are NUL-separated, and
    // turning the NULs into spaces lets one search span them.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmd = ReadFileText(entry.path().string() + "/cmdline");
        for (char& c : cmd)
            if (c == 0)
                c = ' ';
        all += cmd + "\n";
    }
    return all;
}

} // namespace

TEST_F(BackendTest, DialConnectsAndHangUpEndsOnIdle)
{
    ScopedEnv mode("FAKE_PPPD_MODE", "connect");
    CPPPControl control(&sink);
    // Connect returns 0 at once; the statuses arrive later as the script's event lines are read.
    ASSERT_EQ(control.Connect("0570570711##64", "user@isp", "pw-Zq81x"), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.statuses.size() >= 4; }));
    EXPECT_EQ(sink.statuses, (std::vector<short>{4, 6, 3, 2}));
    ASSERT_TRUE(WaitFor([&] { return Exists("up"); }));

    // The password travelled through the pipe, and nowhere else.
    EXPECT_EQ(ReadFileText(dir / "password"), "pw-Zq81x");
    const std::vector<std::string> args = Args();
    // The password is never among the arguments: passwordfd 3 makes pppd read it from descriptor
    // 3, and events come back on descriptor 4. The number reaches the script only as a set
    // variable.
    EXPECT_EQ(args, (std::vector<std::string>{"call", "kavanti", "nodetach", "ipparam", "kavanti", "user", "user@isp", "set",
                                              "KAVANTI_NUMBER=0570570711##64", "passwordfd", "3", "kavanti-events-fd", "4"}));
    // Searches every process's command line on the machine, so the password cannot be in any argv.
    EXPECT_EQ(AllCommandLines().find("pw-Zq81x"), std::string::npos);

    const pid_t pid = Pid();
    ASSERT_EQ(control.Disconnect(), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.statuses.size() >= 6; }));
    // After Disconnect, two more statuses follow, ending in 0 with error 0.
    EXPECT_EQ(sink.statuses, (std::vector<short>{4, 6, 3, 2, 7, 0}));
    EXPECT_EQ(sink.errors.back(), 0);
    EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPIdle);
    // ProcessGone rather than Ended is used, so the control must also have reaped the script.
    EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(BackendTest, EmptyAccessPointPassesNoAccount)
{
    ScopedEnv mode("FAKE_PPPD_MODE", "chatfail");
    CPPPControl control(&sink);
    // An empty first argument drops user, set and passwordfd from the arguments, and nothing is
    // written to descriptor 3.
    ASSERT_EQ(control.Connect("", "user@isp", "pw"), 0);
    ASSERT_TRUE(WaitFor([&] { return !sink.statuses.empty(); }));
    EXPECT_EQ(Args(), (std::vector<std::string>{"call", "kavanti", "nodetach", "ipparam", "kavanti", "kavanti-events-fd", "4"}));
    EXPECT_FALSE(Exists("password"));
}

TEST_F(BackendTest, ConnectScriptFailureReportsNineWithTheExitStatus)
{
    ScopedEnv mode("FAKE_PPPD_MODE", "chatfail");
    CPPPControl control(&sink);
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    ASSERT_TRUE(WaitFor([&] { return !sink.statuses.empty(); }));
    // Waits 0.2 s for nothing, so that a late extra status would show up in the check below.
    WaitFor([] { return false; }, 0.2); // nothing more arrives
    EXPECT_EQ(sink.statuses, (std::vector<short>{9}));
    // The error that comes with status 9 is the script's exit status in chatfail mode, 8.
    EXPECT_EQ(sink.errors, (std::vector<long>{8}));
    EXPECT_TRUE(ProcessGone(Pid()));
}

TEST_F(BackendTest, DialAgainFromInsideTheEventThatEndedTheLastDial)
{
    // The notifier closes the endpoint that is delivering the event (every dial reopens it).
    ScopedEnv mode("FAKE_PPPD_MODE", "chatfail");
    // Connect is called with no arguments from inside the first status callback. The second dial
    // reuses the kept number, user and password, as the password file shows.
    struct Redialler : CDialupStatusSink {
        CPPPControl* control = nullptr;
        std::vector<short> statuses;
        void SetDialupStatus(short status, long) override
        {
            statuses.push_back(status);
            if (statuses.size() == 1) {
                EXPECT_EQ(control->Connect(), 0);
            }
        }
    } redialler;
    CPPPControl control(&redialler);
    redialler.control = &control;
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    ASSERT_TRUE(WaitFor([&] { return redialler.statuses.size() >= 2; }));
    EXPECT_EQ(redialler.statuses, (std::vector<short>{9, 9}));
    EXPECT_EQ(ReadFileText(dir / "password"), "p") << "the kept values were used again";
}

TEST_F(BackendTest, AProgramThatCannotStartGivesOpenCompletedWithTheError)
{
    // Points the program variable at a path that does not exist. Connect still returns 0, and the
    // failure arrives as status 9 carrying kStatusFileNotFound.
    ScopedEnv missing("KAVANTI_PPPD", dir / "no-such-pppd");
    CPPPControl control(&sink);
    EXPECT_EQ(control.Connect("0570", "u", "p"), 0) << "the failure arrives as an event";
    ASSERT_TRUE(WaitFor([&] { return !sink.statuses.empty(); }));
    EXPECT_EQ(sink.statuses, (std::vector<short>{9}));
    EXPECT_EQ(sink.errors, (std::vector<long>{kStatusFileNotFound}));
}

TEST_F(BackendTest, HangUpKillsAProgramThatIgnoresSIGTERMAfterTheBound)
{
    ScopedEnv mode("FAKE_PPPD_MODE", "ignoreterm");
    // Lowered so that the SIGKILL following an ignored SIGTERM falls within the wait below.
    SetHangUpBoundMs(300);
    CPPPControl control(&sink);
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    ASSERT_TRUE(WaitFor([&] { return Exists("up") && sink.statuses.size() >= 4; }));
    const pid_t pid = Pid();
    ASSERT_EQ(control.Disconnect(), 0);
    ASSERT_TRUE(WaitFor([&] { return sink.statuses.size() >= 5; }));
    EXPECT_EQ(sink.statuses.back(), 0) << "a hang-up that was asked for ends on idle";
    EXPECT_TRUE(ProcessGone(pid));
}

// pppd runs in a process group of its own, and whatever ends it ends its connect script too:
// an orphaned chat would hold the card's port long after the link.
TEST_F(BackendTest, StoppingTheProgramStopsItsWholeProcessGroup)
{
    // Makes the script start a background sleep that stands for the connect script and write its
    // pid to child.
    ScopedEnv child("FAKE_PPPD_CHILD", "1");
    SetHangUpBoundMs(2000);
    struct Case {
        const char* what;
        const char* mode;
        std::function<void(CPPPControl&)> stop;
        double within; // seconds
    };
    // In the ignoreterm hang-up case, the end waits for the 2 s bound set above. StopDial on the
    // same program must finish well before that bound.
    const Case cases[] = {
        {"hang-up", "connect", [](CPPPControl& c) { c.Disconnect(); }, 1.5},
        {"hang-up of a program that ignores SIGTERM, at the bound", "ignoreterm", [](CPPPControl& c) { c.Disconnect(); }, 4},
        {"the user's cancel of a program that ignores SIGTERM, within a second", "ignoreterm",
         [](CPPPControl& c) { c.StopDial(); }, 1.8},
        {"the program ending by itself", "chatfail", [](CPPPControl&) {}, 2},
        {"the endpoint closed", "connect", [](CPPPControl& c) { c.ClosePort(); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv mode("FAKE_PPPD_MODE", c.mode);
        // Clears the previous case's files, so the waits below see only this run's.
        for (const char* f : {"child", "pid", "up"}) std::filesystem::remove(dir / f);
        CPPPControl control(&sink);
        ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
        ASSERT_TRUE(WaitFor([&] { return Written("child") && Written("pid"); }));
        const pid_t program = Pid();
        const pid_t script = std::stoi(ReadFileText(dir / "child"));
        // In chatfail mode the script may already have exited, so an ended program also passes.
        EXPECT_TRUE(getpgid(program) == program || Ended(program)) << "pppd leads a group of its own";
        EXPECT_NE(getpgid(0), getpgid(program));
        if (std::string(c.mode) != "chatfail") {
            ASSERT_TRUE(WaitFor([&] { return Exists("up"); }));
            EXPECT_TRUE(control.IsLinkRunning());
        }
        c.stop(control);
        EXPECT_TRUE(WaitFor([&] { return Ended(program) && Ended(script); }, c.within));
        EXPECT_TRUE(WaitFor([&] { return !control.IsLinkRunning(); }, 1));
        // Kills a leftover sleep so that a failed case does not leak into the next one.
        if (!Ended(script)) kill(script, SIGKILL);
        control.ClosePort();
    }
}

// A pppd left up by an earlier run of Kavanti is taken over: connected at once, Disconnect
// stops its group, and its end, however it comes, is a link down.
TEST_F(BackendTest, ALinkTakenOverEndsAsALinkDown)
{
    struct Case {
        const char* what;
        bool disconnect; // else it ends by itself
    };
    // Each case spawns, in a group of its own, a shell whose command line reads like pppd's; it
    // starts a sleep and waits on it. Adopt then takes over that shell.
    for (const Case c : {Case{"Disconnect", true}, Case{"it ends by itself", false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "child");
        const std::string script = "sleep 600 & echo $! > '" + (dir / "child") + "'; wait";
        char* argv[] = {const_cast<char*>("pppd"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                        const_cast<char*>("call"), const_cast<char*>("kavanti"), nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // setpgroup with 0 makes the child lead a new group whose id is its own pid.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        // Not on the test's output: a run that fails half-way must not keep ctest waiting on it.
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pppd = -1;
        ASSERT_EQ(posix_spawn(&pppd, "/bin/sh", &fa, &attr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        ASSERT_TRUE(WaitFor([&] { return Written("child"); }));
        const pid_t script_pid = std::stoi(ReadFileText(dir / "child"));

        sink.statuses.clear();
        sink.errors.clear();
        CPPPControl control(&sink);
        // Adopt reports the link as up at once, with no dial events.
        ASSERT_EQ(control.Adopt(pppd), 0);
        EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPIPUp);
        EXPECT_TRUE(control.IsLinkRunning());
        if (c.disconnect) {
            ASSERT_EQ(control.Disconnect(), 0);
        } else {
            // SIGKILL to the shell alone leaves its sleep running; the end must still reach the
            // sink as a single status 0.
            kill(pppd, SIGKILL);
        }
        ASSERT_TRUE(WaitFor([&] { return !sink.statuses.empty(); }));
        WaitFor([] { return false; }, 0.2);
        EXPECT_EQ(sink.statuses, (std::vector<short>{0}));
        EXPECT_EQ(sink.errors, (std::vector<long>{0}));
        EXPECT_FALSE(control.IsLinkRunning());
        if (c.disconnect) {
            EXPECT_TRUE(WaitFor([&] { return Ended(script_pid); }, 2)) << "its connect script goes with it";
        }
        // The sleep is killed in both cases, and waitpid collects the shell if it is still
        // unreaped.
        kill(script_pid, SIGKILL);
        waitpid(pppd, nullptr, 0);
        control.ClosePort();
    }
}

TEST_F(BackendTest, ANewDialEndsTheRunningProgramFirst)
{
    ScopedEnv mode("FAKE_PPPD_MODE", "connect");
    CPPPControl control(&sink);
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    ASSERT_TRUE(WaitFor([&] { return Exists("up"); }));
    const pid_t first = Pid();
    std::filesystem::remove(dir / "up");
    // A second Connect while the first program is up; by the time it returns, the first program
    // has been reaped.
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    EXPECT_TRUE(ProcessGone(first)) << "closing the endpoint reaps its program";
    ASSERT_TRUE(WaitFor([&] { return Exists("up"); }));
    EXPECT_NE(Pid(), first);
    control.ClosePort();
}

TEST_F(BackendTest, AProgramThatEndsBeforeReadingThePasswordIsAFailureNotOurDeath)
{
    // More than a pipe holds, so the write is still going on when the program ends without
    // reading: without care that is SIGPIPE for the whole application.
    ScopedEnv mode("FAKE_PPPD_MODE", "nopassword");
    // Sets SIGPIPE to its default action and keeps the previous action to restore at the end.
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old); // as in a program that never thought of it

    // Drives the transport directly, below CPPPControl, so the test can set an oversized password
    // through options.
    Transport& transport = PppdTransport();
    ASSERT_EQ(transport.Init(), kStatusOK);
    OSStatus err = -1;
    Endpoint* endpoint = transport.OpenEndpoint(&err);
    ASSERT_NE(endpoint, nullptr);
    struct Seen {
        std::vector<uint32_t> codes;
        std::vector<uint32_t> cookies;
    } seen;
    endpoint->InstallNotifier(
        [](void* context, uint32_t code, int32_t, uint32_t cookie) {
            auto* s = static_cast<Seen*>(context);
            s->codes.push_back(code);
            s->cookies.push_back(cookie);
        },
        &seen);
    endpoint->SetProgressEvents(true);
    // Builds header, value and a terminating NUL in one buffer; the header's length and the
    // request's sizes all count the whole buffer.
    auto set = [&](uint32_t name, const std::string& value) {
        std::vector<uint8_t> buffer(kOptionHeaderSize + value.size() + 1, 0);
        OptionHeader header{uint32_t(buffer.size()), kOptionLevelPPP, name, 0};
        std::memcpy(buffer.data(), &header, sizeof header);
        std::memcpy(buffer.data() + kOptionHeaderSize, value.data(), value.size());
        OptionRequest request{uint32_t(buffer.size()), uint32_t(buffer.size()), buffer.data(), kOptionNegotiate};
        return endpoint->OptionManagement(request);
    };
    ASSERT_EQ(set(kOptionAccessPoint, "0570"), kStatusOK);
    // In nopassword mode the script never reads descriptor 3, so this write is still blocked when
    // it exits.
    ASSERT_EQ(set(kOptionPassword, std::string(512 * 1024, 'p')), kStatusOK);

    EXPECT_EQ(endpoint->Dial(), kStatusOK);
    ASSERT_TRUE(WaitFor([&] { return !seen.codes.empty(); }));
    EXPECT_EQ(seen.codes, (std::vector<uint32_t>{kEventConnectComplete}));
    // nopassword matches no case in the script and falls to exit 1, which gives cookie 1.
    EXPECT_EQ(seen.cookies, (std::vector<uint32_t>{1})) << "the program's own exit status";
    transport.Close();
    sigaction(SIGPIPE, &old, nullptr);
}

// ---- the plugin in the installed pppd ------------------------------------------------------

TEST(Plugin, TheInstalledPppdLoadsItAndTakesItsOption)
{
    // Only root may name a plugin on pppd's command line; the kernel here has no PPP, so an
    // accepted command line ends with exit status 4, a refused option with 2.
    if (getuid() != 0 || access("/usr/sbin/pppd", X_OK) != 0)
        GTEST_SKIP() << "needs root and /usr/sbin/pppd";
    std::string plugin;
    // Takes the plugin from whichever folder under the staged lib/pppd is listed last; with
    // several folders the choice follows directory order.
    for (const auto& e : std::filesystem::directory_iterator(StagePath("lib/pppd")))
        plugin = e.path().string() + "/kavanti-events.so";
    ASSERT_TRUE(std::filesystem::exists(plugin));
    TempDir dir;
    const std::string out = dir / "out";
    auto run = [&](const std::string& args) {
        // 5>/dev/null gives pppd an open descriptor 5 for the events option, and the output goes
        // to out for the failure messages.
        const int rc = std::system(("/usr/sbin/pppd " + args + " nodetach noauth /dev/null 5>/dev/null >" + out + " 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(run("plugin " + plugin + " kavanti-events-fd 5"), 4) << ReadFileText(out);
    EXPECT_NE(ReadFileText(out).find("kavanti-events.so loaded"), std::string::npos) << ReadFileText(out);
    EXPECT_EQ(run("kavanti-events-fd 5"), 2) << "without the plugin pppd does not know the option";
}

// ---- port discovery through the ports reader ------------------------------------------------

TEST(PortDiscovery, FindsTheCardAmongTheMachinesSerialPorts)
{
    SandboxRoot root;
    FakeSysfs sysfs(root.Path());
    sysfs.Tty("ttyS0", "platform/serial8250");
    CPPPControl control(nullptr);
    // GetPortName fills these fixed-size buffers and returns false while no tty qualifies.
    char port[CPPPControl::kPortNameSize] = {};
    char device[CPPPControl::kDeviceNameSize] = {};
    EXPECT_FALSE(control.GetPortName(port, device)) << "a plain serial port is not the card";

    sysfs.Device("usb1/1-1", "usb");
    sysfs.Attribute(sysfs.Sys() / "devices/usb1/1-1", "product", "Slipper");
    sysfs.Device("usb1/1-1/1-1:1.0", "usb");
    // Both ttyACM0 and the PC Card's ttyS1 qualify. ttyACM0 sorts first, so it is chosen, and its
    // device name is usbmodem followed by the product text.
    sysfs.Tty("ttyACM0", "usb1/1-1/1-1:1.0");
    sysfs.Device("pcmcia0/0.0", "pcmcia");
    sysfs.Tty("ttyS1", "pcmcia0/0.0");
    ASSERT_TRUE(control.GetPortName(port, device));
    EXPECT_EQ(std::string(port), KPaths::DevicePath("ttyACM0")) << "the first qualifying port in name order";
    EXPECT_STREQ(device, "usbmodemSlipper");
}
