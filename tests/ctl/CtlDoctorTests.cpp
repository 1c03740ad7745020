// kavanti-ctl doctor on a table of sandboxes, run as an ordinary user (nobody, when the tests
// run as root: root needs no group and sees every process), each with the line it must give and
// the exit status; and once while connected through kavanti-pppsim, with resolved on a private
// system bus.
#include "support/FakeSysfs.h"
#include "support/LinkSandbox.h"
#include "support/Nobody.h"
#include "support/ServiceSim.h"
#include "support/SimProcess.h"
#include "support/SystemBus.h"
#include "support/TempDir.h"
#include "support/Stage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Stage(const std::string& rel)
{
    return StagePath(rel);
}

// Who runs the doctor: nobody under root, else the user running the tests.
std::string DoctorUser()
{
    if (kvtest::IsRoot()) return "nobody";
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

gid_t RealGroup(const char* name, gid_t fallback)
{
    const group* g = getgrnam(name);
    return g ? g->gr_gid : fallback;
}

struct Doctor {
    int status = -1;
    nlohmann::json json;
    std::string err;
    // The line of one check (an empty object when there is none).
    nlohmann::json Line(const std::string& check) const
    {
        for (const auto& l : json.value("checks", nlohmann::json::array()))
            if (l["check"] == check) return l;
        return nlohmann::json::object();
    }
};

// A process that holds `path` open until the end (as nobody under root: the user's own
// program, which the user may see in /proc).
class Holder {
public:
    // `program`: what runs holding the device (its name is the holder's name in /proc).
    Holder(const std::string& path, bool asNobody, bool exclusive = false, const std::string& program = "/bin/sleep")
    {
        mPid = fork();
        if (mPid == 0) {
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0) _exit(3);
            if (asNobody) kvtest::BecomeNobodyInChild();
            if (exclusive) ioctl(fd, TIOCEXCL);
            dup2(fd, 0);
            execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until it has the device open (its fd 0 is the device) and runs the program: before the
        // exec the holder still carries the test's own name, which is not what the test expects.
        char wanted[PATH_MAX] = {};
        if (!realpath(program.c_str(), wanted)) wanted[0] = '\0';
        for (int i = 0; i < 500; ++i) {
            struct stat a {}, b {};
            char exe[PATH_MAX] = {};
            const std::string proc = "/proc/" + std::to_string(mPid);
            const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
            if (stat((proc + "/fd/0").c_str(), &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_rdev == b.st_rdev &&
                n > 0 && std::strcmp(exe, wanted) == 0)
                break;
            usleep(10000);
        }
    }
    ~Holder()
    {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    pid_t Pid() const { return mPid; }

private:
    pid_t mPid = -1;
};

// One machine for the doctor: the card (a PC Card modem whose device is a real pseudo-terminal
// of group dialout), pppd 2.4.9 with Kavanti's plugin, sudo, a keyring D-Bus can start, a plain
// /etc/resolv.conf with ppp's own hook, and the user in dip, dialout and sudo.
class DoctorSandbox {
public:
    SandboxRoot root;
    FakeSysfs sys{root.Path()};
    std::string user = DoctorUser();
    std::string slave;
    std::unique_ptr<kvtest::PrivateBus> session;
    std::unique_ptr<kvtest::PrivateSystemBus> system;
    std::vector<std::unique_ptr<Holder>> holders;

    DoctorSandbox()
    {
        std::filesystem::permissions(root.Path(), std::filesystem::perms(0755));
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster >= 0 && grantpt(mMaster) == 0 && unlockpt(mMaster) == 0) slave = ptsname(mMaster);
        if (kvtest::IsRoot()) {
            (void)!chown(slave.c_str(), 0, RealGroup("dialout", 20));
            chmod(slave.c_str(), 0660);
        }
        std::filesystem::create_directories(root.Path() + "/dev");
        std::filesystem::create_symlink(slave, root.Path() + "/dev/ttyS1");
        sys.Device("pcmcia0/0.0", "pcmcia");
        sys.Tty("ttyS1", "pcmcia0/0.0");
        Groups({"dip", "dialout", "sudo"});
        WriteExecutable("usr/sbin/pppd", "#!/bin/sh\necho 'pppd version 2.4.9'\n");
        File("usr/lib/pppd/2.4.9/kavanti-events.so", "");
        WriteExecutable("usr/bin/sudo", "#!/bin/sh\nexit 1\n");
        WriteExecutable("etc/ppp/ip-up.d/0000usepeerdns", "#!/bin/sh\n");
        File("etc/resolv.conf", "nameserver 192.0.2.1\n");
        session = std::make_unique<kvtest::PrivateBus>("session", std::vector<std::string>{"org.freedesktop.secrets"});
        unsetenv("KAVANTI_PPPD");
        unsetenv("KAVANTI_SUDO");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    ~DoctorSandbox()
    {
        holders.clear();
        if (mMaster >= 0) close(mMaster);
    }

    // The machine's groups, with the user in `memberOf`.
    void Groups(const std::set<std::string>& memberOf)
    {
        std::string text = "root:x:0:\n";
        for (const auto& [name, gid] : std::vector<std::pair<std::string, gid_t>>{
                 {"tty", RealGroup("tty", 5)}, {"dialout", RealGroup("dialout", 20)}, {"sudo", RealGroup("sudo", 27)},
                 {"dip", RealGroup("dip", 30)}, {"nogroup", RealGroup("nogroup", 65534)}})
            text += name + ":x:" + std::to_string(gid) + ":" + (memberOf.count(name) ? user : "") + "\n";
        File("etc/group", text);
    }
    void File(const std::string& rel, const std::string& text) { WriteFileText(root.Path() + "/" + rel, text); }
    void WriteExecutable(const std::string& rel, const std::string& text)
    {
        File(rel, text);
        chmod((root.Path() + "/" + rel).c_str(), 0755);
    }
    // Makes the card a Slipper USB modem instead of the PC Card.
    void UsbCard()
    {
        std::filesystem::remove(sys.Sys() / "class/tty/ttyS1");
        std::filesystem::remove(root.Path() + "/dev/ttyS1");
        std::filesystem::create_symlink(slave, root.Path() + "/dev/ttyUSB0");
        const auto usb = sys.Device("pci0000:00/0000:00:14.0/usb1/1-2", "usb");
        sys.Attribute(usb, "product", "Slipper");
        sys.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb");
        sys.Tty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
    }
    // udev's entry for the card's device node.
    std::string UdevEntry() const
    {
        struct stat st {};
        stat(slave.c_str(), &st);
        return "run/udev/data/c" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    }

    // kavanti-ctl COMMAND --json as the sandbox's user. The user is really in dialout too, as
    // the sandbox's group file says, so the kernel lets it open the card's port as it would.
    Doctor Run(const std::string& command = "doctor") const
    {
        const RunResult r = RunText(command, {"--json"});
        Doctor d;
        d.status = r.status;
        d.err = r.err;
        d.json = nlohmann::json::parse(r.out, nullptr, false);
        return d;
    }
    RunResult RunText(const std::string& command, const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> args = {Stage("bin/kavanti-ctl"), command};
        args.insert(args.end(), options.begin(), options.end());
        return RunProgram(args, 30000, [] { kvtest::BecomeNobodyInChild({RealGroup("dialout", 20)}); });
    }

private:
    int mMaster = -1;
};

// A pid that no process has now.
pid_t GonePid()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

TEST(CtlDoctor, TableOfMachines)
{
    struct Case {
        const char* what;
        std::function<void(DoctorSandbox&)> make;
        const char* check;
        const char* level;
        const char* found; // part of what the line says
        const char* mend;  // part of the command it gives ("" for none)
        int status;
        bool needsRoot = false; // a device of another owner, processes hidden from the user
        const char* alsoNotOk = ""; // a check that follows from the case's
    };
    const std::string lockFile = "/var/lock/LCK..ttyS1";
    const Case cases[] = {
        {"all well", [](DoctorSandbox&) {}, "port", "ok", "/dev/ttyS1 (pccard-modem), free", "", 0},
        {"user not in dip", [](DoctorSandbox& s) { s.Groups({"dialout", "sudo"}); }, "dip", "problem",
         "you are not in group dip", "sudo adduser ", 1},
        {"pppd that only group dip may run, the user not in dip",
         [](DoctorSandbox& s) {
             // The plugin's folder still comes from pppd's version, as the package database says.
             s.Groups({"dialout", "sudo"});
             const std::string pppd = s.root.Path() + "/usr/sbin/pppd";
             (void)!chown(pppd.c_str(), 0, RealGroup("dip", 30));
             chmod(pppd.c_str(), 04750);
             s.File("var/lib/dpkg/status", "Package: ppp\nStatus: install ok installed\nMaintainer: x\n"
                                           "Architecture: amd64\nVersion: 2.4.9-1+1.1+b1\nDescription: x\n\n");
         },
         "dip", "problem", "you are not in group dip", "sudo adduser ", 1, true},
        {"device node of another group",
         [](DoctorSandbox& s) {
             (void)!chown(s.slave.c_str(), 0, RealGroup("tty", 5));
             chmod(s.slave.c_str(), 0660);
         },
         "port-group", "problem", "group tty, mode 0660): you are not in group tty", "adduser", 1, true},
        {"port held by another process",
         [](DoctorSandbox& s) { s.holders.push_back(std::make_unique<Holder>(s.slave, true)); }, "port", "problem",
         "is held by sleep (pid", "quit sleep, or: kill", 1},
        {"ModemManager holds the port",
         [](DoctorSandbox& s) {
             // sleep under ModemManager's name, as the user's own process, so the user sees it.
             const std::string mm = s.root.Path() + "/ModemManager";
             std::filesystem::copy_file("/bin/sleep", mm);
             chmod(mm.c_str(), 0755);
             s.holders.push_back(std::make_unique<Holder>(s.slave, true, false, mm));
         },
         "port", "problem", "is held by ModemManager (pid", "systemctl restart ModemManager", 1},
        {"port held exclusively by a process the user cannot see",
         [](DoctorSandbox& s) { s.holders.push_back(std::make_unique<Holder>(s.slave, false, true)); }, "port",
         "problem", "held by a process this user cannot see", "sudo fuser -v /dev/ttyS1", 1, true},
        {"a lock file of a running program",
         [&](DoctorSandbox& s) {
             s.holders.push_back(std::make_unique<Holder>("/dev/null", false));
             s.File(lockFile.substr(1), std::to_string(s.holders.back()->Pid()) + "\n");
         },
         "port", "problem", "is held by sleep (pid", "by its lock file", 1},
        {"a stale lock file", [&](DoctorSandbox& s) { s.File(lockFile.substr(1), "     " + std::to_string(GonePid()) + "\n"); },
         "port", "warning", "which is gone", "sudo rm ", 0},
        {"plugin folder of another pppd version",
         [](DoctorSandbox& s) {
             std::filesystem::rename(s.root.Path() + "/usr/lib/pppd/2.4.9", s.root.Path() + "/usr/lib/pppd/2.4.8");
         },
         "plugin", "problem", "/usr/lib/pppd/2.4.8, but pppd 2.4.9 loads plugins only from", "--reinstall kavanti", 1},
        {"no pppd", [](DoctorSandbox& s) { std::filesystem::remove(s.root.Path() + "/usr/sbin/pppd"); }, "pppd",
         "problem", "pppd is not installed", "sudo apt-get install ppp", 1, false, "plugin"},
        {"no Secret Service",
         [](DoctorSandbox& s) {
             s.session.reset(); // it puts back the address it found
             s.session = std::make_unique<kvtest::PrivateBus>("session");
         },
         "secrets", "warning",
         "no Secret Service on the session bus", "gnome-keyring", 0},
        {"resolved without our hook",
         [](DoctorSandbox& s) {
             s.system = std::make_unique<kvtest::PrivateSystemBus>();
             s.system->StartResolve1();
         },
         "names", "problem", "systemd-resolved runs, but Kavanti's hooks", "--force-confmiss kavanti", 1},
        {"resolved with our hook",
         [](DoctorSandbox& s) {
             s.system = std::make_unique<kvtest::PrivateSystemBus>();
             s.system->StartResolve1();
             for (const char* dir : {"ip-up.d", "ip-down.d"})
                 s.WriteExecutable(std::string("etc/ppp/") + dir + "/kavanti", ReadFileText(Stage("etc/ppp/ip-up.d/kavanti")));
         },
         "names", "ok", "systemd-resolved, with Kavanti's hook", "", 0},
        {"a USB card where udev keeps no database", [](DoctorSandbox& s) { s.UsbCard(); }, "modemmanager", "warning",
         "no udev database", "", 0},
        {"a USB card that udev tagged",
         [](DoctorSandbox& s) {
             s.UsbCard();
             s.File(s.UdevEntry(), "E:ID_MM_DEVICE_IGNORE=1\n");
         },
         "modemmanager", "ok", "ModemManager leaves it alone", "", 0},
        {"a USB card that udev did not tag, with ModemManager",
         [](DoctorSandbox& s) {
             s.UsbCard();
             s.File(s.UdevEntry(), "E:ID_MODEL=Slipper\n");
             s.WriteExecutable("usr/sbin/ModemManager", "");
         },
         "modemmanager", "problem", "ModemManager may take the card", "udevadm trigger --action=change /dev/ttyUSB0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !kvtest::IsRoot()) continue;
        DoctorSandbox s;
        ASSERT_FALSE(s.slave.empty());
        c.make(s);
        const Doctor d = s.Run();
        ASSERT_TRUE(d.json.is_object()) << d.err;
        const auto line = d.Line(c.check);
        EXPECT_EQ(line.value("level", ""), c.level) << line.dump();
        EXPECT_NE(line.value("found", "").find(c.found), std::string::npos) << line.dump();
        if (*c.mend) {
            EXPECT_NE((line.value("found", "") + line.value("mend", "")).find(c.mend), std::string::npos) << line.dump();
        }
        EXPECT_EQ(d.status, c.status) << d.json.dump(1);
        // Only the line of the case is not ok (the all-well machine has every line ok).
        for (const auto& l : d.json["checks"]) {
            if (l["check"] != c.check && l["check"] != c.alsoNotOk) {
                EXPECT_EQ(l["level"], "ok") << l.dump();
            }
        }
    }
}

TEST(CtlDoctor, WhileConnectedTheLinkItsRouteNamesAndService)
{
    // resolved with our hooks; another network may hold the default route already.
    struct Case {
        const char* what;
        std::string routes; // the routing table before the link comes up
        const char* route;  // the route line's level and what it says
        const char* routeFound;
        int status;
    } cases[] = {
        {"the card alone", "", "ok", "through ppp0", 0},
        {"Wi-Fi holds the default route",
         "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         "problem", "traffic goes through wlan0, not the card", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::PrivateSystemBus bus;
        ASSERT_TRUE(bus.StartResolve1());
        kvtest::PrivateBus session("session", {"org.freedesktop.secrets"});
        LinkSandbox box("delay=10 dns=198.51.100.7,198.51.100.8");
        ASSERT_TRUE(box.PeerFileWritten());
        box.InstallHooks();
        if (!c.routes.empty()) WriteFileText(box.root.Path() + "/proc/net/route", c.routes);
        WriteFileText(box.root.Path() + "/usr/bin/sudo", "");
        ServiceSim service({"--number", "07012345678=125"});
        WriteFileText(KPaths::PreferencesFile(),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>LimitTimeURL</key><string>" + service.Base() + "</string></dict></plist>\n");
        ASSERT_TRUE(box.StartCard());

        RecordedStatuses sink;
        CPPPControl control(&sink);
        ASSERT_EQ(control.Connect(LinkSandbox::kNumber, LinkSandbox::kUser, LinkSandbox::kPassword), 0);
        ASSERT_TRUE(sink.WaitFor(4));
        ASSERT_TRUE(WaitFor([&] { return ReadFileText(bus.Resolve1Log()).find("SetLinkDefaultRoute") != std::string::npos; }, 20));

        const RunResult r = RunProgram({Stage("bin/kavanti-ctl"), "doctor", "--json"}, 30000);
        const Doctor d{r.status, nlohmann::json::parse(r.out, nullptr, false), r.err};
        ASSERT_TRUE(d.json.is_object()) << r.err;
        const std::string index = ReadFileText(box.root.Path() + "/sys/class/net/ppp0/ifindex");
        EXPECT_EQ(d.Line("link")["level"], "ok");
        EXPECT_NE(d.Line("link")["found"].get<std::string>().find("connected on ppp0 (index " + index.substr(0, index.find('\n'))),
                  std::string::npos) << d.Line("link").dump();
        EXPECT_EQ(d.Line("port")["level"], "ok") << d.Line("port").dump();
        EXPECT_NE(d.Line("port")["found"].get<std::string>().find("in use by Kavanti's link (kavanti-pppsim"),
                  std::string::npos) << d.Line("port").dump();
        EXPECT_EQ(d.Line("route")["level"], c.route) << d.Line("route").dump();
        EXPECT_NE(d.Line("route")["found"].get<std::string>().find(c.routeFound), std::string::npos)
            << d.Line("route").dump();
        EXPECT_EQ(d.Line("link-names")["level"], "ok") << d.Line("link-names").dump();
        EXPECT_NE(d.Line("link-names")["found"].get<std::string>().find("asks 198.51.100.7, 198.51.100.8 on ppp0"),
                  std::string::npos) << d.Line("link-names").dump();
        EXPECT_EQ(d.Line("service")["level"], "ok") << d.Line("service").dump();
        EXPECT_EQ(d.status, c.status) << d.json.dump(1);

        ASSERT_EQ(control.Disconnect(), 0);
        ASSERT_TRUE(sink.WaitFor(6));
        control.ClosePort();
        // Once the link is down, the doctor says so and checks none of it.
        const RunResult idle = RunProgram({Stage("bin/kavanti-ctl"), "doctor", "--json"}, 30000);
        const auto after = nlohmann::json::parse(idle.out, nullptr, false);
        ASSERT_TRUE(after.is_object()) << idle.err;
        EXPECT_NE(idle.out.find("not connected"), std::string::npos) << idle.out;
        EXPECT_EQ(idle.out.find("\"route\""), std::string::npos) << idle.out;
    }
}

TEST(CtlPorts, SayWhoHoldsTheCard)
{
    struct Case {
        const char* what;
        std::function<void(DoctorSandbox&)> make;
        const char* kind; // "" for nothing held
        const char* text; // part of what it says
        const char* mend;
        bool needsRoot = false;
    } cases[] = {
        {"free", [](DoctorSandbox&) {}, "", "", ""},
        {"another program of the user",
         [](DoctorSandbox& s) { s.holders.push_back(std::make_unique<Holder>(s.slave, true)); }, "process", "sleep (pid ",
         "quit sleep, or: kill "},
        {"a program another user runs, by its lock file",
         [](DoctorSandbox& s) {
             s.holders.push_back(std::make_unique<Holder>("/dev/null", false));
             s.File("var/lock/LCK..ttyS1", std::to_string(s.holders.back()->Pid()) + "\n");
         },
         "lock-file", "by its lock file", "kill ", false},
        {"a stale lock file", [](DoctorSandbox& s) { s.File("var/lock/LCK..ttyS1", std::to_string(GonePid()) + "\n"); },
         "stale-lock", "which is gone", "sudo rm "},
        {"a program the user cannot see",
         [](DoctorSandbox& s) { s.holders.push_back(std::make_unique<Holder>(s.slave, false, true)); }, "unseen",
         "a process this user cannot see", "sudo fuser -v /dev/ttyS1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !kvtest::IsRoot()) continue;
        DoctorSandbox s;
        c.make(s);
        const Doctor d = s.Run("ports");
        ASSERT_EQ(d.status, 0) << d.err;
        const auto card = d.json["cardPort"];
        EXPECT_EQ(card["path"], s.root.Path() + "/dev/ttyS1");
        if (!*c.kind) {
            EXPECT_FALSE(card.contains("heldBy")) << card.dump();
            continue;
        }
        EXPECT_EQ(card["heldBy"]["kind"], c.kind) << card.dump();
        EXPECT_NE(card["heldBy"]["text"].get<std::string>().find(c.text), std::string::npos) << card.dump();
        EXPECT_NE(card["heldBy"]["mend"].get<std::string>().find(c.mend), std::string::npos) << card.dump();
        const RunResult text = s.RunText("ports");
        EXPECT_NE(text.out.find("  Held by: " + card["heldBy"]["text"].get<std::string>() + ". Mend: " +
                                card["heldBy"]["mend"].get<std::string>() + "\n"),
                  std::string::npos) << text.out;
    }
}
