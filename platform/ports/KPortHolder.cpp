/*
 * Decides who holds a serial port by three checks, run in turn by Find. It reads the UUCP lock
 * file, scans /proc for another process with the device open, and finally tries to open the
 * device, whose errno sorts an unheld port into free, exclusively held, denied or missing. A
 * holder found by the scan is raised to its topmost ancestor that has the device open too. Every
 * holder is marked as our link when its command line is pppd calling the kavanti peer. Describe
 * and Mend turn the resulting Holder into a sentence and a suggested command.
 */
#include "platform/ports/KPortHolder.h"

#include "platform/paths/KPaths.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace KPortHolder {

namespace {

// At most `limit` bytes from `fd`, which it closes.
std::string ReadAndClose(int fd, size_t limit)
{
    // The buffer is sized to the limit and shrunk to what arrived. EOF or a read error ends the
    // loop with what was gathered, so failure yields a short string, not an error.
    std::string out(limit, '\0');
    size_t used = 0;
    while (used < limit) {
        const ssize_t n = ::read(fd, out.data() + used, limit - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += size_t(n);
    }
    ::close(fd);
    out.resize(used);
    return out;
}

// Reads at most `limit` bytes of a regular file; false when it is missing or not a file.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& out)
{
    // Non-blocking: a FIFO planted under the lock file's name must not hang the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // open itself cannot block here; the fstat check below then rejects FIFOs, devices and folders
    // before any read.
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out = ReadAndClose(fd, limit);
    return true;
}

// /proc files (cmdline, comm, stat) are not regular in the stat sense; read them plainly.
std::string ReadProcFile(const std::string& path, size_t limit)
{
    // No regular-file check here, because /proc files do not pass one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? std::string() : ReadAndClose(fd, limit);
}

// Splits at NUL bytes without an empty final word: "a\0b\0" gives {"a","b"}, while "a\0\0b" gives
// {"a","","b"}.
std::vector<std::string> Words(std::string_view raw)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string_view::npos) end = raw.size();
        words.emplace_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::vector<std::string> CommandLine(int pid)
{
    // A command line longer than 8192 bytes is cut, so its last word may be partial.
    return Words(ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline", 8192));
}

std::string BaseName(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool Alive(int pid)
{
    // EPERM: it runs, as another user.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    // A process that has ended but is not yet reaped holds nothing any more.
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat", 1024);
    // The state letter sits two characters after the last ')': in "42 (pppd) Z 1 ...", stat[close
    // + 2] is 'Z'. An unreadable stat file counts as alive, since kill already found the process.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

int ParentPid(int pid)
{
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so read after
    // the last closing parenthesis.
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat", 1024);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int ppid = 0;
    // For "42 (my (x)) S 17 ..." this reads state 'S' and parent 17. An unreadable file gives 0,
    // which stops the climb in FindOpener.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
    return ppid;
}

bool IsNumber(const char* s)
{
    // An empty name is not a number. Entries such as "self" or "." fail the digit test and are
    // skipped.
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

bool HasOpen(int pid, const std::string& target)
{
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) return false; // another user's process, or gone meanwhile
    bool found = false;
    while (const dirent* f = ::readdir(fds)) {
        if (!IsNumber(f->d_name)) continue;
        char link[PATH_MAX];
        // /proc fd links read as the opened file's path and carry no terminator. The
        // length-bounded compare demands exact equality, which is why Find passes the
        // realpath-resolved name.
        const ssize_t n = ::readlinkat(::dirfd(fds), f->d_name, link, sizeof link - 1);
        if (n > 0 && target.compare(0, std::string::npos, link, size_t(n)) == 0) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// A process (this one left out) with a descriptor on `target`, raised to the topmost of its
// ancestors that has it open too: the program rather than the child it handed the line to
// (pppd rather than its chat). Only processes whose descriptors we may read are seen: as an
// ordinary user, our own.
int FindOpener(const std::string& target)
{
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    const int self = ::getpid();
    int found = 0;
    while (const dirent* e = ::readdir(proc)) {
        if (!IsNumber(e->d_name)) continue;
        // The scan stops at the first match in readdir order.
        const int pid = std::atoi(e->d_name);
        if (pid != self && HasOpen(pid, target)) {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    // The climb stops at pid 1, at this process, and at the first parent without the device open.
    // A chat (900) under pppd (880) under a shell without the device gives 880.
    for (int parent; found > 0 && (parent = ParentPid(found)) > 1 && parent != self && HasOpen(parent, target);)
        found = parent;
    return found;
}

Holder Seen(int pid, bool byLockFile)
{
    Holder h;
    h.pid = pid;
    h.byLockFile = byLockFile;
    h.kind = IsOurPppd(pid) ? Kind::kOurLink : Kind::kOther;
    h.program = ProgramName(pid);
    return h;
}

// What the device node allows, and whether this user is (or is about to be) in its group.
void NodeFacts(const std::string& devicePath, Holder& h)
{
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) return;
    // The low twelve bits: permissions plus setuid, setgid and sticky.
    h.nodeMode = st.st_mode & 07777;
    // Both read and write are required: 0660 qualifies, 0640 does not.
    h.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const group* g = ::getgrgid(st.st_gid);
    // An unknown group falls back to its numeric id, so nodeGroup is never "" once stat succeeds.
    h.nodeGroup = g && g->gr_name ? g->gr_name : std::to_string(st.st_gid);
    const passwd* pw = ::getpwuid(::getuid());
    // Being listed counts either through the primary group in the password entry or through the
    // group's member list, which is what the next login would grant.
    if (pw && pw->pw_gid == st.st_gid) h.listedInGroup = true;
    if (g && pw && pw->pw_name)
        for (char** m = g->gr_mem; m && *m; ++m)
            if (std::strcmp(*m, pw->pw_name) == 0) h.listedInGroup = true;
    // sessionHasGroup comes from this process's effective and supplementary groups. Those differ
    // from the listing when the group file changed after login.
    if (::getegid() == st.st_gid) h.sessionHasGroup = true;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        // The second call may return fewer groups than counted, so the loop uses `got`.
        const int got = ::getgroups(n, groups.data());
        for (int i = 0; i < got; ++i)
            if (groups[size_t(i)] == st.st_gid) h.sessionHasGroup = true;
    }
}

} // namespace

std::string LockFilePath(std::string_view devicePath)
{
    // "/dev/ttyUSB0" gives "/var/lock/LCK..ttyUSB0", below the root in a sandbox.
    return KPaths::System("/var/lock/LCK.." + BaseName(devicePath));
}

int ParseLockFile(std::string_view text)
{
    // Binary form of old UUCP programs: the pid as a 4-byte integer.
    if (text.size() == 4 && text.find_first_not_of(" 0123456789\n") != std::string_view::npos) {
        int pid = 0;
        std::memcpy(&pid, text.data(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    long long pid = 0;
    const size_t digits = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        pid = pid * 10 + (text[i] - '0');
        // Parsing stops above INT_MAX, giving 0 instead of overflowing.
        if (pid > INT_MAX) return 0;
    }
    if (i == digits) return 0;
    for (; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') return 0;
    return static_cast<int>(pid);
}

bool IsOurPppdCommandLine(std::string_view cmdline)
{
    const std::vector<std::string> words = Words(cmdline);
    if (words.empty()) return false;
    const std::string program = BaseName(words[0]);
    if (program != "pppd" && program != "kavanti-pppsim") return false;
    // Only adjacent words count: "pppd\0call\0kavanti\0" matches, as does "/usr/sbin/pppd" by its
    // base name.
    for (size_t i = 1; i + 1 < words.size(); ++i)
        if ((words[i] == "call" || words[i] == "ipparam") && words[i + 1] == "kavanti") return true;
    return false;
}

bool IsOurPppd(int pid)
{
    return pid > 0 && IsOurPppdCommandLine(ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline", 8192));
}

std::string ProgramName(int pid)
{
    if (pid <= 0) return {};
    const std::vector<std::string> words = CommandLine(pid);
    if (!words.empty() && !words[0].empty()) return BaseName(words[0]);
    // comm serves processes with an empty command line. It ends in a newline, trimmed below.
    std::string comm = ReadProcFile("/proc/" + std::to_string(pid) + "/comm", 64);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    return comm;
}

Holder Find(const std::string& devicePath)
{
    std::string text;
    std::string stale;
    int stalePid = 0;
    const std::string lock = LockFilePath(devicePath);
    if (ReadSmallFile(lock, 64, text)) {
        const int pid = ParseLockFile(text);
        // A lock naming this process is neither a holder nor stale.
        if (pid > 0 && pid != ::getpid() && Alive(pid)) {
            Holder h = Seen(pid, true);
            h.lockFile = lock;
            return h;
        }
        // A lock whose process has ended is stale: it holds nothing, but other programs may
        // still take it for a hold.
        if (pid > 0 && pid != ::getpid()) {
            stale = lock;
            stalePid = pid;
        }
    }

    char resolved[PATH_MAX];
    // realpath turns a link such as /dev/modem into the name /proc fd links show. When it fails,
    // the path is used as given.
    const std::string target = ::realpath(devicePath.c_str(), resolved) ? std::string(resolved) : devicePath;
    if (const int pid = FindOpener(target)) {
        Holder h = Seen(pid, false);
        // text stays "" when no lock file was read, and ParseLockFile("") is 0, so only a lock
        // naming this same pid is attached.
        if (ParseLockFile(text) == pid) h.lockFile = lock;
        return h;
    }

    Holder h;
    h.lockFile = stale;
    h.stalePid = stalePid;
    // O_NONBLOCK avoids waiting for carrier, and O_NOCTTY keeps the port from becoming a
    // controlling terminal. A successful open returns kFree, still carrying any stale lock.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return h;
    }
    h.openError = errno;
    // EBUSY means an exclusive hold by someone unseen, and EACCES or EPERM mean permissions. Every
    // other errno, ENOENT included, is reported as missing.
    switch (h.openError) {
    case EBUSY: h.kind = Kind::kUnseen; break;
    case EACCES:
    case EPERM:
        h.kind = Kind::kDenied;
        NodeFacts(devicePath, h);
        break;
    default: h.kind = Kind::kMissing; break;
    }
    return h;
}

std::string Describe(const Holder& h)
{
    // For example "minicom (pid 4242)", or "a process (pid 4242)" when the name is unknown.
    const std::string who = (h.program.empty() ? std::string("a process") : h.program) + " (pid " + std::to_string(h.pid) + ")";
    switch (h.kind) {
    case Kind::kFree:
        if (h.stalePid > 0)
            return "nothing: the lock file " + h.lockFile + " names process " + std::to_string(h.stalePid) +
                   ", which is gone";
        return "nothing";
    case Kind::kOurLink:
    case Kind::kOther: return h.byLockFile ? who + ", by its lock file " + h.lockFile : who;
    case Kind::kUnseen: return "a process this user cannot see";
    case Kind::kDenied: {
        std::string why = "this user may not open it";
        if (!h.nodeGroup.empty()) {
            char mode[8];
            // Four octal digits: a mode of 0660 prints "0660".
            std::snprintf(mode, sizeof mode, "%04o", h.nodeMode & 07777);
            why += " (group " + h.nodeGroup + ", mode " + mode + ")";
        }
        return why;
    }
    case Kind::kMissing:
        if (h.openError == ENOENT) return "its device node is missing";
        return std::string("it cannot be opened: ") + std::strerror(h.openError);
    }
    return {};
}

std::string Mend(const Holder& h, const std::string& devicePath)
{
    // Rebuilt from the last component, so a sandboxed or linked path still appears as
    // "/dev/ttyUSB0" in commands.
    const std::string dev = "/dev/" + BaseName(devicePath);
    switch (h.kind) {
    case Kind::kFree: return h.stalePid > 0 ? "sudo rm " + h.lockFile : std::string();
    case Kind::kOurLink:
    case Kind::kOther:
        if (h.program == "ModemManager")
            return "sudo udevadm trigger --action=change " + dev + "; sudo systemctl restart ModemManager";
        {
            // Another user's process takes the administrator to end.
            struct stat st {};
            // The /proc/PID folder is owned by the process's user. When that differs from our
            // effective uid, or stat fails, the kill gets sudo.
            const bool own = ::stat(("/proc/" + std::to_string(h.pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
            return "quit " + (h.program.empty() ? std::string("it") : h.program) + ", or: " + (own ? "" : "sudo ") +
                   "kill " + std::to_string(h.pid);
        }
    case Kind::kUnseen: return "sudo fuser -v " + dev;
    case Kind::kDenied:
        // An unknown group, or one without read and write, cannot be solved by joining it.
        if (h.nodeGroup.empty() || !h.groupMayOpen)
            return "ask the administrator to let you open " + dev + " (sudo chmod 0660 " + dev +
                   " and a udev rule that keeps it so)";
        // Listed in the group but lacking it in this session means membership was granted after
        // login.
        if (h.listedInGroup && !h.sessionHasGroup)
            return "You were added to the group " + h.nodeGroup + " after this session began: log out and log in again.";
        return "Add your user to the group " + h.nodeGroup + ": sudo adduser $USER " + h.nodeGroup +
               ", then log in again.";
    case Kind::kMissing:
        return "take the card out and put it in again; kavanti-ctl ports shows the port as it is found";
    }
    return {};
}

} // namespace KPortHolder
