// Checks as an ordinary user: root ignores a terminal's exclusive mode and every permission.
#pragma once

#include "app/card/CSerialPort.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs PortUsed in a child that has dropped to `nobody`: root ignores exclusive mode.
// Returns 1 for used, 0 for free, -1 when the child could not run the check.
inline int PortUsedAsNobody(const char* path)
{
    const passwd* pw = getpwnam("nobody");
    if (!pw) return -1;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
        _exit(CSerialPort::PortUsed(path) ? 1 : 0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code <= 1 ? code : -1;
}


#include <functional>
#include <optional>
#include <string>

// Runs `check` in a child that has dropped to `nobody` and hands back the text it returned;
// none when the child could not drop or died. Root passes every permission check, so checks of
// permissions run this way (CI runs as root).
inline std::optional<std::string> RunAsNobody(const std::function<std::string()>& check)
{
    const passwd* pw = getpwnam("nobody");
    if (!pw) return std::nullopt;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 && getuid() == 0) _exit(3);
        if (setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
        const std::string text = check();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(out[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(4);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}
