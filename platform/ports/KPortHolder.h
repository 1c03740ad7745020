// Who holds the card's port: our own pppd (a link Kavanti started, still up), another program
// (its UUCP lock file or an open descriptor), or nobody. Kavanti sends no AT command to a port
// that someone else holds, and takes over a link of its own instead of dialling into it.
#pragma once

#include <string>
#include <string_view>

namespace KPortHolder {

enum class Kind {
    kFree,    // nobody Kavanti can see holds the port, and it opens
    kOurLink, // our pppd (command line "call kavanti" or "ipparam kavanti") holds it
    kOther,   // another program holds it: named by a live lock file, or seen with it open
    kUnseen,  // it is held exclusively, by someone whose processes we may not look into
    kDenied,  // we may not open it (permissions)
    kMissing, // the device is not there (or no longer answers)
};

struct Holder {
    Kind kind = Kind::kFree;
    int pid = 0;         // the holder, when seen
    std::string program; // its program name ("minicom"), when seen
    bool byLockFile = false; // seen through the lock file rather than an open descriptor
};

// The UUCP lock file of the device, as pppd names it: /var/lock/LCK..<last path component>
// (below KAVANTI_ROOT in a sandbox).
std::string LockFilePath(std::string_view devicePath);

// The pid a lock file names: ASCII digits with blanks around (pppd writes "%10d\n"), or a
// 4-byte binary pid as old programs wrote it; 0 when the text names none.
int ParseLockFile(std::string_view text);

// True when `pid` runs pppd (or the pppd stand-in kavanti-pppsim) for Kavanti's peer: its
// command line has "call kavanti" or "ipparam kavanti".
bool IsOurPppd(int pid);

// The program name of a running process: its first command-line word without the folder,
// else /proc/PID/comm; "" when the process cannot be seen.
std::string ProgramName(int pid);

// Looks, in this order, at the lock file (a stale one, whose process has ended, names no
// holder), at the processes whose descriptors we may read (this process excluded), and then
// opens the device without taking it as a controlling terminal.
Holder Find(const std::string& devicePath);

} // namespace KPortHolder
