#include "app/core/CApplicationMain.h"

#include "app/card/CSerialPort.h"
#include "app/core/CLaunchHooks.h"
#include "app/core/CMainWindowIface.h"
#include "app/netconfig/USysConfig.h"
#include "app/ppp/CPPPRedial.h"
#include "platform/launch/KDesktopProxy.h"
#include "platform/shell/KTicks.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

CApplicationMain* CApplicationMain::mAppMain = nullptr;
CAppPrefs CApplicationMain::mAppPrefs;
CSysConfig CApplicationMain::mSysConfig;
CPPPControl* CApplicationMain::mPPPCtrl = nullptr;
int32_t CApplicationMain::mAppStatus = kAppIdle;
bool CApplicationMain::mRedialMode = false;
bool CApplicationMain::mIsUseSlipper = false;
uint32_t CApplicationMain::mPortCheckTime = 0;
bool CApplicationMain::mIsStartupGetLimit = false;
char CApplicationMain::mPortName[kPortNameSize] = {};
char CApplicationMain::mDeviceName[kDeviceNameSize] = {};
Str255 CApplicationMain::mModemName;
Str255 CApplicationMain::mPHSNo;
long CApplicationMain::mDialupError = 0;
bool CApplicationMain::mLinkAdopted = false;
KPortHolder::Holder CApplicationMain::mPortHolder;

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
        std::fprintf(stderr, "%s %s\n", kAlertTitle, text.c_str());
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
    mAppStatus = kAppIdle;
    mIsUseSlipper = false;
    mConnectAfterMeasure = false;
    mRedialMode = false;
    mRedialCount = 0;
    mLimitRetryCount = 0;
    mIsStartupGetLimit = false;
    mPortCheckTime = 0;
    mPortName[0] = '\0';
    mDeviceName[0] = '\0';
    mModemName = Str255();
    mPHSNo = Str255();
    mDialupError = 0;
    mLinkAdopted = false;
    mPortHolder = KPortHolder::Holder();
    CModemInfo::SetHost(this);
    mSysConfig.SetHost(&mConfigHost);
    RegisterClasses();
    mIdleHook.StartIdling();
}

CApplicationMain::~CApplicationMain()
{
    // Quitting with the link up must not leave the desktop on the accelerator proxy.
    KDesktopProxy::Restore();
    CModemInfo::SetHost(nullptr);
    if (mSysConfig.GetHost() == &mConfigHost)
        mSysConfig.SetHost(nullptr);
    if (mAppMain == this)
        mAppMain = nullptr;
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
    if (!DiscoverPort(mPortName, mDeviceName)) {
        mAppStatus = kAppNoCard;
    } else if (PortTakenBy(KPortHolder::Find(mPortName), false)) {
        // Our link still up (taken over), or another program's port: no AT command is sent.
    } else if (std::strcmp(mDeviceName, kSlipperDeviceName) != 0) {
        // One short try each: a silent card must not keep the window from coming up.
        CModemInfo::GetModemNameOnce(mModemName);
        CModemInfo::GetPHSNumberOnce(mPHSNo);
    }
    if (std::strcmp(mDeviceName, kSlipperDeviceName) == 0)
        mIsUseSlipper = true;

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
}

bool CApplicationMain::ObeyCommand(int32_t command, void* param)
{
    switch (command) {
    case kCmdStart:
        if (mMainWindow)
            ObeyStart();
        return true;
    case kCmdConnect:
        // Refused while an attempt runs or the port is not ours (a measurement, a link, another
        // program): a second click must not send the card a word while chat, pppd or a
        // measurement talks to it, nor start another dial.
        if (IsAttemptRunning() || !PortMayBeOurs())
            return true;
        BeginAttempt();
        if (GetAppStatus() != kAppNoCard && PortTakenBy(KPortHolder::Find(mPortName), true)) {
            EndAttempt();
            return true;
        }
        if (!mIsUseSlipper && !CSerialPort::PortUsed(mPortName))
            CModemInfo::GetPHSNumberGrobal(mPHSNo);
        StartDialup();
        return true;
    case kCmdDisconnect:
        if (GetAppStatus() == kAppConnected)
            mPPPCtrl->Disconnect();
        return true;
    case kCmdCancel:
        // The last redial of an attempt is pending with the redial option already cleared;
        // cancel must end it too, or it dials after the user cancelled.
        if (CPPPRedial* redial = CPPPRedial::GetRedialProc())
            redial->StopRedial();
        mRedialMode = false;
        mPPPCtrl->CancelCommand();
        // Cancel stops the dial at any stage, pppd's connect script with it; the attempt ends
        // once pppd has, so no new dial can meet the old one on the card's line.
        if (mAttempt == Attempt::kRunning && mPPPCtrl->IsLinkRunning() && GetAppStatus() != kAppConnected) {
            mAttempt = Attempt::kStopping;
            mPPPCtrl->StopDial();
        } else if (mAttempt != Attempt::kStopping) {
            EndAttempt();
        }
        SetAppStatus(kAppIdle, true);
        return true;
    case kCmdMeasure:
        Measurement();
        return true;
    case kCmdRestartBrowser:
        if (mMainWindow && mMainWindow->GetConfigSet(1415)) {
            // The restarted browser must start on the new location's proxy.
            if (GetAppStatus() == kAppConnected)
                ApplyDesktopProxy();
            if (CLaunchHooks* hooks = GetLaunchHooks())
                hooks->LaunchDefaultBrowser();
        }
        return true;
    case kCmdOpenMail:
        if (CLaunchHooks* hooks = GetLaunchHooks())
            hooks->LaunchURL(mAppPrefs.GetMailAddress());
        return true;
    case kCmdOpenWeb:
        if (CLaunchHooks* hooks = GetLaunchHooks())
            hooks->LaunchURL(mAppPrefs.GetHTTPAddress());
        return true;
    case kCmdLimitTime:
        if (mMainWindow)
            mMainWindow->SetStatus(kDialupLimitBusy);
        GetLimitTime();
        return true;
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

void CApplicationMain::UseIdleTime()
{
    if (mIsUseSlipper || !mMainWindow || !mMainWindow->GetConfigSet(1417))
        return;
    if (!mIsStartupGetLimit && GetAppStatus() == kAppConnected) {
        ObeyCommand(kCmdLimitTime, nullptr);
        mIsStartupGetLimit = true;
    } else if (mIsStartupGetLimit && GetAppStatus() != kAppConnected) {
        mIsStartupGetLimit = false;
    }
}

void CApplicationMain::ShowAboutBox()
{
    if (CWindowFactory* factory = GetWindowFactory())
        factory->ShowAboutBox();
}

void CApplicationMain::SetAppStatus(int32_t status, bool show)
{
    mAppStatus = status;
    if (status == kAppIdle)
        StartPortCheck();
    if (show && mMainWindow)
        mMainWindow->SetStatus(static_cast<short>(status));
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
        CModemInfo::GetModemNameGrobal(mModemName);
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

void CApplicationMain::StartPortCheck()
{
    if (IsIdling())
        return;
    mPortCheckTime = TickCount() + kPortCheckInterval;
    StartIdling();
}

void CApplicationMain::StopPortCheck()
{
    if (IsIdling())
        StopIdling();
}

void CApplicationMain::SpendTime()
{
    // Not yet due; compared as a difference so that the counter's wrap does not stop the check.
    if (static_cast<int32_t>(mPortCheckTime - TickCount()) >= 0)
        return;
    switch (GetAppStatus()) {
    case kAppIdle:
        if (!DiscoverPort(mPortName, mDeviceName)) {
            SetAppStatus(kAppNoCard, true);
            mPortName[0] = '\0';
            mDeviceName[0] = '\0';
        }
        break;
    case kAppConnected: {
        // A link taken over tells its own end; otherwise the port check takes over after a
        // link went down with its port still held.
        if (mLinkAdopted)
            break;
        const KPortHolder::Holder holder = KPortHolder::Find(mPortName);
        if (holder.kind == KPortHolder::Kind::kFree || holder.kind == KPortHolder::Kind::kMissing)
            SetAppStatus(kAppIdle, true);
        break;
    }
    case kAppPortBusy: {
        const KPortHolder::Holder holder = KPortHolder::Find(mPortName);
        if (holder.kind == KPortHolder::Kind::kFree || holder.kind == KPortHolder::Kind::kMissing) {
            mPortHolder = KPortHolder::Holder();
            SetAppStatus(kAppIdle, true);
        } else if (holder.kind != mPortHolder.kind || holder.pid != mPortHolder.pid) {
            PortTakenBy(holder, true); // another holder now: say so, or take our link over
        }
        break;
    }
    case kAppNoCard:
        if (DiscoverPort(mPortName, mDeviceName))
            SetAppStatus(kAppIdle, true);
        break;
    default:
        break;
    }
    mPortCheckTime = TickCount() + kPortCheckInterval;
}

void CApplicationMain::Measurement()
{
    // Refused while an attempt runs or the port is not ours, as the disabled button shows.
    if (IsAttemptRunning() || !PortMayBeOurs())
        return;
    if (GetAppStatus() != kAppNoCard && PortTakenBy(KPortHolder::Find(mPortName), true))
        return;
    bool used = CSerialPort::PortUsed(mPortName);
    for (int tries = 0; used && tries < kBusyPortTries; ++tries) {
        Delay(kBusyPortWait);
        used = CSerialPort::PortUsed(mPortName);
    }
    if (used)
        return;
    StopPortCheck();
    SetAppStatus(kAppMeasuring, true);
    CModemInfo::GetInformation(this);
}

void CApplicationMain::MeasurementDone(ModemInformation* info)
{
    SetAppStatus(kAppIdle, true);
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
    return status != kAppMeasuring && status != kAppConnected && status != kAppPortBusy;
}

void CApplicationMain::BeginAttempt()
{
    if (mAttempt != Attempt::kNone)
        return;
    mAttempt = Attempt::kRunning;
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
    case KPortHolder::Kind::kMissing:
        return false;
    case KPortHolder::Kind::kOurLink:
        if (AdoptLink(holder.pid)) {
            mPortHolder = KPortHolder::Holder();
            StopPortCheck();
            if (show) {
                SetAppStatus(kAppConnected, false);
                ApplyDesktopProxy();
                if (mMainWindow)
                    mMainWindow->SetStatus(kDialupConnected);
            } else {
                mAppStatus = kAppConnected;
            }
            return true;
        }
        break; // it runs but cannot be watched: held all the same
    default:
        break;
    }
    mPortHolder = holder;
    if (show)
        SetAppStatus(kAppPortBusy, true);
    else
        mAppStatus = kAppPortBusy;
    return true;
}

bool CApplicationMain::AdoptLink(int pid)
{
    if (!mPPPCtrl || mPPPCtrl->Adopt(pid) != kStatusOK)
        return false;
    mLinkAdopted = true;
    return true;
}
