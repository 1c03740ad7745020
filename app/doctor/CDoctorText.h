// The system files the doctor reads, parsed on their own: they come
// from other programs (a lock file any dialler writes, /proc), so every text is taken as it
// comes, and the parsers are fuzzed (fuzz/doctor_texts.cpp).
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// /etc/group: each group's id and members.
struct CDoctorGroupFile {
    std::map<gid_t, std::string> names;
    std::map<std::string, std::vector<std::string>> members;
};
CDoctorGroupFile CDoctorParseGroups(const std::string& text);

// The interface of the default route with the lowest metric in /proc/net/route's text, or "".
std::string CDoctorDefaultRoute(const std::string& text);

// The interface that carries the traffic when it is not the card's link: the default route's
// (as above), unless it is `linkIface`, or, with no interface given, a PPP link ("ppp0").
// "" when the link has the default route, or there is none.
std::string CDoctorOtherDefaultRoute(const std::string& text, const std::string& linkIface);

// The "nameserver" addresses of a resolv.conf.
std::vector<std::string> CDoctorNameServers(const std::string& text);
