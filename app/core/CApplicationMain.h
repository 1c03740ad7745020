// The application object: start-up checks, the numbered commands, the application status, the
// periodic port check, card measurements, the connection sequence and the remaining-time fetch.
// Exactly one exists for the whole run; everything here runs on the main thread.
#pragma once

#include "app/card/CCardLookup.h"
#include "app/card/CModemInfo.h"
#include "app/core/CLastEnd.h"
#include "app/netconfig/CSysConfig.h"
#include "app/netconfig/CSysConfigHost.h"
#include "app/ppp/CPPPControl.h"
#include "app/prefs/CAppPrefs.h"
#include "platform/cf/PText.h"
// Every program enters the sandbox environment first thing in main(); kavanti finds it here.
#include "app/codes/AppCodes.h"
#include "platform/paths/KPaths.h"
#include "platform/ports/KPortHolder.h"
#include "platform/shell/KCommander.h"
#include "platform/shell/KPeriodical.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CMainWindowIface;
class QTimer;

class CApplicationMain : public KCommander,
                         public KPeriodical,
                         public CDialupStatusSink,
                         public CModemInfoHost {
public:
    static constexpr size_t kPortNameSize = CPPPControl::kPortNameSize;
    static constexpr size_t kDeviceNameSize = CPPPControl::kDeviceNameSize;
    static constexpr const char* kSlipperDeviceName = "usbmodemSlipper";

    static constexpr uint32_t kPortCheckInterval = 60;   // ticks
    static constexpr uint32_t kBusyPortWait = 60;        // ticks, per try of a measurement
    static constexpr int kBusyPortTries = 5;
    static constexpr uint32_t kLocationPoll = 20;        // ticks
    static constexpr uint32_t kLocationWait = 480;       // ticks
    static constexpr int16_t kRedialCount = 10;
    static constexpr uint32_t kRedialDelay = 300;        // ticks
    static constexpr uint32_t kPortReleasePoll = 20;     // ticks
    static constexpr int kPortReleaseTries = 9;
    static constexpr int16_t kLimitRetryLimit = 3;
    // The longest waits of the connection sequence's states: the card's look-up (one "ATE1" and
    // two queries of 5 s each, with room), the keychain's answer, and its unlock prompt once
    // one is up (the user types the keyring's password).
    static constexpr int kCardLookupBoundMs = 20000;
    static constexpr int kKeychainBoundMs = 10000;
    static constexpr int kUnlockPromptBoundMs = 120000;
    // logind waits for a delay inhibitor 5 s by default: the hang-up gets a little less. The
    // card's port is awaited this long after waking.
    static constexpr int kSleepHangUpBoundMs = 4000;
    static constexpr int kWakePortBoundMs = 30000;
    // The tool's run through sudo (a wrong password costs sudo about two seconds, the tool waits
    // for the store's lock), and the credentials dialog once it is up.
    static constexpr int kToolBoundMs = 60000;
    static constexpr int kPromptBoundMs = 300000;

    CApplicationMain();
    ~CApplicationMain() override;

    // KCommander
    bool ObeyCommand(int32_t command, void* param) override;
    void FindCommandStatus(int32_t command, bool& enabled) override;

    // The automatic remaining-time fetch, once per connection: at the change to connected.
    void FetchAfterConnect();
    void ShowAboutBox();
    // The start-up sequence. False after a stop alert: the caller ends the program at once.
    bool StartUp();
    // The port check (an idle task): due every 60 ticks where the port must be looked at, and
    // only after a udev or inotify event where the watcher tells of the card's comings and goings.
    void SpendTime() override;

    static CApplicationMain* GetAppMain() { return mAppMain; }
    static CAppPrefs* GetAppPrefs() { return &mAppPrefs; }
    static CSysConfig* GetSysConfig() { return &mSysConfig; }
    static int16_t GetAppStatus() { return static_cast<int16_t>(mAppStatus); }
    // `why` is a few words for the kavanti.core log line "app old → new (why)".
    void SetAppStatus(int32_t status, bool show, const char* why = nullptr);
    // A status's name in the logs.
    static const char* AppStatusName(int32_t status);
    static void SetRedialMode(bool mode) { mRedialMode = mode; }
    static bool GetRedialMode() { return mRedialMode; }
    static bool IsUseSlipper() { return mIsUseSlipper; }

    // A connection attempt runs from the first click of Connect until it ends: connected,
    // failed with no redial to come, refused, cancelled (once its pppd has ended), or a check
    // that stopped it (modem script, configuration). Meanwhile Connect and Measure are refused
    // and Cancel stays available. The one place that begins and ends it is this class.
    enum class Attempt { kNone, kRunning, kStopping };
    Attempt GetAttempt() const { return mAttempt; }
    bool IsAttemptRunning() const { return mAttempt != Attempt::kNone; }
    // The link is one an earlier run left up, taken over at start-up.
    static bool IsLinkAdopted() { return mLinkAdopted; }
    // Who holds the card's port while the status is kAppPortBusy, or why it cannot be opened
    // while it is kAppPortDenied.
    static const KPortHolder::Holder& GetPortHolder() { return mPortHolder; }

    // What the application waits for before its sequence goes on. A wait is a state with a
    // deadline: meanwhile the window repaints and D-Bus answers, PPP events are held and handled
    // after it in the order they came, the idle tasks pause, and a command that cannot run now
    // is refused at once. One wait at a time.
    enum class Wait { kNone, kCardLookup, kKeychain, kLocation, kPortRelease, kBusyPort, kTool };
    Wait GetWait() const { return mWait; }
    // A look-up of the card (the start-up's or a connect's) is under way.
    bool IsLookingUp() const { return mLookup || mStartUpLookup; }
    // Why the last Connect was not carried out, for D-Bus and kavanti-ctl; "" when it began an
    // attempt.
    static const std::string& GetConnectRefusal() { return mConnectRefusal; }
    // Why the network settings could not be changed, with the system's reason, while the last
    // status was kAppConfigFailed; "" when it is not known.
    static const std::string& GetConfigFailure() { return mConfigFailure; }
    // How the last attempt ended, kept until the next Connect or Measure; nothing before.
    static const std::optional<LastEndInfo>& GetLastEnd() { return mLastEnd; }
    // The session of the link that is up: since when, how long, and the bytes so far (the
    // interface's live counters); nothing while no link is up.
    struct SessionInfo {
        int64_t start = 0; // Unix seconds the link came up
        uint32_t seconds = 0;
        uint64_t bytesIn = 0, bytesOut = 0;
    };
    static std::optional<SessionInfo> GetSession();
    // The redial pending now, if any.
    static const std::optional<RedialInfo>& GetPendingRedial() { return mPendingRedial; }
    // Administrator rights for a settings change (a panel's Apply): the keychain is read as a
    // wait of its own, then the credentials are checked. `done(granted)` from the event loop;
    // false at once while an attempt or another wait is under way.
    void AuthorizeSettings(std::function<void(bool granted)> done);

    // Each fills its field by asking the port discovery when it is still empty; nullptr when
    // there is nothing to give. `dest` may be null.
    static char* GetAppPortName(char* dest);   // kPortNameSize bytes
    static char* GetAppDeviceName(char* dest); // kDeviceNameSize bytes
    // The card's model name as the look-ups and measurements read it; nullptr while it is not
    // known. It never asks the card itself: the start-up and the connect look it up without
    // blocking, and a look-up that failed is not tried again until the card changes.
    static Str255* GetAppModemName(Str255* dest);
    static bool ModemNameLookupFailed() { return mModemNameFailed; }
    static const Str255& GetPHSNo() { return mPHSNo; }

    // True when the platform runtime is at least the one this build needs; `version` receives
    // the runtime's version as 0xMMmmpp.
    static bool CheckOSVersion(int32_t& version);

    void StartPortCheck();
    void StopPortCheck();
    // The port check runs: as an idle task with a deadline, or waiting for the watcher's event.
    bool IsPortCheckOn() const { return mPortCheckOn; }
    // Sets the port check's next deadline for the status now, or leaves it waiting for an event.
    void SchedulePortCheck();
    // True while the port check needs no deadline: the watcher tells it when to look.
    bool PortCheckWaitsForEvent() const;
    void Measurement();
    void MeasurementDone(ModemInformation* info) override;
    void RegisterClasses() {}

    // Connection sequence.
    OSStatus StartDialup();
    void SetDialupStatus(short status, long error) override;
    // True when the location `name` is the current one.
    static bool LocationIsCurrent(const char* name);
    static bool CheckCCLFile(const char* deviceName);

    // Remaining-time check.
    void GetLimitTime();
    // The prepaid countdown: the fetched minutes less the whole minutes online since the fetch;
    // -1 while no fetch told them.
    static int RemainingMinutes() { return mRemaining; }
    void SetLimitText(const char* text, int32_t length, bool succeeded, bool fromNetwork);

    // CModemInfoHost
    bool CardPortName(char* dest, size_t size) override;
    // A dial of ours holds the port: no look-up or measurement may send it anything.
    bool CardPortHeld(const char* path) override;

    CMainWindowIface* GetMainWindow() const { return mMainWindow; }
    static CPPPControl* GetPPPControl() { return mPPPCtrl; }
    // The error that came with the last dial-up status (0 when none), for the panel's message.
    static long GetDialupError() { return mDialupError; }
    int16_t GetRedialCount() const { return mRedialCount; }
    int16_t GetLimitRetryCount() const { return mLimitRetryCount; }

private:
    // Opens the author's web or mail address; says why when it cannot.
    void OpenAddress(const Str255& address, bool web);
    // The card service's accelerator proxy onto the desktop while the link is up.
    static void ApplyDesktopProxy();
    // The configuration updater's view of the application (its names clash with the statics).
    class CConfigHost : public CSysConfigHost {
    public:
        char* GetAppDeviceName(char* dest) override { return CApplicationMain::GetAppDeviceName(dest); }
        Str255* GetAppModemName(Str255* dest) override { return CApplicationMain::GetAppModemName(dest); }
        bool IsUseSlipper() override { return CApplicationMain::IsUseSlipper(); }
        const CAppPrefs* GetAppPrefs() override { return CApplicationMain::GetAppPrefs(); }
    };

    void ObeyStart();
    static bool DiscoverPort(char* portName, char* deviceName);
    // The card was found anew (after none, or another port): what was learnt of it is forgotten.
    static void CardChanged();

    // The wait mechanism: a state, a deadline on a Qt timer, and the events held meanwhile.
    void BeginWait(Wait what, int deadlineMs, std::function<void()> onDeadline);
    // A wait counted in ticks that looks again every `every` ticks: `look` is asked at once and
    // then on each look; true ends it with done(true), `bound` ticks without gives done(false).
    // Both come from the event loop (or at once when the first look succeeds), and the events
    // held meanwhile are handled after `done`.
    void BeginTickWait(Wait what, uint32_t every, uint32_t bound, std::function<bool()> look,
                       std::function<void(bool)> done);
    void ExtendWait(int deadlineMs);
    // Leaves the wait; the held events are handled by ReleaseHeld, after the step that follows.
    void EndWait();
    // True when a wait holds `event` back (it runs after the wait, in order).
    bool Hold(std::function<void()> event);
    void ReleaseHeld();

    // The connection sequence, from the click to the dial, as steps that each end in a wait or
    // go on to the next. `attempt` is the attempt they belong to: one that ended meanwhile (Cancel)
    // stops them.
    void ReadCardThenDial();
    void ConfigureThenDial(uint64_t attempt);
    void DialAfterConfiguration(uint64_t attempt);
    void Dial(uint64_t attempt);
    // What follows the link's end once its port is released (or found still held).
    void LinkDownAfterRelease(bool released);
    // The rest of a dial-up status, once nothing is left to wait for.
    void LinkEnded(short status);
    // The cause of an attempt's end, from who asked, pppd's exit status, the phase the link
    // reached and whether the card's port is still there.
    EndCause DecideEnd(short status, long error);
    // Keeps the end in view (and says so), the dial's phase forgotten.
    void RecordEnd(EndCause cause, long error, int gaveUpAfter);
    void ClearLastEnd();
    void SetPendingRedial(std::optional<RedialInfo> redial);
    // The ledger's row of the dial under way: opened on its first status (or at its end when
    // it ended before any), written once a minute while the link is up, closed at its end.
    void LedgerDialStarted();
    void LedgerConnected();
    void LedgerEnded(const LastEndInfo& end);
    void LedgerUpdate();
    // The ledger's minute timer runs while connected and no countdown tick writes the row.
    void PaceLedger();
    // Rows left open by a run that ended while connected are closed as crashed; the row of a
    // link taken over stays the running one.
    void LedgerAtStartUp();
    // Sleep as logind tells of it: the link hung up before, connected again after when the
    // option says so.
    void PrepareForSleep(bool sleeping);
    // The end of a hang-up for sleep, or its bound: the computer may sleep now.
    void SleepMayCome();
    // The countdown counts from `minutes` now; it ticks on each whole minute while connected.
    void StartCountdown(int32_t minutes);
    // The link came up: the countdown goes on from its last value, with a new warning to give.
    void ResumeCountdown();
    // The link is down: the countdown keeps its value, and no timer runs.
    void StopCountdown();
    void CountdownTick();
    void SetRemaining(int32_t minutes);
    // The stored remaining time in minutes ("02:05" is 125), none when not known.
    static std::optional<int32_t> StoredRemainingMinutes();
    // The countdown when it knows the minutes, else the stored text's.
    static std::optional<int32_t> KnownRemainingMinutes();
    // A measurement once the port is free, or who holds it said.
    void MeasureWhenFree(bool free);
    // Stops what a wait of the attempt is waiting for (the look-up, the keychain's read).
    void StopWaiting();
    void RefuseConnect(std::string why);
    // The start-up look-up of the model name and PHS number (no wait: the window and the start-up
    // options need not wait for it; a Connect or a measurement takes the port over from it).
    void StartUpLookup();
    void StopStartUpLookup();
    void TakeLookup(const std::vector<CCardLookup::Answer>& answers);
    void BeginAttempt();
    void EndAttempt();
    // False while a measurement, a link or another program holds the card's port, or while it
    // may not be opened.
    static bool PortMayBeOurs();
    // Acts on who holds the card's port: our own pppd is taken over (connected), anyone else
    // gives kAppPortBusy, a port we may not open (or without its device node) kAppPortDenied.
    // True when the port is not free for us; `show` passes the status on.
    bool PortTakenBy(const KPortHolder::Holder& holder, bool show);
    // Takes over our pppd, left up by an earlier run; false when it cannot be watched.
    bool AdoptLink(int pid);

    static CApplicationMain* mAppMain;
    static CAppPrefs mAppPrefs;
    static CSysConfig mSysConfig;
    static CPPPControl* mPPPCtrl;
    static int32_t mAppStatus;
    static bool mRedialMode;
    static bool mIsUseSlipper;
    static uint32_t mPortCheckTime;
    static char mPortName[kPortNameSize];
    static char mDeviceName[kDeviceNameSize];
    static Str255 mModemName;
    static Str255 mPHSNo;
    static long mDialupError;
    static bool mLinkAdopted;
    static KPortHolder::Holder mPortHolder;
    static bool mModemNameFailed;
    static std::string mConnectRefusal;
    static std::string mConfigFailure;
    static std::optional<LastEndInfo> mLastEnd;
    static std::optional<RedialInfo> mPendingRedial;
    static int32_t mRemaining;

    CMainWindowIface* mMainWindow = nullptr;
    bool mConnectAfterMeasure = false;
    int16_t mRedialCount = 0;
    int16_t mLimitRetryCount = 0;
    Attempt mAttempt = Attempt::kNone;
    uint64_t mAttemptSerial = 0; // counts attempts: a step of an attempt that ended stops
    Wait mWait = Wait::kNone;
    std::unique_ptr<QTimer> mWaitTimer;
    std::function<void()> mWaitDeadline;
    std::unique_ptr<class KTickTimer> mTickWait; // the tick wait's next look
    std::deque<std::function<void()>> mHeld;
    bool mReleasing = false;
    std::unique_ptr<CCardLookup> mLookup;        // the connect's look-up, awaited
    std::unique_ptr<CCardLookup> mStartUpLookup; // the start-up's, not awaited
    uint64_t mKeychainRead = 0;                  // the keychain read awaited, 0 for none
    uint64_t mToolRun = 0;                       // the tool run awaited, 0 for none
    std::function<void(bool)> mSettingsAuth;     // a settings change waiting for its rights
    bool mEndAsked = false;           // Disconnect or Cancel asked for the end to come
    bool mSawAuth = false;            // the dial reached the authentication phase
    bool mSawConnectComplete = false; // ... connect complete
    bool mWasConnected = false;       // ... the link up
    int mRedialsMade = 0;             // redials of this attempt
    std::unique_ptr<class KLogin> mLogin;
    bool mSleepEnding = false;        // the hang-up under way is for sleep
    bool mUpBeforeSleep = false;      // the link was up when the computer went to sleep
    bool mReconnectAfterWake = false; // a connect waits for the card's port after waking
    std::unique_ptr<class QTimer> mSleepTimer; // the bound of the hang-up before sleep, and of the reconnect after it
    std::unique_ptr<class CLedger> mLedger;
    bool mKeepLinkOnQuit = false;          // the quit asked for leaves the link up
    int64_t mLedgerRow = 0;                // the open row of the dial under way, 0 for none
    int64_t mDialStart = 0;                // Unix seconds the dial under way began
    int64_t mConnectedAt = 0;              // ... its link came up, 0 while not up
    std::unique_ptr<class QTimer> mLedgerTimer; // once a minute while the link is up
    std::unique_ptr<class KTickTimer> mCountdownTimer; // the next whole minute of the countdown
    uint32_t mCountdownBase = 0;  // the tick the countdown counts from
    int32_t mCountdownFrom = -1;  // ... and its minutes then
    bool mRemainingWarned = false; // the warning of this session was given
    bool mLimitEnding = false;    // the hang-up under way is the prepaid cut-off
    bool mPortCheckOn = false;                   // the port check runs (as a task or on events)
    bool mPortEvent = false;                     // the watcher told of a change since the last check
    std::unique_ptr<class KPortWatcher> mPortWatcher;
    CConfigHost mConfigHost;
};
