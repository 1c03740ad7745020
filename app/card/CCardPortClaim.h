// The card ports this process holds for a card query. A second query (a look-up while a
// measurement runs) must leave a held port alone, also where the port's exclusive mode does not
// stop it: the same process, or a process running as root.
#pragma once

#include <string>

class CCardPortClaim {
public:
    CCardPortClaim() = default;
    ~CCardPortClaim() { Release(); }
    CCardPortClaim(const CCardPortClaim&) = delete;
    CCardPortClaim& operator=(const CCardPortClaim&) = delete;

    // Claims the device at `path` (a link and its target are one device); false when a query of
    // this process holds it already.
    bool Claim(const char* path);
    void Release();
    bool Claimed() const { return !mKey.empty(); }

    static bool Held(const char* path);

private:
    std::string mKey;
};
