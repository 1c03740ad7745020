// The set-up checks a newcomer needs (kavanti-ctl doctor, and the window's "Check the set-up…"):
// the groups, pppd and its plugin, the card's port and who holds it, ModemManager, administrator
// rights, the keychain, the name servers and, while connected, the link itself. Each check gives
// one line: ok, warning or problem, what was found and the command that mends it.
//
// The facts are gathered first (files, /proc, D-Bus, a bounded HTTP request while connected),
// then judged; the judging is pure, so every verdict can be tested on facts of its own. Inside
// a KAVANTI_ROOT sandbox every system file is read below it, the groups come from its
// etc/group, and the system bus is DBUS_SYSTEM_BUS_ADDRESS or the sandbox's run/dbus socket.
#pragma once

#include "platform/ports/KPortHolder.h"

#include <set>
#include <string>
#include <vector>

struct CDoctorLine {
    enum class Level { Ok, Warning, Problem };
    std::string check; // a stable name: "dip", "port-group", "pppd", "plugin", "port", ...
    Level level = Level::Ok;
    std::string title; // what is checked, for people
    std::string found; // what was found
    std::string mend;  // the command that mends it ("" when nothing is to be done)
};

const char* CDoctorLevelName(CDoctorLine::Level level); // "ok", "warning", "problem"

struct CDoctorFacts {
    // The user and groups.
    bool root = false;
    std::string user;
    std::set<std::string> groupsKnown;    // every group of the group file
    std::set<std::string> loginGroups;    // the groups the user's login gets
    std::set<std::string> sessionGroups;  // the groups this process runs with

    // The card's port.
    bool cardFound = false;
    std::string cardPath;       // as opened (below the sandbox)
    std::string cardTty;        // its name in /dev
    std::string cardDeviceName; // "pccard-modem", "usbmodemSlipper"
    bool cardIsUsb = false;
    bool nodeExists = false;
    bool nodeOwnedByUser = false;
    std::string nodeOwner, nodeGroup;
    unsigned nodeMode = 0;
    KPortHolder::Holder holder;

    // ModemManager.
    bool udevDatabase = false;
    bool udevIgnoreTag = false;
    bool modemManagerInstalled = false;

    // pppd and its plugin.
    std::string pppdStandIn;  // KAVANTI_PPPD, when it names another program
    bool pppdInstalled = false;
    std::string pppdPath;
    std::string pppdVersion;  // "" when it could not be told
    std::string pluginFolder; // /usr/lib/pppd/<version>
    bool pluginPresent = false;
    std::vector<std::string> pluginElsewhere; // other version folders holding the plugin

    // Administrator rights.
    std::string sudoStandIn; // KAVANTI_SUDO
    bool sudoInstalled = false;

    // The keychain.
    bool sessionBus = false;
    bool secretService = false;

    // Name servers.
    bool resolved = false;          // org.freedesktop.resolve1 on the system bus
    bool hookUp = false, hookDown = false; // our hooks, executable
    std::string hookPath;           // /etc/ppp/ip-up.d/kavanti
    bool resolvconf = false, openresolv = false;
    bool resolvConfExists = false;
    std::string resolvConfTarget;   // where /etc/resolv.conf leads when it is a link
    std::vector<std::string> resolvConfServers;
    bool usepeerdnsHook = false;    // Debian's /etc/ppp/ip-up.d/0000usepeerdns

    // The link, while connected.
    bool connected = false;
    std::string iface;
    int ifindex = 0;
    pid_t pppdPid = 0;
    std::string defaultRouteIface;       // "" when there is no default route
    std::vector<std::string> peerServers; // the peer's name servers (/etc/ppp/resolv.conf)
    bool resolvedLinkKnown = false;      // resolved answered for the link
    std::vector<std::string> resolvedLinkServers;
    bool resolvedLinkDefaultRoute = false;
    std::string serviceUrl;
    bool serviceAnswered = false;
    std::string serviceResult; // "HTTP 200 in 12 ms" or the failure
};

class CDoctor {
public:
    // Gathers the facts of this machine (or sandbox). Blocks for at most a few seconds: pppd
    // --version, D-Bus calls and the remaining-time request are each bounded. A window runs it
    // off its own thread; it needs a QCoreApplication for D-Bus and HTTP.
    static CDoctorFacts Gather();
    // The verdicts, one line per check, in a fixed order.
    static std::vector<CDoctorLine> Judge(const CDoctorFacts& facts);
    // Whether any line is a problem.
    static bool HasProblem(const std::vector<CDoctorLine>& lines);
};
