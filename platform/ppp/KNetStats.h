// The live byte counters of a network interface, as the kernel keeps them in
// /sys/class/net/<if>/statistics (below KAVANTI_ROOT in a sandbox, where kavanti-pppsim writes
// them). Read while a link is up and someone watches; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace KNetStats {

// True for a name the kernel could give an interface and that names one folder of
// /sys/class/net: 1 to 15 printable characters, no blank, no "/", not "." or "..".
bool IsPlainInterfaceName(const std::string& ifname);

// (received, sent) bytes of `ifname`; nothing when the name is not plain, the interface is
// gone, or a counter is not one decimal number.
std::optional<std::pair<uint64_t, uint64_t>> ReadInterfaceBytes(const std::string& ifname);

} // namespace KNetStats
