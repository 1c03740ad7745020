// KavantiTool run as a process on sandboxes: the store file and the configuration reader show
// what it did.
#include "app/netconfig/CSysConfig.h"
#include "app/netconfig/FakeSysConfigHost.h"
#include "app/netconfig/USysConfig.h"
#include "platform/cf/PList.h"
#include "platform/paths/KPaths.h"
#include "support/FakeSysfs.h"
#include "support/Nobody.h"
#include "support/TempDir.h"
#include "support/ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

// The ninth argument, the connection script, passed as given; tests expect it back unchanged as
// cclFilePath. SetUp writes a file of the same name under the sandbox's resources folder.
const char* kScript = "/usr/share/kavanti/modem-scripts/SUNTAC Slipper";

// The nine arguments the application passes; `action` and the password vary.
std::vector<std::string> Args(const std::string& action, const std::string& password = "secret",
                              const std::string& proxy = "proxy.example", const std::string& port = "32080",
                              const std::string& account = "user@example", const std::string& number = "0570570711##61")
{
    // The nine arguments in the tool's order: action, port, location, number, account, password,
    // proxy, port number, script. The tool's messages number them from 1, with the action as 1, so
    // PASSWORD is argument 6. The parameters come in a different order from the argument list. For
    // example, Args("-c", "secret", "NULL") keeps the password and sets only the proxy.
    return {action, "pccard-modem", "KVAUTODL", number, account, password, proxy, port, kScript};
}

// An existing store: "Home" (current) with an Ethernet service E1; "KVAUTODL" with E1, and C on
// the card's port (inactive, with a proxy and its own PPP options).
std::string ExistingStore(bool withCardService = true)
{
    // Card service C starts inactive, with an HTTP proxy on old.proxy:8080, FTPEnable 0, an idle
    // timer of 600, Speaker 0 and the account "old". The update tests check which of these keys
    // survive.
    const std::string card = withCardService ? R"(
 <key>C</key><dict><key>UserDefinedName</key><string>pccard-modem-port</string><key>__INACTIVE__</key><integer>1</integer>
  <key>Interface</key><dict><key>DeviceName</key><string>pccard-modem</string><key>Hardware</key><string>Modem</string>
   <key>Type</key><string>PPP</string><key>SubType</key><string>PPPSerial</string><key>UserDefinedName</key><string>pccard-modem-port</string></dict>
  <key>Modem</key><dict><key>ConnectionScript</key><string>old script</string><key>Speaker</key><integer>0</integer></dict>
  <key>PPP</key><dict><key>AuthName</key><string>old</string><key>AuthPassword</key><data>AG8AbABk</data>
   <key>CommRemoteAddress</key><string>111</string><key>DisconnectOnIdleTimer</key><integer>600</integer></dict>
  <key>Proxies</key><dict><key>HTTPEnable</key><integer>1</integer><key>HTTPProxy</key><string>old.proxy</string>
   <key>HTTPPort</key><integer>8080</integer><key>FTPEnable</key><integer>0</integer></dict></dict>)"
                                             : "";
    // C's link in KVAUTODL's Service dictionary. Without the card service, KVAUTODL and
    // NetworkServices hold only E1.
    const std::string cardLink = withCardService ? "<key>C</key><dict><key>__LINK__</key><string>/NetworkServices/C</string></dict>" : "";
    // C's place in KVAUTODL's ServiceOrder, after E1.
    const std::string cardOrder = withCardService ? "<string>C</string>" : "";
    // CurrentSet names Home, so KVAUTODL is not current. Both sets link the one service E1, so
    // switching E1 off for KVAUTODL shows in Home as well.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CurrentSet</key><string>/Sets/H</string>
<key>Sets</key><dict>
 <key>H</key><dict><key>UserDefinedName</key><string>Home</string><key>Network</key><dict>
  <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array><string>E1</string></array></dict></dict>
  <key>Service</key><dict><key>E1</key><dict><key>__LINK__</key><string>/NetworkServices/E1</string></dict></dict></dict></dict>
 <key>K</key><dict><key>UserDefinedName</key><string>KVAUTODL</string><key>Network</key><dict>
  <key>Global</key><dict><key>IPv4</key><dict><key>PPPOverridePrimary</key><integer>0</integer><key>ServiceOrder</key><array><string>E1</string>)" +
           cardOrder + R"(</array></dict></dict>
  <key>Service</key><dict><key>E1</key><dict><key>__LINK__</key><string>/NetworkServices/E1</string></dict>)" + cardLink + R"(</dict></dict></dict>
</dict>
<key>NetworkServices</key><dict>
 <key>E1</key><dict><key>UserDefinedName</key><string>Built-in Ethernet</string>
  <key>Interface</key><dict><key>DeviceName</key><string>eth0</string></dict></dict>)" +
           card + R"(
</dict></dict></plist>
)";
}

// Each test gets a new fixture: a sandbox root, a fake sysfs under it and a redirected resources
// folder. The tool runs as a child process and inherits this environment.
class Tool : public ::testing::Test {
protected:
    // Points KAVANTI_RESOURCES at the sandbox and saves the old value. It then builds a machine
    // with eth0 on a PCI device and ttyS4 under a PC Card socket. Tests that remove
    // class/tty/ttyS4 make the card absent.
    void SetUp() override
    {
        const char* old = std::getenv("KAVANTI_RESOURCES");
        if (old) mOldResources = old, mHadResources = true;
        setenv("KAVANTI_RESOURCES", (root.Path() + "/resources").c_str(), 1);
        SandboxRoot::WriteFile(root.Path() + "/resources/modem-scripts/SUNTAC Slipper", "x");
        // The machine: a built-in Ethernet and the PC Card.
        sys.Device("pci0000:00/0000:00:19.0", "pci");
        sys.Net("eth0", "pci0000:00/0000:00:19.0", "00:1b:21:aa:bb:cc");
        sys.Device("pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0", "pcmcia");
        sys.Tty("ttyS4", "pci0000:00/0000:00:1e.0/pcmcia_socket0/0.0");
    }
    // Puts KAVANTI_RESOURCES back as it was, or removes it, so later tests in the same program see
    // the value TestEnv gave it.
    void TearDown() override
    {
        if (mHadResources) setenv("KAVANTI_RESOURCES", mOldResources.c_str(), 1);
        else unsetenv("KAVANTI_RESOURCES");
    }

    // Runs the staged KavantiTool with `input` on its standard input. exitStatus is 0..255, so a
    // negative code shows as 256 minus its size.
    ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        return RunProcess(ToolPath(), args, input);
    }
    // Overwrites the store file directly, with no lock and no parse.
    void Write(const std::string& xml) { SandboxRoot::WriteFile(KPaths::StorePath(), xml); }
    // The store's raw bytes, compared before and after a run to prove that a failing run wrote
    // nothing.
    std::string Bytes()
    {
        std::string b;
        ReadWholeFile(KPaths::StorePath(), b);
        return b;
    }
    // The parsed store, or an empty reference when the file is missing or does not parse.
    // ASSERT_TRUE(store) relies on that.
    PRef<PDictionary> Store()
    {
        PRef<PValue> v;
        if (PListReadFile(KPaths::StorePath(), false, v) != PListReadResult::Ok) return {};
        return PRefCast<PDictionary>(v);
    }
    std::string CurrentName()
    {
        char name[255] = "";
        return USysConfig::GetCurrentSetName(name) ? name : "<none>";
    }
    // The current location's settings for the card's port, read through the library reader. A
    // failed read also fails the test.
    SysConfigDataRec Setting()
    {
        SysConfigDataRec r;
        EXPECT_TRUE(USysConfig::GetCurrentSetting(card.get(), r));
        return r;
    }
    // The current location's service on the card's port, read directly.
    const PDictionary* CardService(const PRef<PDictionary>& store)
    {
        // Gets the library's view of the current location's card service.
        PRef<PDictionary> svc;
        if (!USysConfig::GetServiceDict(card.get(), svc)) return nullptr;
        // Finds the store entry that has pccard-modem as its interface's DeviceName and equals
        // that view. Null when there is none.
        const PDictionary* services = store->GetAs<PDictionary>("NetworkServices");
        for (const auto& [id, v] : services->Entries()) {
            const PDictionary* d = PValue::As<PDictionary>(v.get());
            const PDictionary* i = d ? d->GetAs<PDictionary>("Interface") : nullptr;
            if (i && i->GetAs<PString>("DeviceName") && i->GetAs<PString>("DeviceName")->UTF8() == "pccard-modem" &&
                d->Equals(*svc))
                return d;
        }
        return nullptr;
    }

    // Declared before sys: members are built in declaration order, and sys needs root.Path().
    SandboxRoot root;
    FakeSysfs sys{root.Path()};
    // The card's port name, as the USysConfig calls take it.
    PRef<PString> card = PStr("pccard-modem");
    std::string mOldResources;
    bool mHadResources = false;
};

// The fixture starts with no store, so -n must create the whole file.
TEST_F(Tool, NewLocationOnAFreshMachine)
{
    ASSERT_FALSE(fs::exists(KPaths::StorePath()));
    // -n on a fresh machine creates the location, makes it current and switches the card service
    // on as the only active one.
    const auto r = Run(Args("-n"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("KavantiTool: MakeNewSetting()\n"), std::string::npos);

    EXPECT_EQ(CurrentName(), "KVAUTODL");
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1);
    EXPECT_TRUE(USysConfig::ServiceIsActive(card.get()));
    const SysConfigDataRec s = Setting();
    EXPECT_STREQ(s.accessPoint.c_str(), "0570570711##61");
    EXPECT_STREQ(s.userName.c_str(), "user@example");
    EXPECT_STREQ(s.password.c_str(), "secret");
    EXPECT_STREQ(s.proxyServer.c_str(), "proxy.example");
    EXPECT_STREQ(s.proxyPort.c_str(), "32080");
    EXPECT_STREQ(s.cclFilePath.c_str(), kScript);

    auto store = Store();
    const PDictionary* svc = CardService(store);
    ASSERT_TRUE(svc);
    const PDictionary* ppp = svc->GetAs<PDictionary>("PPP");
    // Defaults that -n writes, which no argument sets.
    EXPECT_EQ(ppp->GetAs<PNumber>("LCPEchoEnabled")->Int64(), 0);
    EXPECT_EQ(ppp->GetAs<PNumber>("LCPEchoInterval")->Int64(), 10);
    // "secret" is 6 characters, stored as 2-byte UTF-16 code units: 6 × 2 = 12 bytes.
    EXPECT_EQ(ppp->GetAs<PData>("AuthPassword")->Length(), 12u);
    EXPECT_EQ(svc->GetAs<PDictionary>("Modem")->GetAs<PString>("DialMode")->UTF8(), "WaitForDialTone");
    // The Ethernet service of the new location is off.
    EXPECT_TRUE(USysConfig::FindDevice("KVAUTODL", "eth0"));
    // Only KVAUTODL exists: -n adds no Home set of its own.
    EXPECT_EQ(store->GetAs<PDictionary>("Sets")->Count(), 1u);
}

TEST_F(Tool, NewWhenTheLocationExistsOnlySwitchesToIt)
{
    Write(ExistingStore());
    // The location already exists, so the password "other" is never stored. The userName check
    // below reads back "old".
    const auto r = Run(Args("-n", "other"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(CurrentName(), "KVAUTODL");
    auto store = Store();
    EXPECT_EQ(store->GetAs<PDictionary>("Sets")->Count(), 2u);
    // Still E1 and C: no service was added.
    EXPECT_EQ(store->GetAs<PDictionary>("NetworkServices")->Count(), 2u);
    // Nothing was edited: the old card settings are still there, inactive.
    EXPECT_STREQ(Setting().userName.c_str(), "old");
    EXPECT_FALSE(USysConfig::ServiceIsActive(card.get()));
}

TEST_F(Tool, UpdateEditsTheCardServiceAndSwitchesTheOthersOff)
{
    Write(ExistingStore());
    // The proxy argument "NULL" means no proxy.
    const auto r = Run(Args("-c", "secret", "NULL"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("KavantiTool: UpdateSetting()\n"), std::string::npos);
    // The card service was found, unlike in UpdateWithoutACardService below.
    EXPECT_EQ(r.err.find("NotFound"), std::string::npos);

    EXPECT_EQ(CurrentName(), "KVAUTODL");
    EXPECT_TRUE(USysConfig::ServiceIsActive(card.get())); // switched on
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1);   // E1 switched off
    const SysConfigDataRec s = Setting();
    EXPECT_STREQ(s.userName.c_str(), "user@example");
    EXPECT_STREQ(s.password.c_str(), "secret");
    EXPECT_STREQ(s.accessPoint.c_str(), "0570570711##61");
    // With the proxy removed, the reader reports proxyServer as "NULL" again.
    EXPECT_STREQ(s.proxyServer.c_str(), "NULL");
    EXPECT_STREQ(s.cclFilePath.c_str(), kScript);

    auto store = Store();
    const PDictionary* svc = CardService(store);
    ASSERT_TRUE(svc);
    const PDictionary* proxies = svc->GetAs<PDictionary>("Proxies");
    // Disabling the proxy removes the host and port keys and keeps the unrelated FTPEnable key.
    EXPECT_EQ(proxies->GetAs<PNumber>("HTTPEnable")->Int64(), 0);
    EXPECT_FALSE(proxies->Contains("HTTPProxy"));
    EXPECT_FALSE(proxies->Contains("HTTPPort"));
    EXPECT_TRUE(proxies->Contains("FTPEnable")); // other keys stay
    // PPP and Modem keys that no argument covers keep their old values.
    EXPECT_EQ(svc->GetAs<PDictionary>("PPP")->GetAs<PNumber>("DisconnectOnIdleTimer")->Int64(), 600);
    EXPECT_EQ(svc->GetAs<PDictionary>("Modem")->GetAs<PNumber>("Speaker")->Int64(), 0);
    // The other location shares E1, which is now off there too: one service, one state.
    EXPECT_TRUE(store->GetAs<PDictionary>("NetworkServices")->GetAs<PDictionary>("E1")->Contains("__INACTIVE__"));
}

TEST_F(Tool, UpdateProxyPort)
{
    struct Case {
        const char* arg;
        int64_t port; // -1: no "HTTPPort"
    } cases[] = {{"32080", 32080}, {"99999", 99999 & 0xFFFF}, {"65536", -1}, {"0", -1}, {"abc", -1}, {"-1", 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // Written again for each case, so each run starts from the same store.
        Write(ExistingStore());
        const auto r = Run(Args("-c", "secret", "proxy.example", c.arg));
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        auto store = Store();
        const PDictionary* proxies = CardService(store)->GetAs<PDictionary>("Proxies");
        EXPECT_EQ(proxies->GetAs<PNumber>("HTTPEnable")->Int64(), 1);
        EXPECT_EQ(proxies->GetAs<PString>("HTTPProxy")->UTF8(), "proxy.example");
        const PNumber* port = proxies->GetAs<PNumber>("HTTPPort");
        EXPECT_EQ(port ? port->Int64() : -1, c.port);
    }
}

TEST_F(Tool, UpdateWithoutACardServiceSwitchesEverythingOff)
{
    Write(ExistingStore(false));
    // The card service is missing, so UpdateSetting reports NotFound. The run still exits 0, makes
    // KVAUTODL current and switches E1 off, which leaves no service active.
    const auto r = Run(Args("-c"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("KavantiTool: UpdateSetting(NotFound)\n"), std::string::npos);
    EXPECT_EQ(CurrentName(), "KVAUTODL");
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 0);
}

TEST_F(Tool, AddGivesTheLocationACardServiceThenUpdates)
{
    Write(ExistingStore(false));
    // -a adds a card service to the location that lacks one, then applies the arguments as -c
    // does.
    const auto r = Run(Args("-a"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(CurrentName(), "KVAUTODL");
    EXPECT_TRUE(USysConfig::FindDevice("KVAUTODL", "pccard-modem"));
    EXPECT_TRUE(USysConfig::ServiceIsActive(card.get()));
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1);
    const SysConfigDataRec s = Setting();
    EXPECT_STREQ(s.userName.c_str(), "user@example");
    EXPECT_STREQ(s.password.c_str(), "secret");
    EXPECT_STREQ(s.cclFilePath.c_str(), kScript);
    auto store = Store();
    // The added service's interface takes the same display name that C has in ExistingStore.
    EXPECT_EQ(CardService(store)->GetAs<PDictionary>("Interface")->GetAs<PString>("UserDefinedName")->UTF8(),
              "pccard-modem-port");

    // Run again: the service is there now and is not added twice.
    ASSERT_EQ(Run(Args("-a")).exitStatus, 0);
    // E1 and the one card service: the second -a found the service and added no new one.
    EXPECT_EQ(Store()->GetAs<PDictionary>("NetworkServices")->Count(), 2u);
}

TEST_F(Tool, AddFailsWhenTheCardIsNotOnTheMachine)
{
    Write(ExistingStore(false));
    // Without the tty entry, the card's port is not on the machine.
    fs::remove(sys.Sys() / "class/tty/ttyS4");
    const std::string before = Bytes();
    const auto r = Run(Args("-a"));
    // 256 - 43 = 213: the tool's code -43, as the low byte a shell sees.
    EXPECT_EQ(r.exitStatus, 256 - 43);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Tool, SwitchLocation)
{
    Write(ExistingStore());
    // -s takes only the location name.
    auto r = Run({"-s", "KVAUTODL"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("KavantiTool: ChangeLocation()\n"), std::string::npos);
    EXPECT_EQ(CurrentName(), "KVAUTODL");

    const std::string before = Bytes();
    // An unknown location also exits 0, and the file is not rewritten.
    r = Run({"-s", "Nowhere"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Tool, UnknownActionAndMissingArgumentsChangeNothing)
{
    Write(ExistingStore());
    const std::string before = Bytes();
    // An unknown action exits 255 and prints both the debug line and a line naming the action.
    auto r = Run(Args("-x"));
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_NE(r.err.find("KavantiTool: Command Error!!\n"), std::string::npos);
    EXPECT_NE(r.err.find("KavantiTool: unknown action '-x'"), std::string::npos) << r.err;
    EXPECT_EQ(Bytes(), before);

    std::vector<std::string> eight = Args("-n");
    eight.pop_back();
    // No arguments, -s alone, eight of the nine, and an action with its port only. Each one exits
    // 206.
    const std::vector<std::vector<std::string>> tooFew = {{}, {"-s"}, eight, {"-c", "pccard-modem"}};
    for (const auto& args : tooFew) {
        r = Run(args);
        // rfind(prefix, 0) == 0 holds only when stderr starts with the prefix.
        EXPECT_EQ(r.exitStatus, 206);
        // The debug line, then the usage line.
        EXPECT_EQ(r.err.rfind("KavantiTool: Parameter Error!!\nUsage: KavantiTool -n|-c|-a PORT LOCATION", 0), 0u) << r.err;
    }
    EXPECT_EQ(Bytes(), before);
}

TEST_F(Tool, ArgumentsAreUTF8Text)
{
    // Non-ASCII text is stored as given, by every action that writes it.
    ASSERT_EQ(Run({"-n", "pccard-modem", "Zuhause \xc3\xbc", "0570##61", "us\xc3\xa9r", "p\xc3\xa4ss",
                   "pr\xc3\xb8xy.example", "8080", kScript})
                  .exitStatus,
              0);
    // A fresh fixture has no store, so this -n creates the location under its non-ASCII name.
    EXPECT_EQ(CurrentName(), "Zuhause \xc3\xbc");

    Write(ExistingStore());
    // In Args' order: password "päss", proxy, port 8080, account "usér".
    const auto r = Run(Args("-c", "p\xc3\xa4ss", "pr\xc3\xb8xy.example", "8080", "us\xc3\xa9r"));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    auto store = Store();
    const PDictionary* svc = CardService(store);
    ASSERT_TRUE(svc);
    const PDictionary* ppp = svc->GetAs<PDictionary>("PPP");
    EXPECT_EQ(ppp->GetAs<PString>("AuthName")->UTF8(), "us\xc3\xa9r");
    // The password's UTF-16 code units, most significant byte first.
    const std::vector<uint8_t> utf16 = {0, 'p', 0, 0xE4, 0, 's', 0, 's'};
    // Four characters give eight bytes: each ASCII letter's code unit has a zero high byte, and ä
    // is U+00E4.
    EXPECT_EQ(ppp->GetAs<PData>("AuthPassword")->Bytes(), utf16);
    const PDictionary* proxies = svc->GetAs<PDictionary>("Proxies");
    EXPECT_EQ(proxies->GetAs<PString>("HTTPProxy")->UTF8(), "pr\xc3\xb8xy.example");
    EXPECT_EQ(proxies->GetAs<PNumber>("HTTPPort")->Int64(), 8080);
}

TEST_F(Tool, ArgumentThatIsNotTextChangesNothingAndIsNamed)
{
    Write(ExistingStore());
    const std::string before = Bytes();
    struct Case {
        std::vector<std::string> args;
        std::string input;
        const char* message;
    };
    // The cases: \xff is never UTF-8; a lone \xe9 and a \xc3 followed by 'x' are cut-off
    // sequences; \xc0\xaf is an overlong form; \n, \x01, \x7f, ESC and U+0085 are control
    // characters. The last two cases send the password on standard input, selected by "-".
    const Case cases[] = {
        {Args("-c", "p\xffw"), "", "argument 6 (PASSWORD) is not valid UTF-8"},
        {Args("-c", "secret", "proxy.example", "32080", "us\xe9r"), "", "argument 5 (ACCOUNT) is not valid UTF-8"},
        {Args("-c", "secret", "pro\xc3xy"), "", "argument 7 (PROXY) is not valid UTF-8"},
        {Args("-n", "se\ncret"), "", "argument 6 (PASSWORD) holds a control character"},
        {Args("-c", "secret", "proxy.example", "32080", "user", "0570\x01##61"), "", "argument 4 (NUMBER) holds a control character"},
        {Args("-c", "secret", "proxy\x7f"), "", "argument 7 (PROXY) holds a control character"},
        {Args("-c", "secret", "proxy\xc2\x85"), "", "argument 7 (PROXY) holds a control character"}, // U+0085
        {Args("-c", "\xc0\xafoverlong"), "", "argument 6 (PASSWORD) is not valid UTF-8"},
        {{"-s", "KV\x1b[2J"}, "", "argument 2 (LOCATION) holds a control character"},
        {Args("-c", "-"), "p\x01w\n", "the password on standard input (PASSWORD \"-\") holds a control character"},
        {Args("-c", "-"), "p\xffw\n", "the password on standard input (PASSWORD \"-\") is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = Run(c.args, c.input);
        // Every rejected argument exits 206 and leaves the store's bytes as they were.
        EXPECT_EQ(r.exitStatus, 206);
        EXPECT_NE(r.err.find(std::string("KavantiTool: ") + c.message), std::string::npos) << r.err;
        EXPECT_EQ(Bytes(), before);
        // "secret" is the password argument in most cases, so it must not show up in the error
        // text.
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << "argument values are not echoed";
    }
}

TEST_F(Tool, EveryFailureIsExplainedInOneLineNamingTheFile)
{
    // Keeps its debug line and exit status; adds the plain line with what and which file.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> args;
        int exitStatus;
        std::string reason;
        std::string file;
    };
    const std::string store = KPaths::StorePath();
    const std::string lock = KPaths::StoreLockPath();
    const Case cases[] = {
        {"corrupt store", [&] { Write("this is not a property list"); }, Args("-c"), 240, "corrupt", store},
        {"folder in the store's place", [&] { fs::create_directories(store); }, Args("-n"), 235, "cannot be read", store},
        {"FIFO in the store's place", [&] { fs::create_directories(fs::path(store).parent_path()); ASSERT_EQ(mkfifo(store.c_str(), 0600), 0); },
         {"-s", "KVAUTODL"}, 242, "not a regular file", store},
        {"folder in the lock's place", [&] { Write(ExistingStore()); fs::create_directories(lock); }, Args("-c"), 238, "lock", lock},
        {"card not on the machine", [&] { Write(ExistingStore(false)); fs::remove_all(root.Path() + "/sys/class/tty/ttyS4"); },
         {"-a", "pccard-modem2", "KVAUTODL", "1", "u", "p", "NULL", "0", kScript}, 213, "is not on this machine", store},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before and after each case, so one case's folder or FIFO never meets the next.
        fs::remove_all(store);
        fs::remove_all(lock);
        c.make();
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        const size_t line = r.err.find("failed: ");
        ASSERT_NE(line, std::string::npos) << r.err;
        // The message runs from the start of the line holding "failed: " to the end of stderr.
        const std::string message = r.err.substr(r.err.rfind('\n', line) + 1);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        // Exactly one newline there means the failure line is a single line and nothing follows
        // it.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        fs::remove_all(store);
        fs::remove_all(lock);
    }
}

TEST_F(Tool, PasswordOnStandardInput)
{
    struct Case {
        const char* input;
        const char* stored;
    } cases[] = {{"s3cr3t\nignored\n", "s3cr3t"}, {"cr\rignored\n", "cr"}, {"no newline", "no newline"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Write(ExistingStore());
        // RunProcess writes the input before the tool asks for it. These small inputs fit in the
        // pipe.
        const auto r = Run(Args("-c", "-"), c.input);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, "ready\n"); // the caller's cue to hand the password over
        EXPECT_STREQ(Setting().password.c_str(), c.stored);
    }
}

TEST_F(Tool, CorruptStoreIsLeftAlone)
{
    Write("this is not a property list");
    const std::string before = Bytes();
    // Every action that reads the store must fail on it and leave the bytes alone. -s takes only a
    // location name.
    for (const char* action : {"-n", "-c", "-s"}) {
        const auto r = action == std::string("-s") ? Run({"-s", "KVAUTODL"}) : Run(Args(action));
        EXPECT_NE(r.exitStatus, 0) << action;
        EXPECT_EQ(Bytes(), before);
    }
}

TEST_F(Tool, ConcurrentUpdatesOnOneStore)
{
    Write(ExistingStore());
    constexpr int kRuns = 10;
    // All ten runs start before any is waited for, so they race on the one store and its lock.
    std::vector<RunningProcess> running;
    for (int i = 0; i < kRuns; ++i) {
        const std::string n = std::to_string(i);
        // Run n writes pwN, proxyN, port 3208N, userN and numN. For example, run 7 writes pw7,
        // proxy7 and 32087.
        running.push_back(StartProcess(ToolPath(), Args("-c", "pw" + n, "proxy" + n, "3208" + n, "user" + n, "num" + n), ""));
    }
    for (auto& p : running) {
        const auto r = FinishProcess(p);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
    }
    auto store = Store();
    // The store still parses, and still holds two sets and two services: no run was lost halfway
    // or added a set.
    ASSERT_TRUE(store); // parses
    EXPECT_EQ(store->GetAs<PDictionary>("Sets")->Count(), 2u);
    EXPECT_EQ(store->GetAs<PDictionary>("NetworkServices")->Count(), 2u);
    EXPECT_EQ(CurrentName(), "KVAUTODL");
    // The card service holds one run's settings, whole.
    const SysConfigDataRec s = Setting();
    const std::string user = s.userName.c_str();
    ASSERT_EQ(user.rfind("user", 0), 0u);
    // The digit after "user" names the run. Every other field must carry the same digit, so no
    // field came from another run.
    const std::string n = user.substr(4);
    EXPECT_EQ(std::string(s.password.c_str()), "pw" + n);
    EXPECT_EQ(std::string(s.accessPoint.c_str()), "num" + n);
    EXPECT_EQ(std::string(s.proxyServer.c_str()), "proxy" + n);
    EXPECT_EQ(std::string(s.proxyPort.c_str()), "3208" + n);
    EXPECT_TRUE(USysConfig::ServiceIsActive(card.get()));
    // Home survives every run.
    EXPECT_TRUE(USysConfig::FindLocation("Home"));
}

TEST_F(Tool, CommittingWritesThePeerFileForTheCard)
{
    ASSERT_EQ(Run(Args("-n")).exitStatus, 0);
    std::string peer;
    ASSERT_EQ(ReadWholeFile(KPaths::PeerFilePath(), peer), 0);
    // The peer file names the card's device under the sandbox root and the script.
    EXPECT_NE(peer.find(root.Path() + "/dev/ttyS4"), std::string::npos) << peer;
    EXPECT_NE(peer.find("SUNTAC Slipper"), std::string::npos) << peer;
    EXPECT_EQ(peer.find("secret"), std::string::npos) << "the password never goes into the peer file";
}

// The store holds the account's password. Run as root for a user (sudo's SUDO_UID and SUDO_GID),
// the tool gives it that user's primary group, mode 0640: root and that user read it, nobody
// else. Another user finds it unreadable, which the application takes for a configuration that
// differs; the tool run for them (with the action the application then chooses) makes it theirs,
// and a run with nothing to change re-groups it all the same.
TEST_F(Tool, StoreBelongsToTheGroupOfTheUserTheToolRunsFor)
{
    // Only root can give a file a group other than its own.
    if (!kvtest::IsRoot()) GTEST_SKIP() << "needs root: only root gives the store another user's group";
    const std::string store = KPaths::StorePath();
    // The SUDO_* variables are set only for the one run, and the child inherits them.
    auto runFor = [&](uid_t uid, gid_t gid, const std::vector<std::string>& args) {
        ScopedEnv user("SUDO_USER", "someone"), u("SUDO_UID", std::to_string(uid)), g("SUDO_GID", std::to_string(gid));
        return Run(args);
    };
    auto status = [&] {
        struct stat st {};
        EXPECT_EQ(stat(store.c_str(), &st), 0);
        return st;
    };
    // An arbitrary uid and gid for the user the tool runs for.
    const uid_t someone = 4242;
    const gid_t someonesGroup = 4242;

    auto r = runFor(someone, someonesGroup, Args("-n"));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    struct stat st = status();
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, someonesGroup);
    // Masking with 07777 drops the file-type bits, leaving the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Lets nobody reach the store's path, so that only the file's own mode and group decide what
    // nobody can read.
    kvtest::LetNobodyReach(root.Path(), store);
    FakeSysConfigHost host;
    CSysConfig config;
    config.SetHost(&host);
    {
        kvtest::NobodyScope nobody;
        SysConfigDataRec desired, current;
        config.CreateNSData(desired);
        // As nobody the store is unreadable, so there is no current setting and the desired one
        // cannot match.
        EXPECT_FALSE(USysConfig::StoreReadable());
        EXPECT_FALSE(USysConfig::GetCurrentSetting(card.get(), current));
        EXPECT_FALSE(CSysConfig::CompareNSData(desired, current));
        // It cannot tell whether the location is there: the action that makes it right either way.
        EXPECT_STREQ(CSysConfig::ToolAction("pccard-modem"), "-a");
    }

    // Run for nobody with the action the application chose. The password, proxy and account
    // differ, so the reads below show this run's values.
    r = runFor(kvtest::NobodyUid(), kvtest::NobodyGid(), Args("-a", "nobodys-secret", "NULL", "32080", "nobody@example"));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    st = status();
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, kvtest::NobodyGid());
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    {
        kvtest::NobodyScope nobody;
        EXPECT_TRUE(USysConfig::StoreReadable());
        SysConfigDataRec current;
        EXPECT_TRUE(USysConfig::GetCurrentSetting(card.get(), current));
        EXPECT_STREQ(current.userName.c_str(), "nobody@example");
        EXPECT_STREQ(current.password.c_str(), "nobodys-secret");
        // With the store readable and the location found, the application would now choose -c.
        EXPECT_STREQ(CSysConfig::ToolAction("pccard-modem"), "-c");
    }

    // Nothing to change (the location is current already): the same file, re-grouped.
    r = runFor(someone, someonesGroup, {"-s", "KVAUTODL"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The same inode: the file was re-grouped in place, not replaced.
    EXPECT_EQ(status().st_ino, st.st_ino);
    EXPECT_EQ(status().st_gid, someonesGroup);
}

// "-a" where no location of that name exists (a caller that could not read the store): made as
// "-n" makes it.
TEST_F(Tool, AddWithoutTheLocationCreatesIt)
{
    // Renames the first "KVAUTODL" (8 characters), the set K's name, so no location of that name
    // is left.
    Write(ExistingStore(false).replace(ExistingStore(false).find("KVAUTODL"), 8, "Elsewhere"));
    const auto r = Run(Args("-a"));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(CurrentName(), "KVAUTODL");
    EXPECT_TRUE(USysConfig::ServiceIsActive(card.get()));
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1);
    EXPECT_STREQ(Setting().userName.c_str(), "user@example");
    // The renamed location is kept beside the new one.
    EXPECT_TRUE(USysConfig::FindLocation("Elsewhere"));
}

TEST_F(Tool, Help)
{
    // --help exits 0 and prints its usage on standard output. A parameter error instead exits 206
    // with the usage on standard error.
    const auto r = Run({"--help"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("Usage: KavantiTool"), std::string::npos);
}

} // namespace
