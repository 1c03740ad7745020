// The serial-port walk that the port check repeats while the program is idle.
//
//   build-rel/bench/bin/bench_port_walk                 time per walk: the real /sys, and a fake
//                                                       tree shaped like a real machine's
//   build-rel/bench/bin/bench_port_walk --walks N       N walks of the sysfs in use (KAVANTI_ROOT's
//                                                       or the real one), nothing else: run it under
//                                                       strace -c -e trace=readlink,readlinkat,...
//   build-rel/bench/bin/bench_port_walk --walks N --fake-tree   the same on the fake tree
//
// The fake tree: 64 virtual consoles plus console, ptmx and tty (no device link), and ttyS0 on a
// PNP device: the 68 entries of /sys/class/tty on an ordinary PC.
#include "platform/ports/KPorts.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Link(const fs::path& link, const fs::path& target)
{
    std::error_code ec;
    fs::create_symlink(fs::relative(target, link.parent_path()), link, ec);
}

// A sandbox root holding sys/ of the shape above; removed by the destructor.
class FakeTree {
public:
    FakeTree()
    {
        char tmpl[] = "/tmp/kavanti-port-walk.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        mRoot = tmpl;
        const fs::path sys = mRoot / "sys";
        fs::create_directories(sys / "class/tty");
        fs::create_directories(sys / "bus/pnp");
        std::vector<std::string> virtuals = {"console", "ptmx", "tty"};
        for (int i = 0; i < 64; ++i) virtuals.push_back("tty" + std::to_string(i));
        for (const auto& name : virtuals) {
            const fs::path node = sys / "devices/virtual/tty" / name;
            fs::create_directories(node);
            Link(node / "subsystem", sys / "class/tty");
            Link(sys / "class/tty" / name, node);
        }
        const fs::path dev = sys / "devices/pnp0/00:00";
        fs::create_directories(dev / "tty/ttyS0");
        Link(dev / "subsystem", sys / "bus/pnp");
        Link(dev / "tty/ttyS0/device", dev);
        Link(dev / "tty/ttyS0/subsystem", sys / "class/tty");
        Link(sys / "class/tty/ttyS0", dev / "tty/ttyS0");
    }
    ~FakeTree()
    {
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }
    std::string Root() const { return mRoot.string(); }

private:
    fs::path mRoot;
};

class ScopedRoot {
public:
    explicit ScopedRoot(const std::string& root)
    {
        if (const char* old = std::getenv("KAVANTI_ROOT")) mOld = old, mHad = true;
        if (root.empty()) unsetenv("KAVANTI_ROOT");
        else setenv("KAVANTI_ROOT", root.c_str(), 1);
    }
    ~ScopedRoot()
    {
        if (mHad) setenv("KAVANTI_ROOT", mOld.c_str(), 1);
        else unsetenv("KAVANTI_ROOT");
    }

private:
    std::string mOld;
    bool mHad = false;
};

void Walk(benchmark::State& state)
{
    std::vector<KPorts::SerialPortInfo> ports;
    for (auto _ : state) {
        if (KPorts::ListSerialPorts(ports) != kStatusOK) {
            state.SkipWithError("the walk failed");
            break;
        }
        benchmark::DoNotOptimize(ports.data());
    }
    state.counters["ports"] = double(ports.size());
}

void BM_RealSysfs(benchmark::State& state)
{
    ScopedRoot root("");
    Walk(state);
}
BENCHMARK(BM_RealSysfs)->Unit(benchmark::kMicrosecond);

void BM_FakeTree68(benchmark::State& state)
{
    FakeTree tree;
    ScopedRoot root(tree.Root());
    Walk(state);
}
BENCHMARK(BM_FakeTree68)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: bench_port_walk [Google Benchmark options]\n"
                        "       bench_port_walk --walks N [--fake-tree]\n"
                        "Times the serial-port walk of /sys/class/tty; with --walks, only walks N times\n"
                        "(for counting its system calls with strace), on the fake 68-entry tree with --fake-tree.\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--walks") == 0 && i + 1 < argc) {
            const int walks = std::atoi(argv[i + 1]);
            const bool fake = i + 2 < argc && std::strcmp(argv[i + 2], "--fake-tree") == 0;
            std::unique_ptr<FakeTree> tree;
            if (fake) tree = std::make_unique<FakeTree>();
            ScopedRoot root(fake ? tree->Root() : std::string(std::getenv("KAVANTI_ROOT") ? std::getenv("KAVANTI_ROOT") : ""));
            std::vector<KPorts::SerialPortInfo> ports;
            // Marks where the walks begin in an strace log.
            (void)::access("/kavanti-port-walk-begins", F_OK);
            for (int w = 0; w < walks; ++w) KPorts::ListSerialPorts(ports);
            (void)::access("/kavanti-port-walk-ends", F_OK);
            for (const auto& p : ports) std::printf("%s %s\n", p.ttyName.c_str(), p.deviceName.c_str());
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
