// kavanti-events.so itself, inside a stand-in for pppd (PluginHarness.c): its notifiers fired
// as pppd fires them, the lines read from the descriptor its option names.
#include "PluginHarness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Reads until read returns 0 or fails; the pipe is non-blocking and its write end stays open, so
// an empty pipe ends the loop with EAGAIN instead of blocking, and the result is exactly what the
// plugin has written so far.
std::string ReadAll(int fd)
{
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    return text;
}

} // namespace

TEST(Plugin, ReportsTheInterfaceAtIPUpAndTheTotalsAtIPDown)
{
    int fds[2];
    // O_NONBLOCK is what lets ReadAll return at an empty pipe while fds[1] is still open, as in
    // the ip-down step that must write nothing.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    plugin_init();
    // The plugin writes its lines to the descriptor this option holds, here the pipe's write end.
    ASSERT_TRUE(kvh_set_int_option("kavanti-events-fd", fds[1]));

    struct Step {
        const char* what;
        const char* iface;
        int statsValid;
        unsigned in, out, seconds;
        const char* notify;
        int value;
        const char* lines;
    } steps[] = {
        {"phase", "", 0, 0, 0, 0, "phase", 7, "phase 7\n"},
        {"ip-up names the interface first", "ppp0", 0, 0, 0, 0, "ip-up", 0, "ifname ppp0\nip-up\n"},
        {"ip-down with pppd's totals", "ppp0", 1, 4000000000u, 12, 3600, "ip-down", 0, "stats 4000000000 12 3600\n"},
        {"ip-down when pppd could not read them", "ppp0", 0, 5, 5, 5, "ip-down", 0, ""},
        {"a name that is no plain one is left out", "ppp 0", 0, 0, 0, 0, "ip-up", 0, "ip-up\n"},
        {"the longest name", "abcdefghijklmno", 0, 0, 0, 0, "ip-up", 0, "ifname abcdefghijklmno\nip-up\n"},
        {"exit", "", 0, 0, 0, 0, "exit", 16, "exit 16\n"},
    };
    // Each step sets pppd's link state first, then fires one notifier, which must be the only one
    // joined for that name, and takes everything it wrote.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        kvh_set_link(s.iface, s.statsValid, s.in, s.out, s.seconds);
        EXPECT_EQ(kvh_notify(s.notify, s.value), 1);
        EXPECT_EQ(ReadAll(fds[0]), s.lines);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
