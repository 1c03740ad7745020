// How the last dial attempt ended, and the redial pending: kept by the core, shown by the
// window, the tray and the notification, given on D-Bus. The words are built here once.
#pragma once

#include "app/ledger/EndCause.h"

#include <QString>

#include <cstdint>
#include <string>

struct LastEndInfo {
    EndCause cause = EndCause::User;
    int exitStatus = -1;       // pppd's, -1 when there was none
    int64_t time = 0;          // Unix seconds
    bool wasConnected = false; // the link had been up: it was lost rather than failed
    int gaveUpAfter = 0;       // redials made before giving up; 0 when none was
    std::string remoteMessage; // the service's message, if any
};

struct RedialInfo {
    int attempt = 0; // the attempt the pending redial makes, 1 for the first redial
    int of = 0;      // how many redials at most
    int64_t at = 0;  // Unix seconds of the dial
};

// "Connection lost at 18:32: the line dropped. Connect again." as the window shows it.
QString LastEndText(const LastEndInfo& end);
// "Disconnected" or "Connection failed": a notification's summary.
QString LastEndSummary(const LastEndInfo& end);
// What the user may do about a cause; "" when there is nothing to do.
QString EndCauseAdvice(EndCause cause);
// "Redialling in 4 s — attempt 3 of 10", with the seconds left from `now` (Unix seconds).
QString RedialText(const RedialInfo& redial, int64_t now);
