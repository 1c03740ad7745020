/*
 * Answers the UI's questions by forwarding to the static state of CApplicationMain, CPPPControl,
 * the system configuration's auth tool and ULaunchURL; it keeps no state of its own. Most methods
 * are one-line forwards. The rest convert core types into the UI's own: GetPortHolder rebuilds the
 * port holder's details as CPortHolderInfo, GetDialFailureHint maps one enum onto another, and
 * GetSession copies the running session's counters. Authorization hands the request to the running
 * application when there is one; otherwise it asks the system configuration directly.
 */
#include "app/main/CCoreUiHost.h"

#include "app/core/CApplicationMain.h"

#include <cerrno>
#include <cstring>

#include "platform/launch/ULaunchURL.h"

CAppPrefs* CCoreUiHost::GetAppPrefs() { return CApplicationMain::GetAppPrefs(); }
short CCoreUiHost::GetAppStatus() { return CApplicationMain::GetAppStatus(); }
bool CCoreUiHost::IsUseSlipper() { return CApplicationMain::IsUseSlipper(); }
void CCoreUiHost::SetRedialMode(bool redial) { CApplicationMain::SetRedialMode(redial); }
long CCoreUiHost::GetDialupError() { return CApplicationMain::GetDialupError(); }

CPortHolderInfo CCoreUiHost::GetPortHolder()
{
    const KPortHolder::Holder& h = CApplicationMain::GetPortHolder();
    CPortHolderInfo info;
    info.program = h.program;
    info.pid = h.pid;
    info.denied = h.kind == KPortHolder::Kind::kDenied;
    info.missing = h.kind == KPortHolder::Kind::kMissing;
    // A missing port gets the strerror text as its reason only when the open failed for something
    // other than ENOENT; a plain "no such file" leaves the reason empty.
    if (info.missing && h.openError != ENOENT) info.reason = std::strerror(h.openError);
    info.group = h.nodeGroup;
    info.groupMayOpen = h.groupMayOpen;
    // True when the user is listed in the device's group but the current session does not have
    // that group.
    info.addedNotLoggedIn = h.listedInGroup && !h.sessionHasGroup;
    info.mode = h.nodeMode;
    // Zero-filled, so the name is terminated; portPath is set only when GetAppPortName returns
    // true.
    char port[CApplicationMain::kPortNameSize] = {};
    if (CApplicationMain::GetAppPortName(port)) info.portPath = port;
    return info;
}

CDialFailureHint CCoreUiHost::GetDialFailureHint()
{
    // The return after the switch also covers any value not listed in the cases.
    switch (CPPPControl::LastFailureHint()) {
    case CPPPControl::FailureHint::kPppdMissing: return CDialFailureHint::kPppdMissing;
    case CPPPControl::FailureHint::kPppdNotPermitted: return CDialFailureHint::kPppdNotPermitted;
    case CPPPControl::FailureHint::kChatMissing: return CDialFailureHint::kChatMissing;
    case CPPPControl::FailureHint::kNone: break;
    }
    return CDialFailureHint::kNone;
}

std::string CCoreUiHost::GetPppdGroup() { return CPPPControl::PppdGroup(); }

std::string CCoreUiHost::GetConfigFailure() { return CApplicationMain::GetConfigFailure(); }
std::optional<LastEndInfo> CCoreUiHost::GetLastEnd() { return CApplicationMain::GetLastEnd(); }
std::optional<RedialInfo> CCoreUiHost::GetPendingRedial() { return CApplicationMain::GetPendingRedial(); }

void CCoreUiHost::ForgetAdministrator()
{
    CApplicationMain::GetSysConfig()->GetAuthTool().ForgetAdministrator();
}

int CCoreUiHost::RemainingMinutes() { return CApplicationMain::RemainingMinutes(); }

std::optional<CSessionShown> CCoreUiHost::GetSession()
{
    const auto session = CApplicationMain::GetSession();
    if (!session) return std::nullopt;
    // Only start, seconds and byte counts reach the UI.
    return CSessionShown{session->start, session->seconds, session->bytesIn, session->bytesOut};
}

bool CCoreUiHost::IsAdminPasswordRefused()
{
    return CApplicationMain::GetSysConfig()->GetAuthTool().LastFailureIsRefusedPassword();
}

void CCoreUiHost::Authorization(std::function<void(bool granted)> done)
{
    // With a running application, `done` goes to AuthorizeSettings, which decides when it is
    // called.
    if (CApplicationMain* app = CApplicationMain::GetAppMain()) {
        app->AuthorizeSettings(std::move(done));
        return;
    }
    OSStatus status = 0;
    // Without one, authorization runs synchronously and `done`, when set, is called before this
    // returns.
    const bool granted = CApplicationMain::GetSysConfig()->Authorization(&status);
    if (done) done(granted);
}

void CCoreUiHost::NetworkSetting(std::function<void(OSStatus)> done)
{
    CApplicationMain::GetSysConfig()->NetworkSettingAsync(std::move(done));
}

void CCoreUiHost::ClearWebCache()
{
    ULaunchURL::ClearIEWebCache();
}

bool CCoreUiHost::IsSystemSettingsRunning()
{
    return ULaunchURL::IsNetworkSettingsRunning();
}

bool CCoreUiHost::IsCacheBrowserRunning()
{
    return ULaunchURL::IsCacheBrowserRunning();
}
