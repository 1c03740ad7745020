// The child-process helper with real programs: what the program finds (descriptors, signals,
// environment), its process group, a stop within a bound, and its end told on the event loop.
#include "platform/process/KChildProcess.h"
#include "platform/process/KChildWatcher.h"
#include "support/QtLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadAll(int fd)
{
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buf, size_t(n));
    return out;
}

// Runs the program with its standard output on a pipe (and /dev/null for input and errors,
// unless the options name them): what it wrote, and its wait status.
std::string Output(KProcess::SpawnOptions options, int* waitStatus = nullptr)
{
    KFd readEnd, writeEnd;
    EXPECT_EQ(KProcess::OpenPipe(readEnd, writeEnd), 0);
    options.fds.insert(options.fds.begin(), {{STDIN_FILENO, KProcess::kNullDevice},
                                              {STDOUT_FILENO, writeEnd.Get()},
                                              {STDERR_FILENO, KProcess::kNullDevice}});
    KChildProcess child;
    EXPECT_EQ(child.Spawn(options), 0) << options.argv[0];
    writeEnd.Reset();
    const std::string out = ReadAll(readEnd.Get());
    const int status = child.Wait();
    if (waitStatus)
        *waitStatus = status;
    return out;
}

KProcess::SpawnOptions Bash(const std::string& script)
{
    KProcess::SpawnOptions o;
    o.argv = {"/bin/bash", "-c", script};
    return o;
}

// Starts `script` under bash in a group of its own, with a pipe at `fd` (0: we write to it,
// else it writes): our end, or none when it could not start.
KFd Start(KChildProcess& child, const std::string& script, int fd)
{
    KFd readEnd, writeEnd;
    if (KProcess::OpenPipe(readEnd, writeEnd) != 0)
        return KFd();
    KFd& theirs = fd == STDIN_FILENO ? readEnd : writeEnd;
    KProcess::SpawnOptions o = Bash(script);
    o.fds = {{fd, theirs.Get()}};
    o.ownProcessGroup = true;
    if (child.Spawn(o) != 0)
        return KFd();
    theirs.Reset();
    return fd == STDIN_FILENO ? std::move(writeEnd) : std::move(readEnd);
}

// The descriptors 0 to 39 the shell running `script` has open, as "0 1 2 ...".
const char* kListOpen = "for n in $(seq 0 39); do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; ";

bool Ended(pid_t pid)
{
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Signal masks of the program's /proc status lines ("SigBlk", "SigIgn").
uint64_t Mask(const std::string& status, const std::string& field)
{
    const size_t at = status.find(field + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}
constexpr uint64_t Bit(int sig) { return 1ull << (sig - 1); }

} // namespace

// ---- what the program finds ------------------------------------------------------------------

TEST(ChildDescriptors, TheProgramFindsItsMapAndNothingElseOfOurs)
{
    // Ours, not closed on exec: without care it would reach the program, at a number below the
    // highest one the program is given.
    KFd stray(fcntl(STDERR_FILENO, F_DUPFD, 10));
    ASSERT_TRUE(stray);
    ASSERT_LT(stray.Get(), 30);
    KFd readEnd, writeEnd;
    ASSERT_EQ(KProcess::OpenPipe(readEnd, writeEnd), 0);

    KProcess::SpawnOptions o = Bash(std::string(kListOpen) + "echo thirty >&30");
    o.fds = {{30, writeEnd.Get()}};
    EXPECT_EQ(Output(o), "0 1 2 30 ");
    writeEnd.Reset();
    EXPECT_EQ(ReadAll(readEnd.Get()), "thirty\n");
}

TEST(ChildDescriptors, TwoOfOursThatTradePlacesArriveEachWhereAsked)
{
    // Our pipe A sits at the number B is to have in the program, and B at A's: one dup2 after
    // the other would overwrite the first.
    KFd aRead, aWrite, bRead, bWrite;
    ASSERT_EQ(KProcess::OpenPipe(aRead, aWrite), 0);
    ASSERT_EQ(KProcess::OpenPipe(bRead, bWrite), 0);
    const int a = aWrite.Get(), b = bWrite.Get();
    KProcess::SpawnOptions o = Bash("echo to-" + std::to_string(b) + " >&" + std::to_string(b) + "; echo to-" +
                                    std::to_string(a) + " >&" + std::to_string(a));
    o.fds = {{b, a}, {a, b}};
    Output(o);
    aWrite.Reset();
    bWrite.Reset();
    EXPECT_EQ(ReadAll(aRead.Get()), "to-" + std::to_string(b) + "\n");
    EXPECT_EQ(ReadAll(bRead.Get()), "to-" + std::to_string(a) + "\n");
}

TEST(ChildDescriptors, StandardOnesNotNamedAreOurs)
{
    // Standard error is not in the map: the program writes into ours.
    KFd readEnd, writeEnd;
    ASSERT_EQ(KProcess::OpenPipe(readEnd, writeEnd), 0);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    dup2(writeEnd.Get(), STDERR_FILENO);
    KChildProcess child;
    KProcess::SpawnOptions o = Bash("echo to-our-errors >&2");
    o.fds = {{STDIN_FILENO, KProcess::kNullDevice}};
    const int spawned = child.Spawn(o);
    dup2(saved, STDERR_FILENO);
    close(saved);
    ASSERT_EQ(spawned, 0);
    child.Wait();
    writeEnd.Reset();
    EXPECT_EQ(ReadAll(readEnd.Get()), "to-our-errors\n");
}

TEST(ChildSignals, IgnoredAndBlockedSignalsOfOurs)
{
    // SIGPIPE ignored here (as many programs do) must never reach the program: it would write on
    // into closed pipes. With defaultSignals the program starts clean.
    struct sigaction ign {}, oldPipe {}, oldUsr2 {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &oldPipe);
    sigaction(SIGUSR2, &ign, &oldUsr2);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);

    struct Case {
        bool defaultSignals;
        uint64_t ignored, blocked;
    };
    for (const Case c : {Case{false, Bit(SIGUSR2), Bit(SIGUSR1)}, Case{true, 0, 0}}) {
        SCOPED_TRACE(c.defaultSignals ? "every signal at its default" : "only SIGPIPE reset");
        KProcess::SpawnOptions o;
        o.argv = {"/bin/cat", "/proc/self/status"};
        o.defaultSignals = c.defaultSignals;
        const std::string status = Output(o);
        EXPECT_EQ(Mask(status, "SigIgn") & (Bit(SIGPIPE) | Bit(SIGUSR2)), c.ignored) << status;
        EXPECT_EQ(Mask(status, "SigBlk") & Bit(SIGUSR1), c.blocked) << status;
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGUSR2, &oldUsr2, nullptr);
}

TEST(ChildEnvironment, OursUnlessOneIsGiven)
{
    ScopedEnv ours("KAVANTI_TEST_OURS", "here");
    KProcess::SpawnOptions o = Bash("echo \"[$KAVANTI_TEST_OURS][$GIVEN]\"");
    EXPECT_EQ(Output(o), "[here][]\n");
    o.environment = std::vector<std::string>{"GIVEN=given"};
    EXPECT_EQ(Output(o), "[][given]\n");
}

TEST(ChildSpawn, AProgramThatCannotStartSaysWhy)
{
    TempDir dir;
    WriteFileText(dir / "not-executable", "#!/bin/sh\n");
    struct Case {
        const char* what;
        std::string program;
        bool searchPath;
        int error;
    } cases[] = {
        {"missing", dir / "no-such-program", false, ENOENT},
        {"not executable", dir / "not-executable", false, EACCES},
        {"a bare name without the search", "true", false, ENOENT},
        {"a bare name found in PATH", "true", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KChildProcess child;
        KProcess::SpawnOptions o;
        o.argv = {c.program};
        o.searchPath = c.searchPath;
        EXPECT_EQ(child.Spawn(o), c.error);
        EXPECT_EQ(child.Running(), c.error == 0);
        if (child.Running()) {
            const int status = child.Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
}

// ---- its group, a stop, its end ----------------------------------------------------------------

// The program starts a child of its own (as pppd starts its connect script); however the program
// ends, what it left in its group ends with it, and the program is reaped.
TEST(ChildGroup, WhatTheProgramLeftEndsWithIt)
{
    TempDir dir;
    struct Case {
        const char* what;
        const char* script;
        std::function<int(KChildProcess&)> end;
    } cases[] = {
        {"stopped", "sleep 600 & echo $! > \"$1\"; wait", [](KChildProcess& c) { return c.Stop(5000); }},
        {"ignoring SIGTERM, killed at the bound", "trap '' TERM; sleep 600 & echo $! > \"$1\"; while :; do wait; done",
         [](KChildProcess& c) { return c.Stop(200); }},
        {"ending by itself", "sleep 600 & echo $! > \"$1\"; exit 3", [](KChildProcess& c) { return c.Wait(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir / "grandchild";
        std::filesystem::remove(file);
        KChildProcess child;
        KProcess::SpawnOptions o;
        o.argv = {"/bin/bash", "-c", c.script, "bash", file};
        o.fds = {{STDIN_FILENO, KProcess::kNullDevice}, {STDOUT_FILENO, KProcess::kNullDevice}};
        o.ownProcessGroup = true;
        o.defaultSignals = true;
        ASSERT_EQ(child.Spawn(o), 0);
        const pid_t pid = child.Pid();
        EXPECT_EQ(getpgid(pid), pid) << "a group of its own";
        ASSERT_TRUE(WaitFor([&] { const std::string t = ReadFileText(file); return !t.empty() && t.back() == '\n'; }));
        const pid_t grandchild = std::stoi(ReadFileText(file));
        const int status = c.end(child);
        EXPECT_NE(status, -1) << "the wait status of our own child";
        EXPECT_FALSE(child.Running());
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "reaped";
        EXPECT_TRUE(WaitFor([&] { return Ended(grandchild); }, 2));
        if (!Ended(grandchild))
            kill(grandchild, SIGKILL);
    }
}

TEST(ChildWatcher, TellsTheEndOnceOnTheEventLoop)
{
    TestApp();
    KChildProcess child;
    const KFd input = Start(child, "read line; exit 7", STDIN_FILENO);
    ASSERT_TRUE(input);
    int told = 0;
    KChildWatcher watcher(child, [&] { ++told; });
    WaitFor([] { return false; }, 0.1);
    EXPECT_EQ(told, 0) << "still running";
    ASSERT_TRUE(KProcess::WriteAll(input.Get(), "go\n"));
    ASSERT_TRUE(WaitFor([&] { return told > 0; }));
    WaitFor([] { return false; }, 0.1);
    EXPECT_EQ(told, 1) << "the pidfd stays readable until the end is taken; it is told once";
    int status = -1;
    ASSERT_TRUE(child.TryReap(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

TEST(ChildWatcher, StopsWithinTheBoundWithoutBlockingAndMayBeDestroyedByItsCall)
{
    TestApp();
    KChildProcess child;
    const KFd output = Start(child, "trap '' TERM; echo ready; while :; do sleep 0.05; done", STDOUT_FILENO);
    ASSERT_TRUE(output);
    char ready[6] = {};
    ASSERT_EQ(::read(output.Get(), ready, sizeof ready), 6) << "SIGTERM is ignored from now on";
    int status = -1;
    std::unique_ptr<KChildWatcher> watcher;
    watcher = std::make_unique<KChildWatcher>(child, [&] {
        child.TryReap(&status);
        watcher.reset(); // as an endpoint forgets its program inside the call
    });
    watcher->StopWithin(5000);
    watcher->StopWithin(200); // the shorter bound wins
    watcher->StopWithin(5000); // and holds
    ASSERT_TRUE(WaitFor([&] { return !watcher; }));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(child.Running());
}

// ---- writing to it, reading from it --------------------------------------------------------------

TEST(ChildPipes, AWriteToAReaderThatIsGoneIsAFailureNotOurDeath)
{
    struct sigaction dfl {}, old {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old); // as in a program that never thought of it
    KFd readEnd, writeEnd;
    ASSERT_EQ(KProcess::OpenPipe(readEnd, writeEnd), 0);
    readEnd.Reset();
    EXPECT_FALSE(KProcess::WriteAll(writeEnd.Get(), "secret"));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no SIGPIPE left to be delivered later";
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(ChildPipes, LinesAsTheyCome)
{
    TestApp();
    struct Case {
        const char* what;
        std::vector<std::string> writes; // each written and read on its own
        bool lastLine;
        std::vector<std::string> lines;
    };
    const std::string longLine(5000, 'x');
    const Case cases[] = {
        {"lines split across reads", {"pha", "se 2\nip-", "up\n"}, false, {"phase 2", "ip-up"}},
        {"an unfinished last line is dropped", {"phase 2\nphase"}, false, {"phase 2"}},
        {"or handed over when asked", {"one\ntwo"}, true, {"one", "two"}},
        {"a line too long to wait for is handed over as far as it goes", {longLine, "\nnext\n"}, false, {longLine, "", "next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KFd readEnd, writeEnd;
        ASSERT_EQ(KProcess::OpenPipe(readEnd, writeEnd), 0);
        std::vector<std::string> got;
        KPipeLines lines(std::move(readEnd), [&](std::string_view l) { got.emplace_back(l); }, c.lastLine);
        for (const std::string& w : c.writes) {
            ASSERT_TRUE(KProcess::WriteAll(writeEnd.Get(), w));
            lines.ReadAvailable();
        }
        writeEnd.Reset();
        lines.ReadAvailable();
        std::string joined;
        for (const std::string& l : got)
            joined += l.substr(0, 8) + "(" + std::to_string(l.size()) + ")|";
        std::string expected;
        for (const std::string& l : c.lines)
            expected += l.substr(0, 8) + "(" + std::to_string(l.size()) + ")|";
        EXPECT_EQ(joined, expected);
    }
}
