/*
 * Fakes, below a sandbox root, the system changes pppd makes while a link is up, and undoes them
 * afterwards. SimLinkUp resets the single file-scope LinkState, writes a sysfs-style interface
 * folder with its class symlink, a pid file, an optional resolv.conf and route rows, then forks
 * run-parts on ip-up.d without waiting for it. SimLinkCount rewrites the byte counters only while
 * that state says up. SimLinkDown goes last: it waits for ip-up, runs ip-down.d, strips the
 * interface's route rows and removes every path recorded in made. Without a sandbox root SimLinkUp
 * only returns a name and never marks the link up.
 */
#include "sim/pppsim/SimLink.h"

#include "platform/paths/KPaths.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How long a script may run before its process group is stopped (busctl waits 5 s a call).
constexpr int kScriptBoundMs = 20000;

// One link's state; gLink holds the only instance, and each SimLinkUp inside a sandbox replaces it
// whole.
struct LinkState {
    bool up = false;
    SimLinkSettings settings;
    SimLinkDial dial;
    std::string iface;
    // Pid, and also process-group id, of the ip-up run-parts; -1 when none started, which
    // WaitScripts skips.
    pid_t ipUp = -1;
    std::string statistics; // the interface's statistics folder
    // The counters last written and their CLOCK_MONOTONIC time, so SimLinkCount can skip unchanged
    // or too frequent writes.
    unsigned long long writtenIn = 0, writtenOut = 0;
    timespec writtenAt{};
    // SimLinkUp fills it as the class symlink, the device folder, then the pid file only when that
    // write succeeded.
    std::vector<std::string> made; // files and links to remove at the end, in order
};

LinkState gLink;

void Log(const std::string& text)
{
    std::fprintf(stderr, "kavanti-pppsim: %s\n", text.c_str());
}

// inet_pton gives 1 only for valid dotted IPv4 text, so both 0 (bad text) and -1 count as false.
bool IsIPv4(const std::string& s)
{
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// A missing or unreadable file yields "", which atoi then reads as 0.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Parent folders are made first so a fresh sandbox needs no prepared layout; a failed write is
// only logged, and the caller decides from the false result.
bool WriteText(const std::string& path, const std::string& text, unsigned mode = 0644)
{
    KPaths::MakeFolders(fs::path(path).parent_path().string());
    if (KPaths::WriteFileAtomically(path, text, mode) != 0) {
        Log("cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// The kernel's form of an IPv4 address in /proc/net/route: the address in network order,
// printed as the host's 32-bit number.
std::string RouteHex(const std::string& address)
{
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(a.s_addr));
    return buf;
}

std::string RouteLine(const std::string& iface, const std::string& dest, const std::string& gateway, unsigned flags,
                      const std::string& mask)
{
    // Columns follow the header: RefCnt, Use, Metric, MTU, Window and IRTT are all zero, and the
    // row is padded with blanks to 127 characters before its newline, as each row of the real file
    // is.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s\t%s\t%s\t%04X\t%d\t%u\t%d\t%s\t%d\t%u\t%u", iface.c_str(), dest.c_str(),
                  gateway.c_str(), flags, 0, 0u, 0, mask.c_str(), 0, 0u, 0u);
    std::string line = buf;
    if (line.size() < 127) line.append(127 - line.size(), ' ');
    return line + "\n";
}

const char kRouteHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT";

// Adds the link's routes: a host route to the peer and, with defaultroute, the default route
// unless one exists (pppd: "not replacing existing default route via ...").
void AddRoutes(const std::string& iface, const SimLinkSettings& s, bool defaultRoute)
{
    const std::string path = KPaths::System("/proc/net/route");
    std::string text;
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    // With no file or an empty one, the text starts from the header alone, padded to 127
    // characters; sizeof counts the terminating NUL, hence the +1.
    if (text.empty()) text = std::string(kRouteHeader) + std::string(127 - sizeof kRouteHeader + 1, ' ') + "\n";
    std::string existing;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string name, dest, gateway, flags, refcnt, use, metric, mask;
        // A row whose destination and mask are both 00000000 is a default route; the last such
        // row's interface is kept, only for the log message.
        if (f >> name >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask && dest == "00000000" &&
            mask == "00000000")
            existing = name;
    }
    const unsigned kUp = 0x1, kGateway = 0x2, kHost = 0x4;
    // The host route to the peer always goes in: gateway 0, mask FFFFFFFF, flags 0x5 (up and
    // host).
    text += RouteLine(iface, RouteHex(s.remote), "00000000", kUp | kHost, "FFFFFFFF");
    if (defaultRoute) {
        // The default route goes through the peer with flags 0x3 (up and gateway) only when no row
        // already has one.
        if (existing.empty())
            text += RouteLine(iface, "00000000", RouteHex(s.remote), kUp | kGateway, "00000000");
        else
            Log("not replacing existing default route via " + existing);
    }
    // The whole file is rewritten, existing rows first, then the new ones.
    WriteText(path, text);
}

// Keeps the first line (the header) and every row whose text before the first tab is not iface; a
// missing file leaves nothing to do.
void RemoveRoutes(const std::string& iface)
{
    const std::string path = KPaths::System("/proc/net/route");
    std::ifstream in(path);
    if (!in) return;
    std::string text, line;
    bool first = true;
    while (std::getline(in, line)) {
        const std::string name = line.substr(0, line.find('\t'));
        if (first || name != iface) text += line + "\n";
        first = false;
    }
    in.close();
    WriteText(path, text);
}

// The environment pppd gives its scripts, with what Debian's /etc/ppp/ip-up adds for run-parts.
std::vector<std::string> ScriptEnvironment(const std::string& iface, const SimLinkSettings& s, const SimLinkDial& d)
{
    const std::string tty = d.device;
    // For /dev/ttyS0 this gives ttyS0; a path without a slash makes find_last_of return npos, and
    // npos + 1 wraps to 0, keeping the whole string.
    const std::string ttyName = tty.substr(tty.find_last_of('/') + 1);
    std::vector<std::string> env = {
        "PATH=/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin",
        "PPPD_PID=" + std::to_string(getpid()),
        "DEVICE=" + tty,
        "IFNAME=" + iface,
        "SPEED=" + std::to_string(d.speed),
        "IPLOCAL=" + s.local,
        "IPREMOTE=" + s.remote,
        "CALL_FILE=" + d.callFile,
        "ORIG_UID=" + std::to_string(getuid()),
        "PPP_IFACE=" + iface,
        "PPP_TTY=" + tty,
        "PPP_SPEED=" + std::to_string(d.speed),
        "PPP_LOCAL=" + s.local,
        "PPP_REMOTE=" + s.remote,
        "PPP_IPPARAM=" + d.ipparam,
        "PPP_TTYNAME=" + ttyName,
    };
    // DNS1 and DNS2 appear only with usepeerdns and a non-empty list; SimLinkOption keeps the list
    // at two servers at most.
    if (d.usePeerDns && !s.dns.empty()) {
        env.push_back("USEPEERDNS=1");
        env.push_back("DNS1=" + s.dns[0]);
        if (s.dns.size() > 1) env.push_back("DNS2=" + s.dns[1]);
    }
    // The sandbox's own: where the system's files lie, and its system bus (a private one a test
    // brings, else the sandbox's socket), so a hook never reaches the real system's.
    const std::string root = KPaths::Root();
    env.push_back("KAVANTI_ROOT=" + root);
    const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // An unset or empty caller address falls back to the sandbox's socket below root.
    env.push_back(std::string("DBUS_SYSTEM_BUS_ADDRESS=") +
                  (bus && *bus ? bus : "unix:path=" + root + "/run/dbus/system_bus_socket"));
    return env;
}

// Starts run-parts on the sandbox's /etc/ppp/WHICH.d in a process group of its own; -1 when
// the folder is missing or nothing could start.
pid_t StartScripts(const char* which)
{
    const std::string folder = KPaths::System(std::string("/etc/ppp/") + which + ".d");
    // A sandbox without this folder runs nothing and reports -1, which WaitScripts treats as
    // nothing to wait for.
    if (!fs::is_directory(folder)) return -1;
    const SimLinkSettings& s = gLink.settings;
    const SimLinkDial& d = gLink.dial;
    std::vector<std::string> args = {"run-parts"};
    // run-parts hands every --arg to each script in this order: interface, tty, speed, local,
    // remote, ipparam.
    for (const std::string& a : {gLink.iface, d.device, std::to_string(d.speed), s.local, s.remote, d.ipparam})
        args.push_back("--arg=" + a);
    args.push_back("--");
    args.push_back(folder);
    const std::vector<std::string> env = ScriptEnvironment(gLink.iface, s, d);
    // argv and envp are built before fork, so the child only calls execve-level functions; the
    // pointers point into args and env, which live on in the child's copy until execve.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        Log(std::string("cannot start the ") + which + " scripts: " + std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        // Child and parent both call setpgid, so the group exists whichever runs first;
        // WaitScripts depends on it when it kills -pid.
        setpgid(0, 0);
        // As pppd: nothing on standard input and output; what the scripts say on standard
        // error goes to pppd's (here: the simulator's, into the caller's log).
        const int null = ::open("/dev/null", O_RDWR);
        // Standard input and output go to /dev/null, standard error stays, and closefrom(3) drops
        // every other inherited descriptor.
        dup2(null, 0);
        dup2(null, 1);
        closefrom(3);
        // Ignored signal dispositions survive execve (the caller ignores SIGPIPE), so the four are
        // reset to default for the scripts.
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (chdir("/") != 0) _exit(127);
        // Tries both usual run-parts locations; 127 when neither runs.
        execve("/usr/bin/run-parts", argv.data(), envp.data());
        execve("/bin/run-parts", argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// Waits for the scripts, stopping their process group after the bound.
void WaitScripts(pid_t pid, const char* which)
{
    if (pid <= 0) return;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // With WNOHANG, 0 means still running; any error other than EINTR, such as ECHILD, ends
        // the wait silently.
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (r == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                Log(std::string("the ") + which + " scripts failed");
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed > kScriptBoundMs) {
            Log(std::string("the ") + which + " scripts took too long; stopped");
            // The negative pid kills the whole process group, so scripts started by run-parts die
            // too; the blocking waitpid then reaps run-parts.
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        // Checked every 10 ms, so the 20000 ms bound allows about 2000 checks.
        usleep(10000);
    }
}

std::string FreeInterfaceName(const std::string& netFolder)
{
    // Tries ppp0, ppp1, ... and returns the first with no entry in the class folder;
    // symlink_status makes a dangling link count as taken.
    for (int unit = 0;; ++unit) {
        const std::string name = "ppp" + std::to_string(unit);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(netFolder + "/" + name, ec))) return name;
    }
}

int FreeInterfaceIndex(const std::string& netFolder)
{
    // Starts at 1 because loopback holds it: with indexes 1, 2 and 5 present the result is 6, and
    // a missing or empty folder gives 2.
    int highest = 1; // lo
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(netFolder, ec)) {
        const int index = std::atoi(ReadFirstLine(e.path().string() + "/ifindex").c_str());
        if (index > highest) highest = index;
    }
    return highest + 1;
}

} // namespace

bool SimLinkOption(SimLinkSettings& s, const std::string& key, const std::string& value, std::string& error)
{
    if (key == "iface") {
        // At most 15 characters, the kernel's interface-name limit, and nothing that would leave
        // the net folder as a path.
        if (value.empty() || value.size() > 15 || value.find_first_of("/ \t") != std::string::npos || value == "." ||
            value == "..")
            error = "KAVANTI_PPPSIM: bad interface name " + value;
        else
            s.iface = value;
    } else if (key == "ifindex") {
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        // strtol's end pointer rejects trailing text such as "3x"; the range is 1 to 1048576.
        if (value.empty() || *end || n < 1 || n > 1 << 20)
            error = "KAVANTI_PPPSIM: bad interface index " + value;
        else
            s.ifindex = static_cast<int>(n);
    } else if (key == "local" || key == "remote") {
        if (!IsIPv4(value))
            error = "KAVANTI_PPPSIM: " + key + " needs an IPv4 address: " + value;
        else
            (key == "local" ? s.local : s.remote) = value;
    } else if (key == "dns") {
        std::vector<std::string> servers;
        std::istringstream in(value);
        // An empty value yields no pieces, so "dns=" clears the list; each piece must be IPv4
        // before the count is checked.
        for (std::string one; std::getline(in, one, ',');) {
            if (!IsIPv4(one)) {
                error = "KAVANTI_PPPSIM: dns needs IPv4 addresses: " + value;
                // True with error set: the key was recognised but its value is bad.
                return true;
            }
            servers.push_back(one);
        }
        if (servers.size() > 2) {
            error = "KAVANTI_PPPSIM: dns takes at most two servers: " + value;
            return true;
        }
        s.dns = servers;
    } else {
        // False only for a key this parser does not know, so the caller can try other keys or
        // report it.
        return false;
    }
    return true;
}

std::string SimLinkUp(const SimLinkSettings& settings, const SimLinkDial& dial)
{
    const std::string root = KPaths::Root();
    if (root.empty()) {
        Log("no KAVANTI_ROOT: the system's interfaces, routes and ip-up scripts are left alone");
        // Nothing is made and gLink stays down, so SimLinkCount and SimLinkDown return at once.
        return settings.iface.empty() ? "ppp0" : settings.iface;
    }
    gLink = LinkState{};
    gLink.settings = settings;
    gLink.dial = dial;
    const std::string net = KPaths::System("/sys/class/net");
    gLink.iface = settings.iface.empty() ? FreeInterfaceName(net) : settings.iface;
    const int index = settings.ifindex > 0 ? settings.ifindex : FreeInterfaceIndex(net);
    // Set before SimLinkCount(0, 0, true) below, which returns early unless up is true and
    // statistics is set.
    gLink.up = true;

    // The interface, laid out as sysfs does: a virtual device and its class link.
    const std::string node = KPaths::System("/sys/devices/virtual/net/" + gLink.iface);
    WriteText(node + "/ifindex", std::to_string(index) + "\n");
    WriteText(node + "/type", "512\n"); // ARPHRD_PPP
    WriteText(node + "/mtu", "1500\n");
    WriteText(node + "/operstate", "unknown\n");
    WriteText(node + "/flags", "0x10d1\n"); // up, point-to-point, running, noarp, multicast
    WriteText(node + "/uevent", "INTERFACE=" + gLink.iface + "\nIFINDEX=" + std::to_string(index) + "\n");
    gLink.statistics = node + "/statistics";
    // Zero counters are written at once, so readers find the files as soon as the interface
    // appears.
    SimLinkCount(0, 0, true);
    std::error_code ec;
    fs::create_directories(net, ec);
    // The link is relative, as sysfs's are; an error such as an existing entry is ignored.
    fs::create_symlink("../../devices/virtual/net/" + gLink.iface, net + "/" + gLink.iface, ec);
    gLink.made = {net + "/" + gLink.iface, node};

    const std::string pidFile = KPaths::System("/var/run/" + gLink.iface + ".pid");
    if (WriteText(pidFile, std::to_string(getpid()) + "\n")) gLink.made.push_back(pidFile);
    if (dial.usePeerDns && !settings.dns.empty()) {
        std::string text;
        for (const std::string& server : settings.dns) text += "nameserver " + server + "\n";
        WriteText(KPaths::System("/etc/ppp/resolv.conf"), text);
    }
    AddRoutes(gLink.iface, settings, dial.defaultRoute);
    // The result is only stored here; SimLinkDown waits on it.
    gLink.ipUp = StartScripts("ip-up");
    return gLink.iface;
}

void SimLinkCount(unsigned long long bytesIn, unsigned long long bytesOut, bool now)
{
    if (!gLink.up || gLink.statistics.empty())
        return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const long sinceMs = (t.tv_sec - gLink.writtenAt.tv_sec) * 1000 + (t.tv_nsec - gLink.writtenAt.tv_nsec) / 1000000;
    // Without now, a write needs changed counters and at least 200 ms since the last one; called
    // every 50 ms with rising counts, it writes about every fourth call.
    if (!now && ((bytesIn == gLink.writtenIn && bytesOut == gLink.writtenOut) || sinceMs < 200))
        return;
    // Each counter replaced whole, so a reader never sees half a number.
    WriteText(gLink.statistics + "/rx_bytes", std::to_string(bytesIn) + "\n");
    WriteText(gLink.statistics + "/tx_bytes", std::to_string(bytesOut) + "\n");
    gLink.writtenIn = bytesIn;
    gLink.writtenOut = bytesOut;
    gLink.writtenAt = t;
}

void SimLinkDown()
{
    if (!gLink.up) return;
    // Cleared first, so a second SimLinkDown, or a later SimLinkCount, does nothing.
    gLink.up = false;
    // pppd runs ip-down only once ip-up has finished.
    WaitScripts(gLink.ipUp, "ip-up");
    WaitScripts(StartScripts("ip-down"), "ip-down");
    // Routes and files go only after ip-down has finished, so those scripts still find them.
    RemoveRoutes(gLink.iface);
    std::error_code ec;
    for (const std::string& path : gLink.made) fs::remove_all(path, ec);
}
