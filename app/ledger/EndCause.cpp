/*
 * A fixed table gives each end cause its stored name, its English words marked for translation,
 * and two flags: whether a redial follows and whether it counts as a failure. Every lookup either
 * indexes that table by the enum value or scans it by name. A compile-time check keeps the table's
 * rows in the enum's order. EndCauseOfPppdExit turns pppd's exit status into a cause, and the
 * link's connected state decides some of the answers. The words are translated only when asked
 * for, in the "EndCause" context, so each call uses the current language.
 */
#include "app/ledger/EndCause.h"

#include <QCoreApplication>

#include <iterator>

namespace {

// The words complete "Connection lost at 18:32: …", so they begin in lower case.
constexpr EndCauseInfo kCauses[] = {
    {EndCause::User, "user", QT_TRANSLATE_NOOP("EndCause", "disconnected by you"), false, false},
    {EndCause::AuthFailed, "auth-failed", QT_TRANSLATE_NOOP("EndCause", "authentication failed"), false, true},
    {EndCause::DialFailed, "dial-failed", QT_TRANSLATE_NOOP("EndCause", "the call did not go through"), true, true},
    {EndCause::NegotiationFailed, "negotiation-failed",
     QT_TRANSLATE_NOOP("EndCause", "the link could not be negotiated"), true, true},
    {EndCause::LineDropped, "line-dropped", QT_TRANSLATE_NOOP("EndCause", "the line dropped"), true, true},
    {EndCause::PortBusy, "port-busy", QT_TRANSLATE_NOOP("EndCause", "another program held the card"), true, true},
    {EndCause::CardRemoved, "card-removed", QT_TRANSLATE_NOOP("EndCause", "the card was removed"), false, true},
    {EndCause::SetupFailed, "setup-failed", QT_TRANSLATE_NOOP("EndCause", "the link could not be set up"), false, true},
    {EndCause::TimeLimit, "time-limit", QT_TRANSLATE_NOOP("EndCause", "the time limit was reached"), false, false},
    {EndCause::TrafficLimit, "traffic-limit", QT_TRANSLATE_NOOP("EndCause", "the traffic limit was reached"), false,
     false},
    {EndCause::Idle, "idle", QT_TRANSLATE_NOOP("EndCause", "the line was idle"), false, false},
    {EndCause::Sleep, "sleep", QT_TRANSLATE_NOOP("EndCause", "the computer went to sleep"), false, false},
    {EndCause::Crashed, "crashed", QT_TRANSLATE_NOOP("EndCause", "Kavanti ended unexpectedly"), false, true},
};

// Checks that row i holds cause i and that the count is Crashed + 1, so a missing, extra or
// reordered row fails the build rather than making EndCauseOf return the wrong row.
constexpr bool InEnumOrder()
{
    for (size_t i = 0; i < std::size(kCauses); ++i)
        if (static_cast<size_t>(kCauses[i].cause) != i) return false;
    return std::size(kCauses) == static_cast<size_t>(EndCause::Crashed) + 1;
}
static_assert(InEnumOrder(), "one line per cause, in the enum's order");

// Only marked here; EndCauseWordsForName translates it when a row has no cause yet.
const char* const kInProgress = QT_TRANSLATE_NOOP("EndCause", "in progress");

} // namespace

std::span<const EndCauseInfo> EndCauses()
{
    return kCauses;
}

const EndCauseInfo& EndCauseOf(EndCause cause)
{
    // Direct indexing depends on the static_assert above: row i describes cause i.
    return kCauses[static_cast<size_t>(cause)];
}

const char* EndCauseName(EndCause cause)
{
    return EndCauseOf(cause).name;
}

EndCause EndCauseOfPppdExit(int status, bool connected)
{
    switch (status) {
    case 0:  // the peer ended the link
    case 16: // the modem hung up
        // For example, status 16 gives LineDropped after connect complete and DialFailed before
        // it; status 15 gives NegotiationFailed before it.
        return connected ? EndCause::LineDropped : EndCause::DialFailed;
    case 15: // the peer stopped answering LCP echoes
        return connected ? EndCause::LineDropped : EndCause::NegotiationFailed;
    case 5: return EndCause::User;
    case 6:
    case 7: return EndCause::PortBusy;
    case 8:
    case 18: return EndCause::DialFailed;
    case 10: return EndCause::NegotiationFailed;
    case 11:
    case 19:
    case 21: return EndCause::AuthFailed;
    case 12: return EndCause::Idle;
    case 13: return EndCause::TimeLimit;
    case 20: return EndCause::TrafficLimit;
    default: return EndCause::SetupFailed; // 1 to 4, 9, 14, 17, and anything pppd does not use
    }
}

std::optional<EndCause> EndCauseFromName(std::string_view name)
{
    // Exact, case-sensitive match against the stored names; no match gives nullopt.
    for (const EndCauseInfo& c : kCauses)
        if (name == c.name) return c.cause;
    return std::nullopt;
}

bool EndCauseRedials(EndCause cause)
{
    return EndCauseOf(cause).redials;
}

bool EndCauseIsFailure(EndCause cause)
{
    return EndCauseOf(cause).failure;
}

QString EndCauseWords(EndCause cause)
{
    // Translating at call time follows a language change; QT_TRANSLATE_NOOP in the table only
    // marks the source text.
    return QCoreApplication::translate(kEndCauseContext, EndCauseOf(cause).words);
}

QString EndCauseWordsForName(std::string_view name)
{
    if (name.empty()) return QCoreApplication::translate(kEndCauseContext, kInProgress);
    if (const auto c = EndCauseFromName(name)) return EndCauseWords(*c);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}
