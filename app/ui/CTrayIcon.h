// The tray icon while Kavanti runs (option 1418): a StatusNotifierItem through QSystemTrayIcon,
// or an XEmbed icon where an X11 tray is the only one. It shows the window's state (its lamp
// and status message) and offers the window's own buttons, enabled exactly as they are.
//
// Qt settles once per process, when the first QSystemTrayIcon is made, whether a
// StatusNotifier host is there. So the icon is made only once a host is: with none on the
// session bus at start (and no X11 tray), it waits for org.kde.StatusNotifierWatcher's name to
// appear (NameOwnerChanged) and for a host to register with it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class CMainWindow;
class QAction;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Lamp { Idle, Measuring, Dialling, Connected, Failure };

    // Does status `code` say anything of the link (the others, 5, 10, 11, keep the icon)?
    static bool SetsLamp(short code);
    // The icon after `code`, the last status that set it, while a connection attempt runs or not.
    static Lamp LampOf(short code, bool attempt);
    // Its picture (UPanes::Picture).
    static int PictureOf(Lamp lamp);

    explicit CTrayIcon(CMainWindow* window, QObject* parent = nullptr);
    ~CTrayIcon() override;

    // The option "Show Kavanti in the tray": on, the icon is made as soon as a tray is there and
    // shown; off, it is taken off the tray.
    void SetWanted(bool wanted);
    // The icon is on a tray now, so a hidden window can be brought back from it.
    bool IsShown() const;
    // The icon once made (null until a tray was there).
    QSystemTrayIcon* Icon() const { return mIcon; }
    QMenu* Menu() const { return mMenu.get(); }
    // The window's lamp: a failure lamp while the last end is in view, else as LampOf says.
    Lamp CurrentLamp() const;

    // The tooltip: "Kavanti", the window's status message, then the session's lines.
    QString ToolTip() const;
    // The session's lines of the tooltip: time online and the prepaid minutes left, as the core
    // counts them (at most once a minute while the window is hidden). Empty texts are left out.
    void SetSessionText(const QString& timeOnline, const QString& remaining);

signals:
    // The tray went away while the icon was on it: a hidden window needs another way back.
    void Lost();
    // The icon is on a tray now (IsShown), after it was not.
    void Found();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // org.kde.StatusNotifierWatcher's StatusNotifierHostRegistered signal.
    void OnHostRegistered();

private:
    void StartLooking();
    void OnWatcherAppeared();
    void OnWatcherGone();
    void Make(bool viaXEmbed);
    // Listens for an X11 tray that comes later, while there is no icon.
    void WatchForXEmbedTray();
    // Puts the window's state on the icon, its tooltip and its menu (only what changed).
    void Refresh();
    void SyncActions();
    void ShowWindow();
    // Presses the window's button `paneID` as a click would, if it is enabled.
    void Press(int paneID);

    QPointer<CMainWindow> mWindow;
    std::unique_ptr<QMenu> mMenu;
    QAction* mConnect = nullptr;
    QAction* mDisconnect = nullptr;
    QAction* mCancel = nullptr;
    QSystemTrayIcon* mIcon = nullptr;
    QDBusServiceWatcher* mWatcher = nullptr;
    std::unique_ptr<class XEmbedTrayWatch> mXEmbedWatch;

    short mLampCode = 0;
    bool mAttempt = false;
    QString mTimeOnline, mRemaining;
    int mShownPicture = 0;
    QString mShownToolTip;

    bool mWanted = false;
    bool mLooking = false;
    bool mProbing = false;
    bool mHostSignal = false;
    bool mWatcherPresent = false;
    bool mViaXEmbed = false;
    bool mAvailable = false;
};
