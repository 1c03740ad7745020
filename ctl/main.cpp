// kavanti-ctl: a headless companion for scripts and diagnostics.
#include "platform/paths/KPaths.h"
#include "ctl/Commands.h"

#include "platform/cf/PText.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KSay.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const CtlCommand kCommands[] = {
    // Each command lives in its own file; add it here.
    KAVANTI_CTL_COMMANDS
};

void Usage(FILE* out)
{
    std::fprintf(out,
                 "Usage: kavanti-ctl COMMAND [OPTIONS]\n"
                 "A headless companion to Kavanti for scripts and diagnostics.\n\n"
                 "Commands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %-34s %s\n", c.synopsis, c.summary);
    std::fprintf(out,
                 "\nEvery command prints text for people, or one JSON document with --json.\n"
                 "Exit status: 0 success, 1 failure (explained on standard error), 2 usage error;\n"
                 "card-info: 3 when the card gave only some of the items.\n"
                 "KAVANTI_ROOT moves every system path below a sandbox folder.\n");
}

int Run(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN); // a reader that went away is an EPIPE to handle, not our death
    // Every option and value is UTF-8 text; other bytes cannot be shown or matched.
    for (int i = 1; i < argc; ++i) {
        if (PTextCheckUTF8(argv[i]) == PTextCheck::InvalidUTF8) {
            KLog::Say("argument %d is not valid UTF-8\n"
                      "Usage: kavanti-ctl COMMAND [OPTIONS] (see kavanti-ctl --help)\n", i);
            return 2;
        }
    }
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        Usage(stdout);
        return 0;
    }
    for (const auto& c : kCommands) {
        if (cmd == c.name) {
            std::vector<std::string> args(argv + 2, argv + argc);
            return c.run(args);
        }
    }
    KLog::Say("unknown command '%s' (see kavanti-ctl --help)", cmd.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    KLog::SetProgram("kavanti-ctl");
    // The libraries' notes are for kavanti.* log categories, never for a script's output.
    KLog::RouteToCategories();
    KPaths::EnterSandboxEnvironment();
    // No command may end the program on an exception: it is a failure, explained.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        KLog::Say("internal error: %s", e.what());
    } catch (...) {
        KLog::Say("internal error");
    }
    return 1;
}
