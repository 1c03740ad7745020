// Who holds the card's device, as far as this user can see: a process with the device open
// (/proc/*/fd, visible for one's own processes, or all of them as root), else the pid in the
// UUCP lock file /var/lock/LCK..<tty> and its /proc/PID/comm (readable by everyone), a lock
// file whose process is gone, or a device that is busy with no holder in sight.
#pragma once

#include <string>
#include <sys/types.h>

struct CPortHolder {
    enum class Kind {
        None,      // free, as far as can be seen
        Process,   // a process has it open (found in /proc/*/fd)
        LockFile,  // the lock file names a running process
        StaleLock, // the lock file names a process that is gone
        Unseen,    // opened exclusively by a process this user cannot see
    };
    Kind kind = Kind::None;
    pid_t pid = 0;
    std::string command;      // /proc/PID/comm
    std::string lockFile;     // the lock file's path, when there is one
    bool kavantiLink = false; // the holder is the pppd of a Kavanti link (call or ipparam kavanti)

    // `devicePath` as it is opened (below KAVANTI_ROOT in a sandbox), `ttyName` its name in /dev.
    // Tries to open the device only to tell a busy one from a free one; it is closed at once.
    static CPortHolder Find(const std::string& devicePath, const std::string& ttyName);

    // For people: "minicom (pid 4242)", "a process whose lock file is gone", ...
    std::string Describe() const;
    // The command that shows or ends the holder, for the message.
    std::string Mend(const std::string& devicePath) const;
};

// The lock file UUCP programs and pppd make for /dev/<ttyName> (below KAVANTI_ROOT in a sandbox).
std::string CPortLockFile(const std::string& ttyName);
// /proc/PID/comm without its newline; "" when the process is gone or hidden.
std::string CProcessCommand(pid_t pid);
// Whether the process's command line is that of pppd dialling for Kavanti.
bool CProcessIsKavantiPppd(pid_t pid);
