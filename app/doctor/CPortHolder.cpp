/*
 * Finds who holds a serial device and turns the finding into words and a suggested command. Find
 * first scans /proc for another process with the device open, then reads the device's lock file,
 * and when neither names a holder it opens the device once to catch an exclusive hold by a process
 * it cannot see. For a live holder it records its command name and whether its command line is a
 * link's pppd. Describe and Mend only read the fields Find filled.
 */
#include "app/doctor/CPortHolder.h"

#include "app/doctor/CDoctorText.h"

#include "platform/paths/KPaths.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadSmallFile(const std::string& path, size_t limit = 65536)
{
    std::ifstream in(path, std::ios::binary);
    // At most `limit` bytes are read; a missing or unreadable file gives "".
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

bool ProcessAlive(pid_t pid)
{
    // EPERM means the process exists but belongs to another user, so it still counts as alive.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// A process (other than this one) with the device open: the same character device, or the
// same file. Only the processes whose fd folders this user may read are seen.
pid_t FindOpener(const struct stat& device)
{
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    const pid_t self = getpid();
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not wholly a number, such as "self", and this process itself.
        if (*end || pid <= 0 || pid == self) continue;
        const std::string folder = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = opendir(folder.c_str());
        // The fd folders of other users' processes fail to open and are passed over.
        if (!fds) continue;
        while (dirent* f = readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            struct stat st {};
            if (stat((folder + "/" + f->d_name).c_str(), &st) != 0) continue;
            // A character device matches by device number, so any node for the same major and
            // minor counts; any other file matches by filesystem and inode.
            const bool same = S_ISCHR(device.st_mode) ? S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev
                                                      : st.st_dev == device.st_dev && st.st_ino == device.st_ino;
            if (same) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        closedir(fds);
        if (found) break;
    }
    closedir(proc);
    return found;
}

} // namespace

std::string CPortLockFile(const std::string& ttyName)
{
    return KPaths::System("/var/lock/LCK.." + ttyName);
}

std::string CProcessCommand(pid_t pid)
{
    std::string comm = ReadSmallFile("/proc/" + std::to_string(pid) + "/comm", 64);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    return comm;
}

bool CProcessIsKavantiPppd(pid_t pid)
{
    return CDoctorIsKavantiPppd(ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline"));
}

CPortHolder CPortHolder::Find(const std::string& devicePath, const std::string& ttyName)
{
    CPortHolder h;
    struct stat device {};
    const bool exists = stat(devicePath.c_str(), &device) == 0;
    if (exists) {
        if (const pid_t pid = FindOpener(device)) {
            h.kind = Kind::Process;
            h.pid = pid;
        }
    }
    const std::string lock = CPortLockFile(ttyName);
    std::string bytes;
    struct stat lockStat {};
    // Only a regular file is read, and lstat keeps a symbolic link at the lock path from being
    // followed.
    if (lstat(lock.c_str(), &lockStat) == 0 && S_ISREG(lockStat.st_mode)) bytes = ReadSmallFile(lock, 64);
    const pid_t locker = CDoctorLockFilePid(bytes);
    // The lock file decides only when no opener was found; with an opener, the lock's path is
    // recorded just when it names that same pid. An empty lock file leaves the kind as it was.
    if (h.kind == Kind::None && !bytes.empty()) {
        h.lockFile = lock;
        h.pid = locker;
        // A pid that is not alive, 0 included, makes the lock stale.
        h.kind = ProcessAlive(locker) ? Kind::LockFile : Kind::StaleLock;
    } else if (h.kind == Kind::Process && locker == h.pid) {
        h.lockFile = lock;
    }
    if (h.kind == Kind::None && exists) {
        // Busy for us with no holder in sight: opened exclusively by someone we cannot see.
        const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        else if (errno == EBUSY) h.kind = Kind::Unseen;
    }
    // Only a live holder has a comm and cmdline to read.
    if (h.kind == Kind::Process || h.kind == Kind::LockFile) {
        h.command = CProcessCommand(h.pid);
        h.kavantiLink = CProcessIsKavantiPppd(h.pid);
    }
    return h;
}

std::string CPortHolder::Describe() const
{
    // Built for every kind, but only Process and LockFile use it.
    const std::string who = (command.empty() ? std::string("a process") : command) + " (pid " + std::to_string(pid) + ")";
    switch (kind) {
    case Kind::None: return "nothing";
    case Kind::Process: return who;
    case Kind::LockFile: return who + ", by its lock file " + lockFile;
    case Kind::StaleLock:
        return "nothing: the lock file " + lockFile + " names process " + std::to_string(pid) + ", which is gone";
    case Kind::Unseen: return "a process this user cannot see";
    }
    return {};
}

std::string CPortHolder::Mend(const std::string& devicePath) const
{
    // Only the last path component is kept, so a sandbox prefix is dropped: "/sandbox/dev/ttyUSB0"
    // gives "/dev/ttyUSB0".
    const std::string dev = "/dev/" + devicePath.substr(devicePath.find_last_of('/') + 1);
    switch (kind) {
    case Kind::None: return {};
    case Kind::Process:
    case Kind::LockFile:
        // For this one service as holder, the advice re-triggers udev for the device and restarts
        // the service instead of killing it; any other holder falls through to the kill advice
        // below.
        if (command == "ModemManager")
            return "sudo udevadm trigger --action=change " + dev + "; sudo systemctl restart ModemManager";
    {
        // Another user's process takes the administrator to end.
        struct stat st {};
        // Ownership is judged by the owner of /proc/PID; if that stat fails, own is false and
        // "sudo " is suggested.
        const bool own = stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == geteuid();
        return "quit " + (command.empty() ? std::string("it") : command) + ", or: " + (own ? "" : "sudo ") + "kill " +
               std::to_string(pid);
    }
    // A stale lock is removed as root, since /var/lock is not the user's to write.
    case Kind::StaleLock: return "sudo rm " + lockFile;
    // fuser run as root can see openers this user cannot.
    case Kind::Unseen: return "sudo fuser -v " + dev;
    }
    return {};
}
