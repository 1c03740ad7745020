// Starting Kavanti when the user logs in: an entry in the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart/kavanti.desktop), which the session starts at login. The entry is
// the only record of the choice, so the option always shows what the desktop will do.
#pragma once

#include <string>

namespace KAutostart {

// The option on the command line that the entry starts Kavanti with: hidden in the tray.
inline constexpr const char* kOption = "--autostart";

// Where the entry lives ("" when the home cannot be found).
std::string EntryPath();

// The entry is there and the desktop starts it: neither "Hidden=true" nor
// "X-GNOME-Autostart-enabled=false" switches it off.
bool IsOn();

// Writes the entry that starts `program` with kOption, or removes it. 0, or an errno value.
int Set(bool on, const std::string& program);

// `program` as the Exec key of a desktop entry takes it: quoted where it holds anything but
// plain path characters.
std::string ExecValue(const std::string& program);

} // namespace KAutostart
