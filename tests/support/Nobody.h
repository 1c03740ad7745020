// Permissions as an ordinary user sees them, in this process: CI runs as root, for whom every
// folder can be written and every file read. A NobodyScope makes the whole process (all its
// threads: Qt's too) act as `nobody`, group `nogroup` and no other group, until it ends; outside
// root it changes nothing, since the test already runs as an ordinary user.
#pragma once

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvtest {

inline bool IsRoot() { return geteuid() == 0; }

// nobody's user and group, or -1 when the machine has no such user.
inline uid_t NobodyUid()
{
    const passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}
inline gid_t NobodyGid()
{
    const passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_gid : static_cast<gid_t>(-1);
}

// In a forked child: becomes nobody for good (group nogroup, and `extra` groups besides), as
// root only; _exit(126) when that fails.
inline void BecomeNobodyInChild(std::vector<gid_t> extra = {})
{
    if (!IsRoot() || NobodyUid() == static_cast<uid_t>(-1)) return;
    const gid_t gid = NobodyGid();
    extra.push_back(gid);
    if (setgroups(extra.size(), extra.data()) != 0 || setgid(gid) != 0 || setuid(NobodyUid()) != 0) _exit(126);
}

class NobodyScope {
public:
    NobodyScope()
    {
        if (!IsRoot() || NobodyUid() == static_cast<uid_t>(-1)) return;
        const int n = getgroups(0, nullptr);
        mGroups.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (n > 0) getgroups(n, mGroups.data());
        const gid_t gid = NobodyGid();
        mActive = setgroups(1, &gid) == 0 && setegid(gid) == 0 && seteuid(NobodyUid()) == 0;
    }
    ~NobodyScope()
    {
        if (mActive) {
            (void)!seteuid(0);
            (void)!setegid(0);
            (void)!setgroups(mGroups.size(), mGroups.data());
        }
    }
    NobodyScope(const NobodyScope&) = delete;
    NobodyScope& operator=(const NobodyScope&) = delete;

    // Whether the scope dropped root (false for a test that runs as an ordinary user anyway).
    bool Dropped() const { return mActive; }

private:
    std::vector<gid_t> mGroups;
    bool mActive = false;
};

// Lets nobody reach `path` below `base`: search permission on every folder from `base` down to
// the one holding `path`. What `path` itself allows is left as it is.
inline void LetNobodyReach(const std::string& base, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::path p = fs::path(path).parent_path(); !p.empty(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add, ec);
        if (p == fs::path(base) || p == p.root_path()) break;
    }
}

// As LetNobodyReach and, as root, makes `path` and everything in it nobody's, as a user's own
// settings folder is theirs.
inline void GiveToNobody(const std::string& base, const std::string& path)
{
    namespace fs = std::filesystem;
    LetNobodyReach(base, path);
    if (!IsRoot()) return;
    std::error_code ec;
    (void)!lchown(path.c_str(), NobodyUid(), NobodyGid());
    if (fs::is_directory(path) && !fs::is_symlink(path))
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            (void)!lchown(e.path().c_str(), NobodyUid(), NobodyGid());
}

} // namespace kvtest
