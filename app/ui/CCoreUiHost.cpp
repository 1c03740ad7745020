/*
 * Implements the UI host by forwarding each query to CApplicationMain's statics, converting only
 * where the types differ: the port holder becomes a CPortHolderInfo with the port path added, and
 * the cache-clearing and running-program checks use the launch helpers when their header is
 * present.
 */
#include "app/ui/CCoreUiHost.h"

#include "app/core/CApplicationMain.h"
#include "platform/launch/KProcesses.h"

#if __has_include("platform/launch/ULaunchURL.h")
#include "platform/launch/ULaunchURL.h"
// Defined only when the header exists; without it ClearWebCache does nothing and the two running
// checks below look for processes by name through KProcesses.
#define KAVANTI_HAVE_LAUNCH 1
#endif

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
    // denied is set only for the kDenied kind, and portPath stays empty when no port name is
    // returned.
    info.denied = h.kind == KPortHolder::Kind::kDenied;
    char port[CApplicationMain::kPortNameSize] = {};
    if (CApplicationMain::GetAppPortName(port)) info.portPath = port;
    return info;
}

bool CCoreUiHost::Authorization()
{
    // The status Authorization fills in is dropped here; only its bool result reaches the caller.
    OSStatus status = 0;
    return CApplicationMain::GetSysConfig()->Authorization(&status);
}

OSStatus CCoreUiHost::NetworkSetting()
{
    return CApplicationMain::GetSysConfig()->NetworkSetting();
}

void CCoreUiHost::ClearWebCache()
{
#ifdef KAVANTI_HAVE_LAUNCH
    ULaunchURL::ClearIEWebCache();
#endif
}

bool CCoreUiHost::IsSystemSettingsRunning()
{
#ifdef KAVANTI_HAVE_LAUNCH
    return ULaunchURL::IsNetworkSettingsRunning();
#else
    return KProcesses::AnyRunning(KProcesses::NetworkSettingsPrograms());
#endif
}

bool CCoreUiHost::IsCacheBrowserRunning()
{
#ifdef KAVANTI_HAVE_LAUNCH
    return ULaunchURL::IsCacheBrowserRunning();
#else
    return KProcesses::AnyRunning({"firefox-esr", "firefox"});
#endif
}
