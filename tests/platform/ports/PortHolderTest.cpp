// Who holds the card's port, against real processes on a real pseudo-terminal: lock files
// (live, stale, another program's), open descriptors, exclusive use, and what an ordinary user
// (nobody) can and cannot see.
#include "platform/ports/KPortHolder.h"

#include "support/FakeSysfs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using KPortHolder::Kind;

const char* KindName(Kind k)
{
    switch (k) {
    case Kind::kFree: return "free";
    case Kind::kOurLink: return "our link";
    case Kind::kOther: return "other";
    case Kind::kUnseen: return "unseen";
    case Kind::kDenied: return "denied";
    case Kind::kMissing: return "missing";
    }
    return "?";
}

// A process that stays until the test ends: /bin/sh under the name `argv0`, with `args`
// after its script, optionally with the device as its standard input.
class Holder {
public:
    Holder(const std::string& argv0, std::vector<std::string> args, const std::string& device = "")
    {
        // With the device, the shell itself waits reading it and starts nothing: a child it had
        // forked would hold the port for a moment after the shell is killed.
        const char* script = device.empty() ? "sleep 600 </dev/null; :" : "read line; :";
        std::vector<std::string> words = {argv0, "-c", script};
        // sh takes the words after the script as $0, $1...: they only show in the command line.
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (!device.empty()) posix_spawn_file_actions_addopen(&fa, 0, device.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // A group of its own, so that its sleep goes with it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&mPid, "/bin/sh", &fa, &attr, argv.data(), environ) != 0) mPid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        // Until its command line is the one asked for (exec has happened).
        for (int i = 0; i < 200 && mPid > 0; ++i) {
            if (KPortHolder::ProgramName(mPid) == argv0.substr(argv0.find_last_of('/') + 1)) break;
            usleep(5000);
        }
    }
    ~Holder() { Stop(); }
    void Stop()
    {
        if (mPid <= 0) return;
        kill(-mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    int Pid() const { return mPid; }

private:
    pid_t mPid = -1;
};

class PortHolderTest : public ::testing::Test {
protected:
    SandboxRoot root;
    int master = -1;
    std::string device;

    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        // The card's port as the sandbox names it: a link to the pseudo-terminal.
        std::filesystem::create_directories(root.Path() + "/dev");
        std::filesystem::create_directories(root.Path() + "/var/lock");
        device = root.Path() + "/dev/ttyS1";
        ASSERT_EQ(symlink(ptsname(master), device.c_str()), 0);
        // nobody must reach the lock folder and the device.
        chmod(root.Path().c_str(), 0755);
        chmod((root.Path() + "/var").c_str(), 0755);
        chmod((root.Path() + "/var/lock").c_str(), 0755);
        chmod(ptsname(master), 0666);
    }
    void TearDown() override
    {
        if (master >= 0) close(master);
    }
    void Lock(const std::string& text)
    {
        const std::string path = KPortHolder::LockFilePath(device);
        SandboxRoot::WriteFile(path, text);
        chmod(path.c_str(), 0644);
    }
    static std::string PidText(int pid)
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%10d\n", pid);
        return buf;
    }
};

// Runs Find as nobody in a child: "<kind> <program>", or "" when the child could not run.
std::string FindAsNobody(const std::string& device)
{
    const passwd* pw = getpwnam("nobody");
    if (!pw) return "";
    int p[2];
    if (pipe(p) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(3);
        const KPortHolder::Holder h = KPortHolder::Find(device);
        const std::string out = std::string(KindName(h.kind)) + " " + h.program;
        (void)!write(p[1], out.data(), out.size());
        _exit(0);
    }
    close(p[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

} // namespace

TEST(PortHolder, LockFileText)
{
    const int binary = 4242;
    const struct {
        std::string text;
        int pid;
    } cases[] = {
        {"      1234\n", 1234}, // pppd's "%10d\n"
        {"1234", 1234},
        {" 42 \r\n", 42},
        {std::string(reinterpret_cast<const char*>(&binary), 4), 4242}, // old binary form
        {"", 0},
        {"\n", 0},
        {"12ab\n", 0},
        {"-5\n", 0},
        {"99999999999\n", 0},
        {"12 34\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(KPortHolder::ParseLockFile(c.text), c.pid) << '"' << c.text << '"';
}

TEST_F(PortHolderTest, WhoHoldsThePort)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<std::unique_ptr<Holder>>&)> setup;
        Kind kind;
        const char* program; // "" for none
        bool byLockFile = false;
    };
    const std::string dev = device;
    auto hold = [](std::vector<std::unique_ptr<Holder>>& h, const char* argv0, std::vector<std::string> args,
                   const std::string& onDevice = "") {
        h.push_back(std::make_unique<Holder>(argv0, std::move(args), onDevice));
        return h.back()->Pid();
    };
    const Case cases[] = {
        {"nobody", [](auto&) {}, Kind::kFree, ""},
        {"a stale lock: its process has ended",
         [&](auto& h) {
             const int pid = hold(h, "pppd", {"call", "kavanti"});
             h.back()->Stop();
             Lock(PidText(pid));
         },
         Kind::kFree, ""},
        {"a lock that names nothing", [&](auto&) { Lock("garbage\n"); }, Kind::kFree, ""},
        {"our pppd's lock", [&](auto& h) { Lock(PidText(hold(h, "/usr/sbin/pppd", {"call", "kavanti", "nodetach"}))); },
         Kind::kOurLink, "pppd", true},
        {"the stand-in's lock, told by ipparam",
         [&](auto& h) { Lock(PidText(hold(h, "/opt/kavanti/bin/kavanti-pppsim", {"ipparam", "kavanti"}))); },
         Kind::kOurLink, "kavanti-pppsim", true},
        {"pppd for another peer", [&](auto& h) { Lock(PidText(hold(h, "pppd", {"call", "provider"}))); }, Kind::kOther,
         "pppd", true},
        {"another program's lock", [&](auto& h) { Lock(PidText(hold(h, "minicom", {"-D", "/dev/ttyS1"}))); },
         Kind::kOther, "minicom", true},
        {"our pppd with the device open, no lock", [&](auto& h) { hold(h, "pppd", {"call", "kavanti"}, dev); },
         Kind::kOurLink, "pppd"},
        {"another program with the device open", [&](auto& h) { hold(h, "ModemManager", {}, dev); }, Kind::kOther,
         "ModemManager"},
        {"the device gone", [&](auto&) { std::filesystem::remove(dev); }, Kind::kMissing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Holder>> holders;
        c.setup(holders);
        const KPortHolder::Holder h = KPortHolder::Find(device);
        EXPECT_STREQ(KindName(h.kind), KindName(c.kind));
        EXPECT_EQ(h.program, c.program);
        EXPECT_EQ(h.byLockFile, c.byLockFile);
        if (c.kind == Kind::kOurLink || c.kind == Kind::kOther) {
            EXPECT_TRUE(h.pid == holders.front()->Pid()) << h.pid;
        }
        holders.clear();
        std::filesystem::remove(KPortHolder::LockFilePath(device));
        if (!std::filesystem::exists(std::filesystem::symlink_status(device))) {
            ASSERT_EQ(symlink(ptsname(master), device.c_str()), 0);
        }
    }
}

// What an ordinary user sees: another user's lock is still a holder (its process runs, though
// it may not be signalled), another user's descriptors are not seen, exclusive use and
// permissions are told apart.
TEST_F(PortHolderTest, WhatAnOrdinaryUserSees)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to drop to nobody";
    struct Case {
        const char* what;
        std::function<void(std::vector<std::unique_ptr<Holder>>&, int& fd)> setup;
        const char* seen; // "<kind> <program>"
    };
    const std::string dev = device;
    const Case cases[] = {
        {"free", [](auto&, int&) {}, "free "},
        {"root's program named by its lock",
         [&](auto& h, int&) {
             h.push_back(std::make_unique<Holder>("minicom", std::vector<std::string>{}));
             Lock(PidText(h.back()->Pid()));
         },
         "other minicom"},
        {"root's program with the device open, not exclusive",
         [&](auto& h, int&) { h.push_back(std::make_unique<Holder>("minicom", std::vector<std::string>{}, dev)); },
         "free "},
        {"held exclusively by a process nobody may look into",
         [&](auto&, int& fd) {
             fd = open(dev.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
         },
         "unseen "},
        {"a device nobody may open", [&](auto&, int&) { chmod(ptsname(master), 0600); }, "denied "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Holder>> holders;
        int fd = -1;
        c.setup(holders, fd);
        EXPECT_EQ(FindAsNobody(device), c.seen);
        if (fd >= 0) {
            ioctl(fd, TIOCNXCL);
            close(fd);
        }
        holders.clear();
        std::filesystem::remove(KPortHolder::LockFilePath(device));
        chmod(ptsname(master), 0666);
    }
}

// What every caller says for each port mode, as an ordinary user where permissions matter: a
// port nobody may open names the group to join (or the session to renew), a node only its owner
// may open asks the administrator, a missing node says so, and only a port another program
// holds (by its descriptor or a live lock) is said to be held.
TEST_F(PortHolderTest, EveryPortModeIsPutIntoWords)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to drop to nobody";
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "Debian has the group dialout";
    const gid_t dialoutGid = dialout->gr_gid;
    const gid_t ttyGid = [&] {
        struct stat st {};
        stat(ptsname(master), &st);
        return st.st_gid;
    }();
    struct Case {
        const char* what;
        std::function<void(std::vector<std::unique_ptr<Holder>>&)> setup;
        Kind kind;
        std::vector<std::string> said; // in Describe, then in Mend
    };
    const std::string dev = device;
    const std::string pts = ptsname(master);
    const Case cases[] = {
        {"the group dialout may open it, nobody is not in it",
         [&](auto&) {
             ASSERT_EQ(chown(pts.c_str(), 0, dialoutGid), 0);
             chmod(pts.c_str(), 0660);
         },
         Kind::kDenied,
         {"may not open it (group dialout, mode 0660)",
          "Add your user to the group dialout: sudo adduser $USER dialout, then log in again."}},
        {"only its owner may open it",
         [&](auto&) { chmod(pts.c_str(), 0600); },
         Kind::kDenied,
         {"mode 0600", "ask the administrator"}},
        {"the device node is missing", [&](auto&) { std::filesystem::remove(dev); }, Kind::kMissing,
         {"its device node is missing", "take the card out and put it in again"}},
        {"another program has it open",
         [&](auto& h) { h.push_back(std::make_unique<Holder>("minicom", std::vector<std::string>{}, dev)); },
         Kind::kOther, {"minicom (pid ", "quit minicom"}},
        {"a live lock file",
         [&](auto& h) {
             h.push_back(std::make_unique<Holder>("minicom", std::vector<std::string>{}));
             Lock(PidText(h.back()->Pid()));
         },
         Kind::kOther, {"by its lock file", "kill "}},
        {"a stale lock file",
         [&](auto& h) {
             h.push_back(std::make_unique<Holder>("minicom", std::vector<std::string>{}));
             const int pid = h.back()->Pid();
             h.back()->Stop();
             Lock(PidText(pid));
         },
         Kind::kFree, {"which is gone", "sudo rm " + KPortHolder::LockFilePath(device)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Holder>> holders;
        c.setup(holders);
        // Root sees another user's descriptors; the permission cases are looked at as nobody.
        const bool asNobody = c.kind == Kind::kDenied;
        std::string described, mend;
        auto look = [&] {
            const KPortHolder::Holder h = KPortHolder::Find(dev);
            return std::string(KindName(h.kind)) + "\n" + KPortHolder::Describe(h) + "\n" + KPortHolder::Mend(h, dev);
        };
        std::string seen;
        if (asNobody) {
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            const passwd* pw = getpwnam("nobody");
            ASSERT_NE(pw, nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                close(p[0]);
                if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(3);
                const std::string out = look();
                (void)!write(p[1], out.data(), out.size());
                _exit(0);
            }
            close(p[1]);
            char buf[1024];
            for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) seen.append(buf, size_t(n));
            close(p[0]);
            waitpid(pid, nullptr, 0);
        } else {
            seen = look();
        }
        const size_t first = seen.find('\n'), second = seen.find('\n', first + 1);
        ASSERT_NE(second, std::string::npos) << seen;
        EXPECT_EQ(seen.substr(0, first), KindName(c.kind));
        described = seen.substr(first + 1, second - first - 1);
        mend = seen.substr(second + 1);
        EXPECT_NE(described.find(c.said[0]), std::string::npos) << described;
        EXPECT_NE(mend.find(c.said[1]), std::string::npos) << mend;
        holders.clear();
        std::filesystem::remove(KPortHolder::LockFilePath(device));
        if (!std::filesystem::exists(std::filesystem::symlink_status(device))) {
            ASSERT_EQ(symlink(pts.c_str(), device.c_str()), 0);
        }
        ASSERT_EQ(chown(pts.c_str(), 0, ttyGid), 0);
        chmod(pts.c_str(), 0666);
    }
}
