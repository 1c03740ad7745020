#include "app/card/CCardPortClaim.h"

#include <set>
#include <sys/stat.h>

namespace {

std::set<std::string>& Claims()
{
    static std::set<std::string> claims; // used on the main thread only
    return claims;
}

// One name per device: its device number where it is one, else the path as given.
std::string KeyOf(const char* path)
{
    struct stat st {};
    if (path && stat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return "dev:" + std::to_string(static_cast<unsigned long long>(st.st_rdev));
    return std::string("path:") + (path ? path : "");
}

} // namespace

bool CCardPortClaim::Claim(const char* path)
{
    Release();
    std::string key = KeyOf(path);
    if (!Claims().insert(key).second) return false;
    mKey = std::move(key);
    return true;
}

void CCardPortClaim::Release()
{
    if (!mKey.empty()) Claims().erase(mKey);
    mKey.clear();
}

bool CCardPortClaim::Held(const char* path)
{
    return Claims().count(KeyOf(path)) > 0;
}
