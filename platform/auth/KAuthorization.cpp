#include "platform/auth/KAuthorization.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KSay.h"

#include "platform/process/KChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Wipe(std::string& s)
{
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// A started sudo. We keep a read end of its standard input ourselves: writing to a child that
// has already gone then never raises SIGPIPE in the application, and once the child has ended
// the pipe still tells how much of what we wrote was left unread.
struct Child {
    KChildProcess process;
    KFd in;     // we write here
    KFd inPeek; // our own read end of the same pipe, never read from
    KFd out;
    KFd err;
};

// 0 with `child` running, or the status of the errno that kept the program from starting.
OSStatus Spawn(const std::vector<std::string>& argv, Child& child)
{
    KFd inRead, outWrite, errWrite;
    int e = KProcess::OpenPipe(inRead, child.in);
    if (e == 0)
        e = KProcess::OpenPipe(child.out, outWrite);
    if (e == 0)
        e = KProcess::OpenPipe(child.err, errWrite);
    if (e != 0)
        return StatusFromErrno(e);
    KProcess::SpawnOptions options;
    options.argv = argv;
    options.searchPath = true;
    options.fds = {{STDIN_FILENO, inRead.Get()}, {STDOUT_FILENO, outWrite.Get()}, {STDERR_FILENO, errWrite.Get()}};
    // A stop ends sudo and what it started together.
    options.ownProcessGroup = true;
    e = child.process.Spawn(options);
    if (e != 0) {
        KLog::Say("cannot start \"%s\": %s. Install sudo, or set KAVANTI_SUDO to a program "
                  "with sudo's command line.", argv[0].c_str(), std::strerror(e));
        return StatusFromErrno(e);
    }
    child.inPeek = std::move(inRead);
    return kStatusOK;
}

bool SendLine(int fd, std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    const bool ok = KProcess::WriteAll(fd, line);
    Wipe(line);
    return ok;
}

// What the tool and sudo write is for the kavanti.tool category, line by line, never for the
// application's terminal: their debug lines mean nothing to a user, and a failure reaches the
// user through the caller's message (errorText).
class ToolLines {
public:
    void Add(const char* data, size_t size)
    {
        if (!lcTool().isDebugEnabled()) return;
        mPending.append(data, size);
        for (size_t nl; (nl = mPending.find('\n')) != std::string::npos;) {
            Write(std::string_view(mPending).substr(0, nl));
            mPending.erase(0, nl + 1);
        }
    }
    void Line(std::string_view line)
    {
        if (lcTool().isDebugEnabled()) Write(line);
    }
    ~ToolLines()
    {
        if (!mPending.empty()) Write(mPending);
    }

private:
    static void Write(std::string_view line)
    {
        qCDebug(lcTool, "%.*s", int(line.size()), line.data());
    }
    std::string mPending;
};

// The tool's exit status from its wait status (-1 when it could not be waited for).
int ExitStatus(int waitStatus)
{
    if (waitStatus == -1) return 255;
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    // A tool ended by a signal did not do its work: never report that as success.
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 255;
}

// Is `line` (one line of sudo's standard error, without its newline) one of sudo's own warnings
// ("sudo: unable to resolve host ...") rather than its answer to a wrong password?
bool IsSudoWarning(std::string_view line, std::string_view program)
{
    const size_t slash = program.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
    return line.size() > base.size() + 1 && line.substr(0, base.size()) == base && line[base.size()] == ':';
}

// Feeds sudo and the program, passes their output on and waits. With `afterReady`, the secret
// goes out only after the line "ready" came on standard output; should sudo complain before
// that (it is then waiting for another attempt), standard input is closed so that it gives up.
// `unread`, when given, receives how many bytes of standard input the child left unread.
// A stop (another thread's) ends sudo's whole process group and the conversation at once.
int Converse(Child& c, const std::string& sudo, const std::string_view* password, const std::string* afterReady,
             size_t* unread = nullptr, std::string* errorText = nullptr, const KPrivilegeStop* stop = nullptr)
{
    if (password) SendLine(c.in.Get(), *password);
    bool waitingForReady = afterReady != nullptr;
    if (!waitingForReady) c.in.Reset();

    std::string outLine, errLine;
    ToolLines outLog, errLog;
    pollfd fds[3] = {{c.out.Get(), POLLIN, 0}, {c.err.Get(), POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents & POLLIN) {
            c.process.Stop(KPrivilege::kStopBoundMs);
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                (k == 0 ? c.out : c.err).Reset();
                fds[k].fd = -1;
                --open;
                if (k == 0 && waitingForReady) {
                    // The program is gone without asking: nothing more for anyone to read.
                    waitingForReady = false;
                    c.in.Reset();
                }
                continue;
            }
            if (k == 1) {
                errLog.Add(buf, static_cast<size_t>(n));
                if (errorText) {
                    // Its last words are what the caller shows: keep the end of a long text.
                    errorText->append(buf, static_cast<size_t>(n));
                    if (errorText->size() > 4096) errorText->erase(0, errorText->size() - 4096);
                }
                if (!waitingForReady) continue;
                errLine.append(buf, static_cast<size_t>(n));
                for (size_t nl; waitingForReady && (nl = errLine.find('\n')) != std::string::npos;) {
                    const std::string line = errLine.substr(0, nl);
                    errLine.erase(0, nl + 1);
                    if (!IsSudoWarning(line, sudo)) {
                        waitingForReady = false;
                        c.in.Reset();
                    }
                }
                continue;
            }
            if (!waitingForReady) {
                outLog.Add(buf, static_cast<size_t>(n));
                continue;
            }
            outLine.append(buf, static_cast<size_t>(n));
            for (size_t nl; waitingForReady && (nl = outLine.find('\n')) != std::string::npos;) {
                const std::string line = outLine.substr(0, nl);
                outLine.erase(0, nl + 1);
                if (line == "ready") {
                    waitingForReady = false;
                    SendLine(c.in.Get(), *afterReady);
                    c.in.Reset();
                } else {
                    outLog.Line(line);
                }
            }
            if (!waitingForReady && !outLine.empty()) {
                outLog.Add(outLine.data(), outLine.size());
                outLine.clear();
            }
        }
    }
    if (!outLine.empty()) outLog.Add(outLine.data(), outLine.size());
    c.in.Reset();
    c.out.Reset();
    c.err.Reset();
    // Its own pid only: another child of the application (pppd) stays for its owner.
    const int status = ExitStatus(c.process.Wait());
    int left = 0;
    if (unread) *unread = ioctl(c.inPeek.Get(), FIONREAD, &left) == 0 && left > 0 ? static_cast<size_t>(left) : 0;
    // Drop what was left so no copy of a password outlives the call in the pipe.
    c.inPeek.Reset();
    return status;
}

} // namespace

KPrivilegeStop::KPrivilegeStop() : mFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void KPrivilegeStop::Stop()
{
    mStopped = true;
    const uint64_t one = 1;
    if (mFd) (void)!write(mFd.Get(), &one, sizeof one);
}

namespace KPrivilege {

std::string SudoProgram()
{
    const char* s = std::getenv("KAVANTI_SUDO");
    return s && *s ? s : "sudo";
}

std::string LoginName()
{
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_name ? pw->pw_name : "";
}

bool IsUsablePassword(std::string_view password)
{
    return password.find_first_of("\r\n") == std::string_view::npos && password.find('\0') == std::string_view::npos;
}

OSStatus CheckPassword(std::string_view password, bool* passwordRead, const KPrivilegeStop* stop)
{
    if (!IsUsablePassword(password)) return kAuthorizationDenied;
    if (stop && stop->Stopped()) return kStatusUserCancelled;
    const std::string sudo = SudoProgram();
    Child c;
    if (OSStatus s = Spawn({sudo, "-S", "-k", "-p", "", "-v"}, c)) return s;
    size_t unread = 0;
    const int status = Converse(c, sudo, &password, nullptr, &unread, nullptr, stop);
    if (stop && stop->Stopped()) return kStatusUserCancelled;
    qCDebug(lcAuth, "%s -v: %s", sudo.c_str(), status == 0 ? "granted" : "denied");
    if (passwordRead) *passwordRead = unread == 0;
    return status == 0 ? kStatusOK : kAuthorizationDenied;
}

OSStatus RunWithPassword(const std::string& program, const std::vector<std::string>& args,
                         const std::string_view* password, const std::string* afterReady, int& exitStatus,
                         std::string* errorText, const KPrivilegeStop* stop)
{
    if (stop && stop->Stopped()) return kStatusUserCancelled;
    const std::string sudo = SudoProgram();
    std::vector<std::string> argv = {sudo, "-S", "-k", "-p", "", "--", program};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c;
    if (OSStatus s = Spawn(argv, c)) {
        qCDebug(lcAuth, "%s could not be started for %s: status %d", sudo.c_str(), program.c_str(), int(s));
        return s;
    }
    qCDebug(lcAuth, "%s runs %s with %zu arguments", sudo.c_str(), program.c_str(), args.size());
    exitStatus = Converse(c, sudo, password, afterReady, nullptr, errorText, stop);
    if (stop && stop->Stopped()) {
        qCDebug(lcAuth, "%s stopped", program.c_str());
        return kStatusUserCancelled;
    }
    qCDebug(lcAuth, "%s ended with status %d", program.c_str(), exitStatus);
    return kStatusOK;
}

} // namespace KPrivilege

OSStatus KAuthorization::RefusedAtOnce(std::string_view userName, std::string_view password)
{
    const std::string login = KPrivilege::LoginName();
    if (login.empty() || userName != login) return kAuthorizationDenied;
    if (!KPrivilege::IsUsablePassword(password)) return kAuthorizationDenied;
    return kStatusOK;
}

void KAuthorization::Grant(std::string_view password, bool sudoReadsPassword)
{
    Free();
    mPassword.assign(password);
    mSudoReadsPassword = sudoReadsPassword;
    mGranted = true;
}

OSStatus KAuthorization::CopyRights(std::string_view userName, std::string_view password)
{
    Free();
    if (OSStatus s = RefusedAtOnce(userName, password)) return s;
    bool passwordRead = true;
    const OSStatus s = KPrivilege::CheckPassword(password, &passwordRead);
    if (s != kStatusOK) return s;
    mPassword.assign(password);
    mSudoReadsPassword = passwordRead;
    mGranted = true;
    return kStatusOK;
}

OSStatus KAuthorization::ExecuteWithPrivileges(const std::string& program, const std::vector<std::string>& args,
                                               const std::string* afterReady, int& exitStatus, std::string* errorText)
{
    if (!mGranted) return kAuthorizationDenied;
    // A sudo that grants without asking (root, NOPASSWD) would leave the password line for the
    // program, which would take it for the line it asks for after "ready".
    const std::string_view password = mPassword;
    return KPrivilege::RunWithPassword(program, args, mSudoReadsPassword ? &password : nullptr, afterReady,
                                       exitStatus, errorText);
}

OSStatus KAuthorization::Recheck()
{
    if (!mGranted) return kAuthorizationDenied;
    bool passwordRead = true;
    const OSStatus s = KPrivilege::CheckPassword(mPassword, &passwordRead);
    if (s == kAuthorizationDenied) Free();
    else if (s == kStatusOK) mSudoReadsPassword = passwordRead;
    return s;
}

void KAuthorization::Free()
{
    Wipe(mPassword);
    mGranted = false;
    mSudoReadsPassword = true;
}
