// bench_app_start [RUNS]: starts kavanti RUNS times (default 20) in a sandbox whose card port is
// kavanti-cardsim on a pseudo-terminal, offscreen, and reports the time from the start of the
// process to its main window shown (a library preloaded into it ends it right then:
// exit_when_shown.cpp) and the process's peak resident memory.
#include "platform/paths/KPaths.h"
#include "support/CardSandbox.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv)
{
    std::vector<char*> argv;
    // `args` is taken by value, so data() gives the writable char* pointers that posix_spawn
    // expects.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    // The child gets this process's whole environment, with the extra variables added at the end.
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's output and error streams go to /dev/null so they do not mix with the report.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // argv[0] is used as the path itself, with no PATH search; on failure the result is -1.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    // At least one run. A count that is not a number, such as "abc", makes atoi return 0, which
    // becomes 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    CardSandbox sandbox;
    sandbox.AddCardPort();
    if (!sandbox.StartCard()) {
        std::fprintf(stderr, "bench_app_start: the card simulator did not start\n");
        return 1;
    }

    std::vector<double> ms;
    long peakKiB = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Spawn({StagePath("bin/kavanti")},
                                {"QT_QPA_PLATFORM=offscreen", std::string("LD_PRELOAD=") + KAVANTI_BENCH_EXIT_WHEN_SHOWN,
                                 "KAVANTI_PPPD=/bin/false"});
        int status = 0;
        rusage ru {};
        // A run counts only if the child exits with status 0, which the preloaded library gives
        // once the window is shown. Any other end stops the whole benchmark.
        if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "bench_app_start: kavanti did not start and end cleanly (status %d)\n", status);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // ru_maxrss is in kilobytes here; the largest value of all runs is reported, divided by
        // 1024 to give MB.
        peakKiB = std::max(peakKiB, ru.ru_maxrss);
    }
    sandbox.StopCard();

    std::sort(ms.begin(), ms.end());
    std::printf("kavanti start to main window shown, offscreen, simulated card, %d runs:\n", runs);
    // After sorting, size/2 is the median. With 20 runs it is index 10, the upper of the two
    // middle values.
    std::printf("  median %.1f ms, min %.1f ms, max %.1f ms (target 400 ms)\n", ms[ms.size() / 2], ms.front(), ms.back());
    std::printf("  peak resident memory %.1f MB (target 80 MB)\n", peakKiB / 1024.0);
    return 0;
}
