// The PPP endpoint on pppd: `pppd call kavanti` with the account options of the dial, the
// password through the passwordfd plugin's pipe and kavanti-events.so reporting pppd's phases
// over a socket. Events reach the notifier on the main thread through the Qt event loop, one
// at a time, in the order they happened. What pppd is told and what its lines mean is in
// KPPPPppdProtocol.h; this is the process around it.
#pragma once

#include "platform/ppp/KPPPEndpoint.h"
#include "platform/ppp/KPPPPppdProtocol.h"

#include <string>

namespace KPPP {

// The program started in pppd's place: $KAVANTI_PPPD, else /usr/sbin/pppd.
std::string PppdProgram();

// How long a hang-up waits after SIGTERM before it sends SIGKILL (5 seconds; tests shorten it).
int HangUpBoundMs();
void SetHangUpBoundMs(int ms);

// The pppd transport (the default one of CurrentTransport).
Transport& PppdTransport();

} // namespace KPPP
