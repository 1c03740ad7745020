// SIGTERM (the session's end, systemd stopping the user's services), SIGINT (Ctrl+C in a
// terminal) and SIGHUP (the terminal closed) end the program through its event loop, as Quit
// does, so that what an orderly quit undoes (the link, the desktop's proxy, the ledger's row) is
// undone: the default action would end the program at once and leave pppd dialled in.
#pragma once

#include <functional>

namespace KQuitSignals {

// From main(), once the application object exists: `onSignal(signo)` runs on the event loop for
// each such signal. A second signal while the first is being handled is taken as the same request.
// Returns false (and changes nothing) when the pipe or the handlers cannot be set up.
bool Install(std::function<void(int signo)> onSignal);

// Back to the default actions; the pipe is closed.
void Uninstall();

} // namespace KQuitSignals
