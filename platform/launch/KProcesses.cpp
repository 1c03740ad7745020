/*
 * Finds running processes of a program, owned by a given user, by reading /proc. ExecutablesOf
 * turns a program name into the real paths it may run as: the PATH hit, resolved through links,
 * plus the ELF programs a wrapper script execs. Find walks the numeric /proc entries and asks
 * Runs, which compares the exe link, argv[0] and an interpreted script's path against that set.
 * FindFirst and AnyRunning reduce the result to the lowest pid or a yes, and two relaxed counters
 * tally scans and per-process looks.
 */
#include "platform/launch/KProcesses.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace KProcesses {

namespace {

std::string RealPath(const std::string& p)
{
    // realpath with a null buffer allocates its result, hence the free; a path that does not
    // resolve gives "".
    char* r = realpath(p.c_str(), nullptr);
    if (!r) return {};
    std::string s(r);
    free(r);
    return s;
}

bool IsExecutableFile(const std::string& p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::string FindInPath(const std::string& name)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // With PATH unset a fixed default list is searched; empty entries are skipped.
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::string cand = dir + "/" + name;
        if (IsExecutableFile(cand)) return cand;
    }
    return {};
}

std::string ReadHead(const std::string& p, size_t limit)
{
    std::ifstream in(p, std::ios::binary);
    std::string s(limit, '\0');
    in.read(s.data(), static_cast<std::streamsize>(limit));
    // A missing, unreadable or short file gives fewer bytes, down to "", because the string is cut
    // to what was actually read.
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

bool IsElf(const std::string& p)
{
    return ReadHead(p, 4) == "\x7f" "ELF";
}

// Splits a shell line into words, dropping quotes; good enough for the one-line execs of
// browser wrappers (exec "$CHROMIUM" "$@", exec /usr/lib/x/x "$@").
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '"' || c == '\'') continue;
        if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == '&' || c == '|') {
            // Example: A=/usr/lib/x/x; exec "$A" "$@" gives the words A=/usr/lib/x/x, exec, $A and
            // $@; quotes vanish, and ; & | split words like spaces do.
            if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The ELF programs a wrapper script execs: absolute paths on its exec lines, directly or
// through a variable assigned an absolute path (NAME=/usr/lib/...).
std::vector<std::string> WrappedPrograms(const std::string& script)
{
    std::vector<std::string> found;
    const std::string text = ReadHead(script, 256 * 1024);
    std::vector<std::pair<std::string, std::string>> vars;
    std::vector<std::vector<std::string>> execLines;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const auto words = Words(line);
        for (const auto& w : words) {
            const auto eq = w.find('=');
            // Only assignments whose value starts with '/' are kept; the lookup below runs
            // backwards, so the last assignment of a name wins.
            if (eq != std::string::npos && eq > 0 && eq + 1 < w.size() && w[eq + 1] == '/')
                vars.emplace_back(w.substr(0, eq), w.substr(eq + 1));
        }
        const auto e = std::find(words.begin(), words.end(), "exec");
        if (e != words.end()) execLines.emplace_back(e + 1, words.end());
    }
    auto add = [&](const std::string& p) {
        // Only absolute ELF executables are added, each once by real path, so a wrapper that execs
        // another script adds nothing for it.
        if (p.empty() || p[0] != '/' || !IsExecutableFile(p) || !IsElf(p)) return;
        const std::string r = RealPath(p);
        if (!r.empty() && std::find(found.begin(), found.end(), r) == found.end()) found.push_back(r);
    };
    for (const auto& words : execLines) {
        for (const auto& w : words) {
            // Words is never given empty words, so w[0] is valid. $NAME and ${NAME} both look up
            // the variable, and an unknown name adds nothing.
            if (w[0] == '/') { add(w); break; }
            if (w[0] == '$') {
                std::string name = w.substr(1);
                if (!name.empty() && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
                for (auto it = vars.rbegin(); it != vars.rend(); ++it)
                    if (it->first == name) { add(it->second); break; }
                break;
            }
            // Assignments and options before the program are skipped; any other bare word ends the
            // search on this line.
            if (w.find('=') == std::string::npos && w[0] != '-') break; // a command by name: not ours to guess
        }
    }
    return found;
}

// argv of a process, split at its NULs; empty for zombies and kernel threads.
std::vector<std::string> CommandLine(const std::string& procDir)
{
    const std::string raw = ReadHead(procDir + "/cmdline", 64 * 1024);
    std::vector<std::string> argv;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        argv.push_back(raw.substr(start, end - start));
        // Example: "sh\0/x/y\0" gives sh and /x/y; the final NUL adds no empty word, but two NULs
        // in a row do.
        start = end + 1;
    }
    return argv;
}

bool IsZombie(const std::string& procDir)
{
    // The state follows the last ')' of the stat line (the name may itself hold parentheses).
    const std::string stat = ReadHead(procDir + "/stat", 4096);
    const auto close = stat.rfind(')');
    // A line too short to hold a state counts as a zombie; this includes "" from a process that
    // has vanished, so Runs reports it as not running.
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    // Example: in "42 (a) b) Z 1 ..." the state is two characters past the last ')', here Z.
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

bool Matches(const std::string& path, const std::vector<std::string>& executables)
{
    return !path.empty() && std::find(executables.begin(), executables.end(), path) != executables.end();
}

} // namespace

std::vector<std::string> ExecutablesOf(const std::string& program)
{
    std::vector<std::string> out;
    const std::string found = FindInPath(program);
    if (found.empty()) return out;
    const std::string real = RealPath(found);
    if (real.empty()) return out;
    out.push_back(real);
    // Only a file that starts with "#!" is searched for wrapped programs; the script's own real
    // path stays first.
    if (ReadHead(real, 2) == "#!")
        for (auto& p : WrappedPrograms(real))
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    return out;
}

namespace {
std::atomic<uint64_t> gScans{0};
std::atomic<uint64_t> gLooks{0};
} // namespace

uint64_t ScanCount()
{
    return gScans.load(std::memory_order_relaxed);
}

uint64_t ProcessLooks()
{
    return gLooks.load(std::memory_order_relaxed);
}

bool Runs(pid_t pid, const std::vector<std::string>& executables, uid_t uid)
{
    if (pid <= 0 || executables.empty()) return false;
    gLooks.fetch_add(1, std::memory_order_relaxed);
    if (uid == static_cast<uid_t>(-1)) uid = getuid();
    const std::string dir = "/proc/" + std::to_string(pid);
    struct stat st {};
    // A process that has gone, or whose /proc folder is owned by another uid, is skipped.
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != uid) return false;
    if (IsZombie(dir)) return false;
    char buf[4096];
    // readlink adds no terminating NUL, so len gives the length; a failure (-1) skips this check.
    const ssize_t len = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (len > 0) {
        std::string exe(buf, static_cast<size_t>(len));
        // A program replaced on disk since it started (an upgrade) still counts.
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        if (Matches(exe, executables)) return true;
    }
    const auto argv = CommandLine(dir);
    // argv[0] counts only when it holds a '/', either as given or resolved through links; a bare
    // name never matches.
    if (!argv.empty() && argv[0].find('/') != std::string::npos
        && (Matches(argv[0], executables) || Matches(RealPath(argv[0]), executables)))
        return true;
    // A script run by its interpreter: "/bin/sh /path/script ...".
    return argv.size() >= 2 && len > 0 && argv[1].find('/') != std::string::npos
        && ReadHead(argv[1], 2) == "#!" && Matches(RealPath(argv[1]), executables);
}

std::vector<pid_t> Find(const std::vector<std::string>& executables, uid_t uid)
{
    std::vector<pid_t> pids;
    if (executables.empty()) return pids;
    gScans.fetch_add(1, std::memory_order_relaxed);
    const pid_t self = getpid();
    DIR* d = opendir("/proc");
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        // Non-numeric entries such as "self" are skipped, and so is this process's own pid.
        if (n <= 0 || *end != '\0' || n == self) continue;
        if (Runs(static_cast<pid_t>(n), executables, uid)) pids.push_back(static_cast<pid_t>(n));
    }
    closedir(d);
    // Sorted, so that FindFirst gives the lowest matching pid whatever order /proc lists them in.
    std::sort(pids.begin(), pids.end());
    return pids;
}

OSStatus FindFirst(const std::vector<std::string>& executables, pid_t* pid, uid_t uid)
{
    const auto pids = Find(executables, uid);
    if (pids.empty()) return kStatusNoSuchProcess;
    if (pid) *pid = pids.front();
    return kStatusOK;
}

bool AnyRunning(const std::vector<std::string>& programs)
{
    std::vector<std::string> all;
    for (const auto& p : programs)
        for (auto& x : ExecutablesOf(p)) all.push_back(std::move(x));
    return FindFirst(all) == kStatusOK;
}

const std::vector<std::string>& NetworkSettingsPrograms()
{
    static const std::vector<std::string> names = {"nm-connection-editor", "gnome-control-center", "systemsettings"};
    return names;
}

} // namespace KProcesses
