// kavanti-ctl doctor: the set-up checks, one line each, and the command that mends what is wrong.
#include "ctl/Commands.h"

#include "app/doctor/CDoctor.h"

#include <QCoreApplication>

#include <cstdio>

// Runs the checks and counts the problem and warning lines. It then prints them either as one JSON
// document or as one text line each followed by a summary.
int CtlDoctor(const std::vector<std::string>& args)
{
    bool json = false;
    // As with the other verbs, a value of zero or more is the exit status to return at once.
    if (const int exit = CtlParseJsonOnly(
            args, "usage: kavanti-ctl doctor [--json]",
            "Checks what Kavanti needs of this machine, one line each: ok, warning or problem, what\n"
            "was found and the command that mends it. The groups dip and the card's port's group,\n"
            "pppd and Kavanti's plugin for its version, the card and who holds its port, ModemManager,\n"
            "administrator rights (sudo), a Secret Service for the keychain, the name-server set-up\n"
            "and, while connected, the link: its default route, its names and the remaining-time\n"
            "service (each request bounded).\n"
            "Exit status: 0 without problems (warnings may remain), 1 with one or more.\n",
            json);
        exit >= 0)
        return exit;

    // These are static so that they outlive the application object, as Qt requires of argc and
    // argv.
    static int argc = 1;
    static char arg0[] = "kavanti-ctl";
    static char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    // The checks run only after the application object exists.
    const std::vector<CDoctorLine> lines = CDoctor::Judge(CDoctor::Gather());
    int problems = 0, warnings = 0;
    for (const auto& l : lines) {
        // A bool adds as 0 or 1, so each line counts toward at most one total.
        problems += l.level == CDoctorLine::Level::Problem;
        warnings += l.level == CDoctorLine::Level::Warning;
    }

    if (json) {
        nlohmann::ordered_json j;
        j["checks"] = nlohmann::ordered_json::array();
        for (const auto& l : lines)
            j["checks"].push_back({{"check", l.check},
                                   {"level", CDoctorLevelName(l.level)},
                                   {"title", l.title},
                                   {"found", l.found},
                                   {"mend", l.mend}});
        j["problems"] = problems;
        j["warnings"] = warnings;
        std::printf("%s\n", CtlDump(j).c_str());
    } else {
        for (const auto& l : lines) {
            std::string text = l.title + ": " + l.found;
            // A line with an empty mend gets no "Mend:" part.
            if (!l.mend.empty()) text += ". Mend: " + l.mend;
            // The level name is padded to 8 columns so the texts line up.
            std::printf("%-8s %s\n", CDoctorLevelName(l.level), text.c_str());
        }
        // For example, "1 problem, 2 warnings."
        std::printf("%d problem%s, %d warning%s.\n", problems, problems == 1 ? "" : "s", warnings,
                    warnings == 1 ? "" : "s");
    }
    // Warnings alone still leave status 0.
    return problems > 0 ? 1 : 0;
}
