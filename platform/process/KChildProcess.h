// A program we start (pppd, sudo) or watch (a pppd an earlier run left up): started with exactly
// the descriptors it is given, in a process group of its own when asked, its end readable on a
// pidfd for an event loop, stopped within a bound and always reaped. Qt-free: the event-loop
// side is KChildWatcher.
#pragma once

#include "platform/process/KFd.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace KProcess {

// `ours` for a ChildFd that gives the program /dev/null.
constexpr int kNullDevice = -1;

// One descriptor the program finds: our descriptor `ours` as number `child`.
struct ChildFd {
    int child;
    int ours;
};

struct SpawnOptions {
    std::vector<std::string> argv; // argv[0] is the program
    // argv[0] without a slash is looked up in PATH.
    bool searchPath = false;
    // The program's descriptors. A standard one (0 to 2) not named here is ours; every other
    // descriptor is closed in the program, so nothing of ours leaks into it.
    std::vector<ChildFd> fds;
    // A process group of its own: a stop reaches whatever it started, and a signal meant for our
    // group (a terminal's Ctrl+C) does not reach it. The group ends with its leader.
    bool ownProcessGroup = false;
    // Every signal at its default action and none blocked; otherwise only SIGPIPE is reset (an
    // ignored SIGPIPE of ours must not reach it) and the calling thread's mask is kept.
    bool defaultSignals = false;
    // "NAME=value" entries; none: our own environment.
    std::optional<std::vector<std::string>> environment;
};

// A pipe with both ends closed on exec; 0 or the errno.
int OpenPipe(KFd& readEnd, KFd& writeEnd);

// Writes all of `bytes` to a descriptor whose reader may be gone. SIGPIPE is held back on this
// thread, so a vanished reader is a false here and never the program's death, whatever its
// SIGPIPE disposition. False on any error.
bool WriteAll(int fd, std::string_view bytes);

} // namespace KProcess

class KChildProcess {
public:
    KChildProcess() = default;
    KChildProcess(const KChildProcess&) = delete;
    KChildProcess& operator=(const KChildProcess&) = delete;
    // A child still running is killed (with its group) and reaped; a watched process that is not
    // ours is left alone.
    ~KChildProcess();

    // 0 when the program runs, else the errno that kept it from starting (its exec's included).
    int Spawn(const KProcess::SpawnOptions& options);
    // Watches `pid`, which is not our child: its end is seen on a pidfd, there is no wait status,
    // and a stop reaches its group only when it leads one. 0 or the errno.
    int Adopt(pid_t pid);

    // Until its end has been taken (TryReap, Wait, Stop).
    bool Running() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }
    bool IsOwnChild() const { return mOwnChild; }
    // Readable once the process has ended; -1 where the kernel gives no pidfd.
    int EndFd() const { return mEndFd.Get(); }
    // Without waiting and without reaping.
    bool HasEnded() const;

    // To the process and, when it leads one, its whole group.
    void Signal(int sig) const;

    // Without blocking: true once it has ended, which is then taken: a child is reaped (what it
    // left in its group is killed first) and `waitStatus` gets its wait status, or -1 when there
    // is none (not our child, or the wait failed).
    bool TryReap(int* waitStatus = nullptr);
    // Blocks until it ends; its wait status, or -1 as above.
    int Wait();
    // SIGTERM, up to `boundMs` for its end, then SIGKILL; the end taken. Its wait status, or -1.
    int Stop(int boundMs);

private:
    // Waits up to `ms` (-1: without end) for the end, without taking it.
    bool WaitEnded(int ms) const;
    int Reap();

    pid_t mPid = -1;
    bool mOwnChild = false;
    bool mLeadsGroup = false;
    KFd mEndFd;
};
