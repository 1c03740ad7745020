// What pppd does to the system while a link is up, played inside a KAVANTI_ROOT sandbox: the
// interface in sysfs (class/net/IF with its ifindex and byte counters), the pid file /var/run/IF.pid, the peer's
// name servers in /etc/ppp/resolv.conf (usepeerdns), the routes in proc/net/route (defaultroute
// keeps an existing default route, as pppd does), and the scripts of /etc/ppp/ip-up.d and
// ip-down.d run as Debian's /etc/ppp/ip-up runs them: run-parts with pppd's six arguments and the
// environment pppd and that script give. Outside a sandbox none of this is done.
#pragma once

#include <string>
#include <vector>

struct SimLinkSettings {
    std::string iface;                 // "" takes the first free pppN
    int ifindex = 0;                   // 0 takes one above every index in the sandbox's sysfs
    std::string local = "192.0.2.10";  // our address, as IPCP gave it
    std::string remote = "192.0.2.1";  // the peer's
    // The simulated network's two name servers (documentation addresses).
    std::vector<std::string> dns = {"192.0.2.53", "192.0.2.54"};
};

// Takes "iface", "ifindex", "local", "remote" and "dns" (A,B; empty for none) from
// KAVANTI_PPPSIM; false when `key` is none of them. `error` is set for a bad value.
bool SimLinkOption(SimLinkSettings& s, const std::string& key, const std::string& value, std::string& error);

struct SimLinkDial {
    std::string device;      // the tty's path
    int speed = 115200;
    std::string ipparam;
    std::string callFile;    // the peer name of "call"
    bool usePeerDns = false;
    bool defaultRoute = false;
};

// IPCP is up: the files, then ip-up.d started (pppd does not wait for it). Returns the link's
// interface name (outside a sandbox the one it would have, nothing being made).
std::string SimLinkUp(const SimLinkSettings& settings, const SimLinkDial& dial);
// The bytes relayed so far, into the interface's statistics/rx_bytes and tx_bytes as the
// kernel keeps them; written at most every 200 ms unless `now`, and only when they changed.
void SimLinkCount(unsigned long long bytesIn, unsigned long long bytesOut, bool now = false);
// The link is down (any exit after SimLinkUp): waits for ip-up, runs ip-down.d, removes the
// files again. Nothing when the link never came up.
void SimLinkDown();
