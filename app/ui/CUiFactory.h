// The user interface's side of the application's window hooks: the main window with its tray
// icon, the stop alert, the about box and hiding the application (to the tray, or minimised
// without one).
#pragma once

#include "app/core/CMainWindowIface.h"

#include <QObject>
#include <QPointer>

class CUiHost;
class CMainWindow;
class CTrayIcon;
class QSystemTrayIcon;

class CUiFactory : public QObject, public CWindowFactory {
    Q_OBJECT
public:
    explicit CUiFactory(CUiHost* host);
    ~CUiFactory() override;

    CMainWindowIface* CreateMainWindow(KCommander* commander) override;
    void StopAlert(const std::string& title, const std::string& text) override;
    void ShowAboutBox() override;
    void CautionAlert(const std::string& text) override;
    void HideApplication() override;

    CMainWindow* MainWindow() const { return mWindow; }
    // Started at login: the window stays in the tray (minimised where there is none) until asked for.
    void SetStartHidden(bool hidden) { mStartHidden = hidden; }
    CTrayIcon* Tray() const { return mTray; }
    // The tray's icon once a tray was there to put it on; null before.
    QSystemTrayIcon* TrayIcon() const;
    // Deletes the main window (it saves its position) at the end of the run.
    void DestroyWindows();

private:
    CUiHost* mHost;
    KCommander* mCommander = nullptr;
    QPointer<CMainWindow> mWindow;
    CTrayIcon* mTray = nullptr;
    bool mStartHidden = false;
    bool mAwaitingTray = false; // started hidden, minimised until the tray comes
};
