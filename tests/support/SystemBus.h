// Private D-Bus daemons for one test: a system bus (a system-like configuration, named by
// DBUS_SYSTEM_BUS_ADDRESS) with kavanti-test-resolve1, a small org.freedesktop.resolve1 of our
// own, to put on it; and a session bus that can list activatable names.
#pragma once

#include "support/Sandbox.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kvtest {

// Starts `args` with standard output on a pipe; returns its pid and the first line it writes
// (within 15 s), or -1.
inline pid_t StartSayingFirstLine(const std::vector<std::string>& args, std::string& firstLine)
{
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    firstLine.clear();
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 15000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') firstLine += c;
    close(out[0]);
    return pid;
}

inline void StopChild(pid_t& pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A private bus of the given type ("system" or "session") that lets everyone connect, own and
// call anything, named by DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS while it lives.
// `activatable` names get a service file (never started: Exec is /bin/false), so the bus lists
// them as it lists a keyring D-Bus would start on the first call.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& type, const std::vector<std::string>& activatable = {})
        : mVariable(type == "system" ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS")
    {
        mDir = MakeSandboxDir(("kavanti-" + type + "bus").c_str());
        // Reachable by nobody too: tests drop to it for what permissions decide.
        std::filesystem::permissions(mDir, std::filesystem::perms(0755));
        std::string services;
        if (!activatable.empty()) {
            services = "  <servicedir>" + mDir + "/services</servicedir>\n";
            for (const auto& name : activatable)
                WriteFileText(mDir + "/services/" + name + ".service",
                              "[D-BUS Service]\nName=" + name + "\nExec=/bin/false\n");
        }
        const std::string config = mDir + "/bus.conf";
        WriteFileText(config,
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig>\n"
                      "  <type>" + type + "</type>\n"
                      "  <listen>unix:path=" + mDir + "/bus_socket</listen>\n"
                      "  <auth>EXTERNAL</auth>\n" + services +
                      "  <policy context=\"default\">\n"
                      "    <allow user=\"*\"/>\n"
                      "    <allow own=\"*\"/>\n"
                      "    <allow send_type=\"method_call\"/>\n"
                      "    <allow send_destination=\"*\"/>\n"
                      "    <allow receive_sender=\"*\"/>\n"
                      "  </policy>\n"
                      "</busconfig>\n");
        mPid = StartSayingFirstLine({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                     "--syslog-only", "--print-address=1"},
                                    mAddress);
        if (const char* old = std::getenv(mVariable)) mOld = old, mHadOld = true;
        if (!mAddress.empty()) setenv(mVariable, mAddress.c_str(), 1);
    }
    virtual ~PrivateBus()
    {
        StopChild(mPid);
        if (mHadOld) setenv(mVariable, mOld.c_str(), 1);
        else unsetenv(mVariable);
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Running() const { return mPid > 0 && !mAddress.empty(); }
    const std::string& Address() const { return mAddress; }

protected:
    std::string mDir;

private:
    const char* mVariable;
    std::string mAddress, mOld;
    bool mHadOld = false;
    pid_t mPid = -1;
};

// A private system bus, with kavanti-test-resolve1 to put on it.
class PrivateSystemBus : public PrivateBus {
public:
    PrivateSystemBus() : PrivateBus("system") {}
    ~PrivateSystemBus() override { StopResolve1(); }

    // Puts kavanti-test-resolve1 on the bus; each call it takes becomes a line of Resolve1Log().
    bool StartResolve1(const std::vector<std::string>& failing = {})
    {
        std::vector<std::string> args = {TestBin("kavanti-test-resolve1"), "--log", Resolve1Log()};
        for (const auto& m : failing) args.insert(args.end(), {"--fail", m});
        std::string ready;
        mResolve1 = StartSayingFirstLine(args, ready);
        return ready == "ready";
    }
    void StopResolve1() { StopChild(mResolve1); }
    std::string Resolve1Log() const { return mDir + "/resolve1.log"; }

    static std::string TestBin(const std::string& name)
    {
        char buf[4096];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return std::filesystem::path(std::string(buf, n > 0 ? size_t(n) : 0)).parent_path().string() + "/" + name;
    }

private:
    pid_t mResolve1 = -1;
};

} // namespace kvtest
