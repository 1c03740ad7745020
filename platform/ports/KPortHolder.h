// Who holds the card's port: our own pppd (a link Kavanti started, still up), another program
// (its UUCP lock file or an open descriptor), or nobody; and, when nobody holds it, whether this
// user may open it at all. Kavanti sends no AT command to a port that someone else holds, takes
// over a link of its own instead of dialling into it, and says what to do about a port it may
// not open. The application, `kavanti-ctl card-info`, `kavanti-ctl ports` and the doctor all ask
// here, so they all give the same verdict.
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
    kMissing, // the device node is not there, or no device answers behind it
};

struct Holder {
    Kind kind = Kind::kFree;
    int pid = 0;             // the holder, when seen
    std::string program;     // its program name ("minicom"), when seen
    bool byLockFile = false; // seen through the lock file rather than an open descriptor
    std::string lockFile;    // the lock file, when one named the holder or is stale
    int stalePid = 0;        // a lock file names this process, which is gone (the port is still free)
    int openError = 0;       // kDenied, kMissing: errno of opening the device

    // kDenied: what the device node allows and who may change that.
    std::string nodeGroup;   // the group that owns the node ("dialout"), "" when unknown
    unsigned nodeMode = 0;   // its permission bits (0660)
    bool groupMayOpen = false;   // members of nodeGroup may read and write it
    bool listedInGroup = false;  // the group file lists this user as a member of nodeGroup
    bool sessionHasGroup = false; // this process runs with nodeGroup among its groups

    bool Held() const { return kind == Kind::kOurLink || kind == Kind::kOther || kind == Kind::kUnseen; }
    // Neither held nor usable: the user (or the administrator) must change something first.
    bool Unusable() const { return kind == Kind::kDenied || kind == Kind::kMissing; }
};

// The UUCP lock file of the device, as pppd names it: /var/lock/LCK..<last path component>
// (below KAVANTI_ROOT in a sandbox).
std::string LockFilePath(std::string_view devicePath);

// The pid a lock file names: ASCII digits with blanks around (pppd writes "%10d\n"), or a
// 4-byte binary pid as old programs wrote it; 0 when the text names none.
int ParseLockFile(std::string_view text);

// True when a command line (/proc/PID/cmdline: words each ended by NUL) is pppd (or the pppd
// stand-in kavanti-pppsim) dialling Kavanti's peer: "call kavanti" or "ipparam kavanti".
bool IsOurPppdCommandLine(std::string_view cmdline);
// The same for a running process.
bool IsOurPppd(int pid);

// The program name of a running process: its first command-line word without the folder,
// else /proc/PID/comm; "" when the process cannot be seen.
std::string ProgramName(int pid);

// Looks, in this order, at the lock file (a stale one, whose process has ended, names no
// holder), at the processes whose descriptors we may read (this process excluded), and then
// opens the device without taking it as a controlling terminal.
Holder Find(const std::string& devicePath);

// For people, in English (the window words its own): who holds the port ("minicom (pid 4242)",
// "minicom (pid 4242), by its lock file ...", "a process this user cannot see"), or why it
// cannot be opened; "nothing" for a free port.
std::string Describe(const Holder& h);
// The command or step that mends it ("" for a free port): end the holder, remove a stale lock,
// join the node's group, log in again, find the unseen holder with fuser.
std::string Mend(const Holder& h, const std::string& devicePath);

} // namespace KPortHolder
