// Time from the connect command (2100) to the start of the pppd stand-in's process, with the
// card answering through kavanti-cardsim, on stores of 10, 1000 and 5000 locations:
//  - BM_Connect: the configuration already right (no tool);
//  - BM_ConnectWithTool: the card service's account differs, so KavantiTool runs ("-c")
//    through kavanti-sudosim, with the administrator's credentials kept after the first run.
// The counter "parses" is the application's own parses of the store per connect (the tool's
// are its own process's). BM_CardNumber is the card's own part of it (the PHS number re-read,
// two AT exchanges), to be taken off the connect figure.
//   build-rel/stage/bench-bin/bench_connect
#include "app/core/CApplicationMain.h"
#include "app/core/CMainWindowIface.h"
#include "app/netconfig/CAuthPrompt.h"
#include "platform/cf/PList.h"
#include "platform/paths/KPaths.h"
#include "platform/ppp/KPPPPeerFile.h"
#include "platform/store/SCPreferences.h"
#include "support/CardSandbox.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const char* kUser = "kavanti@example.jp";
const char* kPassword = "Pw-7g2Kq";
const char* kAccessPoint = "0570570711";
const char* kAdminPassword = "bench-admin";


class Window : public CMainWindowIface {
public:
    short last = 0;
    void SetStatus(short code) override { last = code; }
    void SetLimitText(const char*, int32_t, short) override {}
    void SetCardInfo(const ModemInformation*) override {}
    void GetDialupSetting(Str255& ap, Str255& user, Str255& pw) override
    {
        ap.Assign(std::string(kAccessPoint) + "##64");
        user.Assign(kUser);
        pw.Assign(kPassword);
    }
    bool GetConfigSet(int32_t) override { return false; }
    void MovePosition() override {}
    void SavePosition() override {}
    void Show() override {}
};

class Factory : public CWindowFactory {
public:
    Window window;
    CMainWindowIface* CreateMainWindow(KCommander*) override { return &window; }
    void StopAlert(const std::string& t, const std::string& x) override { std::fprintf(stderr, "%s %s\n", t.c_str(), x.c_str()); }
    void ShowAboutBox() override {}
    void HideApplication() override {}
};

PRef<PDictionary> Dict(std::initializer_list<std::pair<const char*, PRef<PValue>>> entries)
{
    auto d = PDictionary::CreateMutable();
    for (const auto& [k, v] : entries) d->Set(k, v);
    return d;
}

// The administrator's dialog, answered once; the credentials are then kept for the run.
class Prompt : public CAuthPrompt {
public:
    bool AskCredentials(std::string&, std::string& password) override
    {
        password = kAdminPassword;
        return true;
    }
};

// "KVAUTODL" current with only the card's service, configured as the preferences say (or, with
// `right` false, with another account, so that the tool must run), and `locations - 1` ordinary
// locations beside it.
void WriteStore(int locations, const std::string& script, bool right = true)
{
    std::vector<uint8_t> pw;
    for (const char* p = kPassword; *p; ++p) pw.push_back(0), pw.push_back(uint8_t(*p));
    auto services = PDictionary::CreateMutable();
    services->Set("E1", Dict({{"UserDefinedName", PStr("Built-in Ethernet")},
                              {"Interface", Dict({{"DeviceName", PStr("eth0")}, {"Hardware", PStr("Ethernet")}})}}));
    services->Set("C", Dict({{"UserDefinedName", PStr("pccard-modem")},
                             {"Interface", Dict({{"DeviceName", PStr("pccard-modem")}, {"Hardware", PStr("Modem")}})},
                             {"Modem", Dict({{"ConnectionScript", PStr(script)}})},
                             {"PPP", Dict({{"CommRemoteAddress", PStr(std::string(kAccessPoint) + "##64")},
                                           {"AuthName", PStr(right ? kUser : "somebody-else@example.jp")},
                                           {"AuthPassword", PData::Create(pw)}})},
                             {"Proxies", Dict({{"HTTPEnable", PNum(1)},
                                               {"HTTPProxy", PStr("accel1.kavanti.example")},
                                               {"HTTPPort", PNum(32080)}})}}));
    auto sets = PDictionary::CreateMutable();
    auto set = [](const char* name, const char* service) {
        return Dict({{"UserDefinedName", PStr(name)},
                     {"Network", Dict({{"Global", Dict({{"IPv4", Dict({{"ServiceOrder", PArray::Create({PStr(service)})}})}})},
                                       {"Service", Dict({{service, Dict({{"__LINK__", PStr(std::string("/NetworkServices/") + service)}})}})}})}});
    };
    sets->Set("K", set("KVAUTODL", "C"));
    for (int i = 1; i < locations; ++i) sets->Set(("L" + std::to_string(i)).c_str(), set(("Place " + std::to_string(i)).c_str(), "E1"));
    auto tree = Dict({{"CurrentSet", PStr("/Sets/K")}, {"Sets", sets}, {"NetworkServices", services}});
    std::string xml;
    PListCreateXMLData(*tree, xml);
    WriteFileText(KPaths::StorePath(), xml);
    KPPP::ApplyPeerFile(*tree); // as the store's commit would have left it
}

void WritePrefs()
{
    std::vector<uint8_t> pw;
    for (const char* p = kPassword; *p; ++p) pw.push_back(0), pw.push_back(uint8_t(*p));
    std::vector<PRef<PValue>> options;
    for (int i = 0; i < 10; ++i) options.push_back(PBoolean::Create(false));
    auto d = Dict({{"AccessPoint", PStr(kAccessPoint)}, {"UserName", PStr(kUser)}, {"Password", PData::Create(pw)},
                   {"LinkMode", PNum(2)}, {"Proxy", PNum(1)}, {"ApplicationSetting", PArray::Create(options)},
                   {"CCLOption", PBoolean::Create(true)}, {"LimitTimeURL", PStr("http://127.0.0.1:9/")},
                   {"LimitTime", PStr("")}});
    std::string xml;
    PListCreateXMLData(*d, xml);
    WriteFileText(KPaths::PreferencesFile(), xml);
}

std::string Script() { return StagePath("share/kavanti/modem-scripts/TKS KSR23C-J"); }

// One sandbox: card port, card simulator, pppd stand-in that exits as soon as it has started;
// with `tool`, kavanti-sudosim in place of sudo and the administrator's password for it.
struct Sandbox : CardSandbox {
    Factory factory;
    Prompt prompt;
    int locations;
    std::unique_ptr<CApplicationMain> app;

    explicit Sandbox(int locationCount, bool tool = false) : locations(locationCount)
    {
        setenv("KAVANTI_RESOURCES", StagePath("share/kavanti").c_str(), 1);
        setenv("KAVANTI_PPPD", StagePath("bin/kavanti-pppsim").c_str(), 1);
        setenv("KAVANTI_PPPSIM", "exit=1", 1);
        // Without the tool case it must not be needed: sudo that always refuses.
        setenv("KAVANTI_SUDO", tool ? StagePath("bin/kavanti-sudosim").c_str() : "/bin/false", 1);
        // No desktop keychain: neither the refusal nor the bench's credentials may reach a real one.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavanti-bench-bus", 1);
        if (tool) {
            WriteFileText(root.Path() + "/etc/kavanti-sudosim/password", std::string(kAdminPassword) + "\n");
            RegisterAuthPrompt(&prompt);
        }
        AddCardPort();
        if (!StartCard({"--delay", "0"})) std::abort();
        WriteStore(locations, Script());
        WritePrefs();
        RegisterWindowFactory(&factory);
        app = std::make_unique<CApplicationMain>();
        if (!app->StartUp()) std::abort();
    }
    ~Sandbox()
    {
        CApplicationMain::GetPPPControl()->ClosePort();
        app.reset();
        RegisterWindowFactory(nullptr);
        RegisterAuthPrompt(nullptr);
    }
    // Until the stand-in has ended and its failure came back.
    void Settle()
    {
        for (int i = 0; i < 2000 && factory.window.last != 9; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        factory.window.last = 0;
    }
};

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_connect";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// One connect per iteration; `prepare` runs before each, untimed.
void Connects(benchmark::State& state, Sandbox& box, const std::function<void()>& prepare)
{
    uint64_t parses = 0;
    for (auto _ : state) {
        prepare();
        const uint64_t before = SCPreferencesParseCount();
        const auto start = std::chrono::steady_clock::now();
        box.app->ObeyCommand(kCmdConnect, nullptr);
        // The sequence runs as states on the event loop (the card's number, the keychain, the
        // tool, the location): timed until the stand-in's process has started.
        bool dialled = false;
        QTimer guard; // wakes the loop should nothing else come
        guard.start(100);
        const auto limit = start + std::chrono::seconds(30);
        while (!dialled && box.app->IsAttemptRunning() && std::chrono::steady_clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            dialled = CApplicationMain::GetPPPControl()->IsLinkRunning() || box.factory.window.last == kDialupError;
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        parses += SCPreferencesParseCount() - before;
        if (!dialled) {
            state.SkipWithError("the connect did not dial (configuration not right, or the tool failed?)");
            break;
        }
        box.Settle();
    }
    state.counters["parses"] = benchmark::Counter(double(parses), benchmark::Counter::kAvgIterations);
}

void BM_Connect(benchmark::State& state)
{
    App();
    Sandbox box(int(state.range(0)));
    Connects(state, box, [] {});
}
BENCHMARK(BM_Connect)->Arg(10)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ConnectWithTool(benchmark::State& state)
{
    App();
    Sandbox box(int(state.range(0)), true);
    Connects(state, box, [&] {
        WriteStore(box.locations, Script(), false);
        // As a store written long before the click: its times lie in the past.
        usleep(30000);
    });
}
BENCHMARK(BM_ConnectWithTool)->Arg(10)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CardNumber(benchmark::State& state)
{
    App();
    Sandbox box(10);
    Str255 number;
    for (auto _ : state) CModemInfo::GetPHSNumberGrobal(number);
}
BENCHMARK(BM_CardNumber)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
