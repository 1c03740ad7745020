// The real application's sandbox for the window's end-to-end tests: the card's (CardSandbox,
// with the PC Card's port), the shipped resources copied where KAVANTI_RESOURCES points,
// kavanti-pppsim as pppd, and a sudo stand-in that drops the administrator's password line and
// runs what follows "--".
#pragma once

#include "support/CardSandbox.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

class AppSandbox : public CardSandbox {
public:
    std::string resources = root.Path() + "/resources";
    std::string sudo = root.Path() + "/sudo-standin";
    ScopedEnv resourcesEnv{"KAVANTI_RESOURCES", resources};
    ScopedEnv pppdEnv{"KAVANTI_PPPD", StageBin("kavanti-pppsim")};
    ScopedEnv sudoEnv{"KAVANTI_SUDO", sudo};

    AppSandbox()
    {
        std::filesystem::copy(StagePath("share/kavanti"), resources, std::filesystem::copy_options::recursive);
        WriteFileText(sudo, "#!/bin/sh\nread -r _\nwhile [ $# -gt 0 ] && [ \"$1\" != \"--\" ]; do shift; done\n"
                            "[ $# -gt 0 ] || exit 0\nshift\nexec \"$@\"\n");
        chmod(sudo.c_str(), 0755);
        AddCardPort();
    }

    // Gives `key` of the copied DefaultPref.plist the value `element` (a plist element such as
    // "<string>…</string>"): the preferences a first start takes.
    void SetDefault(const std::string& key, const std::string& element)
    {
        const std::string file = resources + "/DefaultPref.plist";
        std::string defaults = ReadFileText(file);
        const size_t at = defaults.find("<key>" + key + "</key>");
        const size_t from = defaults.find('<', at + key.size() + 11);
        const size_t to = defaults.find('\n', from);
        defaults.replace(from, to - from, element);
        WriteFileText(file, defaults);
    }
};
