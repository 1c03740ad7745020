// The system files the doctor and `kavanti-ctl ports` read, which other programs write (a lock
// file any dialler makes, /proc, the group file): any bytes are read without a fault, and what
// comes out is a part of what went in.
#include "app/doctor/CDoctorText.h"
#include "platform/ports/KPortHolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "doctor_texts: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const CDoctorGroupFile groups = CDoctorParseGroups(text);
    for (const auto& [gid, name] : groups.names) {
        Require(!name.empty() && name.find(':') == std::string::npos && name.find('\n') == std::string::npos,
                "a group name holds a separator");
        Require(groups.members.count(name) == 1, "a named group has no member list");
    }

    const std::string route = CDoctorDefaultRoute(text);
    Require(route.empty() || text.find(route) != std::string::npos, "the default route's interface is not in the table");
    const std::string other = CDoctorOtherDefaultRoute(text, "");
    Require(other.empty() || (other == route && other.rfind("ppp", 0) != 0), "another route that is not the default one");
    Require(CDoctorOtherDefaultRoute(text, route).empty(), "the link's own default route counted as another");

    for (const std::string& server : CDoctorNameServers(text))
        Require(!server.empty() && server.find_first_of(" \t\n") == std::string::npos && text.find(server) != std::string::npos,
                "a name server is not one word of the file");

    const int pid = KPortHolder::ParseLockFile(text);
    Require(pid >= 0, "a lock file's pid is negative");

    if (KPortHolder::IsOurPppdCommandLine(text))
        Require(text.find(std::string("kavanti", 7)) != std::string::npos, "a command line without kavanti is ours");
    return 0;
}
