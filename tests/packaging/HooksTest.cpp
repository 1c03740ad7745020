// The ip-up and ip-down hook (/etc/ppp/ip-up.d/kavanti and ip-down.d/kavanti) with the real
// busctl against a resolve1 of our own on a private system bus: once through a whole connect in
// the sandbox (the controller, kavanti-pppsim running the sandbox's hook folders as pppd and
// Debian's ip-up do, the real chat, kavanti-cardsim), and case by case the way run-parts runs it.
#include "support/LinkSandbox.h"
#include "support/SystemBus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Splits on newlines with getline, so a trailing newline adds no empty last element and empty text
// gives an empty vector: "a\nb\n" becomes {"a", "b"}, one resolve1 call per element.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The sandbox's syslog: a datagram socket at dev/log, where logger -u sends.
class SyslogSocket {
public:
    // Creates the parent folder first, since bind needs the directory to exist before the socket
    // file can be made there.
    explicit SyslogSocket(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        mFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        // On a failed bind the descriptor is closed and reset to -1, so Ok() reports the failure
        // and the destructor does not close it a second time.
        if (bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(mFd);
            mFd = -1;
        }
    }
    ~SyslogSocket()
    {
        if (mFd >= 0) close(mFd);
    }
    bool Ok() const { return mFd >= 0; }
    // Every message waiting, one a line.
    std::string Drain()
    {
        std::string all;
        char buf[2048];
        // MSG_DONTWAIT makes recv fail once the queue is empty instead of blocking, which ends the
        // loop; each datagram is one message, so an empty queue gives "" and two waiting messages
        // give "m1\nm2\n".
        for (ssize_t n; (n = recv(mFd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) all.append(buf, size_t(n)).append("\n");
        return all;
    }

private:
    int mFd = -1;
};

// Each test gets its own sandbox root and private system bus, with the package's hook copied into
// both ip-up.d and ip-down.d.
class HookTest : public ::testing::Test {
protected:
    SandboxRoot root;
    kvtest::PrivateSystemBus bus;

    void SetUp() override
    {
        // An assertion failing in SetUp ends SetUp, and gtest then skips the test body, so no case
        // runs the hook without a bus.
        ASSERT_TRUE(bus.Running()) << "dbus-daemon did not start";
        // The package's hook, installed into the sandbox's /etc/ppp as into the system's.
        for (const char* dir : {"ip-up.d", "ip-down.d"}) {
            const std::string to = root.Path() + "/etc/ppp/" + dir + "/kavanti";
            std::filesystem::create_directories(std::filesystem::path(to).parent_path());
            std::filesystem::copy_file(LinkSandbox::StageFile(std::string("etc/ppp/") + dir + "/kavanti"), to);
        }
    }
    // Reads resolve1's log afresh on each call, so the result reflects every call logged up to
    // now.
    std::vector<std::string> Calls() { return Lines(ReadFileText(bus.Resolve1Log())); }
};

} // namespace

TEST(HookOnALink, AConnectGivesResolvedTheCardsServersAndTheHangUpRevertsThem)
{
    // Declared before the sandbox, so by C++ destruction order the bus outlives the sandbox and
    // the controller.
    kvtest::PrivateSystemBus bus;
    ASSERT_TRUE(bus.StartResolve1());
    // The simulated card's name servers, as the service gives them.
    LinkSandbox box("delay=10 dns=198.51.100.7,198.51.100.8");
    ASSERT_TRUE(box.PeerFileWritten());
    box.InstallHooks();
    box.sysfs.Net("eth0", "pci0000:00/0000:00:19.0", "52:54:00:12:34:56");
    // eth0 takes index 2, so the link pppsim brings up should get 3, as checked below.
    WriteFileText(box.sysfs.Sys() / "class/net/eth0/ifindex", "2\n");
    ASSERT_TRUE(box.StartCard());
    auto calls = [&] { return Lines(ReadFileText(bus.Resolve1Log())); };
    const std::string root = box.root.Path();

    RecordedStatuses sink;
    CPPPControl control(&sink);
    ASSERT_EQ(control.Connect(LinkSandbox::kNumber, LinkSandbox::kUser, LinkSandbox::kPassword), 0);
    ASSERT_TRUE(sink.WaitFor(4));
    // Modem initialised, authenticating, connect complete, connected: the four statuses of a whole
    // connect, in order.
    ASSERT_EQ(sink.statuses, (std::vector<short>{4, 6, 3, 2}));

    // The link's interface, as pppsim made it while the link is up.
    const std::string net = root + "/sys/class/net/ppp0";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(net + "/ifindex"); }, 5));
    const std::string index = Lines(ReadFileText(net + "/ifindex")).at(0);
    EXPECT_EQ(index, "3") << "one above the sandbox's highest index";
    // The hook runs after the link is up, so the test waits until all three of its calls have
    // reached the log.
    ASSERT_TRUE(WaitFor([&] { return calls().size() >= 3; }, 20)) << ReadFileText(bus.Resolve1Log());
    EXPECT_EQ(calls(), (std::vector<std::string>{"SetLinkDNS " + index + " 198.51.100.7 198.51.100.8",
                                                  "SetLinkDomains " + index + " ~.",
                                                  "SetLinkDefaultRoute " + index + " true"}));
    EXPECT_EQ(ReadFileText(root + "/etc/ppp/resolv.conf"), "nameserver 198.51.100.7\nnameserver 198.51.100.8\n");
    // Destination 00000000 in /proc/net/route is the default route.
    EXPECT_NE(ReadFileText(root + "/proc/net/route").find("ppp0\t00000000\t"), std::string::npos)
        << "with no other default route, the link takes it";

    ASSERT_EQ(control.Disconnect(), 0);
    // Six statuses in all: the four of the connect plus those of the hang-up.
    ASSERT_TRUE(sink.WaitFor(6));
    ASSERT_TRUE(WaitFor([&] { return calls().size() >= 4; }, 20));
    // The revert names the same index the connect used.
    EXPECT_EQ(calls().back(), "RevertLink " + index);
    // The link's traces are gone with it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(net)));
    EXPECT_FALSE(std::filesystem::exists(root + "/var/run/ppp0.pid"));
    EXPECT_EQ(ReadFileText(root + "/proc/net/route").find("ppp0"), std::string::npos);
    control.ClosePort();
}

TEST_F(HookTest, RunAsRunPartsDoes)
{
    SyslogSocket syslog(root.Path() + "/dev/log");
    ASSERT_TRUE(syslog.Ok());
    // Only ppp0 gets an index file, so every call for ppp0 carries 7, while ppp9 has none and
    // takes the no-index path.
    WriteFileText(root.Path() + "/sys/class/net/ppp0/ifindex", "7\n");
    const std::string up = root.Path() + "/etc/ppp/ip-up.d/kavanti";
    const std::string down = root.Path() + "/etc/ppp/ip-down.d/kavanti";

    // An empty calls list means resolve1 must be told nothing at all, not even a failed call.
    struct Case {
        const char* what;
        bool resolve1;                       // resolve1 on the bus
        std::vector<std::string> failing;    // methods it refuses
        std::string hook;                    // which folder's copy runs
        std::string iface, ipparam, dns1, dns2;
        std::vector<std::string> calls;      // what resolve1 is told
        std::string logged;                  // in the sandbox's syslog ("" nothing)
    } cases[] = {
        {"our link", true, {}, up, "ppp0", "kavanti", "192.0.2.53", "192.0.2.54",
         {"SetLinkDNS 7 192.0.2.53 192.0.2.54", "SetLinkDomains 7 ~.", "SetLinkDefaultRoute 7 true"}, ""},
        {"one server", true, {}, up, "ppp0", "kavanti", "", "192.0.2.54",
         {"SetLinkDNS 7 192.0.2.54", "SetLinkDomains 7 ~.", "SetLinkDefaultRoute 7 true"}, ""},
        {"ip-down", true, {}, down, "ppp0", "kavanti", "192.0.2.53", "", {"RevertLink 7"}, ""},
        {"another program's link", true, {}, up, "ppp0", "nm-pppoe-service-1", "192.0.2.53", "", {}, ""},
        {"a link without ipparam", true, {}, up, "ppp0", "", "192.0.2.53", "", {}, ""},
        {"no resolve1 on the bus", false, {}, up, "ppp0", "kavanti", "192.0.2.53", "", {}, ""},
        {"resolve1 refuses the servers", true, {"SetLinkDNS"}, up, "ppp0", "kavanti", "192.0.2.53", "",
         {"SetLinkDNS refused"},
         "kavanti: up: ppp0 (index 7): SetLinkDNS failed"},
        {"resolve1 refuses the default route", true, {"SetLinkDefaultRoute"}, up, "ppp0", "kavanti", "192.0.2.53", "",
         {"SetLinkDNS 7 192.0.2.53", "SetLinkDomains 7 ~.", "SetLinkDefaultRoute refused"},
         "SetLinkDefaultRoute failed"},
        {"no name servers from the peer", true, {}, up, "ppp0", "kavanti", "", "", {}, "gave no name servers"},
        {"a server that is no address", true, {}, up, "ppp0", "kavanti", "192.0.2.53; reboot", "192.0.2.054",
         {}, "is no IPv4 address"},
        {"an interface without an index", true, {}, up, "ppp9", "kavanti", "192.0.2.53", "", {},
         "ppp9: no interface index"},
        {"an interface gone by ip-down", true, {}, down, "ppp9", "kavanti", "", "", {}, ""},
        {"a path for an interface", true, {}, up, "../../etc", "kavanti", "192.0.2.53", "", {},
         "no usable interface name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is removed first, so Calls() shows only this case's calls.
        std::filesystem::remove(bus.Resolve1Log());
        if (c.resolve1) {
            // resolve1 is started per case with the methods it refuses, and stopped right after
            // the run, so a later case without resolve1 finds none on the bus.
            ASSERT_TRUE(bus.StartResolve1(c.failing));
        }
        ScopedEnv dns1("DNS1", c.dns1);
        ScopedEnv dns2("DNS2", c.dns2);
        // Arguments in pppd's order for ip-up and ip-down: interface, tty, speed, local address,
        // remote address, ipparam.
        const RunResult r = RunProgram({c.hook, c.iface, "/dev/ttyS1", "115200", "192.0.2.10", "192.0.2.1", c.ipparam});
        bus.StopResolve1();
        // Every case expects exit status 0, refusals and bad input included.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Calls(), c.calls);
        // Drained after every case, so the next case sees only its own log lines.
        const std::string logged = syslog.Drain();
        if (c.logged.empty()) {
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        }
    }
}

TEST_F(HookTest, NoSystemBusAtAllIsNoResolved)
{
    // Points the hook's system bus address at a socket path under the sandbox; the hook must still
    // exit 0 and print nothing on either stream.
    ScopedEnv nowhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root.Path() + "/run/dbus/system_bus_socket");
    ScopedEnv dns1("DNS1", "192.0.2.53");
    WriteFileText(root.Path() + "/sys/class/net/ppp0/ifindex", "7\n");
    const RunResult r = RunProgram({root.Path() + "/etc/ppp/ip-up.d/kavanti", "ppp0", "/dev/ttyS1", "115200",
                                    "192.0.2.10", "192.0.2.1", "kavanti"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}
