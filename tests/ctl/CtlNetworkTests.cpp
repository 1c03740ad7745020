// kavanti-ctl ports, modem-scripts, location and card-info's discovery, on sandboxes.
#include "support/SimProcess.h"
#include "support/FakeSysfs.h"
#include "support/Stage.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

namespace {

// Prepends only the staged binary, so each call names its own subcommand.
RunResult Ctl(std::vector<std::string> args)
{
    args.insert(args.begin(), StageBin("kavanti-ctl"));
    return RunProgram(args);
}

// Resolves a relative path inside the staged install tree.
std::string StageFile(const std::string& rel)
{
    return StagePath(rel);
}

class CtlNetwork : public ::testing::Test {
protected:
    // Every test starts with a PCI Ethernet interface eth0 and a PC Card serial tty ttyS4 in the
    // fake sysfs.
    void SetUp() override
    {
        sys.Device("pci0000:00/0000:00:19.0", "pci");
        sys.Net("eth0", "pci0000:00/0000:00:19.0", "00:1b:21:aa:bb:cc");
        sys.Device("pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0", "pcmcia");
        sys.Tty("ttyS4", "pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0");
    }
    // Adds a USB device whose product attribute supplies the port's names, with an interface that
    // owns ttyACM0.
    void UsbSlipper()
    {
        auto usb = sys.Device("pci0000:00/0000:00:14.0/usb1/1-1", "usb");
        sys.Attribute(usb, "product", "Slipper");
        sys.Device("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "usb");
        sys.Tty("ttyACM0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0");
    }
    // Declared before sys, which is built from root.Path(); members are constructed in declaration
    // order.
    SandboxRoot root;
    FakeSysfs sys{root.Path()};
};

TEST_F(CtlNetwork, Ports)
{
    UsbSlipper();
    const RunResult r = Ctl({"ports", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    // The USB, PC Card and Ethernet ports appear in that order, and the USB one has SortOrder 1.
    ASSERT_EQ(j["ports"].size(), 3u);
    EXPECT_EQ(j["ports"][0]["UserDefinedName"], "Slipper");
    // The device name is usbmodem followed by the product attribute.
    EXPECT_EQ(j["ports"][0]["DeviceName"], "usbmodemSlipper");
    EXPECT_EQ(j["ports"][0]["SubType"], "PPPSerial");
    EXPECT_EQ(j["ports"][0]["SortOrder"], 1);
    EXPECT_EQ(j["ports"][1]["UserDefinedName"], "pccard-modem-port");
    EXPECT_EQ(j["ports"][2]["UserDefinedName"], "Built-in Ethernet");
    EXPECT_EQ(j["ports"][2]["MACAddress"], "00:1b:21:aa:bb:cc");
    // The Ethernet port carries a MAC address but no SubType.
    EXPECT_FALSE(j["ports"][2].contains("SubType"));
    // Discovery walks the ports in name order: ttyACM0 comes before ttyS4.
    EXPECT_EQ(j["cardPort"]["path"], root.Path() + "/dev/ttyACM0");
    EXPECT_EQ(j["cardPort"]["deviceName"], "usbmodemSlipper");

    const RunResult text = Ctl({"ports"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("Built-in Ethernet"), std::string::npos);
    EXPECT_NE(text.out.find("Card port: " + root.Path() + "/dev/ttyACM0"), std::string::npos) << text.out;
    // An unknown option is a usage error.
    EXPECT_EQ(Ctl({"ports", "--bogus"}).status, 2);
}

TEST_F(CtlNetwork, LibraryNotesStayOffTheTerminal)
{
    // The port scanner's note about a port-name hook is for a developer, and only when asked.
    UsbSlipper();
    const char* note = "NetSCFPortScanner: You should install a port name callback.";
    struct Case {
        const char* rules; // QT_LOGGING_RULES, or nullptr for none
        bool noteShown;
    } cases[] = {{nullptr, false}, {"kavanti.*.debug=false", false}, {"kavanti.netscf.debug=true", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules ? c.rules : "no rules");
        // Changes this process's environment for each case before the runs.
        if (c.rules) setenv("QT_LOGGING_RULES", c.rules, 1);
        else unsetenv("QT_LOGGING_RULES");
        for (const char* format : {"--json", "--text"}) {
            std::vector<std::string> args = {"ports"};
            // Text is the default output, so the --text pass sends only "ports".
            if (std::string(format) == "--json") args.push_back(format);
            const RunResult r = Ctl(args);
            EXPECT_EQ(r.status, 0) << r.err;
            // Whatever the rules, the note never reaches stdout.
            EXPECT_EQ(r.out.find(note), std::string::npos) << r.out;
            // The note is shown only on stderr; in the other cases stderr must be entirely empty,
            // not just free of the note.
            if (c.noteShown) EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
            else EXPECT_EQ(r.err, "");
        }
    }
    // Cleared so that later tests do not inherit the last case's rules.
    unsetenv("QT_LOGGING_RULES");
}

TEST_F(CtlNetwork, ModemScripts)
{
    // One script goes in the user's data directory and one in the system configuration directory.
    SandboxRoot::WriteFile(root.Path() + "/home/.local/share/kavanti/modem-scripts/Apple Internal 56K Modem (v.90)", "x");
    SandboxRoot::WriteFile(root.Path() + "/etc/kavanti/modem-scripts/A modem", "x");
    const RunResult r = Ctl({"modem-scripts", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    // Those two scripts merge with the installed ones into a single sorted list.
    const std::vector<std::string> want = {"A modem",           "Apple Internal 56K Modem (v.90)",
                                           "Kirodenki KTR21-J", "Kirodenki KTR21C-J",
                                           "Kirodenki KTR22-J", "Kirodenki KTR22C-J",
                                           "SUNTAC Slipper",    "TKS KSR23C-J"};
    EXPECT_EQ(j["scripts"].get<std::vector<std::string>>(), want);
    EXPECT_EQ(j["defaultIndex"], 1);
}

TEST_F(CtlNetwork, LocationAsTheApplicationReadsIt)
{
    // Before any setting is made, the name and setting are null and no service is active.
    RunResult r = Ctl({"location", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(j["name"].is_null()); // a fresh machine has no location
    EXPECT_EQ(j["activeServiceCount"], 0);
    EXPECT_TRUE(j["setting"].is_null());

    // KavantiTool writes a location and a setting for the pccard-modem device; its remaining
    // arguments are passed through as given.
    const RunResult tool = RunProgram({StageFile("libexec/kavanti/KavantiTool"), "-n", "pccard-modem", "KVAUTODL",
                                       "0570570711##61", "user@example", "secret", "NULL", "32080",
                                       "/usr/share/kavanti/modem-scripts/SUNTAC Slipper"});
    ASSERT_EQ(tool.status, 0) << tool.err;

    r = Ctl({"location", "--json"}); // the device found by discovery
    ASSERT_EQ(r.status, 0) << r.err;
    j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["name"], "KVAUTODL");
    EXPECT_EQ(j["activeServiceCount"], 1);
    EXPECT_EQ(j["serviceIsActive"], true);
    // The values stored by the tool come back, except the password, which is replaced by
    // passwordSet.
    EXPECT_EQ(j["setting"]["accessPoint"], "0570570711##61");
    EXPECT_EQ(j["setting"]["passwordSet"], true);
    EXPECT_FALSE(j["setting"].contains("password"));
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
    // The proxy is the literal string NULL, not JSON null.
    EXPECT_EQ(j["setting"]["proxyServer"], "NULL");
    EXPECT_EQ(j["setting"]["cclFilePath"], "/usr/share/kavanti/modem-scripts/SUNTAC Slipper");

    // The Ethernet service is switched off and has an empty access point.
    r = Ctl({"location", "--device", "eth0", "--json"});
    j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["serviceIsActive"], false); // switched off by the tool
    EXPECT_EQ(j["setting"]["accessPoint"], "");
}

TEST_F(CtlNetwork, LocationShowsThePasswordOnlyWhenAsked)
{
    const RunResult tool = RunProgram({StageFile("libexec/kavanti/KavantiTool"), "-n", "pccard-modem", "KVAUTODL",
                                       "0570570711##61", "user@example", "secret", "NULL", "32080",
                                       "/usr/share/kavanti/modem-scripts/SUNTAC Slipper"});
    ASSERT_EQ(tool.status, 0) << tool.err;
    struct Case {
        std::vector<std::string> args;
        bool shown;
    };
    // Only --show-password reveals the stored password, in text or in JSON.
    const Case cases[] = {
        {{"location"}, false},
        {{"location", "--show-password"}, true},
        {{"location", "--show-password", "--json"}, true},
    };
    for (const auto& c : cases) {
        const RunResult r = Ctl(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("secret") != std::string::npos, c.shown) << r.out;
        if (!c.shown) {
            // When the password is hidden, the text output still reports that one exists.
            EXPECT_NE(r.out.find("passwordSet  true"), std::string::npos) << r.out;
        }
    }
}

TEST_F(CtlNetwork, LocationFailsWhenTheStoreCannotBeRead)
{
    // The preferences store inside the sandbox.
    const std::string store = root.Path() + "/var/lib/kavanti/preferences.plist";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    // Three ways the store can be unusable, each with the words the message must contain:
    // unparsable contents, a directory, and a FIFO.
    const Case cases[] = {
        {"garbage", [](const std::string& s) { SandboxRoot::WriteFile(s, "this is not a property list"); }, "corrupt"},
        {"folder", [](const std::string& s) { fs::create_directories(s); }, "cannot be read"},
        {"FIFO", [](const std::string& s) { fs::create_directories(fs::path(s).parent_path()); mkfifo(s.c_str(), 0600); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first so each case starts from nothing, and again afterwards so later tests see
        // no store.
        fs::remove_all(store);
        c.make(store);
        // Text and JSON fail alike: status 1, nothing on stdout, and the reason and the store path
        // on stderr.
        for (const auto& args : std::vector<std::vector<std::string>>{{"location"}, {"location", "--json"}}) {
            const RunResult r = Ctl(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(store), std::string::npos) << r.err;
        }
        fs::remove_all(store);
    }
}

TEST_F(CtlNetwork, BadArgumentsAreUsageErrors)
{
    // Bytes that are not UTF-8 anywhere, and unknown options of every command: exit 2 with the
    // usage line, never an abort.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Arguments are numbered from 1 after the program name, so in the first case the device value
    // is argument 3. A bad byte inside --device=VALUE is reported against the whole of argument 2.
    const Case cases[] = {
        {{"location", "--device", "\xff", "--json"}, "argument 3 is not valid UTF-8"},
        {{"location", "--device=\xc3", "--json"}, "argument 2 is not valid UTF-8"},
        {{"ports", "--j\xffson"}, "argument 2 is not valid UTF-8"},
        {{"\xff"}, "argument 1 is not valid UTF-8"},
        {{"version", "--bogus"}, "usage: kavanti-ctl version"},
        {{"location", "--bogus"}, "usage: kavanti-ctl location"},
        {{"modem-scripts", "--bogus"}, "usage: kavanti-ctl modem-scripts"},
        {{"card-info", "--bogus"}, "usage: kavanti-ctl card-info"},
        {{"card-info", "--port"}, "usage: kavanti-ctl card-info"},
    };
    // Each case must exit 2 with its matching message; this loop does not check stdout.
    for (const auto& c : cases) {
        const RunResult r = Ctl(c.args);
        EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // --help of every command is its help, on standard output.
    for (const char* cmd : {"version", "location", "ports", "modem-scripts", "card-info"}) {
        const RunResult r = Ctl({cmd, "--help"});
        EXPECT_EQ(r.status, 0) << cmd;
        // rfind at position 0 checks that the output starts with the usage line.
        EXPECT_EQ(r.out.rfind(std::string("usage: kavanti-ctl ") + cmd, 0), 0u) << r.out;
    }
    const RunResult v = Ctl({"version", "--json"});
    ASSERT_EQ(v.status, 0);
    EXPECT_EQ(nlohmann::json::parse(v.out)["version"], "0.1");
}

TEST_F(CtlNetwork, CardInfoFindsTheCardByDiscovery)
{
    fs::create_directories(root.Path() + "/dev");
    // The simulated modem is linked at the sandbox's /dev/ttyS4, the tty that the fake sysfs puts
    // under the PC Card socket.
    SimProcess sim({"--model", "KTR22C-J", "--link", root.Path() + "/dev/ttyS4"});
    // The test goes on only if the simulator reports a slave name.
    ASSERT_FALSE(sim.Slave().empty());
    // With no --port, card-info must find ttyS4 through the fake sysfs and read the model name
    // from the simulator.
    const RunResult r = Ctl({"card-info", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["modemName"], "KTR22C-J");
}

TEST_F(CtlNetwork, CardInfoWithoutACard)
{
    // Removing ttyS4's sysfs class entry leaves discovery with no card port.
    fs::remove(sys.Sys() / "class/tty/ttyS4");
    const RunResult r = Ctl({"card-info"});
    // A missing card is a failure with status 1, not a usage error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no card found"), std::string::npos) << r.err;
}

} // namespace
