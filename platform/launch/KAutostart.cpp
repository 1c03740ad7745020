/*
 * Manages login autostart through one desktop file, whose presence and contents are the whole
 * setting. EntryPath places it under the configuration home. IsOn reads the file back for the two
 * keys that switch it off. Set removes the file, or writes a fresh one whose Exec line is
 * ExecValue's program followed by kOption.
 */
#include "platform/launch/KAutostart.h"

#include "platform/paths/KPaths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace KAutostart {

std::string EntryPath()
{
    const std::string config = KPaths::ConfigHome();
    // An empty configuration home gives an empty path, which IsOn reads as off and Set reports as
    // ENOENT.
    return config.empty() ? config : config + "/autostart/kavanti.desktop";
}

namespace {
// A key's value as the line holds it, without the spaces around "=".
bool LineIs(std::string line, const char* key, const char* value)
{
    // With CRLF line endings the '\r' would otherwise stay in the value, and it would never equal
    // "true".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t");
        const size_t b = s.find_last_not_of(" \t");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    return trim(line.substr(0, eq)) == key && trim(line.substr(eq + 1)) == value;
}
} // namespace

bool IsOn()
{
    const std::string path = EntryPath();
    struct stat st {};
    // stat follows links, so a link to a regular file counts, while a folder or a dangling link
    // reads as off.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line))
        if (LineIs(line, "Hidden", "true") || LineIs(line, "X-GNOME-Autostart-enabled", "false")) return false;
    return true;
}

std::string ExecValue(const std::string& program)
{
    bool plain = !program.empty();
    for (char c : program)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+'))
            plain = false;
    // Example: "/usr/bin/kavanti" comes back unchanged, while "/opt/my app/k$x" fails at the space
    // and is quoted.
    if (plain) return program;
    // Inside double quotes the Exec key escapes '"', '`', '$' and '\' with a backslash, and the
    // desktop file's string value escapes each backslash once more.
    std::string quoted = "\"";
    for (char c : program) {
        // '$' is written as \\$, which the string unescape turns into \$ for the Exec parser; a
        // backslash ends up written as four.
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        else if (c == '\\') quoted += "\\\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

int Set(bool on, const std::string& program)
{
    const std::string path = EntryPath();
    if (path.empty()) return ENOENT;
    // Switching off an entry that is already gone succeeds, so the call can be repeated.
    if (!on) return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    // The autostart folder is created with mode 0700 when it is missing; if that fails, its errno
    // is returned before anything is written.
    if (const int e = KPaths::MakeFolders(path.substr(0, path.rfind('/')), 0700)) return e;
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Kavanti\n"
             "Comment=Dial-up manager for the prepaid PHS data service, started hidden in the tray\n"
             "Exec="
          << ExecValue(program) << ' ' << kOption
          << "\n"
             "Icon=org.kavanti.Kavanti\n"
             "Terminal=false\n"
             "NoDisplay=true\n"
             "X-GNOME-Autostart-enabled=true\n";
    return KPaths::WriteFileAtomically(path, entry.str(), 0644);
}

} // namespace KAutostart
