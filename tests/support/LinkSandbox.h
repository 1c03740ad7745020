// A sandbox where Kavanti's link comes up: a PC Card modem on ttyS1 in a fake sysfs with
// kavanti-cardsim behind /dev/ttyS1, the peer file the store's apply step writes for it (the
// shipped modem script), kavanti-pppsim in pppd's place, and optionally the package's ppp hooks
// in the sandbox's /etc/ppp. The controller that dials is the test's.
#pragma once

#include "app/ppp/CPPPControl.h"
#include "platform/paths/KPaths.h"
#include "platform/ppp/KPPPPeerFile.h"
#include "support/FakeSysfs.h"
#include "support/QtLoop.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"
#include "support/Stage.h"

#include <filesystem>
#include <memory>

class LinkSandbox {
public:
    static constexpr const char* kUser = "kavanti@example.jp";
    static constexpr const char* kPassword = "Pw-l1nk5b";
    static constexpr const char* kNumber = "0570570711##64";

    SandboxRoot root;
    FakeSysfs sysfs{root.Path()};

    // `pppsim`: KAVANTI_PPPSIM's items (the simulated network's name servers, ...).
    explicit LinkSandbox(const std::string& pppsim = "delay=10")
        : mPppd("KAVANTI_PPPD", StageFile("bin/kavanti-pppsim")), mSim("KAVANTI_PPPSIM", pppsim)
    {
        TestApp();
        sysfs.Device("pcmcia0/0.0", "pcmcia");
        sysfs.Tty("ttyS1", "pcmcia0/0.0");
        std::filesystem::create_directories(root.Path() + "/dev");
        const std::string script = std::string(std::getenv("KAVANTI_RESOURCES")) + "/modem-scripts/TKS KSR23C-J";
        auto tree = D({{"CurrentSet", PStr("/Sets/1")},
                       {"Sets", D({{"1", D({{"Network", D({{"Global", D({{"IPv4", D({{"ServiceOrder", PArray::Create({PStr("S")})}})}})}})}})}})},
                       {"NetworkServices",
                        D({{"S", D({{"Interface", D({{"DeviceName", PStr("pccard-modem")}})},
                                    {"Modem", D({{"ConnectionScript", PStr(script)}})},
                                    {"PPP", D({{"CommRemoteAddress", PStr("0570000000##64")}, {"AuthName", PStr(kUser)}})}})}})}});
        mPeerFile = KPPP::ApplyPeerFile(*tree) == 0;
    }

    bool PeerFileWritten() const { return mPeerFile; }

    // The package's hook in the sandbox's ip-up.d and ip-down.d, as installed on a system.
    void InstallHooks()
    {
        for (const char* dir : {"ip-up.d", "ip-down.d"}) {
            const std::string to = root.Path() + "/etc/ppp/" + dir + "/kavanti";
            std::filesystem::create_directories(std::filesystem::path(to).parent_path());
            std::filesystem::copy_file(StageFile(std::string("etc/ppp/") + dir + "/kavanti"), to,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    // kavanti-cardsim behind /dev/ttyS1, with the account in its config file (no password on
    // any command line).
    bool StartCard()
    {
        const std::string config = root.Path() + "/cardsim.conf";
        WriteFileText(config, std::string("user = ") + kUser + "\npassword = " + kPassword + "\n");
        mCard = std::make_unique<SimProcess>(std::vector<std::string>{"--config", config, "--link", Device(),
                                                                      "--connect-delay", "20"});
        return std::filesystem::exists(Device());
    }

    std::string Device() const { return KPaths::DevicePath("ttyS1"); }

    static std::string StageFile(const std::string& rel)
    {
        return StagePath(rel);
    }

private:
    static PRef<PDictionary> D(std::initializer_list<std::pair<const char*, PRef<PValue>>> entries)
    {
        auto d = PDictionary::CreateMutable();
        for (const auto& [k, v] : entries) d->Set(k, v);
        return d;
    }

    ScopedEnv mPppd, mSim;
    bool mPeerFile = false;
    std::unique_ptr<SimProcess> mCard;
};

// What the controller reports, in order.
struct RecordedStatuses : CDialupStatusSink {
    std::vector<short> statuses;
    void SetDialupStatus(short status, long) override { statuses.push_back(status); }
    bool WaitFor(size_t n, double seconds = 20)
    {
        return ::WaitFor([&] { return statuses.size() >= n; }, seconds);
    }
};
