// kavanti-pppsim: takes pppd's place where the kernel has no PPP. It takes pppd's command line,
// reads the same peer file, opens the card's device, runs the peer file's connect script (the
// real chat) against the card, then plays the link's stages (LCP, authentication against the
// simulated card's account, IPCP) and reports them with the same event lines as
// kavanti-events.so. It ends on SIGTERM (exit 5) or when the card hangs up (exit 16).
#include "platform/paths/KPaths.h"
#include "platform/ports/KPortHolder.h"
#include "platform/ppp/KPPPPeerFile.h"
#include "platform/ppp/pppd-plugin/KavantiEventLine.h"
#include "sim/pppsim/SimLink.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// pppd's phases and exit statuses.
enum { PH_DEAD = 0, PH_INITIALIZE = 1, PH_SERIALCONN = 2, PH_ESTABLISH = 4, PH_AUTHENTICATE = 5, PH_NETWORK = 7,
       // The phase numbers sent in the "phase N" event lines.
       PH_RUNNING = 8, PH_TERMINATE = 9, PH_DISCONNECT = 10 };
enum { EX_OK = 0, EX_FATAL = 1, EX_OPTION = 2, EX_USER_REQUEST = 5, EX_LOCK_FAILED = 6, EX_OPEN_FAILED = 7,
       EX_CONNECT_FAILED = 8,
       // Statuses handed to Exit or returned from Main; the process exits with them.
       EX_NEGOTIATION_FAILED = 10, EX_IDLE_TIMEOUT = 12, EX_HANGUP = 16, EX_AUTH_TOPEER_FAILED = 19 };

const char* kHelp = R"(Usage: kavanti-pppsim call NAME [pppd options...]
       kavanti-pppsim --help

Takes pppd's place for Kavanti where the kernel has no PPP (start it through KAVANTI_PPPD).
It reads the peer file /etc/ppp/peers/NAME (below KAVANTI_ROOT when set), opens the device
named there, runs the connect script with /bin/sh (chat against the card), then plays LCP,
authentication and IPCP and writes kavanti-events.so's lines ("phase N", "auth-up", "ip-up",
"link-down", "exit N", "ifname IF" before "ip-up", and "stats IN OUT SECONDS" at the end of a
link that was up: the bytes read from and written to the card while it was) to the
descriptor of "kavanti-events-fd N". It stays until SIGTERM
(exit 5), until the card hangs up (exit 16), or, given "idle N", until nothing has come from
the card for N seconds (exit 12, as pppd ends an idle link).

Inside a KAVANTI_ROOT sandbox, while the link is up, it also does below the sandbox what pppd
does to the system: the interface (sys/class/net/IF with its ifindex, and its byte counters
statistics/rx_bytes and tx_bytes, updated at most five times a second; the first free pppN),
var/run/IF.pid, the peer's name servers in etc/ppp/resolv.conf (usepeerdns), the routes in
proc/net/route (defaultroute keeps an existing default route), and it runs etc/ppp/ip-up.d at
IPCP up and etc/ppp/ip-down.d at the end as Debian's /etc/ppp/ip-up does: run-parts with the
six arguments (interface, tty, speed, local and remote address, ipparam) and pppd's
environment (PPP_IFACE, PPP_TTY, PPP_SPEED, PPP_LOCAL, PPP_REMOTE, PPP_IPPARAM, USEPEERDNS,
DNS1, DNS2, ...), plus KAVANTI_ROOT and DBUS_SYSTEM_BUS_ADDRESS (the caller's, else the
sandbox's run/dbus/system_bus_socket). All of it is removed when the link ends.

Command-line options (the ones pppd lets a member of group dip give; privileged ones such as
plugin, connect, noauth or a device exit 2 as pppd does for an ordinary user, even for root):
  call NAME              read the peer file NAME
  nodetach, updetach, debug, persist, maxfail N, logfd N, remotename NAME, ipparam S
  user NAME              account name (overrides the peer file)
  set VAR=VALUE          environment of the connect script
  passwordfd N           read the password from descriptor N (passwordfd plugin)
  kavanti-events-fd N    where the event lines go (kavanti-events plugin)
  idle N                 hang up after N seconds in which nothing came from the card (exit 12)

Peer file options understood: the device path, a speed, crtscts, lock, modem, connect SCRIPT,
noauth, defaultroute, usepeerdns, user NAME, plugin FILE; others are accepted and ignored.
With "lock", the device is locked as pppd locks it: the UUCP lock file /var/lock/LCK..<tty>
(below KAVANTI_ROOT when set) holds the simulator's pid while it runs; a lock of another live
process ends it with exit 6, a stale one is removed.

Authentication is checked by the card: once connected, pppsim sends the line
"AUTH <user> <password>" CR and expects "AUTH OK" (kavanti-cardsim answers it from its
account settings); "AUTH FAILED" or no answer within 3 seconds fails as pppd does (exit 19).
The password comes from the passwordfd descriptor (empty without one).

Failure injection comes from the environment variable KAVANTI_PPPSIM, a blank-separated list of:
  delay=MS               pause before each stage (default 20)
  lcp-fail               LCP negotiation fails (exit 10)
  ipcp-fail              IPCP fails after authentication (exit 10)
  drop-after=MS          the link drops by itself MS after it is up (exit 16)
  ignore-term            SIGTERM is ignored, by the connect script too (tests of the
                         hang-up bound)
  no-chat                the connect script finds no chat program (as without the ppp
                         package's chat): the shell says "not found", exit 8
  exit=N                 exit with N at once, after reading the options
  send=N                 once the link is up, send N bytes of data to the card (counted
                         as sent; what comes back from the card is counted as received)
  dns=A,B                the peer's name servers (default 192.0.2.53,192.0.2.54; empty: none)
  iface=NAME             the link's interface (default the first free pppN)
  ifindex=N              its interface index (default one above the sandbox's highest)
  local=A, remote=A      the link's addresses (default 192.0.2.10 and 192.0.2.1)
)";

// gTerm is set by the handler; the pipe's read end wakes every poll below when a signal comes.
volatile sig_atomic_t gTerm = 0;
int gSignalPipe[2] = {-1, -1};

// Does only signal-safe work: sets the flag and writes one byte to the nonblocking pipe; a full
// pipe makes the write fail, which is ignored since the flag already records the signal.
void OnSignal(int)
{
    gTerm = 1;
    const char c = 't';
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// -1 until kavanti-events-fd is given; SendLine drops every line until then.
int gEventsFd = -1;
// Set only when LockDevice created the lock file, so Unlock never removes a lock made by another
// process.
std::string gLockPath;

void Unlock()
{
    if (!gLockPath.empty()) ::unlink(gLockPath.c_str());
    gLockPath.clear();
}

// The link while it runs: since when, and the bytes relayed each way.
struct Relay {
    bool up = false;
    timespec since{};
    // Bytes read from the card (in) and written to it (out) while up, and the time it came up.
    unsigned long long in = 0, out = 0;
};
Relay gRelay;

void SendLine(const char* line, int len)
{
    // A missing event descriptor or a failed format (length 0 or less) sends nothing.
    if (gEventsFd < 0 || len <= 0)
        return;
    ssize_t n;
    do {
        // A socket gets send with MSG_NOSIGNAL and MSG_DONTWAIT; ENOTSOCK means a pipe or file, so
        // plain write is used; only EINTR retries, and any other failure drops the line.
        n = send(gEventsFd, line, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(gEventsFd, line, static_cast<size_t>(len));
    } while (n < 0 && errno == EINTR);
}

void Event(const char* name, int hasValue = 0, int value = 0)
{
    char line[KV_EVENT_LINE_MAX];
    SendLine(line, kv_event_format(line, sizeof line, name, hasValue, value));
}

void Phase(int p)
{
    Event(KV_EVENT_PHASE, 1, p);
}

// Every exit after option parsing ends here: totals if the link was up, the simulated link torn
// down, phase 10 then 0, the exit event, the lock removed, stderr flushed; _exit skips destructors
// and atexit handlers.
[[noreturn]] void Exit(int status)
{
    if (gRelay.up) {
        // As the plugin at ip-down: the session's totals, before the ip-down scripts run.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        char line[KV_EVENT_LINE_MAX];
        // Seconds are whole ones counted since gRelay.since, truncated: 2.9 s gives 2.
        SendLine(line, kv_event_format_stats(line, sizeof line, gRelay.in, gRelay.out,
                                             static_cast<unsigned long long>(now.tv_sec - gRelay.since.tv_sec)));
        gRelay.up = false;
    }
    SimLinkDown();
    Phase(PH_DISCONNECT);
    Phase(PH_DEAD);
    Event(KV_EVENT_EXIT, 1, status);
    Unlock();
    std::fflush(stderr);
    _exit(status);
}

void Log(const std::string& text)
{
    std::fprintf(stderr, "kavanti-pppsim: %s\n", text.c_str());
}

struct Options {
    std::string device;
    std::string connect;
    std::string user;
    bool haveUser = false;
    std::map<std::string, std::string> env;
    int passwordFd = -1;
    std::string callName, ipparam;
    bool usePeerDns = false, defaultRoute = false;
    bool lock = false;
    int idleSeconds = 0; // 0: no idle hang-up
};

// Accepts 0 to 1048576 only; empty text, trailing characters, overflow (errno) and negatives fail,
// and out is untouched on failure.
bool ParseInt(const std::string& s, int& out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < 0 || v > 1 << 20)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Options with an argument, and the ones without, that pppsim knows.
const std::set<std::string> kArgOptions = {"call", "user", "set", "passwordfd", "kavanti-events-fd", "maxfail", "logfd",
                                           "remotename", "ipparam", "connect", "plugin", "speed", "mtu", "mru", "holdoff",
                                           "lcp-echo-interval", "lcp-echo-failure", "idle", "logfile", "name", "password"};
// What pppd refuses from an unprivileged source (the command line of a non-root user).
const std::set<std::string> kPrivileged = {"connect", "plugin", "noauth", "name", "init", "disconnect", "pty"};
// Options without an argument that the command line may give. Anything else there is a
// mistake, as it is for pppd; a peer file may hold more, which are ignored.
const std::set<std::string> kFlagOptions = {"nodetach", "updetach", "debug", "persist", "defaultroute", "usepeerdns",
                                            "crtscts", "nocrtscts", "lock", "nolock", "modem", "local", "noipdefault",
                                            "nodefaultroute", "noccp", "novj", "passive", "silent", "dump", "dryrun"};
const char kUsageLine[] = "Usage: kavanti-pppsim call NAME [pppd options...] (see kavanti-pppsim --help)\n";
// Also used as a prefix test in Main, to decide whether the usage line follows the error.
const char kUnknownOption[] = "unrecognized option '";

bool ApplyOption(Options& o, const std::string& name, const std::string* arg, bool privileged, std::string& error)
{
    // The privilege test comes first, so a refused option is never applied; names with no branch
    // below are accepted and ignored.
    if (!privileged && kPrivileged.count(name)) {
        error = "using the " + name + " option requires root privilege";
        return false;
    }
    // A word starting with '/' is the device path; the last one given wins.
    if (name[0] == '/') {
        o.device = name;
    } else if (name == "lock" || name == "nolock") {
        o.lock = name == "lock";
    } else if (name == "connect") {
        // arg is non-null here because connect, user, set, ipparam, passwordfd, idle and
        // kavanti-events-fd are in kArgOptions and ParseWords has already checked their argument.
        o.connect = *arg;
    } else if (name == "user") {
        o.user = *arg;
        o.haveUser = true;
    } else if (name == "set") {
        const size_t eq = arg->find('=');
        // An '=' at position 0 would give an empty variable name; "A=" is accepted and sets A to
        // "".
        if (eq == std::string::npos || eq == 0) {
            error = "set: no = in " + *arg;
            return false;
        }
        o.env[arg->substr(0, eq)] = arg->substr(eq + 1);
    } else if (name == "ipparam") {
        o.ipparam = *arg;
    } else if (name == "usepeerdns" || name == "defaultroute" || name == "nodefaultroute") {
        (name == "usepeerdns" ? o.usePeerDns : o.defaultRoute) = name != "nodefaultroute";
    } else if (name == "passwordfd") {
        if (!ParseInt(*arg, o.passwordFd)) {
            error = "passwordfd: bad number " + *arg;
            return false;
        }
    } else if (name == "idle") {
        if (!ParseInt(*arg, o.idleSeconds)) {
            error = "idle: bad number " + *arg;
            return false;
        }
    } else if (name == "kavanti-events-fd") {
        if (!ParseInt(*arg, gEventsFd)) {
            error = "kavanti-events-fd: bad number " + *arg;
            return false;
        }
    }
    return true;
}

// Declared ahead because ParseWords and ReadPeerFile call each other when a "call" appears.
bool ParseWords(Options& o, const std::vector<std::string>& words, bool privileged, std::string& error);

// The command line's options are all known ones (checked before any peer file is read).
bool CheckCommandLine(const std::vector<std::string>& words, std::string& error)
{
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Only unknown words are caught here; privileged words pass so that ApplyOption refuses
        // them with pppd's own message.
        if (w.empty() || w[0] == '/' || kFlagOptions.count(w) || kPrivileged.count(w)) continue;
        if (kArgOptions.count(w)) {
            ++i; // its argument, whatever it is; a missing one is reported by the parser
            continue;
        }
        error = kUnknownOption + w + "'";
        return false;
    }
    return true;
}

bool ReadPeerFile(Options& o, const std::string& name, std::string& error)
{
    // Rejects absolute names and any "..", keeping the path inside the peers folder.
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) {
        error = "call: bad peer name " + name;
        return false;
    }
    const std::string path = KPaths::System("/etc/ppp/peers/" + name);
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) {
        error = "In file " + path + ": unable to open: " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    std::vector<std::string> words;
    if (!KPPP::ReadOptionWords(text, words)) {
        error = "In file " + path + ": unterminated quoted string";
        return false;
    }
    // Peer-file words count as privileged, so connect, plugin or noauth are allowed there.
    return ParseWords(o, words, true, error);
}

bool ParseWords(Options& o, const std::vector<std::string>& words, bool privileged, std::string& error)
{
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.empty())
            continue;
        const std::string* arg = nullptr;
        if (kArgOptions.count(w)) {
            if (i + 1 >= words.size()) {
                error = "option " + w + " requires an argument";
                return false;
            }
            arg = &words[++i];
        }
        // call sets the peer name and parses that file's words at this point, so later words
        // override the file's settings.
        if (w == "call") {
            o.callName = *arg;
            if (!ReadPeerFile(o, *arg, error))
                return false;
            continue;
        }
        if (!ApplyOption(o, w, arg, privileged, error))
            return false;
    }
    return true;
}

struct Sim {
    int delayMs = 20;
    bool lcpFail = false, ipcpFail = false, ignoreTerm = false, noChat = false;
    // -1 means no drop and no early exit, respectively.
    int dropAfterMs = -1;
    int exitAt = -1;
    int sendBytes = 0; // data sent to the card once the link is up
    SimLinkSettings link;
};

bool ReadSim(Sim& sim, std::string& error)
{
    const char* spec = std::getenv("KAVANTI_PPPSIM");
    // Without KAVANTI_PPPSIM the defaults stand.
    if (!spec)
        return true;
    std::istringstream in(spec);
    for (std::string item; in >> item;) {
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        int number = 0;
        // A numeric key with a bad number, such as "delay=x", falls through to SimLinkOption,
        // which does not know it, and ends as an unknown item.
        if (key == "delay" && ParseInt(value, number)) {
            sim.delayMs = number;
        } else if (key == "drop-after" && ParseInt(value, number)) {
            sim.dropAfterMs = number;
        } else if (key == "send" && ParseInt(value, number)) {
            sim.sendBytes = number;
        } else if (key == "exit" && ParseInt(value, number)) {
            sim.exitAt = number;
        } else if (key == "lcp-fail") {
            sim.lcpFail = true;
        } else if (key == "ipcp-fail") {
            sim.ipcpFail = true;
        } else if (key == "ignore-term") {
            sim.ignoreTerm = true;
        } else if (key == "no-chat") {
            sim.noChat = true;
        } else if (SimLinkOption(sim.link, key, value, error)) {
            if (!error.empty())
                return false;
        } else {
            error = "KAVANTI_PPPSIM: unknown item " + item;
            return false;
        }
    }
    return true;
}

// Waits up to ms for SIGTERM; true when it came.
bool WaitTerm(int ms)
{
    pollfd p{gSignalPipe[0], POLLIN, 0};
    while (!gTerm) {
        // poll ends on the timeout, a pipe byte or EINTR; after EINTR it retries with the full ms
        // again.
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        break;
    }
    return gTerm;
}

void Stage(const Sim& sim)
{
    // Every stage pauses for delay ms, and a SIGTERM during the pause ends with exit 5.
    if (WaitTerm(sim.delayMs))
        Exit(EX_USER_REQUEST);
}

std::string ReadPassword(int fd)
{
    std::string pw;
    char buf[256];
    for (;;) {
        // Reads to end of file or error, stops once past 1024 bytes, and closes the descriptor in
        // every case.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pw.append(buf, static_cast<size_t>(n));
        if (pw.size() > 1024)
            break;
    }
    ::close(fd);
    return pw;
}

// Asks the card to check the account: 1 accepted, 0 refused or no answer, -1 SIGTERM came.
int Authenticate(int device, const std::string& user, const std::string& password)
{
    // The line is "AUTH user password" followed by CR; the copy is zeroed once written.
    std::string request = "AUTH " + user + " " + password + "\r";
    const char* p = request.data();
    size_t left = request.size();
    while (left > 0) {
        ssize_t n = ::write(device, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed or zero-length write counts as a refusal.
        if (n <= 0)
            return 0;
        p += n;
        left -= static_cast<size_t>(n);
    }
    std::fill(request.begin(), request.end(), '\0');
    std::string reply;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The reply is checked before the time, so an answer read in the last poll still counts even
    // past 3000 ms.
    for (;;) {
        if (gTerm)
            return -1;
        if (reply.find("AUTH OK") != std::string::npos)
            return 1;
        if (reply.find("AUTH FAILED") != std::string::npos)
            return 0;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= 3000)
            return 0;
        pollfd fds[2] = {{device, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
        // Waits only the time left; a timeout or EINTR loops back to the checks above, and a
        // signal-pipe byte shows up as gTerm there.
        if (poll(fds, 2, static_cast<int>(3000 - elapsed)) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char buf[128];
            ssize_t n = ::read(device, buf, sizeof buf);
            if (n > 0)
                reply.append(buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                return 0;
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            return 0;
        }
    }
}

// Locks the device as pppd does: the lock file is made exclusively and holds our pid; a lock
// whose process has ended is removed, one of a live process refuses the device.
bool LockDevice(const std::string& device)
{
    const std::string path = KPortHolder::LockFilePath(device);
    // A sandbox may have no lock folder yet; the system's always exists.
    if (std::getenv("KAVANTI_ROOT")) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    }
    // Up to five attempts; each removal of a stale lock leads to another try.
    for (int tries = 0; tries < 5; ++tries) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            char text[16];
            // The pid right-aligned in ten characters and a newline: pid 4321 gives "
            // 4321\n", 11 bytes.
            const int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
            const bool written = ::write(fd, text, size_t(n)) == n;
            ::close(fd);
            if (!written) {
                ::unlink(path.c_str());
                Log("Can't write lock file " + path);
                return false;
            }
            gLockPath = path;
            return true;
        }
        if (errno != EEXIST) {
            Log("Can't create lock file " + path + ": " + std::strerror(errno));
            return false;
        }
        std::string text(64, '\0');
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // At most 64 bytes are read; nonblocking so a FIFO planted at the path cannot hang the
        // open.
        ssize_t got = in >= 0 ? ::read(in, text.data(), text.size()) : -1;
        if (in >= 0) ::close(in);
        text.resize(got > 0 ? size_t(got) : 0);
        const int pid = KPortHolder::ParseLockFile(text);
        // A lock already holding our pid is ours.
        if (pid == getpid()) return true;
        // pid 0 (unreadable file) or ESRCH (no such process) is stale; EPERM means the process
        // lives, so the device is refused.
        if (pid == 0 || (::kill(pid, 0) == -1 && errno == ESRCH)) {
            if (::unlink(path.c_str()) == 0) Log("Removed stale lock on " + device + " (pid " + std::to_string(pid) + ")");
            continue;
        }
        Log("Device " + device + " is locked by pid " + std::to_string(pid));
        return false;
    }
    return false;
}

// Runs the connect script with the device as its standard input and output; its exit status,
// or -1 when SIGTERM came first (the script is then stopped).
int RunConnectScript(const std::string& script, int device, const Options& o, bool ignoreTerm)
{
    // A failed fork returns 1, which the caller reports as a failed connect script.
    pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        // The device becomes standard input and output; standard error stays with the simulator's.
        dup2(device, 0);
        dup2(device, 1);
        // pppd gives scripts a clean environment with the `set` variables.
        clearenv();
        setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1);
        for (const auto& [k, v] : o.env)
            setenv(k.c_str(), v.c_str(), 1);
        // SIG_IGN survives execl, so with ignore-term the shell and chat ignore SIGTERM as well.
        signal(SIGTERM, ignoreTerm ? SIG_IGN : SIG_DFL);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (gTerm) {
            // SIGTERM goes to the shell only, and the wait has no time bound.
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            return -1;
        }
        // Checks every 10 ms, returning early when a signal arrives.
        WaitTerm(10);
    }
}

} // namespace

int Main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN); // a reader that went away is an EPIPE to handle, not our death
    std::vector<std::string> words(argv + 1, argv + argc);
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
    // Nonblocking, so the handler's write can never block.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return EX_FATAL;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: blocking calls return EINTR, and the loops below retry on it.
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Options o;
    Sim sim;
    std::string error;
    // The command line is treated as an unprivileged source even for root: Kavanti starts pppd
    // as an ordinary member of group dip, and a privileged option there would fail for real.
    if (!CheckCommandLine(words, error) || !ParseWords(o, words, false, error) ||
        !ReadSim(sim, error)) {
        Log(error);
        // rfind from position 0 is a prefix test: the usage line follows only unknown-option
        // errors.
        if (error.rfind(kUnknownOption, 0) == 0) std::fputs(kUsageLine, stderr);
        return EX_OPTION;
    }
    // Close-on-exec keeps these descriptors from the connect script's shell.
    if (gEventsFd >= 0)
        fcntl(gEventsFd, F_SETFD, FD_CLOEXEC);
    if (o.passwordFd >= 0)
        fcntl(o.passwordFd, F_SETFD, FD_CLOEXEC);
    // exit=N returns before any event line or device access, without going through Exit.
    if (sim.exitAt >= 0)
        return sim.exitAt;
    // ignore-term replaces the handler, so SIGTERM neither sets gTerm nor wakes the poll; SIGINT
    // and SIGHUP still do.
    if (sim.ignoreTerm)
        signal(SIGTERM, SIG_IGN);
    if (o.device.empty()) {
        Log("no device given in the peer file");
        return EX_OPTION;
    }

    Phase(PH_INITIALIZE);
    // The lock comes before the open; failure goes through Exit so the exit event is still sent.
    if (o.lock && !LockDevice(o.device))
        Exit(EX_LOCK_FAILED);
    const int device = ::open(o.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device < 0) {
        Log("Failed to open " + o.device + ": " + std::strerror(errno));
        Exit(EX_OPEN_FAILED);
    }
    termios tio{};
    // The port is made raw at 115200 with hardware flow control; a descriptor that is no tty keeps
    // its settings.
    if (tcgetattr(device, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tio.c_cflag |= CRTSCTS | CLOCAL | CREAD;
        tcsetattr(device, TCSANOW, &tio);
    }

    Phase(PH_SERIALCONN);
    if (!o.connect.empty()) {
        std::string script = o.connect;
        // Where chat would be, nothing: the shell's own message and status follow.
        if (sim.noChat)
            for (size_t at = 0; (at = script.find("/usr/sbin/chat", at)) != std::string::npos; at += 26)
                script.replace(at, 14, "/nonexistent/usr/sbin/chat");
        const int rc = RunConnectScript(script, device, o, sim.ignoreTerm);
        // -1 means SIGTERM came during the script.
        if (rc < 0)
            Exit(EX_USER_REQUEST);
        if (rc != 0) {
            Log("Connect script failed");
            Exit(EX_CONNECT_FAILED);
        }
    }

    // LCP
    Phase(PH_ESTABLISH);
    Stage(sim);
    if (sim.lcpFail) {
        Log("LCP: timeout sending Config-Requests");
        Exit(EX_NEGOTIATION_FAILED);
    }

    // Authentication to the card: PAP with the account of the dial.
    Phase(PH_AUTHENTICATE);
    Stage(sim);
    std::string password = o.passwordFd >= 0 ? ReadPassword(o.passwordFd) : std::string();
    // Without passwordfd the password is empty; the copy is wiped right after the attempt.
    const int verdict = Authenticate(device, o.user, password);
    std::fill(password.begin(), password.end(), '\0');
    // -1 from Authenticate means SIGTERM arrived while waiting.
    if (verdict < 0)
        Exit(EX_USER_REQUEST);
    if (verdict == 0) {
        Log("PAP authentication failed");
        Phase(PH_TERMINATE);
        Exit(EX_AUTH_TOPEER_FAILED);
    }

    // IPCP
    Phase(PH_NETWORK);
    Stage(sim);
    if (sim.ipcpFail) {
        Log("IPCP: no reply to Config-Requests");
        Phase(PH_TERMINATE);
        Event(KV_EVENT_LINK_DOWN);
        Exit(EX_NEGOTIATION_FAILED);
    }
    Phase(PH_RUNNING);
    // The speed handed to the scripts is always 115200, matching the port setting above.
    const std::string iface =
        SimLinkUp(sim.link, SimLinkDial{o.device, 115200, o.ipparam, o.callName, o.usePeerDns, o.defaultRoute});
    {
        char line[KV_EVENT_LINE_MAX];
        // The ifname line goes before ip-up, so a reader knows the interface when ip-up arrives.
        SendLine(line, kv_event_format_ifname(line, sizeof line, iface.c_str()));
    }
    Event(KV_EVENT_IP_UP);
    gRelay.up = true;
    clock_gettime(CLOCK_MONOTONIC, &gRelay.since);
    int toSend = sim.sendBytes;

    // Running: until SIGTERM, the card hangs up (its side closed, or "NO CARRIER"), a drop, or
    // the idle limit with nothing from the card (the simulator's stand-in for IP packets).
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto sinceMs = [](const timespec& t) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
    };
    // The idle timer starts at link-up and restarts with each byte read from the card.
    timespec lastTraffic = start;
    // Holds the last 64 bytes read, so "NO CARRIER" split across two reads still matches.
    std::string seen;
    for (;;) {
        if (gTerm) {
            Phase(PH_TERMINATE);
            Event(KV_EVENT_LINK_DOWN);
            ::close(device); // the card's side sees the line closed and hangs up
            Exit(EX_USER_REQUEST);
        }
        // Each poll waits at most 200 ms, shortened to the drop or idle deadline: with
        // drop-after=50 the first poll waits 50 ms.
        int timeout = 200;
        if (sim.dropAfterMs >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed >= sim.dropAfterMs)
                break;
            timeout = static_cast<int>(std::min<long>(timeout, sim.dropAfterMs - elapsed));
        }
        if (o.idleSeconds > 0) {
            // With idle 30 and the last byte 29.9 s ago this is 100 ms, which caps the poll below.
            const long idleMs = long(o.idleSeconds) * 1000 - sinceMs(lastTraffic);
            if (idleMs <= 0) {
                Log("Terminating connection due to lack of activity.");
                Phase(PH_TERMINATE);
                Event(KV_EVENT_LINK_DOWN);
                ::close(device);
                Exit(EX_IDLE_TIMEOUT);
            }
            timeout = static_cast<int>(std::min<long>(timeout, idleMs));
        }
        // Called each pass; SimLinkCount itself limits writes to one per 200 ms.
        SimLinkCount(gRelay.in, gRelay.out);
        // POLLOUT is asked for only while filler bytes remain to send.
        pollfd p[2] = {{device, short(POLLIN | (toSend > 0 ? POLLOUT : 0)), 0}, {gSignalPipe[0], POLLIN, 0}};
        int r = poll(p, 2, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        // The signal pipe only wakes the poll; the loop's top then sees gTerm.
        if (p[1].revents)
            continue;
        if (p[0].revents & (POLLHUP | POLLERR))
            break;
        if ((p[0].revents & POLLOUT) && toSend > 0) {
            // Filler that a card in data mode takes as data: never "+++", never a line.
            const std::string piece(static_cast<size_t>(std::min(toSend, 256)), '.');
            const ssize_t n = ::write(device, piece.data(), piece.size());
            if (n > 0) {
                toSend -= static_cast<int>(n);
                gRelay.out += static_cast<unsigned long long>(n);
            }
        }
        if (p[0].revents & POLLIN) {
            char buf[256];
            ssize_t n = ::read(device, buf, sizeof buf);
            // End of file or any error other than EINTR or EAGAIN means the card hung up.
            if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN)))
                break;
            if (n > 0) {
                gRelay.in += static_cast<unsigned long long>(n);
                clock_gettime(CLOCK_MONOTONIC, &lastTraffic);
                seen.append(buf, static_cast<size_t>(n));
                if (seen.find("NO CARRIER") != std::string::npos)
                    break;
                if (seen.size() > 64)
                    seen.erase(0, seen.size() - 64);
            }
        }
    }
    // Every break above ends here: link-down, phase 4, device closed, then exit 16.
    Log("Modem hangup");
    Event(KV_EVENT_LINK_DOWN);
    Phase(PH_ESTABLISH);
    ::close(device);
    Exit(EX_HANGUP);
}

int main(int argc, char** argv)
{
    KPaths::EnterSandboxEnvironment();
    // A failure of any kind ends the simulator with pppd's fatal status, never on an exception.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavanti-pppsim: internal error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kavanti-pppsim: internal error\n");
    }
    // Reached only after an exception.
    return EX_FATAL;
}
