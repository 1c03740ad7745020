#include "platform/process/KChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

namespace KProcess {

int OpenPipe(KFd& readEnd, KFd& writeEnd)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return errno;
    readEnd.Reset(p[0]);
    writeEnd.Reset(p[1]);
    return 0;
}

bool WriteAll(int fd, std::string_view bytes)
{
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    bool ok = true;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (!ok && errno == EPIPE && !wasPending) {
        // Take the SIGPIPE our write raised so it is not delivered once the mask is restored.
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

} // namespace KProcess

namespace {

int PidFdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The file actions that give the program exactly `fds`. Our descriptors are first lifted above
// every number the program gets, so that no dup2 overwrites the source of another; the copies
// are closed on exec and kept in `lifted` until the spawn is done.
int AddDescriptors(posix_spawn_file_actions_t& actions, const std::vector<KProcess::ChildFd>& fds,
                   std::vector<KFd>& lifted)
{
    int highest = 2;
    for (const KProcess::ChildFd& f : fds)
        highest = std::max(highest, f.child);
    for (const KProcess::ChildFd& f : fds) {
        if (f.ours == KProcess::kNullDevice) {
            posix_spawn_file_actions_addopen(&actions, f.child, "/dev/null", f.child == 0 ? O_RDONLY : O_WRONLY, 0);
            continue;
        }
        KFd copy(fcntl(f.ours, F_DUPFD_CLOEXEC, highest + 1));
        if (!copy)
            return errno;
        posix_spawn_file_actions_adddup2(&actions, copy.Get(), f.child);
        lifted.push_back(std::move(copy));
    }
    // A stray descriptor of ours at a number the program expects one of its own would pass for it.
    for (int fd = 3; fd <= highest; ++fd)
        if (std::none_of(fds.begin(), fds.end(), [fd](const KProcess::ChildFd& f) { return f.child == fd; }))
            posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
    return 0;
}

void SetSignals(posix_spawnattr_t& attr, const KProcess::SpawnOptions& options)
{
    short flags = POSIX_SPAWN_SETSIGDEF;
    sigset_t defaults;
    if (options.defaultSignals) {
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        sigfillset(&defaults);
        flags |= POSIX_SPAWN_SETSIGMASK;
    } else {
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&attr, &defaults);
    if (options.ownProcessGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
}

std::vector<char*> Pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (const std::string& s : strings)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

KChildProcess::~KChildProcess()
{
    if (Running() && mOwnChild) {
        Signal(SIGKILL);
        Reap();
    }
}

int KChildProcess::Spawn(const KProcess::SpawnOptions& options)
{
    if (Running())
        return EBUSY;
    if (options.argv.empty())
        return EINVAL;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::vector<KFd> lifted;
    int err = AddDescriptors(actions, options.fds, lifted);
    if (err != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return err;
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    SetSignals(attr, options);

    const std::vector<char*> argv = Pointers(options.argv);
    std::vector<char*> envp;
    if (options.environment)
        envp = Pointers(*options.environment);
    char* const* env = options.environment ? envp.data() : environ;
    pid_t pid = -1;
    err = options.searchPath ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), env)
                             : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return err;

    mPid = pid;
    mOwnChild = true;
    mLeadsGroup = options.ownProcessGroup;
    // Without a pidfd (an old kernel) the end is looked for instead of announced.
    mEndFd.Reset(PidFdOpen(pid));
    return 0;
}

int KChildProcess::Adopt(pid_t pid)
{
    if (Running())
        return EBUSY;
    if (pid <= 0)
        return EINVAL;
    KFd endFd(PidFdOpen(pid));
    if (!endFd)
        return errno;
    mPid = pid;
    mOwnChild = false;
    // One started otherwise is signalled alone, never the group it happens to share.
    mLeadsGroup = ::getpgid(pid) == pid;
    mEndFd = std::move(endFd);
    return 0;
}

bool KChildProcess::HasEnded() const
{
    return Running() && WaitEnded(0);
}

void KChildProcess::Signal(int sig) const
{
    if (!Running())
        return;
    if (mLeadsGroup)
        ::kill(-mPid, sig);
    else if (mEndFd)
        ::syscall(SYS_pidfd_send_signal, mEndFd.Get(), sig, nullptr, 0);
    else
        ::kill(mPid, sig);
}

bool KChildProcess::TryReap(int* waitStatus)
{
    if (!HasEnded())
        return false;
    const int status = Reap();
    if (waitStatus)
        *waitStatus = status;
    return true;
}

int KChildProcess::Wait()
{
    if (!Running())
        return -1;
    WaitEnded(-1);
    return Reap();
}

int KChildProcess::Stop(int boundMs)
{
    if (!Running())
        return -1;
    Signal(SIGTERM);
    if (!WaitEnded(boundMs)) {
        Signal(SIGKILL);
        WaitEnded(-1);
    }
    return Reap();
}

bool KChildProcess::WaitEnded(int ms) const
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    auto left = [&] {
        return ms < 0 ? -1 : int(std::max<Clock::rep>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    };
    if (mEndFd) {
        pollfd p{mEndFd.Get(), POLLIN, 0};
        int r;
        while ((r = ::poll(&p, 1, left())) < 0 && errno == EINTR) {
        }
        return r != 0;
    }
    // Our child without a pidfd: its end is looked for, without reaping so its group can still be named.
    for (;;) {
        siginfo_t info{};
        const int flags = WEXITED | WNOWAIT | (ms < 0 ? 0 : WNOHANG);
        const int r = ::waitid(P_PID, static_cast<id_t>(mPid), &info, flags);
        if (r != 0 && errno == EINTR)
            continue;
        if (r != 0 || info.si_pid != 0)
            return true;
        if (left() == 0)
            return false;
        const timespec pause{0, 20 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

int KChildProcess::Reap()
{
    int status = -1;
    if (mOwnChild) {
        // Named while the ended leader is not yet reaped, so the number cannot have been reused:
        // whatever it left running in its group (a connect script) ends with it.
        if (mLeadsGroup)
            ::kill(-mPid, SIGKILL);
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(mPid, &st, 0)) < 0 && errno == EINTR) {
        }
        if (r == mPid)
            status = st;
    }
    mPid = -1;
    mOwnChild = false;
    mLeadsGroup = false;
    mEndFd.Reset();
    return status;
}
