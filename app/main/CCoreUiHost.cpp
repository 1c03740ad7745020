#include "app/main/CCoreUiHost.h"

#include "app/core/CApplicationMain.h"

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
    char port[CApplicationMain::kPortNameSize] = {};
    if (CApplicationMain::GetAppPortName(port)) info.portPath = port;
    return info;
}

bool CCoreUiHost::Authorization()
{
    OSStatus status = 0;
    return CApplicationMain::GetSysConfig()->Authorization(&status);
}

OSStatus CCoreUiHost::NetworkSetting()
{
    return CApplicationMain::GetSysConfig()->NetworkSetting();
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
