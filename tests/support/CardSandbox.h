// The card in a sandbox: a sandbox root (KAVANTI_ROOT) whose fake sysfs lists the card's port,
// and kavanti-cardsim answering behind that port's device on a pseudo-terminal. Shared by the
// core's, the window's and the PPP stand-in's end-to-end tests and by the benchmarks.
#pragma once

#include "platform/paths/KPaths.h"
#include "support/FakeSysfs.h"
#include "support/Stage.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

class CardSandbox {
public:
    SandboxRoot root;
    FakeSysfs sysfs{root.Path()};
    // The card's device; a test may name another tty before StartCard.
    std::string device = KPaths::DevicePath("ttyS1");

    CardSandbox() { std::filesystem::create_directories(root.Path() + "/dev"); }
    ~CardSandbox() { StopCard(); }
    CardSandbox(const CardSandbox&) = delete;
    CardSandbox& operator=(const CardSandbox&) = delete;

    // The PC Card's port (a modem on the pcmcia bus).
    void AddCardPort()
    {
        sysfs.Device("pcmcia0/0.0", "pcmcia");
        sysfs.Tty("ttyS1", "pcmcia0/0.0");
    }
    // The USB Slipper adapter's port.
    void AddSlipperPort()
    {
        const fs::path usb = sysfs.Device("usb1/1-1", "usb");
        sysfs.Attribute(usb, "product", "Slipper");
        sysfs.Device("usb1/1-1/1-1:1.0", "usb");
        sysfs.Tty("ttyS1", "usb1/1-1/1-1:1.0");
    }
    void RemoveCardPort() { std::filesystem::remove(sysfs.Sys() / "class/tty/ttyS1"); }

    // Starts kavanti-cardsim at the port's device with `options` (its standard output dropped);
    // false when the device has not appeared within 5 s.
    bool StartCard(const std::vector<std::string>& options = {})
    {
        StopCard();
        std::vector<std::string> args = {StagePath("bin/kavanti-cardsim"), "--link", device};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const int err = posix_spawn(&mCard, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (err != 0) {
            mCard = -1;
            return false;
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(device); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(device);
    }
    void StopCard()
    {
        if (mCard > 0) {
            kill(mCard, SIGTERM);
            waitpid(mCard, nullptr, 0);
            mCard = -1;
        }
    }
    pid_t CardPid() const { return mCard; }

private:
    pid_t mCard = -1;
};
