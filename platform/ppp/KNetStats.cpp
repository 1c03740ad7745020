/*
 * Reads an interface's received and sent byte counters from sysfs below KPaths::SysfsRoot(), but
 * only for a name that can name a single folder there. Each counter takes one read and must be a
 * whole decimal number; any failure gives nothing rather than half a pair.
 */
#include "platform/ppp/KNetStats.h"

#include "platform/paths/KPaths.h"
#include "platform/ppp/pppd-plugin/KavantiEventLine.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace KNetStats {

namespace {

// One counter file: a decimal number and a newline, as the kernel prints it.
std::optional<uint64_t> ReadCounter(const std::string& path)
{
    // With O_NOFOLLOW, a symbolic link in the counter's place fails to open instead of being read
    // through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    char buf[32];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // 20 digits and a newline at most; anything longer is not a counter.
    if (n <= 0 || n >= ssize_t(sizeof buf))
        return std::nullopt;
    size_t len = size_t(n);
    if (buf[len - 1] == '\n')
        --len;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(buf, buf + len, value);
    // Trailing text ("12x") leaves end short of the buffer's end, and a value past 64 bits is an
    // error; both are refused.
    if (len == 0 || ec != std::errc() || end != buf + len)
        return std::nullopt;
    return value;
}

} // namespace

bool IsPlainInterfaceName(const std::string& ifname)
{
    // kv_ifname_plain sees the name only up to its first NUL, so a name with an embedded NUL is
    // refused here.
    return ifname.size() <= KV_IFNAME_MAX && kv_ifname_plain(ifname.c_str()) &&
           ifname.find('\0') == std::string::npos;
}

std::optional<std::pair<uint64_t, uint64_t>> ReadInterfaceBytes(const std::string& ifname)
{
    if (!IsPlainInterfaceName(ifname))
        return std::nullopt;
    const std::string folder = KPaths::SysfsRoot() + "/class/net/" + ifname + "/statistics/";
    const auto rx = ReadCounter(folder + "rx_bytes");
    const auto tx = ReadCounter(folder + "tx_bytes");
    if (!rx || !tx)
        return std::nullopt;
    return std::make_pair(*rx, *tx);
}

} // namespace KNetStats
