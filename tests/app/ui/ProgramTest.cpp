// The kavanti program itself, as a process.
#include "support/TempDir.h"
#include "support/ToolProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Without a display kavanti says it needs one and what to use instead, and ends with status 1;
// never Qt's abort with its advice to reinstall.
TEST(KavantiProgram, WithoutADisplaySaysSoAndNamesKavantiCtl)
{
    TempDir sandbox;
    // An X display number nobody serves here.
    int number = 4711;
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
    const std::string unserved = ":" + std::to_string(number);
    struct Case {
        const char* name;
        std::vector<std::string> env; // for env(1): what to unset and set
        std::string says;             // what the message names
    } cases[] = {
        {"no display at all", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"},
         "neither DISPLAY nor WAYLAND_DISPLAY"},
        {"a display nobody serves", {"-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY=" + unserved},
         "could be opened at DISPLAY=" + unserved},
        {"X11 asked for, no display", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}, "could be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.env;
        args.push_back("KAVANTI_ROOT=" + sandbox.path());
        args.push_back(StagePath("bin/kavanti"));
        const ProcessResult r = RunProcess("/usr/bin/env", args);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find("needs a graphical display"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("kavanti-ctl"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("qt.qpa"), std::string::npos) << r.err;
    }
}

} // namespace
