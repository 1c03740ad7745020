// What the pppd backend tells pppd and what pppd tells it, as plain data: the dial's options
// read from the endpoint's option records, pppd's argument list, the lines of kavanti-events.so
// turned into the endpoint's events, and pppd's exit statuses in words. No process, no event
// loop: the backend (KPPPPppd.cpp) does the plumbing around these.
#pragma once

#include "platform/ppp/KPPPEndpoint.h"
#include "platform/ppp/pppd-plugin/KavantiEventLine.h"

#include <string>
#include <string_view>
#include <vector>

namespace KPPP {

// pppd's phases as kavanti-events.so reports them (numbers shared with the plugin).
enum PppdPhase : int {
    kPhaseDead = KV_PHASE_DEAD,
    kPhaseInitialize = KV_PHASE_INITIALIZE,
    kPhaseSerialConn = KV_PHASE_SERIALCONN,
    kPhaseDormant = KV_PHASE_DORMANT,
    kPhaseEstablish = KV_PHASE_ESTABLISH,
    kPhaseAuthenticate = KV_PHASE_AUTHENTICATE,
    kPhaseCallback = KV_PHASE_CALLBACK,
    kPhaseNetwork = KV_PHASE_NETWORK,
    kPhaseRunning = KV_PHASE_RUNNING,
    kPhaseTerminate = KV_PHASE_TERMINATE,
    kPhaseDisconnect = KV_PHASE_DISCONNECT,
    kPhaseHoldoff = KV_PHASE_HOLDOFF,
    kPhaseMaster = KV_PHASE_MASTER,
};

// pppd's exit statuses that the backend itself relies on.
constexpr int kPppdExitFatal = 1;
constexpr int kPppdExitUserRequest = 5;
constexpr int kPppdExitIdleTimeout = 12;
// pppd's exit status in words, for logs and the user's failure message ("the modem hung up"
// for 16); a number pppd does not use gives "pppd ended with status N".
std::string ExitStatusText(int status);

struct EventLine {
    enum Kind { kPhase, kAuthUp, kIPUp, kLinkDown, kExit, kIfName, kStats } kind = kPhase;
    int value = 0;
    std::string ifname;        // kIfName: a plain interface name
    uint64_t bytesIn = 0;      // kStats: the session's totals as pppd counted them
    uint64_t bytesOut = 0;
    int64_t seconds = 0;
};
// Parses one line of the plugin (without its newline); false for anything else, a stats line
// with a number out of range or an interface name that is no plain name included.
bool ParseEventLine(std::string_view line, EventLine& out);

struct Event {
    uint32_t code = 0;
    int32_t result = 0;
    uint32_t cookie = 0;
    bool operator==(const Event&) const = default;
};

// Turns pppd's lines and its end into the endpoint's events, in an order that leaves the
// user on the expected screens (a hang-up that was asked for ends on idle).
class PppdTranslator {
public:
    std::vector<Event> OnLine(const EventLine& line);
    // exitStatus: pppd's exit status (PppdExitStatus).
    std::vector<Event> OnExit(int exitStatus, bool hangUpAsked);
    bool ConnectCompleted() const { return mConnectComplete; }
    // What the link reported of itself: its interface at ip-up, its totals at ip-down. Kept
    // across OnExit (the totals come just before the end); cleared by a new translator.
    const LinkCounters& Counters() const { return mCounters; }
    // A link taken over while it runs: connect complete and IP up are behind it.
    void AdoptRunningLink();

private:
    int mPhase = kPhaseDead;
    bool mModemInitReported = false;
    bool mConnectComplete = false;
    bool mDisconnectReported = false;
    LinkCounters mCounters;
};

// The account of the next dial, as the endpoint's options set it. The password is wiped when
// it is replaced and when the account goes.
struct PppdAccount {
    std::string accessPoint;
    std::string userName;
    std::string password;
    uint32_t idleSeconds = 0; // pppd's idle option; 0 gives none
    PppdAccount() = default;
    PppdAccount(const PppdAccount&) = delete;
    PppdAccount& operator=(const PppdAccount&) = delete;
    ~PppdAccount();
};
// Reads one option record (OptionManagement) into `account` and writes the verdict into the
// record's status: access point, user name, password and idle seconds are kept, the alerts
// option is accepted, anything else is not supported. kStatusBadParam for a request that does not hold
// together, with the record left as it was.
OSStatus ApplyOption(OptionRequest& request, PppdAccount& account);

// Descriptor numbers the started program finds its pipes on.
constexpr int kPppdPasswordFd = 3;
constexpr int kPppdEventsFd = 4;

struct PppdDialSettings {
    // False when the access point is empty: the peer file's number and account stay in force.
    bool setAccount = false;
    std::string accessPoint;
    std::string userName;
    // Seconds without traffic before pppd hangs up ("idle N"); 0: no idle hang-up.
    uint32_t idleSeconds = 0;
};
PppdDialSettings DialSettings(const PppdAccount& account);

// argv for a dial: only options a member of group dip may give; never the password.
std::vector<std::string> PppdArguments(const std::string& program, const PppdDialSettings& settings);
// Environment variable the connect line reads the number from.
constexpr const char* kNumberVariable = "KAVANTI_NUMBER";

// pppd's exit status from a wait status: a program killed by a signal after a hang-up was
// asked for counts as ended at the user's request, any other signal as a fatal error.
int PppdExitStatus(int waitStatus, bool hangUpAsked);
// An errno value as a status code.
OSStatus StatusFromErrno(int err);

} // namespace KPPP
