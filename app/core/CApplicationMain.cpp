#include "app/core/CApplicationMain.h"

#include "app/core/CLaunchHooks.h"
#include "app/core/CMainWindowIface.h"
#include "app/netconfig/USysConfig.h"
#include "app/ppp/CPPPRedial.h"
#include "platform/launch/KDesktopProxy.h"
#include "app/ledger/CLedger.h"
#include "platform/login/KLogin.h"
#include "platform/shell/KEventLoop.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KSay.h"
#include "platform/ports/KPortWatcher.h"
#include "platform/shell/KTickTimer.h"
#include "platform/shell/KTicks.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <ctime>

CApplicationMain* CApplicationMain::mAppMain = nullptr;
CAppPrefs CApplicationMain::mAppPrefs;
CSysConfig CApplicationMain::mSysConfig;
CPPPControl* CApplicationMain::mPPPCtrl = nullptr;
int32_t CApplicationMain::mAppStatus = kAppIdle;
bool CApplicationMain::mRedialMode = false;
bool CApplicationMain::mIsUseSlipper = false;
uint32_t CApplicationMain::mPortCheckTime = 0;
char CApplicationMain::mPortName[kPortNameSize] = {};
char CApplicationMain::mDeviceName[kDeviceNameSize] = {};
Str255 CApplicationMain::mModemName;
Str255 CApplicationMain::mPHSNo;
long CApplicationMain::mDialupError = 0;
bool CApplicationMain::mLinkAdopted = false;
KPortHolder::Holder CApplicationMain::mPortHolder;
bool CApplicationMain::mModemNameFailed = false;
std::string CApplicationMain::mConnectRefusal;
std::string CApplicationMain::mConfigFailure;
std::optional<LastEndInfo> CApplicationMain::mLastEnd;
std::optional<RedialInfo> CApplicationMain::mPendingRedial;

namespace {

constexpr const char* kAlertTitle = "Error!!";
// STR# 1000 indexes 1 and 2.
constexpr const char* kAlertOSVersion = "This version of Kavanti needs a newer Qt runtime (Qt %s or later).";

// The preferences could not be loaded: where (the folder actually used, XDG_CONFIG_HOME's
// included) and the system's reason.
std::string PreferencesAlert(const CAppPrefs::Failure& f)
{
    const std::string reason = f.error ? std::strerror(f.error) : "its contents cannot be read";
    if (f.defaults)
        return "Kavanti cannot read its default settings " + f.file + ": " + reason +
               ". Reinstall Kavanti, then start it again.";
    return "Kavanti cannot read or create its preferences file in " + f.folder + ": " + reason +
           ". Check that this folder can be written, then start Kavanti again.";
}

void StopAlert(const std::string& text)
{
    if (CWindowFactory* factory = GetWindowFactory())
        factory->StopAlert(kAlertTitle, text);
    else
        KLog::Say("%s %s", kAlertTitle, text.c_str());
}

// Every change of the application status goes through here, so the log shows each one once.
void ChangeAppStatus(int32_t& current, int32_t to, const char* why)
{
    if (current != to)
        qCDebug(lcCore, "app %s \u2192 %s (%s)", CApplicationMain::AppStatusName(current),
                CApplicationMain::AppStatusName(to), why && *why ? why : "no reason given");
    current = to;
}

const char* WaitName(CApplicationMain::Wait what)
{
    switch (what) {
    case CApplicationMain::Wait::kCardLookup: return "card look-up";
    case CApplicationMain::Wait::kKeychain: return "keychain";
    case CApplicationMain::Wait::kLocation: return "location";
    case CApplicationMain::Wait::kPortRelease: return "port's release";
    case CApplicationMain::Wait::kBusyPort: return "busy port";
    case CApplicationMain::Wait::kTool: return "tool run";
    case CApplicationMain::Wait::kNone: break;
    }
    return "none";
}

// Why a Connect is refused while the application waits, in words for D-Bus and kavanti-ctl.
const char* WaitRefusal(CApplicationMain::Wait what)
{
    switch (what) {
    case CApplicationMain::Wait::kKeychain: return "Kavanti is waiting for the keyring to answer";
    case CApplicationMain::Wait::kLocation: return "Kavanti is waiting for the network settings to take effect";
    case CApplicationMain::Wait::kPortRelease: return "Kavanti is waiting for the card's port to be released";
    case CApplicationMain::Wait::kBusyPort: return "Kavanti is waiting for the card's port to be free";
    case CApplicationMain::Wait::kCardLookup: return "Kavanti is reading the card";
    case CApplicationMain::Wait::kTool: return "Kavanti is changing the network settings";
    case CApplicationMain::Wait::kNone: break;
    }
    return "Connect is not available now";
}

int32_t ParseVersion(const char* text)
{
    int major = 0, minor = 0, patch = 0;
    if (!text || std::sscanf(text, "%d.%d.%d", &major, &minor, &patch) < 2)
        return 0;
    return (major << 16) | (minor << 8) | patch;
}

} // namespace

CApplicationMain::CApplicationMain()
{
    mAppMain = this;
    // One application object per process; only tests make another after the first is gone,
    // and the new one must not hear the old controller's events.
    if (mPPPCtrl) {
        if (CPPPRedial* redial = CPPPRedial::GetRedialProc())
            redial->StopRedial();
        mPPPCtrl->ClosePort();
        // Made here with `new CPPPControl`, so the static type is the dynamic one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
        delete mPPPCtrl;
#pragma GCC diagnostic pop
    }
    mPPPCtrl = new CPPPControl(this);
    ChangeAppStatus(mAppStatus, kAppIdle, "a new application object");
    mRemaining = -1;
    mIsUseSlipper = false;
    mConnectAfterMeasure = false;
    mRedialMode = false;
    mRedialCount = 0;
    mLimitRetryCount = 0;
    mPortCheckTime = 0;
    mPortName[0] = '\0';
    mDeviceName[0] = '\0';
    mModemName = Str255();
    mPHSNo = Str255();
    mDialupError = 0;
    mLinkAdopted = false;
    mPortHolder = KPortHolder::Holder();
    mModemNameFailed = false;
    mConnectRefusal.clear();
    mConfigFailure.clear();
    mLastEnd.reset();
    mPendingRedial.reset();
    mWaitTimer = std::make_unique<QTimer>();
    mWaitTimer->setSingleShot(true);
    QObject::connect(mWaitTimer.get(), &QTimer::timeout, [this] {
        // The awaited answer did not come in time: the wait's own way out.
        if (mWait == Wait::kNone) return;
        std::function<void()> onDeadline = std::move(mWaitDeadline);
        mWaitDeadline = nullptr;
        if (onDeadline) onDeadline();
    });
    CModemInfo::SetHost(this);
    mSysConfig.SetHost(&mConfigHost);
    RegisterClasses();
}

CApplicationMain::~CApplicationMain()
{
    // Quitting and staying connected leaves the link, its open row and the proxy for the next
    // start to take over. Any other quit hangs up: pppd is stopped (its process group, within the
    // hang-up bound), the run's row ends as the user's and the desktop gets its own proxy back.
    const bool keepLink = mKeepLinkOnQuit && GetAppStatus() == kAppConnected;
    if (!keepLink && mPPPCtrl && mAppMain == this) {
        if (CPPPRedial* redial = CPPPRedial::GetRedialProc())
            redial->StopRedial();
        mPPPCtrl->ClosePort();
    }
    if (!keepLink && mLedgerRow && mLedger) {
        LastEndInfo end;
        end.cause = EndCause::User;
        end.time = static_cast<int64_t>(std::time(nullptr));
        LedgerEnded(end);
    }
    // A look-up gives the port back, a keychain read stops (its thread told so and waited for).
    StopStartUpLookup();
    StopWaiting();
    mSysConfig.GetAuthTool().StopAll();
    mSysConfig.GetAuthTool().StopAllTools();
    if (!keepLink)
        KDesktopProxy::Restore();
    CModemInfo::SetHost(nullptr);
    if (mSysConfig.GetHost() == &mConfigHost)
        mSysConfig.SetHost(nullptr);
    if (mAppMain == this)
        mAppMain = nullptr;
}

void CApplicationMain::OpenAddress(const Str255& address, bool web)
{
    CLaunchHooks* hooks = GetLaunchHooks();
    if (!hooks) return;
    const OSStatus s = hooks->LaunchURL(address);
    if (s == kStatusOK) return;
    CWindowFactory* factory = GetWindowFactory();
    if (!factory) return;
    const QString where = QString::fromStdString(std::string(address.View()));
    QString text;
    if (s == kStatusApplicationNotFound)
        text = web ? QCoreApplication::translate("CApplicationMain",
                                                 "%1 cannot be opened: no web browser is set up on this computer. "
                                                 "Choose a default web browser in the desktop's settings, or open "
                                                 "the address yourself.")
                         .arg(where)
                   : QCoreApplication::translate("CApplicationMain",
                                                 "%1 cannot be opened: no mail program is set up on this computer. "
                                                 "Choose a default mail program in the desktop's settings, or write "
                                                 "to the address yourself.")
                         .arg(where);
    else if (s == kStatusBadParam)
        text = QCoreApplication::translate("CApplicationMain",
                                           "\"%1\" is not an address that can be opened. Check the author's "
                                           "addresses in Kavanti's settings file.")
                   .arg(where);
    else
        text = QCoreApplication::translate("CApplicationMain",
                                           "%1 cannot be opened: the program set up for it did not start "
                                           "(status %2).")
                   .arg(where)
                   .arg(s);
    factory->CautionAlert(text.toStdString());
}

void CApplicationMain::ApplyDesktopProxy()
{
    SysConfigDataRec current{};
    PRef<PString> device = PStringCreateWithBytes(mDeviceName, PEncoding::ASCII);
    if (device && USysConfig::GetCurrentSetting(device.get(), current))
        KDesktopProxy::Apply(std::string(current.proxyServer.View()), std::string(current.proxyPort.View()));
    else
        KDesktopProxy::Restore();
}

bool CApplicationMain::CheckOSVersion(int32_t& version)
{
    version = ParseVersion(qVersion());
    return version >= ParseVersion(QT_VERSION_STR);
}

bool CApplicationMain::DiscoverPort(char* portName, char* deviceName)
{
    return mPPPCtrl && mPPPCtrl->GetPortName(portName, deviceName);
}

bool CApplicationMain::StartUp()
{
    int32_t version = 0;
    if (!CheckOSVersion(version)) {
        char text[160];
        std::snprintf(text, sizeof text, kAlertOSVersion, QT_VERSION_STR);
        StopAlert(text);
        return false;
    }
    if (mAppPrefs.LoadPreferences() != kStatusOK) {
        StopAlert(PreferencesAlert(mAppPrefs.LastFailure()));
        return false;
    }
    // The card's comings and goings as events; where neither udev nor inotify works, the port
    // check's own 60-tick deadline does the looking.
    if (KPortWatcher::ChooseMode() != KPortWatcher::Mode::Timer)
        mPortWatcher = std::make_unique<KPortWatcher>([this] {
            mPortEvent = true;
            SchedulePortCheck();
        });
    if (!DiscoverPort(mPortName, mDeviceName)) {
        ChangeAppStatus(mAppStatus, kAppNoCard, "no card at start-up");
    } else if (PortTakenBy(KPortHolder::Find(mPortName), false)) {
        // Our link still up (taken over), or another program's port: no AT command is sent.
    } else if (std::strcmp(mDeviceName, kSlipperDeviceName) != 0) {
        // Read on the event loop while the window comes up: a silent card keeps nothing waiting.
        StartUpLookup();
    }
    if (std::strcmp(mDeviceName, kSlipperDeviceName) == 0)
        mIsUseSlipper = true;

    LedgerAtStartUp();
    mLogin = std::make_unique<KLogin>([this](bool sleeping) { PrepareForSleep(sleeping); });

    // A run killed or quit with the link up left the desktop on its proxy: put the user's back,
    // unless that link is still up and ours again.
    if (mLinkAdopted)
        ApplyDesktopProxy();
    else
        KDesktopProxy::RecoverAfterCrash();

    CWindowFactory* factory = GetWindowFactory();
    mMainWindow = factory ? factory->CreateMainWindow(this) : nullptr;
    if (!mMainWindow) {
        StopAlert("The main window could not be made.");
        return false;
    }
    ObeyCommand(kCmdStart, nullptr);
    return true;
}

void CApplicationMain::ObeyStart()
{
    mMainWindow->SetStatus(static_cast<short>(mAppStatus));
    mMainWindow->MovePosition();
    mMainWindow->Show();
    StartPortCheck();
    // A link taken over at start-up has the endpoint open already.
    if (CPPPControl::GetPortStatus() != CPPPControl::kPortOpen)
        mPPPCtrl->OpenPort();
    if (GetAppStatus() == kAppIdle) {
        if (mAppPrefs.GetAppSet(1)) {
            mConnectAfterMeasure = true;
            ObeyCommand(kCmdMeasure, nullptr);
        } else if (mAppPrefs.GetAppSet(0)) {
            ObeyCommand(kCmdConnect, nullptr);
        }
    }
    const Str255& stored = mAppPrefs.GetLimitTime();
    SetLimitText(stored.Data(), stored.Length(), true, false);
    // A link taken over at start-up is a connection the automatic fetch has not seen yet.
    if (mLinkAdopted)
        FetchAfterConnect();
}

bool CApplicationMain::ObeyCommand(int32_t command, void* param)
{
    qCDebug(lcCore, "command %d (status %s)", int(command), AppStatusName(mAppStatus));
    switch (command) {
    case kCmdStart:
        if (mMainWindow)
            ObeyStart();
        return true;
    case kCmdConnect: {
        // Refused while an attempt runs or the port is not ours (a measurement, a link, another
        // program, a port we may not open): a second click must not send the card a word while
        // chat, pppd or a measurement talks to it, nor start another dial.
        mConnectRefusal.clear();
        if (IsAttemptRunning()) {
            RefuseConnect("a connection attempt is under way already");
            return true;
        }
        if (mWait != Wait::kNone) {
            RefuseConnect(WaitRefusal(mWait));
            return true;
        }
        switch (GetAppStatus()) {
        case kAppMeasuring: RefuseConnect("the card is being measured"); return true;
        case kAppConnected: RefuseConnect("the link is up already"); return true;
        case kAppNoCard: RefuseConnect("no card is found"); return true;
        case kAppPortBusy:
        case kAppPortDenied:
            RefuseConnect(KPortHolder::Describe(mPortHolder));
            return true;
        default: break;
        }
        BeginAttempt();
        ClearLastEnd();
        // The card's port goes to this attempt: the start-up look-up, if it still runs, stops.
        StopStartUpLookup();
        // A configuration or a modem script that failed before is tried again: the user may
        // have mended it since.
        if (GetAppStatus() == kAppConfigFailed || GetAppStatus() == kAppNoModemScript)
            SetAppStatus(kAppIdle, true, "Connect tries again");
        if (PortTakenBy(KPortHolder::Find(mPortName), true)) {
            EndAttempt();
            RefuseConnect(KPortHolder::Describe(mPortHolder));
            return true;
        }
        ReadCardThenDial();
        return true;
    }
    case kCmdDisconnect:
        if (GetAppStatus() == kAppConnected) {
            mEndAsked = true;
            mPPPCtrl->Disconnect();
        }
        return true;
    case kCmdCancel:
        // A wait of the attempt (the card's look-up, the keychain) ends at once.
        StopWaiting();
        // The last redial of an attempt is pending with the redial option already cleared;
        // cancel must end it too, or it dials after the user cancelled.
        if (CPPPRedial* redial = CPPPRedial::GetRedialProc())
            redial->StopRedial();
        SetPendingRedial(std::nullopt);
        mRedialMode = false;
        mRedialsMade = 0;
        // Only a running pppd has an end still to come, and it is the user's.
        if (mPPPCtrl->IsLinkRunning())
            mEndAsked = true;
        mPPPCtrl->CancelCommand();
        // Cancel stops the dial at any stage, pppd's connect script with it; the attempt ends
        // once pppd has, so no new dial can meet the old one on the card's line.
        if (mAttempt == Attempt::kRunning && mPPPCtrl->IsLinkRunning() && GetAppStatus() != kAppConnected) {
            mAttempt = Attempt::kStopping;
            mPPPCtrl->StopDial();
        } else if (mAttempt != Attempt::kStopping) {
            EndAttempt();
        }
        SetAppStatus(kAppIdle, true, "cancelled");
        ReleaseHeld();
        return true;
    case kCmdMeasure:
        Measurement();
        return true;
    case kCmdRestartBrowser:
        if (mMainWindow && mMainWindow->GetConfigSet(kOptionRestartBrowser)) {
            // The restarted browser must start on the new location's proxy.
            if (GetAppStatus() == kAppConnected)
                ApplyDesktopProxy();
            if (CLaunchHooks* hooks = GetLaunchHooks())
                hooks->LaunchDefaultBrowser();
        }
        return true;
    case kCmdOpenMail:
    case kCmdOpenWeb:
        OpenAddress(command == kCmdOpenWeb ? mAppPrefs.GetHTTPAddress() : mAppPrefs.GetMailAddress(),
                    command == kCmdOpenWeb);
        return true;
    case kCmdLimitTime:
        if (mMainWindow)
            mMainWindow->SetStatus(kDialupLimitBusy);
        GetLimitTime();
        return true;
    case kCmdQuit:
        // Noted here, acted on when the object goes at the end of the run.
        mKeepLinkOnQuit = param && *static_cast<const bool*>(param);
        [[fallthrough]];
    default:
        return KCommander::ObeyCommand(command, param);
    }
}

void CApplicationMain::FindCommandStatus(int32_t command, bool& enabled)
{
    if (command == kCmdStart) {
        enabled = true;
        return;
    }
    KCommander::FindCommandStatus(command, enabled);
}

void CApplicationMain::FetchAfterConnect()
{
    ResumeCountdown();
    if (mIsUseSlipper || !mMainWindow || !mMainWindow->GetConfigSet(kOptionFetchRemainingTime))
        return;
    if (GetAppStatus() == kAppConnected)
        ObeyCommand(kCmdLimitTime, nullptr);
}

void CApplicationMain::ShowAboutBox()
{
    if (CWindowFactory* factory = GetWindowFactory())
        factory->ShowAboutBox();
}

const char* CApplicationMain::AppStatusName(int32_t status)
{
    switch (status) {
    case kAppConfigFailed: return "configuration failed";
    case kAppPortBusy: return "port busy";
    case kAppPortDenied: return "port denied";
    case kAppNoModemScript: return "no modem script";
    case kAppNoCard: return "no card";
    case kAppIdle: return "idle";
    case kAppMeasuring: return "measuring";
    case kAppConnected: return "connected";
    default: return "unknown";
    }
}

void CApplicationMain::SetAppStatus(int32_t status, bool show, const char* why)
{
    ChangeAppStatus(mAppStatus, status, why);
    if (status != kAppConnected) StopCountdown();
    if (status == kAppIdle)
        StartPortCheck();
    else
        SchedulePortCheck(); // another status may want another kind of check
    if (status == kAppIdle && mReconnectAfterWake && !IsAttemptRunning() && mWait == Wait::kNone) {
        // The card's port is back after the computer woke: the connect it was waiting for.
        mReconnectAfterWake = false;
        if (mSleepTimer) mSleepTimer->stop();
        KEventLoop::Post([this, serial = mAttemptSerial] {
            if (mAppMain == this && serial == mAttemptSerial && GetAppStatus() == kAppIdle)
                ObeyCommand(kCmdConnect, nullptr);
        });
    }
    if (show && mMainWindow)
        mMainWindow->SetStatus(static_cast<short>(status));
    else if (mMainWindow)
        mMainWindow->AppStatusChanged();
}

char* CApplicationMain::GetAppPortName(char* dest)
{
    if (mPortName[0] == '\0')
        DiscoverPort(mPortName, nullptr);
    if (mPortName[0] == '\0')
        return nullptr;
    if (dest)
        CopyCString(dest, kPortNameSize, mPortName);
    return dest;
}

char* CApplicationMain::GetAppDeviceName(char* dest)
{
    if (mDeviceName[0] == '\0')
        DiscoverPort(nullptr, mDeviceName);
    if (mDeviceName[0] == '\0')
        return nullptr;
    if (dest)
        CopyCString(dest, kDeviceNameSize, mDeviceName);
    return dest;
}

Str255* CApplicationMain::GetAppModemName(Str255* dest)
{
    if (mModemName.Length() == 0)
        return nullptr;
    if (dest)
        *dest = mModemName;
    return dest;
}

bool CApplicationMain::CardPortName(char* dest, size_t size)
{
    if (!dest || size == 0)
        return false;
    dest[0] = '\0';
    if (mPortName[0] == '\0')
        DiscoverPort(mPortName, nullptr);
    if (mPortName[0] == '\0')
        return false;
    // A path that does not fit would name another device: refuse it rather than cut it.
    if (!CopyCString(dest, size, mPortName)) {
        dest[0] = '\0';
        return false;
    }
    return true;
}

bool CApplicationMain::CardPortHeld(const char*)
{
    return mPPPCtrl && mPPPCtrl->IsLinkRunning();
}

void CApplicationMain::StartPortCheck()
{
    if (mPortCheckOn)
        return;
    mPortCheckOn = true;
    mPortCheckTime = TickCount() + kPortCheckInterval;
    SchedulePortCheck();
}

void CApplicationMain::StopPortCheck()
{
    mPortCheckOn = false;
    StopIdling();
}

bool CApplicationMain::PortCheckWaitsForEvent() const
{
    if (!mPortWatcher || mPortWatcher->CurrentMode() == KPortWatcher::Mode::Timer)
        return false;
    // Only the card's coming or going changes what these statuses show; the others look at a
    // holder, a file or a one-off change that no event tells of.
    const int16_t status = GetAppStatus();
    return status == kAppIdle || status == kAppNoCard;
}

void CApplicationMain::SchedulePortCheck()
{
    if (!mPortCheckOn || mWait != Wait::kNone) {
        // During a wait it pauses; EndWait schedules it again.
        StopIdling();
        return;
    }
    if (PortCheckWaitsForEvent() && !mPortEvent) {
        StopIdling();
        return;
    }
    // At most once every 60 ticks, events or not.
    IdleAt(mPortCheckTime + 1);
}

void CApplicationMain::SpendTime()
{
    // Held while a wait runs, or not yet due (compared as a difference so that the counter's
    // wrap does not stop the check): scheduled again.
    if (mWait != Wait::kNone || static_cast<int32_t>(mPortCheckTime - TickCount()) >= 0) {
        SchedulePortCheck();
        return;
    }
    mPortEvent = false;
    switch (GetAppStatus()) {
    case kAppIdle:
        if (!DiscoverPort(mPortName, mDeviceName)) {
            StopStartUpLookup();
            SetAppStatus(kAppNoCard, true, "the card is gone");
            mPortName[0] = '\0';
            mDeviceName[0] = '\0';
        }
        break;
    case kAppConfigFailed:
        // It blocks nothing: the next Connect tries again. Its message stays in view until
        // something else is shown.
        SetAppStatus(kAppIdle, false, "a failed configuration blocks nothing");
        break;
    case kAppNoModemScript:
        // The script installed since: the window says the card is ready again.
        if (CheckCCLFile(mDeviceName))
            SetAppStatus(kAppIdle, true, "the modem script is installed");
        break;
    case kAppConnected: {
        // A link taken over tells its own end; otherwise the port check takes over after a
        // link went down with its port still held.
        if (mLinkAdopted)
            break;
        const KPortHolder::Holder holder = KPortHolder::Find(mPortName);
        if (holder.kind == KPortHolder::Kind::kFree || holder.kind == KPortHolder::Kind::kMissing)
            SetAppStatus(kAppIdle, true, "the link's port is free");
        break;
    }
    case kAppPortBusy:
    case kAppPortDenied: {
        if (!DiscoverPort(mPortName, mDeviceName)) {
            mPortHolder = KPortHolder::Holder();
            SetAppStatus(kAppNoCard, true, "the card is gone");
            mPortName[0] = '\0';
            mDeviceName[0] = '\0';
            break;
        }
        const KPortHolder::Holder holder = KPortHolder::Find(mPortName);
        if (holder.kind == KPortHolder::Kind::kFree) {
            mPortHolder = KPortHolder::Holder();
            SetAppStatus(kAppIdle, true, "the port is free again");
        } else if (holder.kind != mPortHolder.kind || holder.pid != mPortHolder.pid ||
                   holder.openError != mPortHolder.openError) {
            PortTakenBy(holder, true); // another holder or reason now: say so, or take our link over
        }
        break;
    }
    case kAppNoCard:
        if (DiscoverPort(mPortName, mDeviceName)) {
            CardChanged();
            SetAppStatus(kAppIdle, true, "a card is in");
        }
        break;
    default:
        break;
    }
    mPortCheckTime = TickCount() + kPortCheckInterval;
    SchedulePortCheck();
}

void CApplicationMain::Measurement()
{
    // Refused while an attempt runs, a wait is under way or the port is not ours, as the
    // disabled button shows.
    if (IsAttemptRunning() || mWait != Wait::kNone || !PortMayBeOurs()) {
        qCDebug(lcCore, "measurement refused (status %s)", AppStatusName(mAppStatus));
        return;
    }
    // The measurement reads what the start-up look-up would have: it takes the port over.
    StopStartUpLookup();
    KPortHolder::Holder holder = KPortHolder::Find(mPortName);
    if (GetAppStatus() != kAppNoCard && (holder.kind == KPortHolder::Kind::kOurLink ||
                                         holder.kind == KPortHolder::Kind::kOther ||
                                         holder.kind == KPortHolder::Kind::kDenied)) {
        PortTakenBy(holder, true);
        return;
    }
    if (holder.kind == KPortHolder::Kind::kFree) {
        MeasureWhenFree(true);
        return;
    }
    // Busy without a holder in sight, or gone for a moment: the port may be on its way back.
    // Looked at again each second, five times, as a wait.
    BeginTickWait(
        Wait::kBusyPort, kBusyPortWait, kBusyPortWait * kBusyPortTries,
        [] { return KPortHolder::Find(mPortName).kind == KPortHolder::Kind::kFree; },
        [this](bool free) { MeasureWhenFree(free); });
}

void CApplicationMain::MeasureWhenFree(bool free)
{
    if (!free) {
        // Still not usable: say who holds it or why it cannot be opened, rather than nothing.
        if (GetAppStatus() != kAppNoCard) PortTakenBy(KPortHolder::Find(mPortName), true);
        return;
    }
    StopPortCheck();
    ClearLastEnd();
    SetAppStatus(kAppMeasuring, true, "measurement begun");
    CModemInfo::GetInformation(this);
}

void CApplicationMain::MeasurementDone(ModemInformation* info)
{
    // The card said its model: the connect's modem script follows it.
    if (info && info->Has(kItemModelName) && info->modemName.Length() > 0) {
        mModemName = info->modemName;
        mModemNameFailed = false;
    }
    SetAppStatus(kAppIdle, true, info ? "measurement done" : "measurement gave nothing");
    if (info && mMainWindow)
        mMainWindow->SetCardInfo(info);
    if (mConnectAfterMeasure) {
        mConnectAfterMeasure = false;
        if (mAppPrefs.GetAppSet(0))
            ObeyCommand(kCmdConnect, nullptr);
    }
}

bool CApplicationMain::PortMayBeOurs()
{
    // Exclusive use does not keep root out: the status, not the open test, tells who talks
    // to the card.
    const int16_t status = GetAppStatus();
    return status != kAppMeasuring && status != kAppConnected && status != kAppPortBusy && status != kAppPortDenied;
}

void CApplicationMain::BeginAttempt()
{
    if (mAttempt != Attempt::kNone)
        return;
    mAttempt = Attempt::kRunning;
    ++mAttemptSerial;
    mEndAsked = false;
    mRedialsMade = 0;
    mSawAuth = mSawConnectComplete = mWasConnected = false;
    if (mMainWindow)
        mMainWindow->SetAttempt(true);
}

void CApplicationMain::EndAttempt()
{
    if (mAttempt == Attempt::kNone)
        return;
    mAttempt = Attempt::kNone;
    if (mMainWindow)
        mMainWindow->SetAttempt(false);
}

bool CApplicationMain::PortTakenBy(const KPortHolder::Holder& holder, bool show)
{
    switch (holder.kind) {
    case KPortHolder::Kind::kFree:
        return false;
    case KPortHolder::Kind::kDenied:
    case KPortHolder::Kind::kMissing:
        // Not "in use": nobody holds it. Whatever the user may do about it is said.
        mPortHolder = holder;
        if (show)
            SetAppStatus(kAppPortDenied, true, "the port cannot be opened");
        else
            ChangeAppStatus(mAppStatus, kAppPortDenied, "the port cannot be opened");
        return true;
    case KPortHolder::Kind::kOurLink:
        if (AdoptLink(holder.pid)) {
            mPortHolder = KPortHolder::Holder();
            StopPortCheck();
            if (show) {
                SetAppStatus(kAppConnected, false, "our running link taken over");
                ApplyDesktopProxy();
                if (mMainWindow)
                    mMainWindow->SetStatus(kDialupConnected);
                FetchAfterConnect();
            } else {
                ChangeAppStatus(mAppStatus, kAppConnected, "our running link taken over");
            }
            return true;
        }
        break; // it runs but cannot be watched: held all the same
    default:
        break;
    }
    mPortHolder = holder;
    if (show)
        SetAppStatus(kAppPortBusy, true, "another program holds the port");
    else
        ChangeAppStatus(mAppStatus, kAppPortBusy, "another program holds the port");
    return true;
}

bool CApplicationMain::AdoptLink(int pid)
{
    if (!mPPPCtrl || mPPPCtrl->Adopt(pid) != kStatusOK)
        return false;
    mLinkAdopted = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Waits: a state of the application with a deadline, the events that come meanwhile held.

void CApplicationMain::BeginWait(Wait what, int deadlineMs, std::function<void()> onDeadline)
{
    qCDebug(lcCore, "wait for the %s begun (at most %d ms)", WaitName(what), deadlineMs);
    mWait = what;
    mWaitDeadline = std::move(onDeadline);
    mWaitTimer->setTimerType(deadlineMs >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    mWaitTimer->start(deadlineMs);
    SchedulePortCheck();
}

void CApplicationMain::BeginTickWait(Wait what, uint32_t every, uint32_t bound, std::function<bool()> look,
                                     std::function<void(bool)> done)
{
    if (look()) {
        done(true);
        return;
    }
    qCDebug(lcCore, "wait for the %s begun (at most %u ticks)", WaitName(what), unsigned(bound));
    mWait = what;
    mWaitDeadline = nullptr;
    SchedulePortCheck();
    const uint32_t start = TickCount();
    auto finish = [this, done](bool result) {
        EndWait();
        done(result);
        ReleaseHeld();
    };
    mTickWait = std::make_unique<KTickTimer>([this, every, bound, start, look, finish] {
        if (look()) {
            finish(true);
        } else if (TickCount() - start >= bound) {
            finish(false);
        } else {
            // Fires once past the deadline: `every` ticks from now.
            mTickWait->StartAt(TickCount() + every - 1);
        }
    });
    mTickWait->StartAt(start + every - 1);
}

void CApplicationMain::ExtendWait(int deadlineMs)
{
    if (mWait == Wait::kNone) return;
    mWaitTimer->setTimerType(deadlineMs >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    mWaitTimer->start(deadlineMs);
}

void CApplicationMain::EndWait()
{
    if (mWait != Wait::kNone) qCDebug(lcCore, "wait for the %s ended", WaitName(mWait));
    mWait = Wait::kNone;
    mWaitDeadline = nullptr;
    mWaitTimer->stop();
    if (mTickWait) mTickWait->Stop(); // not deleted: this may run inside its function
    SchedulePortCheck();
}

bool CApplicationMain::Hold(std::function<void()> event)
{
    // An event being handled from the held ones runs now: held again, it would go behind the
    // rest and the release would never end.
    if (mWait == Wait::kNone && (mHeld.empty() || mReleasing)) return false;
    mHeld.push_back(std::move(event));
    if (mWait == Wait::kNone) ReleaseHeld();
    return true;
}

void CApplicationMain::ReleaseHeld()
{
    if (mReleasing) return; // the loop below takes what comes meanwhile, in order
    mReleasing = true;
    while (mWait == Wait::kNone && !mHeld.empty()) {
        std::function<void()> event = std::move(mHeld.front());
        mHeld.pop_front();
        event();
    }
    mReleasing = false;
}

void CApplicationMain::StopWaiting()
{
    // The wait for a hung-up link's port belongs to no attempt: it ends as it would have.
    if (mWait == Wait::kPortRelease) return;
    mLookup.reset(); // closes the port; its answer will not come
    if (mKeychainRead) {
        mSysConfig.GetAuthTool().StopReading(mKeychainRead, false);
        mKeychainRead = 0;
    }
    if (mToolRun) {
        mSysConfig.StopNetworkSetting(mToolRun); // its sudo ends with its process group
        mToolRun = 0;
    }
    const bool waited = mWait != Wait::kNone;
    EndWait();
    // A settings change waiting for its rights hears no.
    if (waited && mSettingsAuth) {
        std::function<void(bool)> done = std::move(mSettingsAuth);
        mSettingsAuth = nullptr;
        done(false);
    }
}

void CApplicationMain::RefuseConnect(std::string why)
{
    mConnectRefusal = why.empty() ? std::string("Connect is not available now") : std::move(why);
    qCDebug(lcCore, "Connect refused: %s", mConnectRefusal.c_str());
}

void CApplicationMain::CardChanged()
{
    // Another card may be in now: a model name it could not give is asked for again.
    mModemNameFailed = false;
}

void CApplicationMain::StartUpLookup()
{
    std::vector<CCardLookup::Item> items;
    if (mModemName.Length() == 0 && !mModemNameFailed) items.push_back(CCardLookup::Item::kModelName);
    items.push_back(CCardLookup::Item::kPHSNumber);
    mStartUpLookup = std::make_unique<CCardLookup>(items, this, [this](const std::vector<CCardLookup::Answer>& answers) {
        TakeLookup(answers);
        mStartUpLookup.reset(); // the look-up allows it from inside its callback
    });
}

void CApplicationMain::StopStartUpLookup()
{
    mStartUpLookup.reset();
}

void CApplicationMain::TakeLookup(const std::vector<CCardLookup::Answer>& answers)
{
    for (const CCardLookup::Answer& a : answers) {
        if (a.item == CCardLookup::Item::kModelName) {
            if (a.result == CCardLookup::Result::kRead) {
                mModemName = a.value;
                mModemNameFailed = false;
            } else if (a.result == CCardLookup::Result::kNoAnswer) {
                // Not asked again for every caller: until the card changes, the name is unknown.
                mModemNameFailed = true;
            }
        } else {
            mPHSNo = a.result == CCardLookup::Result::kRead ? a.value : Str255();
        }
    }
}

void CApplicationMain::AuthorizeSettings(std::function<void(bool granted)> done)
{
    if (mWait != Wait::kNone || IsAttemptRunning()) {
        if (done) done(false);
        return;
    }
    mSettingsAuth = std::move(done);
    auto finish = [this] {
        std::function<void(bool)> cb = std::move(mSettingsAuth);
        mSettingsAuth = nullptr;
        OSStatus status = kStatusOK;
        const bool granted = mSysConfig.Authorization(&status);
        if (cb) cb(granted);
    };
    BeginWait(Wait::kKeychain, kKeychainBoundMs, [this, finish] {
        mSysConfig.GetAuthTool().StopReading(mKeychainRead, true);
        mKeychainRead = 0;
        EndWait();
        finish();
        ReleaseHeld();
    });
    mKeychainRead = mSysConfig.GetAuthTool().ReadKeptCredentials(
        [this, finish] {
            mKeychainRead = 0;
            EndWait();
            finish();
            ReleaseHeld();
        },
        [this] { ExtendWait(kUnlockPromptBoundMs); });
}

// ---------------------------------------------------------------------------------------------
// Sleep and wake.

void CApplicationMain::PrepareForSleep(bool sleeping)
{
    if (!mSleepTimer) {
        mSleepTimer = std::make_unique<QTimer>();
        mSleepTimer->setSingleShot(true);
        mSleepTimer->setTimerType(Qt::CoarseTimer);
    }
    mSleepTimer->disconnect();
    if (sleeping) {
        qCDebug(lcCore, "the computer is going to sleep");
        mReconnectAfterWake = false;
        mUpBeforeSleep = GetAppStatus() == kAppConnected;
        const bool dialling = IsAttemptRunning() || (mPPPCtrl && mPPPCtrl->IsLinkRunning());
        if (!mUpBeforeSleep && !dialling) {
            SleepMayCome();
            return;
        }
        // Hung up now, ended as `sleep`; the inhibitor goes with the end (or at the bound).
        mSleepEnding = true;
        QObject::connect(mSleepTimer.get(), &QTimer::timeout, [this] { SleepMayCome(); });
        mSleepTimer->start(kSleepHangUpBoundMs);
        if (mUpBeforeSleep) {
            mPPPCtrl->Disconnect();
        } else {
            ObeyCommand(kCmdCancel, nullptr);
        }
        return;
    }
    qCDebug(lcCore, "the computer woke");
    mSleepEnding = false;
    if (!mUpBeforeSleep || !mAppPrefs.GetReconnectAfterWake())
        return;
    mUpBeforeSleep = false;
    mReconnectAfterWake = true;
    QObject::connect(mSleepTimer.get(), &QTimer::timeout, [this] {
        if (!mReconnectAfterWake) return;
        mReconnectAfterWake = false;
        if (mMainWindow)
            mMainWindow->SetNotice(QCoreApplication::translate("LastEnd", "The card did not come back after the computer "
                                                                          "woke: connect once it is in.")
                                       .toStdString());
    });
    mSleepTimer->start(kWakePortBoundMs);
    if (GetAppStatus() == kAppIdle)
        SetAppStatus(kAppIdle, false, "awake, the card's port is here");
}

void CApplicationMain::SleepMayCome()
{
    if (mSleepTimer) mSleepTimer->stop();
    mSleepEnding = false;
    if (mLogin) mLogin->ReleaseSleep();
}
