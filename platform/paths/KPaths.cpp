/*
 * Computes every path the program uses from the environment, the user database and /proc/self/exe,
 * moving system paths below the KAVANTI_ROOT sandbox when one is set. Root feeds System and Home.
 * Home feeds the XDG folders, and those feed the preferences, ledger and modem-script paths.
 * ExecutableDir feeds the resources and libexec folders. Nothing is cached: each call reads the
 * environment again, so EnterSandboxEnvironment changes what later calls return.
 */
#include "platform/paths/KPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KPaths {

namespace {

// Returns "" for an unset variable and for one set to empty alike, so callers treat both as
// absent.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Keeps a lone "/": "/a//" becomes "/a", "/" stays "/", and "" stays "".
std::string StripTrailingSlashes(std::string s)
{
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// For example, "/usr/bin" gives "/usr", "/bin" gives "/" and "bin" gives ".". A trailing slash is
// not stripped first, so "/usr/" gives "/usr".
std::string Parent(const std::string& path)
{
    const auto pos = path.find_last_of('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

} // namespace

std::string Root()
{
    std::string r = Env("KAVANTI_ROOT");
    // A root of "/" (or "///", which strips to "/") counts as no sandbox, so System never prefixes
    // anything.
    if (r.empty()) return r;
    r = StripTrailingSlashes(r);
    return r == "/" ? std::string() : r;
}

std::string System(std::string_view absolutePath)
{
    // Plain concatenation that expects a leading '/': root "/tmp/s" with "/etc/x" gives
    // "/tmp/s/etc/x". Without a root the path comes back unchanged.
    return Root() + std::string(absolutePath);
}

void EnterSandboxEnvironment()
{
    const std::string root = Root();
    if (root.empty()) return;
    const std::string home = root + "/home";
    // The overwrite flag 1 replaces values already set, so real user folders never leak into the
    // sandbox through these variables.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
}

std::string Home()
{
    const std::string root = Root();
    if (!root.empty()) return root + "/home";
    // An empty HOME falls through to the password entry, the same as an unset one.
    std::string h = Env("HOME");
    if (!h.empty()) return StripTrailingSlashes(h);
    // The password-database folder is returned as stored, without stripping trailing slashes.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

static std::string XdgFolder(const char* var, const char* fallback)
{
    if (Root().empty()) {
        std::string v = Env(var);
        // A relative value, not starting with '/', is ignored like an unset one. In a sandbox the
        // variable is never read at all.
        if (!v.empty() && v[0] == '/') return StripTrailingSlashes(v);
    }
    const std::string home = Home();
    // The fallback is appended to the home: "/home/u" with "/.config" gives "/home/u/.config".
    return home.empty() ? std::string() : home + fallback;
}

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string DataHome() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string PreferencesFolder()
{
    const std::string c = ConfigHome();
    return c.empty() ? c : c + "/kavanti";
}

std::string PreferencesFile()
{
    const std::string f = PreferencesFolder();
    return f.empty() ? f : f + "/Kavanti.plist";
}

std::string LedgerFile()
{
    const std::string d = DataHome();
    return d.empty() ? d : d + "/kavanti/sessions.sqlite";
}

std::string ExecutableDir()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free for the one set below. A result of n
    // <= 0 covers both failure and an empty link.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return Parent(buf);
}

std::string ResourcesFolder()
{
    std::string r = Env("KAVANTI_RESOURCES");
    if (!r.empty()) return StripTrailingSlashes(r);
    const std::string exe = ExecutableDir();
    if (exe.empty()) return {};
    // bin/ and libexec/kavanti/ both sit below the prefix.
    const std::string prefix = Parent(exe);
    struct stat st {};
    if (stat((prefix + "/share/kavanti").c_str(), &st) == 0) return prefix + "/share/kavanti";
    // The fallback is returned without checking that it exists.
    return Parent(prefix) + "/share/kavanti";
}

std::string LibexecFolder()
{
    const std::string exe = ExecutableDir();
    if (exe.empty()) return {};
    const std::string prefix = Parent(exe);
    struct stat st {};
    // From "/usr/bin" this yields "/usr/libexec/kavanti". From "/usr/libexec/kavanti" the check of
    // "/usr/libexec/libexec/kavanti" fails and the fallback gives "/usr/libexec/kavanti".
    if (stat((prefix + "/libexec/kavanti").c_str(), &st) == 0) return prefix + "/libexec/kavanti";
    return Parent(prefix) + "/libexec/kavanti";
}

std::string ToolPath()
{
    const std::string l = LibexecFolder();
    return l.empty() ? l : l + "/KavantiTool";
}

std::string StorePath() { return System("/var/lib/kavanti/preferences.plist"); }
std::string StoreLockPath() { return System("/var/lib/kavanti/preferences.plist.lock"); }
std::string PeerFilePath() { return System("/etc/ppp/peers/kavanti"); }
// A tty name of "ttyUSB0" with root "/tmp/s" gives "/tmp/s/dev/ttyUSB0".
std::string DevicePath(std::string_view ttyName) { return System("/dev/") + std::string(ttyName); }
std::string SysfsRoot() { return System("/sys"); }

std::vector<std::string> ModemScriptFolders()
{
    const std::string data = DataHome();
    const std::string res = ResourcesFolder();
    // Always four entries in this order; the first and last are "" when their base folder is
    // unknown.
    return {
        data.empty() ? std::string() : data + "/kavanti/modem-scripts",
        System("/etc/kavanti/modem-scripts"),
        System("/usr/local/share/kavanti/modem-scripts"),
        res.empty() ? std::string() : res + "/modem-scripts",
    };
}

int MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty()) return ENOENT;
    struct stat st {};
    // An existing folder is success whatever its mode. An existing non-folder gives ENOTDIR, also
    // when it is met as an ancestor.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = Parent(path);
    // Parent("/") is "/", which ends the recursion. A relative path climbs to ".", which exists,
    // so stat stops it first.
    if (parent != path) {
        if (int e = MakeFolders(parent, mode)) return e;
    }
    // EEXIST is tolerated because another process may create the folder between stat and mkdir.
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
    return 0;
}

} // namespace KPaths

#include <fcntl.h>
#include <string>

namespace KPaths {

int WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode)
{
    // The temporary file sits in the same folder, so the rename stays on one filesystem and
    // replaces path in one step.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    // mkostemp creates the file with mode 0600, so fchmod is what gives it `mode`.
    if (fchmod(fd, mode) != 0) err = errno;
    size_t done = 0;
    // Partial writes are resumed and EINTR is retried. A write of zero bytes becomes EIO so the
    // loop cannot spin.
    while (!err && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
        } else if (n == 0) {
            err = EIO;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    while (!err && fsync(fd) != 0) {
        if (errno != EINTR) err = errno;
    }
    // An EINTR from close is not counted as a failure.
    if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    // On any failure the temporary file is removed and path is left as it was.
    if (err) {
        unlink(tmp.c_str());
        return err;
    }
    // The rename lives in the folder: flush it too, or a crash may bring the old file back.
    const size_t slash = path.rfind('/');
    // Same rule as Parent: "f" gives "." and "/f" gives "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dir;
    do {
        dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    // A failure to open or flush the folder is ignored: the new file is already in place, so the
    // result stays 0.
    if (dir >= 0) {
        while (fsync(dir) != 0 && errno == EINTR) {
        }
        ::close(dir);
    }
    return 0;
}

int ResolveLinks(const std::string& path, std::string& resolved)
{
    constexpr int kMaxLinks = 40; // as the kernel's own limit for one lookup
    std::string current = path;
    // Hops run 0 through 40, so a chain of 40 links ends at a non-link on the 41st lstat and
    // succeeds. A 41st link exhausts the loop.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        // An lstat failure also ends the walk, which is how a dangling link yields the path it
        // points to.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = current;
            return 0;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) return errno;
        // A result filling the whole buffer may be truncated, so it is rejected.
        if (static_cast<size_t>(n) >= target.size()) return ENAMETOOLONG;
        target.resize(static_cast<size_t>(n));
        // A relative target is joined to the link's folder: "/dev/modem" pointing at "ttyUSB0"
        // gives "/dev/ttyUSB0". ".." parts are kept, not normalised.
        current = (!target.empty() && target[0] == '/') ? target : Parent(current) + "/" + target;
    }
    return ELOOP;
}

} // namespace KPaths
