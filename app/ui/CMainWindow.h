// The main window (1000): tab control over the four panels, status lamp, Apply button and the
// menu bar. The hub between the panels and the application object.
#pragma once

#include "app/codes/AppCodes.h"
#include "app/core/CLastEnd.h"
#include "app/core/CMainWindowIface.h"
#include "platform/shell/KBroadcaster.h"
#include "platform/shell/KCommander.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <optional>

class CUiHost;
class CAppPrefs;
class CDialupView;
class CAcceleratorView;
class CCardInfoView;
class CConfigView;
class CPanel;

class CMainWindow : public QMainWindow, public CMainWindowIface, public KCommander, public KListener {
    Q_OBJECT
public:
    static constexpr int32_t kMsgApply = 900;
    static constexpr int32_t kMsgQuit = 901;
    static constexpr int32_t kMsgTabs = 0x54414253; // 'TABS'

    CMainWindow(CUiHost* host, KCommander* commander, QWidget* parent = nullptr);
    // Saves the window position and section 0 of the preferences.
    ~CMainWindow() override;

    // CMainWindowIface
    void SetStatus(short code) override;
    void SetLimitText(const char* text, int32_t length, short traitsID) override;
    void SetNotice(const std::string& text) override;
    void SetCardInfo(const ModemInformation* info) override;
    void GetDialupSetting(Str255& accessPoint, Str255& userName, Str255& password) override;
    bool GetConfigSet(int32_t paneID) override;
    void MovePosition() override;
    void SavePosition() override;
    void Show() override;
    // The first Show calls `instead` and shows nothing: a start at login stays in the tray.
    void KeepHiddenAtStart(std::function<void()> instead) { mHiddenStart = std::move(instead); }
    void SetAttempt(bool running) override;
    void AppStatusChanged() override;
    void LastEndChanged() override;
    void RedialChanged() override;
    void RemainingChanged() override;
    void RemainingWarning(int32_t minutes) override;

    // Where a notification goes: the desktop's notification service unless a test says otherwise.
    using Notifier = std::function<void(const QString& summary, const QString& body)>;
    static void SetNotifier(Notifier notifier);
    // The lamp's picture now (LampPicture).
    int LampShown() const { return mLampShown; }
    // The countdown of a pending redial is ticking (only while the window can be seen).
    bool RedialTicking() const { return mRedialTick.isActive(); }
    // The time online and bytes are refreshed each second (only while connected and seen).
    bool SessionTicking() const { return mSessionTick.isActive(); }

    void ListenToMessage(int32_t message, void* param) override;

    void ChangeTab();
    void SaveSettings();
    void SetStatusColor(short pictureID);
    void SetConfigButton(bool enable);
    void OpenErroeAlert(short index);
    // Apply stored settings that the preferences file did not keep: says where and why.
    void OpenSaveFailureAlert();
    // Quit with the link up and the question on: Disconnect and quit (default), Quit and stay
    // connected, or Cancel, with "Do not ask again".
    void AskBeforeQuitting();
    void QuitKeepingLink(bool keep);
    // The start-at-login entry could not be written or removed: says where and why.
    void OpenAutostartFailureAlert();
    // Once, just after the window is first shown: a preferences file set aside at start-up.
    void OpenLoadNotice();

    int CurrentTab() const { return mCurrentTab; }
    // Selects the panel `paneID` as a click on its tab would.
    void SelectTab(int paneID);
    CDialupView* DialupView() const { return mDialupView; }
    CAcceleratorView* AcceleratorView() const { return mAcceleratorView; }
    CCardInfoView* CardInfoView() const { return mCardInfoView; }
    CConfigView* ConfigView() const { return mConfigView; }
    short LastStatus() const { return mLastStatus; }

signals:
    void AboutRequested();
    // Show() brought the window up (not the hidden start's first Show).
    void ShownOnRequest();
    // After the window has shown status `code` / the start or end of an attempt: for what shows
    // the window's state elsewhere (the tray).
    void StatusShown(short code);
    void AttemptChanged(bool running);
    // The last end or the pending redial shown changed (the lamp and the message with it).
    void EndShown();

protected:
    // The window has no close button; a close request from the window manager is the quit
    // command, so the position is saved as at any quit.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FinishCreateSelf();
    void Quit();
    // The menu's "Forget administrator password": as D-Bus ForgetAdministrator, and said.
    void ForgetAdministrator();
    CPanel* PanelOf(int paneID) const;
    // Measure is off while a dial holds the card's line or another program holds the port.
    void UpdateMeasureButton();
    // Marks the tabs whose panel has changes not applied yet, and says which on the Apply button.
    void ShowPendingChanges();
    // Puts the last end or the pending redial on the dial-up panel and the lamp.
    void ShowEnd();
    void UpdateLamp();
    // The countdown runs only while a redial is pending and the window can be seen.
    void UpdateRedialTick();
    // The session's line ticks only while connected and the window can be seen.
    void UpdateSessionTick();
    void ShowSession();

    CUiHost* mHost;
    CAppPrefs* mAppPrefs;
    int mCurrentTab = kPaneDialup;
    short mLastStatus = 0;
    bool mQuitting = false;
    std::function<void()> mHiddenStart;
    bool mLoadNoticeDone = false;
    bool mAttempt = false;
    bool mPortBusy = false; // -4 or -3: Measure stays off until the port check finds the port usable
    bool mMeasureBlocked = false; // the button was switched off here, and is switched on here
    bool mConnected = false; // the link is up: the settings it uses are locked
    short mStatusLamp = kLampIdle; // the lamp the last status asks for
    short mEndStatus = 0;          // the last status that says what the line is doing (not 10, 11)
    int mLampShown = 0;
    std::optional<LastEndInfo> mLastEnd;
    std::optional<RedialInfo> mRedial;
    QTimer mRedialTick;
    QTimer mSessionTick;
    CDialupView* mDialupView = nullptr;
    CAcceleratorView* mAcceleratorView = nullptr;
    CCardInfoView* mCardInfoView = nullptr;
    CConfigView* mConfigView = nullptr;
};
