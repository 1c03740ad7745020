// kavanti-ctl modem-scripts: the installed modem scripts as the scanner lists them.
#include "ctl/Commands.h"
#include "platform/shell/KSay.h"

#include "NetSCF/NetSCFModemScripts.h"

#include <nlohmann/json.hpp>

#include <cstdio>

// A non-negative result from CtlParseJsonOnly (help or a usage error) ends the command with that
// status. Otherwise json tells which output to give.
int CtlModemScripts(const std::vector<std::string>& args)
{
    bool json = false;
    if (const int exit = CtlParseJsonOnly(args, "usage: kavanti-ctl modem-scripts [--json]",
                                          "Lists the modem scripts of the user, network, local and system folders, sorted,\n"
                                          "and the position of the default script.\n",
                                          json);
        exit >= 0)
        return exit;
    PRef<PArray> scripts;
    long index = 0;
    // Any non-zero status from the scan makes the command fail with exit status 1; index is
    // meaningful only on success.
    if (OSStatus st = NetSCCreateCCLArray(scripts, &index)) {
        KLog::Say("modem-scripts: the modem-script folders could not be read (status %d)",
                  static_cast<int>(st));
        return 1;
    }
    nlohmann::ordered_json j;
    j["scripts"] = nlohmann::ordered_json::array();
    // Each entry is taken as a PString and stored in list order, so the JSON array keeps the
    // scanner's sorted order.
    for (size_t i = 0; i < scripts->Count(); ++i) j["scripts"].push_back(scripts->AtAs<PString>(i)->UTF8());
    j["defaultIndex"] = index;
    if (json) {
        std::printf("%s\n", CtlDump(j).c_str());
        return 0;
    }
    for (size_t i = 0; i < scripts->Count(); ++i)
        std::printf("%c %s\n", static_cast<long>(i) == index ? '*' : ' ', scripts->AtAs<PString>(i)->UTF8().c_str());
    if (scripts->Count() == 0) std::printf("No modem scripts are installed.\n");
    return 0;
}
