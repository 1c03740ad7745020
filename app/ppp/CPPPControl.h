// The PPP controller: opens the PPP endpoint, dials with the account of the dial-up panel,
// hangs up, cancels, finds the card's port, and turns the endpoint's events into dial-up
// statuses for the application. One instance, owned by the application and never deleted.
#pragma once

#include "app/codes/AppCodes.h"
#include "platform/cf/KStatus.h"
#include "platform/ppp/KPPPEndpoint.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

// Whoever receives the dial-up statuses: the application object. The controller sits below the
// application core, so it knows the application only through this interface.
class CDialupStatusSink {
public:
    virtual void SetDialupStatus(short status, long error) = 0;

protected:
    ~CDialupStatusSink() = default;
};

class CPPPControl {
public:
    enum PortStatus : int32_t { kPortTransportFailed = 0, kPortClosed = 1, kPortOpen = 2 };
    enum PPPStatus : int32_t { kPPPIdle = 1, kPPPConnectComplete = 2, kPPPIPUp = 3, kPPPHungUp = 4 };

    // Field sizes, terminator included.
    static constexpr size_t kAccessPointSize = 127;
    static constexpr size_t kUserNameSize = 255;
    static constexpr size_t kPasswordSize = 255;
    // The port name is the card's device path (longer than a tty name below a sandbox root).
    static constexpr size_t kPortNameSize = PATH_MAX;
    static constexpr size_t kDeviceNameSize = 32;

    // The statuses reported to the application are the dial-up statuses of AppCodes.h.
    // The names of the statuses, for logs.
    static const char* PPPStatusName(int32_t status);
    static const char* DialupStatusName(short status);

    explicit CPPPControl(CDialupStatusSink* appMain);

    virtual OSStatus OpenPort();
    virtual void ClosePort();
    // Dials again with the values kept from the last dial (the redial timer's call).
    virtual OSStatus Connect();
    virtual OSStatus Disconnect();

    // Keeps the three values (each cut to its field) and dials; 0 means the dial started.
    OSStatus Connect(const char* accessPoint, const char* userName, const char* password);
    // Breaks off a dial that has reached connect complete; always 0.
    OSStatus CancelCommand();
    // Stops the dial in progress whatever its stage (the user's Cancel): the program and its
    // connect script, within a second. 0 also when nothing runs.
    OSStatus StopDial();
    // True while the link's program runs: dialling, up, or ending.
    bool IsLinkRunning() const;
    // Takes over our pppd (`pid`), left up by an earlier run: the link counts as up, Disconnect
    // ends it, and its end is reported as a link down.
    OSStatus Adopt(int pid);
    // The first serial, non-alias port whose module name holds "pccard-modem" or
    // "usbmodemSlipper": its name into portName (kPortNameSize bytes) and its module name into
    // deviceName (kDeviceNameSize bytes), each only when given.
    bool GetPortName(char* portName, char* deviceName);

    OSStatus SetTmpAccessPoint();
    OSStatus SetTmpUserName();
    OSStatus SetTmpPassword();
    OSStatus SetAlertDisable();
    // Seconds without traffic after which the link hangs up, from the next dial on; 0: never.
    void SetIdleSeconds(uint32_t seconds) { mIdleSeconds = seconds; }
    OSStatus SetIdleOption();

    // What the last failure (dial-up status 9) says beyond its code, for the user's message.
    enum class FailureHint {
        kNone,
        kPppdMissing,      // pppd could not be started: there is none
        kPppdNotPermitted, // pppd could not be started: this user may not run it
        kChatMissing,      // pppd's connect script could not find chat
    };
    static FailureHint LastFailureHint() { return mLastHint; }
    // The service's message at the end of the last dial ("" when none).
    std::string RemoteMessage() const { return mEndpoint ? mEndpoint->RemoteMessage() : std::string(); }
    // What the link reported: its interface from IP up on, its totals once it has ended (valid
    // then). Emptied at each dial; kept after the end until the next one.
    using LinkCounters = KPPP::LinkCounters;
    const LinkCounters& Counters() const { return mCounters; }
    // The group that owns the pppd program ("dip" on Debian), "" when it cannot be seen.
    static std::string PppdGroup();

    static void SetPPPStatus(int32_t status) { ChangePPPStatus(PPPStatus(status), "set from outside"); }
    static int32_t GetPPPStatus() { return mPPPStatus; }
    static int32_t GetPortStatus() { return mPortStatus; }

    static void EndpointNotifier(void* context, uint32_t code, int32_t result, uint32_t cookie);

private:
    OSStatus SetOption(uint32_t name, const void* value, size_t valueSize, size_t fieldSize);
    OSStatus SetTextOption(uint32_t name, const char* text, size_t fieldSize);
    static void Report(DialupStatus status, long error, const char* why);
    // The one place the PPP status changes; logs "old → new (why)".
    static void ChangePPPStatus(PPPStatus to, const char* why);

    char mTmpAccessPoint[kAccessPointSize] = {};
    char mTmpUserName[kUserNameSize] = {};
    char mTmpPassword[kPasswordSize] = {};
    uint32_t mIdleSeconds = 0;
    KPPP::Endpoint* mEndpoint = nullptr;
    LinkCounters mCounters;

    static CDialupStatusSink* mAppMain;
    static FailureHint mLastHint;
    static int32_t mPortStatus;
    static int32_t mPPPStatus;
};
