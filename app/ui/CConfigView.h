// The options panel (1400): the seven check boxes for what happens around connecting, and ours
// for the desktop (starting at login, the tray icon, reconnecting after sleep, hanging up an
// idle line) and the prepaid time.
#pragma once

#include "app/ui/CPanel.h"

class CConfigView : public CPanel {
    Q_OBJECT
public:
    static constexpr int kPaneID = kPaneOptions;
    static constexpr int kFirstBox = kOptionAutoConnect;
    static constexpr int kBoxCount = 7;
    // Kept under preferences keys of their own, not in ApplicationSetting.
    static constexpr int kShowTrayBox = kOptionShowTray;
    static constexpr int kReconnectAfterWakeBox = kOptionReconnectAfterWake;
    static constexpr int kIdleHangUpBox = kOptionIdleHangUp;
    static constexpr int kIdleMinutesField = kOptionIdleMinutes; // a spin box, 1 to 120
    // The prepaid countdown's warning and cut-off, each with its minutes (1 to 120).
    static constexpr int kRemainingWarnBox = kOptionRemainingWarn;
    static constexpr int kWarnMinutesField = kOptionWarnMinutes;
    static constexpr int kRemainingCutOffBox = kOptionRemainingCutOff;
    static constexpr int kCutOffMinutesField = kOptionCutOffMinutes;
    // Starting at login, kept as the desktop's autostart entry.
    static constexpr int kStartAtLoginBox = kOptionStartAtLogin;
    static constexpr int kQuitAskBox = kOptionQuitAsk;

    CConfigView(CUiHost* host, QWidget* parent = nullptr);

    bool IsAutConnect() { return IsChecked(kOptionAutoConnect); }
    bool IsAutoMeasurement() { return IsChecked(kOptionAutoMeasure); }
    bool IsLaunchBrowser() { return IsChecked(kOptionOpenBrowser); }
    bool IsLaunchMail() { return IsChecked(kOptionOpenMail); }
    bool IsChangeProxy() { return IsChecked(kOptionRestartBrowser); }
    bool IsHideApplication() { return IsChecked(kOptionHideAfterConnect); }
    bool IsGetLimitTime() { return IsChecked(kOptionFetchRemainingTime); }
    bool IsShowTrayIcon() { return IsChecked(kShowTrayBox); }
    bool IsReconnectAfterWake() { return IsChecked(kReconnectAfterWakeBox); }
    bool IsIdleHangUp() { return IsChecked(kIdleHangUpBox); }
    int IdleMinutes() { return Minutes(kIdleMinutesField); }
    bool IsRemainingWarn() { return IsChecked(kRemainingWarnBox); }
    int WarnMinutes() { return Minutes(kWarnMinutesField); }
    bool IsRemainingCutOff() { return IsChecked(kRemainingCutOffBox); }
    int CutOffMinutes() { return Minutes(kCutOffMinutesField); }
    bool IsStartAtLogin() { return IsChecked(kStartAtLoginBox); }
    // Shows the stored question setting again (the quit question's "Do not ask again" changed it).
    void ShowQuitAsk();
    // Why the autostart entry could not be written or removed (an errno value; 0 when it could).
    int AutostartError() const { return mAutostartError; }
    // The query of box `paneID` (1411 to 1417, what the application's window interface answers);
    // false for any other ID.
    bool IsOptionSet(int32_t paneID);

    void SaveSettings() override;
    void ConfigChange() override;
    void ListenToMessage(int32_t message, void* param) override;

signals:
    // A box was switched by the user: the boxes govern at once, applied or not.
    void OptionToggled(int paneID, bool on);

private:
    // The minutes of spin box `field` (its stored value when the box is missing).
    int Minutes(int field);
    int32_t StoredMinutes(int field) const;
    void StoreMinutes(int field, int32_t minutes);
    static bool IsBox(int32_t paneID);
    bool IsBoxChecked(int paneID) { return IsBox(paneID) && IsChecked(paneID); }
    // The stored value behind box `paneID`.
    bool Stored(int paneID) const;
    void Store(int paneID, bool on);

    int mAutostartError = 0;
};
