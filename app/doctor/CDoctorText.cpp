/*
 * Parses the texts of system files into plain values, with no reading of files here: group lines
 * become an id-to-name map and a name-to-members map, route-table lines yield the interface of the
 * up default route with the lowest metric, and resolver lines yield nameserver addresses.
 * Malformed lines are skipped rather than reported, so any input gives a result, at worst an empty
 * one. CDoctorOtherDefaultRoute builds on CDoctorDefaultRoute.
 */
#include "app/doctor/CDoctorText.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Empty fields between separators are kept, but a trailing separator gives no empty last field:
// "a,,b," yields "a", "", "b".
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, sep);) out.push_back(w);
    return out;
}

} // namespace

CDoctorGroupFile CDoctorParseGroups(const std::string& text)
{
    CDoctorGroupFile g;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto fields = Split(line, ':');
        // A line needs at least name, password and id fields; comment lines, lines with an empty
        // name and lines with an empty id are skipped.
        if (fields.size() < 3 || fields[0].empty() || fields[0][0] == '#' || fields[2].empty()) continue;
        // Only digits, and at most ten of them, reach strtoul; a value too large for unsigned long
        // comes back saturated and is rejected below.
        if (fields[2].find_first_not_of("0123456789") != std::string::npos || fields[2].size() > 10) continue;
        const unsigned long gid = std::strtoul(fields[2].c_str(), nullptr, 10);
        // Excludes 0xFFFFFFFF, which is (gid_t)-1, and anything larger.
        if (gid > 0xFFFFFFFEul) continue;
        // emplace keeps the first name seen for a duplicated id, while the member list of a
        // duplicated name is taken from its last line.
        g.names.emplace(static_cast<gid_t>(gid), fields[0]);
        g.members[fields[0]] = fields.size() > 3 ? Split(fields[3], ',') : std::vector<std::string>{};
    }
    return g;
}

std::string CDoctorDefaultRoute(const std::string& text)
{
    std::istringstream in(text);
    std::string line, best;
    long bestMetric = -1;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        // Lines with fewer than eight columns are skipped; the columns read are Iface,
        // Destination, Gateway, Flags, RefCnt, Use, Metric and Mask.
        if (!(w >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        // Flags are hexadecimal; bit 0x1 is the route's up flag.
        const bool up = std::strtoul(flags.c_str(), nullptr, 16) & 0x1;
        // A destination and mask of all-zero hex make the default route.
        if (dest != "00000000" || mask != "00000000" || !up) continue;
        const long m = std::strtol(metric.c_str(), nullptr, 10);
        if (m < 0) continue;
        // A strictly lower metric wins, so on a tie the earlier line is kept.
        if (bestMetric < 0 || m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

std::string CDoctorOtherDefaultRoute(const std::string& text, const std::string& linkIface)
{
    const std::string iface = CDoctorDefaultRoute(text);
    if (iface.empty()) return {};
    // With a link name, the route counts only when it is on another interface: route on wlan0 with
    // link ppp0 gives "wlan0", route on ppp0 gives "".
    if (!linkIface.empty()) return iface == linkIface ? std::string() : iface;
    // With no link name, any interface whose name begins with "ppp" is taken to be the link.
    return iface.rfind("ppp", 0) == 0 ? std::string() : iface;
}

std::vector<std::string> CDoctorNameServers(const std::string& text)
{
    std::vector<std::string> servers;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, value;
        // A line needs a key and a value; a lone "nameserver" is skipped and words after the
        // address are ignored.
        if (words >> key >> value && key == "nameserver") servers.push_back(value);
    }
    return servers;
}
