/*
 * Turns kavanti-events.so lines into EventLine records, and PppdTranslator turns a sequence of
 * those records plus pppd's end into endpoint events. The translator keeps the last phase and
 * once-only flags, so each milestone is reported at most once per session. The calls go OnLine for
 * every line, then OnExit once; AdoptRunningLink replaces that state for a link already up. Option
 * records fill a PppdAccount, DialSettings reduces it to what the command line needs, and
 * PppdArguments builds pppd's argv from that. Wait and exit statuses become numbers and words.
 */
#include "platform/ppp/KPPPPppdProtocol.h"

#include "platform/ppp/KNetStats.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <sys/wait.h>

namespace KPPP {

// ---------------------------------------------------------------------------------------------
// Event lines and their translation

bool ParseEventLine(std::string_view line, EventLine& out)
{
    // Only one trailing CR is dropped, so a line ending in CRLF parses the same as one ending in
    // LF.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view name = line;
    std::string_view arg;
    // The line splits at its first blank, so "phase 7" gives name "phase" and arg "7". A line with
    // no blank has an empty arg, which the kinds that need a value then refuse.
    if (auto blank = line.find(' '); blank != std::string_view::npos) {
        name = line.substr(0, blank);
        arg = line.substr(blank + 1);
    }
    // The whole arg must be one int. "7x", "7 " and a number past int's range all fail, either
    // because end stops short or because from_chars reports an error.
    auto number = [&](int& value) {
        if (arg.empty())
            return false;
        auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
        return ec == std::errc() && end == arg.data() + arg.size();
    };
    EventLine e;
    if (name == KV_EVENT_IFNAME) {
        e.kind = EventLine::kIfName;
        // Up to one character past the limit is kept, so an over-long name still fails the
        // plain-name check instead of being cut to a valid one. A 16-character name stays 16 and
        // is refused.
        e.ifname.assign(arg.substr(0, KV_IFNAME_MAX + 1));
        if (!KNetStats::IsPlainInterfaceName(e.ifname))
            return false;
    } else if (name == KV_EVENT_STATS) {
        // Three unsigned decimals and nothing else; a number past 64 bits is refused, not cut.
        e.kind = EventLine::kStats;
        uint64_t n[3] = {};
        std::string_view rest = arg;
        // Tracing the loop: "1 2 3" is accepted. "1 2" fails at the second word because no blank
        // follows it. "1 2 3 4" fails because the third word has a blank after it. "1  2 3" fails
        // on the empty word.
        for (int i = 0; i < 3; ++i) {
            const size_t blank = rest.find(' ');
            const std::string_view word = rest.substr(0, blank);
            auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n[i]);
            if (word.empty() || ec != std::errc() || end != word.data() + word.size())
                return false;
            if ((i < 2) != (blank != std::string_view::npos))
                return false;
            rest = i < 2 ? rest.substr(blank + 1) : std::string_view();
        }
        // seconds is stored signed, so a larger value is refused rather than turned negative.
        if (n[2] > uint64_t(INT64_MAX))
            return false;
        e.bytesIn = n[0];
        e.bytesOut = n[1];
        e.seconds = int64_t(n[2]);
    } else if (name == KV_EVENT_PHASE) {
        e.kind = EventLine::kPhase;
        if (!number(e.value))
            return false;
    } else if (name == KV_EVENT_EXIT) {
        e.kind = EventLine::kExit;
        if (!number(e.value))
            return false;
    } else if (!arg.empty()) {
        return false;
    } else if (name == KV_EVENT_AUTH_UP) {
        e.kind = EventLine::kAuthUp;
    } else if (name == KV_EVENT_IP_UP) {
        e.kind = EventLine::kIPUp;
    } else if (name == KV_EVENT_LINK_DOWN) {
        e.kind = EventLine::kLinkDown;
    } else {
        return false;
    }
    // out is written only on success, so a refused line leaves the caller's record as it was.
    out = e;
    return true;
}

// Returns the events one line causes, which may be none or, at connect completion, two.
std::vector<Event> PppdTranslator::OnLine(const EventLine& line)
{
    std::vector<Event> events;
    // Emits AuthFinished then ConnectComplete, once per session. Phase NETWORK or auth-up reaches
    // it, whichever comes first.
    auto connectComplete = [&] {
        if (!mConnectComplete) {
            mConnectComplete = true;
            events.push_back({kEventAuthFinished, 0, 0});
            events.push_back({kEventConnectComplete, 0, 0});
        }
    };
    auto disconnectComplete = [&] {
        // A disconnect is reported only after a connect completed, and only once. TERMINATE and
        // link-down both lead here.
        if (mConnectComplete && !mDisconnectReported) {
            mDisconnectReported = true;
            events.push_back({kEventDisconnectComplete, 0, 0});
        }
    };
    switch (line.kind) {
    case EventLine::kPhase: {
        const int from = mPhase;
        const int to = line.value;
        mPhase = to;
        // The connect script succeeded when pppd goes on to negotiate; a failed script
        // leaves SERIALCONN for DISCONNECT or DEAD instead.
        if (from == kPhaseSerialConn && to >= kPhaseEstablish && to <= kPhaseRunning && !mModemInitReported) {
            mModemInitReported = true;
            events.push_back({kEventModemInitFinished, 0, 0});
        }
        // AuthStarted is reported on each entry to AUTHENTICATE until the connect completes.
        if (to == kPhaseAuthenticate && !mConnectComplete)
            events.push_back({kEventAuthStarted, 0, 0});
        else if (to == kPhaseNetwork)
            connectComplete(); // authentication done, or none was asked for
        else if (to == kPhaseTerminate)
            disconnectComplete();
        break;
    }
    case EventLine::kAuthUp:
        connectComplete();
        break;
    case EventLine::kIPUp:
        // An ip-up before connect completion yields no event.
        if (mConnectComplete)
            events.push_back({kEventIPCPUp, 0, 0});
        break;
    case EventLine::kLinkDown:
        // A modem hang-up takes the link down without passing through TERMINATE.
        disconnectComplete();
        break;
    case EventLine::kExit:
        break; // the wait status is what counts
    case EventLine::kIfName:
        mCounters.interface = line.ifname;
        break;
    case EventLine::kStats:
        // valid is set only by a stats line, so an interface name alone leaves the totals unknown.
        mCounters.valid = true;
        mCounters.bytesIn = line.bytesIn;
        mCounters.bytesOut = line.bytesOut;
        mCounters.seconds = line.seconds;
        break;
    }
    return events;
}

// Always returns exactly one event, with the status in the event's third field. Example: exit 0
// before connect gives ConnectComplete with 1. A hang-up asked for after connect gives LCPDown
// with 0, whatever pppd returned.
std::vector<Event> PppdTranslator::OnExit(int exitStatus, bool hangUpAsked)
{
    std::vector<Event> events;
    if (!mConnectComplete) {
        // A connect complete without error would show the link as made: an exit before it
        // always carries an error, even when pppd ended with 0.
        const int error = exitStatus != 0 ? exitStatus : kPppdExitFatal;
        events.push_back({kEventConnectComplete, 0, static_cast<uint32_t>(error)});
    } else {
        const int error = hangUpAsked ? 0 : exitStatus;
        events.push_back({kEventLCPDown, 0, static_cast<uint32_t>(error)});
    }
    // Every flag is reset for the next dial, but the counters are carried over. The stats line
    // arrives just before the end and Counters() is read afterwards.
    LinkCounters counters = std::move(mCounters);
    *this = PppdTranslator();
    mCounters = std::move(counters);
    return events;
}

// The reset also clears the counters. Because connect complete is set, ModemInit and connect are
// not reported again, while a later disconnect is reported once and OnExit gives LCPDown.
void PppdTranslator::AdoptRunningLink()
{
    *this = PppdTranslator();
    mPhase = kPhaseRunning;
    mModemInitReported = true;
    mConnectComplete = true;
}
// ---------------------------------------------------------------------------------------------
// The dial's options and pppd's command line

namespace {

// The volatile writes keep the compiler from dropping the zeroing as dead stores before clear().
void Wipe(std::string& s)
{
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

} // namespace

PppdAccount::~PppdAccount()
{
    Wipe(password);
}

OSStatus ApplyOption(OptionRequest& request, PppdAccount& account)
{
    // Three checks must pass: the buffer is non-null, the length lies between the header size and
    // maxLength, and the header's own length equals the request length. Otherwise kStatusBadParam
    // is returned with nothing written.
    if (!request.buffer || request.length < kOptionHeaderSize || request.length > request.maxLength)
        return kStatusBadParam;
    OptionHeader header;
    // memcpy reads the header without assuming the buffer is aligned for OptionHeader.
    std::memcpy(&header, request.buffer, sizeof header);
    if (header.length != request.length)
        return kStatusBadParam;
    const char* value = reinterpret_cast<const char*>(request.buffer + kOptionHeaderSize);
    const size_t valueLength = header.length - kOptionHeaderSize;
    // The text ends at the first NUL or at valueLength, whichever comes first, so a value needs no
    // terminator.
    auto text = [&] { return std::string(value, strnlen(value, valueLength)); };
    uint32_t verdict = kOptionSuccess;
    if (header.level != kOptionLevelPPP) {
        verdict = kOptionNotSupported;
    } else {
        switch (header.name) {
        case kOptionAccessPoint:
            account.accessPoint = text();
            break;
        case kOptionUserName:
            account.userName = text();
            break;
        case kOptionPassword:
            // The old password is zeroed before the new one is assigned.
            Wipe(account.password);
            account.password = text();
            break;
        case kOptionIdleSeconds:
            // At least 4 value bytes are needed; the first 4 are read in host byte order.
            if (valueLength < 4) {
                verdict = kOptionFailure;
            } else {
                uint32_t seconds = 0;
                std::memcpy(&seconds, value, sizeof seconds);
                account.idleSeconds = seconds;
            }
            break;
        case kOptionAlerts:
            // pppd shows no alerts of its own; any value is accepted.
            if (valueLength < 4)
                verdict = kOptionFailure;
            break;
        default:
            verdict = kOptionNotSupported;
        }
    }
    // The verdict travels in the record's status, so kStatusOK is returned even for failure or
    // not-supported verdicts.
    header.status = verdict;
    std::memcpy(request.buffer, &header, sizeof header);
    return kStatusOK;
}

PppdDialSettings DialSettings(const PppdAccount& account)
{
    // setAccount is true only for a non-empty access point, and the password is never carried into
    // the settings.
    return {!account.accessPoint.empty(), account.accessPoint, account.userName, account.idleSeconds};
}

std::vector<std::string> PppdArguments(const std::string& program, const PppdDialSettings& settings)
{
    // The privileged options (device, connect script, plugins, noauth) are in the peer file;
    // these are the ones a member of group dip may add on the command line. The ipparam lets
    // the ip-up and ip-down hooks ($6) tell Kavanti's links from any other.
    std::vector<std::string> args = {program, "call", "kavanti", "nodetach", "ipparam", "kavanti"};
    // Example: access point "123" and user "u" add "user u set KAVANTI_NUMBER=123 passwordfd 3".
    // With idle 0, no idle option is added.
    if (settings.setAccount) {
        args.insert(args.end(), {"user", settings.userName});
        args.insert(args.end(), {"set", std::string(kNumberVariable) + "=" + settings.accessPoint});
        args.insert(args.end(), {"passwordfd", std::to_string(kPppdPasswordFd)});
    }
    // pppd counts only IP packets as traffic, so the LCP echoes of /etc/ppp/options keep no
    // forgotten line open.
    if (settings.idleSeconds > 0)
        args.insert(args.end(), {"idle", std::to_string(settings.idleSeconds)});
    // The events descriptor is always passed, whether or not an account was set.
    args.insert(args.end(), {"kavanti-events-fd", std::to_string(kPppdEventsFd)});
    return args;
}

std::string ExitStatusText(int status)
{
    static const char* const kTexts[] = {
        "the link ended normally",                              // 0
        "pppd hit a fatal error",                               // 1
        "pppd refused its options",                             // 2
        "pppd is not allowed to run for this user",             // 3
        "the kernel has no PPP support",                        // 4
        "pppd was stopped by a signal",                         // 5
        "the card's port could not be locked",                  // 6
        "the card's port could not be opened",                  // 7
        "the dialling script failed",                           // 8
        "the pty command could not be run",                     // 9
        "the PPP negotiation failed",                           // 10
        "the service failed to authenticate itself",            // 11
        "the link was idle too long",                           // 12
        "the connect time limit was reached",                   // 13
        "callback was negotiated",                              // 14
        "the service stopped answering",                        // 15
        "the modem hung up",                                    // 16
        "a serial loopback was detected",                       // 17
        "the card's init script failed",                        // 18
        "authentication failed",                                // 19
        "the traffic limit was reached",                        // 20, a pppd built with maxoctets
        "the caller's number is not among the allowed numbers", // 21, allow-number refused the calling number
    };
    // Negative or unlisted statuses fall through, so 30 gives "pppd ended with status 30".
    if (status >= 0 && size_t(status) < std::size(kTexts)) return kTexts[status];
    return "pppd ended with status " + std::to_string(status);
}

int PppdExitStatus(int waitStatus, bool hangUpAsked)
{
    // A normal exit returns its code unchanged. A signal death gives 5 when a hang-up was asked
    // for, else 1.
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (hangUpAsked)
        return kPppdExitUserRequest;
    return kPppdExitFatal;
}

OSStatus StatusFromErrno(int err)
{
    // The shared table; what it does not name is a refused request here, not a file error.
    return err == 0 ? kStatusOK : ::StatusFromErrno(err, kStatusBadParam);
}
} // namespace KPPP
