// A process standing for a program that holds the card's port: /bin/sh under the name `argv0`
// with `args` in its command line and the device as its standard input, in a process group of its
// own (ended with it). Shared by the core's, the window's and kavanti-ctl's tests.
#pragma once

#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class PortHolderProcess {
public:
    PortHolderProcess(const std::string& argv0, std::vector<std::string> args, const std::string& device)
    {
        // The shell itself waits, reading the port, and starts nothing: a child it had forked
        // would hold the port for a moment after the shell is killed.
        std::vector<std::string> words = {argv0, "-c", "read line; :"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // Opened here, so that a failure shows as one (errno) rather than as no holder.
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        mOpenError = fd < 0 ? errno : 0;
        if (fd < 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fd, 0);
        // Not on the test's output: one left behind must not keep ctest waiting on it.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&mPid, "/bin/sh", &fa, &attr, argv.data(), environ) != 0) mPid = -1;
        mLastPid = mPid;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        close(fd);
        // Until it runs under its name (before the exec it still carries the test's).
        const std::string comm = argv0.substr(argv0.find_last_of('/') + 1).substr(0, 15) + "\n";
        for (int i = 0; i < 400 && ReadFileText("/proc/" + std::to_string(mPid) + "/comm") != comm; ++i)
            usleep(5000);
    }
    ~PortHolderProcess() { Stop(); }
    void Stop()
    {
        if (mPid <= 0) return;
        kill(-mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    // Ended (by whoever), though perhaps not yet reaped.
    bool Ended() const
    {
        if (mPid <= 0) return true;
        const std::string stat = ReadFileText("/proc/" + std::to_string(mPid) + "/stat");
        const size_t close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
    }
    // The lock file `lockFile` as pppd would write it for this holder (the last one it was,
    // once stopped).
    void Lock(const std::string& lockFile) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", int(mLastPid));
        WriteFileText(lockFile, text);
    }
    pid_t Pid() const { return mPid; }
    // errno of opening the device (0 when it opened).
    int OpenError() const { return mOpenError; }

private:
    pid_t mPid = -1;
    pid_t mLastPid = -1;
    int mOpenError = 0;
};

