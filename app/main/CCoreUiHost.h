// The window's view of the real application object, its configuration updater and the desktop.
#pragma once

#include "app/ui/CUiHost.h"

// main hands this object to CUiFactory, which builds the window on it; main keeps it alive until
// the factory has destroyed the windows.
class CCoreUiHost : public CUiHost {
public:
    CAppPrefs* GetAppPrefs() override;
    short GetAppStatus() override;
    bool IsUseSlipper() override;
    void SetRedialMode(bool redial) override;
    void Authorization(std::function<void(bool granted)> done) override;
    void NetworkSetting(std::function<void(OSStatus)> done) override;
    void ClearWebCache() override;
    bool IsSystemSettingsRunning() override;
    bool IsCacheBrowserRunning() override;
    long GetDialupError() override;
    CDialFailureHint GetDialFailureHint() override;
    std::string GetPppdGroup() override;
    CPortHolderInfo GetPortHolder() override;
    std::string GetConfigFailure() override;
    bool IsAdminPasswordRefused() override;
    std::optional<LastEndInfo> GetLastEnd() override;
    std::optional<RedialInfo> GetPendingRedial() override;
    // main also calls this from the D-Bus control's forgetAdministrator hook, so a script can use
    // it as well as the window.
    void ForgetAdministrator() override;
    int RemainingMinutes() override;
    std::optional<CSessionShown> GetSession() override;
};
