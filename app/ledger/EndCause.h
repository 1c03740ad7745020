// How a dial attempt ends: one vocabulary for the core, the window, D-Bus, kavanti-ctl and the
// ledger. The names are stored and exchanged; the words are for people.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

enum class EndCause : uint8_t {
    User,              // Disconnect, Cancel or Quit
    AuthFailed,        // pppd 11, 19, 21, or ended while authenticating
    DialFailed,        // the connect or init script failed: no answer, busy, no carrier
    NegotiationFailed, // LCP or IPCP failed
    LineDropped,       // after connect complete: hung up, peer silent, peer ended the link
    PortBusy,          // pppd could not lock or open the port
    CardRemoved,       // the card's port vanished while dialling or connected
    SetupFailed,       // pppd refused an option, lacks privileges, no kernel PPP, not startable
    TimeLimit,         // pppd's connect-time limit, or the prepaid cut-off
    TrafficLimit,      // pppd's traffic limit
    Idle,              // pppd hung up an idle line
    Sleep,             // the computer went to sleep and Kavanti hung up
    Crashed,           // the previous run ended while connected
};

struct EndCauseInfo {
    EndCause cause;
    const char* name;  // as stored and exchanged: "line-dropped"
    const char* words; // English source of the words for people: "the line dropped"
    bool redials;      // a redial follows when the redial box is on
    bool failure;      // counts as a failure in the month's totals
};

// Translation context of the words (resources/translations).
inline constexpr const char* kEndCauseContext = "EndCause";

// Every cause, in the order above.
std::span<const EndCauseInfo> EndCauses();
const EndCauseInfo& EndCauseOf(EndCause cause);
const char* EndCauseName(EndCause cause);
std::optional<EndCause> EndCauseFromName(std::string_view name);
bool EndCauseRedials(EndCause cause);
bool EndCauseIsFailure(EndCause cause);

// The cause of a dial attempt that ended with pppd's exit status `status`; `connected` when the
// link had reached connect complete (a hang-up or silence then drops a line, before it fails a
// dial). Status 5 is a hang-up that was asked for. The core's end of an attempt takes its cause
// from here, before the phase rule (ended while authenticating: auth-failed) and card removal.
EndCause EndCauseOfPppdExit(int status, bool connected);

// The words in the current language ("the line dropped", 回線の切断).
QString EndCauseWords(EndCause cause);
// The words for a stored name: "" (an attempt still open) reads "in progress"; a name this
// version does not know is shown as it is.
QString EndCauseWordsForName(std::string_view name);
