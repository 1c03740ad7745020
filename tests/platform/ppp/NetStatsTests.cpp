// The live byte counters of an interface from sysfs: a fake tree laid out as the kernel lays
// it out (class/net/IF a link to the device's folder), below the sandbox root.
#include "platform/ppp/KNetStats.h"

#include "support/FakeSysfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Makes IF with its two counter files; a null text leaves that file out.
void AddInterface(const std::string& root, const std::string& name, const char* rx, const char* tx)
{
    // The class/net link is relative, so following it from sys/class/net reaches
    // devices/virtual/net/NAME.
    const fs::path node = fs::path(root) / "sys/devices/virtual/net" / name;
    fs::create_directories(node / "statistics");
    if (rx) SandboxRoot::WriteFile(node / "statistics/rx_bytes", rx);
    if (tx) SandboxRoot::WriteFile(node / "statistics/tx_bytes", tx);
    fs::create_directories(fs::path(root) / "sys/class/net");
    fs::create_symlink("../../devices/virtual/net/" + name, fs::path(root) / "sys/class/net" / name);
}

} // namespace

TEST(NetStats, ReadsTheCountersOrNothing)
{
    SandboxRoot root;
    using Bytes = std::optional<std::pair<uint64_t, uint64_t>>;
    // The cases show the rule for each counter file: it must hold one decimal number that fits in
    // 64 bits, optionally followed by a newline. 2^64−1 is accepted and 2^64 refused. A 36-digit
    // zero-padded 1 is refused as overlong, and a missing file on either side gives nothing.
    struct Case {
        const char* what;
        const char* rx;
        const char* tx;
        Bytes want;
    } cases[] = {
        {"a running link", "1234\n", "567\n", Bytes({1234, 567})},
        {"a link just up", "0\n", "0\n", Bytes({0, 0})},
        {"past 32 bits", "18446744073709551615\n", "4294967296\n", Bytes({UINT64_MAX, 4294967296ull})},
        {"without the newline", "12", "34", Bytes({12, 34})},
        {"past 64 bits", "18446744073709551616\n", "0\n", std::nullopt},
        {"not a number", "12a\n", "0\n", std::nullopt},
        {"negative", "0\n", "-1\n", std::nullopt},
        {"empty", "\n", "0\n", std::nullopt},
        {"nothing at all", "", "0\n", std::nullopt},
        {"two numbers", "1 2\n", "0\n", std::nullopt},
        {"overlong", "000000000000000000000000000000000001\n", "0\n", std::nullopt},
        {"no tx_bytes", "1\n", nullptr, std::nullopt},
        {"no rx_bytes", nullptr, "1\n", std::nullopt},
    };
    // Each case gets its own interface (ppp0, ppp1, …), so no case sees another's files.
    int unit = 0;
    for (const Case& c : cases) {
        const std::string name = "ppp" + std::to_string(unit++);
        AddInterface(root.Path(), name, c.rx, c.tx);
        EXPECT_EQ(KNetStats::ReadInterfaceBytes(name), c.want) << c.what;
    }
    EXPECT_EQ(KNetStats::ReadInterfaceBytes("ppp99"), std::nullopt) << "an interface that is gone";
}

TEST(NetStats, RefusesNamesThatAreNoPlainName)
{
    SandboxRoot root;
    AddInterface(root.Path(), "ppp0", "1\n", "2\n");
    // Counters a crafted name could reach if it were taken as a path.
    SandboxRoot::WriteFile(fs::path(root.Path()) / "sys/class/statistics/rx_bytes", "1\n");
    SandboxRoot::WriteFile(fs::path(root.Path()) / "sys/class/statistics/tx_bytes", "2\n");
    SandboxRoot::WriteFile(fs::path(root.Path()) / "sys/class/net/statistics/rx_bytes", "1\n");
    SandboxRoot::WriteFile(fs::path(root.Path()) / "sys/class/net/statistics/tx_bytes", "2\n");
    // Refused names include empty and dot names, anything with a slash, space, newline or NUL, and
    // a 16-character name; the 15-character one below passes. The NUL case is built with an
    // explicit length of 6 so the string keeps it.
    const std::string names[] = {"", ".", "..", "ppp0/", "../net/ppp0", "abcdefghijklmnop", "ppp 0", "ppp0\n",
                                 std::string("ppp0\0x", 6)};
    for (const std::string& name : names) {
        EXPECT_FALSE(KNetStats::IsPlainInterfaceName(name)) << name;
        EXPECT_EQ(KNetStats::ReadInterfaceBytes(name), std::nullopt) << name;
    }
    EXPECT_TRUE(KNetStats::IsPlainInterfaceName("abcdefghijklmno"));
    EXPECT_TRUE(KNetStats::ReadInterfaceBytes("ppp0").has_value());
}

TEST(NetStats, ReadsTheRealSysfsWithoutASandbox)
{
    // Skipped when KAVANTI_ROOT is set, which marks a sandboxed run; otherwise lo's counters are
    // read from the real /sys.
    if (std::getenv("KAVANTI_ROOT")) GTEST_SKIP() << "run inside a sandbox";
    if (!fs::exists("/sys/class/net/lo/statistics/rx_bytes")) GTEST_SKIP() << "no sysfs here";
    EXPECT_TRUE(KNetStats::ReadInterfaceBytes("lo").has_value());
}
