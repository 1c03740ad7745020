// Control of the running application from other programs: org.kavanti.Kavanti1 on the session
// bus. Every method acts through the window's own controls (found by their pane ID) so that a
// script gets exactly what a click gives; the properties are read from the same panes.
#pragma once

#include "app/codes/AppCodes.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

struct ModemInformation;

class CDBusControl : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kavanti.Kavanti1")
    Q_PROPERTY(short Status READ Status)
    Q_PROPERTY(short AppStatus READ AppStatus)
    Q_PROPERTY(QString StatusMessage READ StatusMessage)
    Q_PROPERTY(QString RemainingTime READ RemainingTime)
    Q_PROPERTY(QString RemainingTimeCaption READ RemainingTimeCaption)
    Q_PROPERTY(bool ConnectEnabled READ ConnectEnabled)
    Q_PROPERTY(bool DisconnectEnabled READ DisconnectEnabled)
    Q_PROPERTY(bool CancelEnabled READ CancelEnabled)
    Q_PROPERTY(bool RemainingTimeEnabled READ RemainingTimeEnabled)
    Q_PROPERTY(QVariantMap Card READ Card)
    Q_PROPERTY(QVariantMap LastEnd READ LastEnd)
    Q_PROPERTY(QVariantMap Redial READ Redial)
    Q_PROPERTY(QVariantMap Session READ Session)
    Q_PROPERTY(int RemainingMinutes READ RemainingMinutes)

public:
    static constexpr const char* kService = "org.kavanti.Kavanti";
    static constexpr const char* kPath = "/org/kavanti/Kavanti";
    static constexpr const char* kInterface = "org.kavanti.Kavanti1";
    static constexpr const char* kErrorInvalidAccount = "org.kavanti.Kavanti1.Error.InvalidAccount";
    // A method whose button is disabled at that moment presses nothing and says so.
    static constexpr const char* kErrorDisabled = "org.kavanti.Kavanti1.Error.Disabled";
    // A Connect the application did not carry out although its button was on (the port was
    // taken meanwhile, ...): the message says why.
    static constexpr const char* kErrorRefused = "org.kavanti.Kavanti1.Error.Refused";

    // What only the application knows. Unset: AppStatus follows the last status, Quit ends the
    // event loop, and the account check is the dial-up panel's rule on its two fields.
    struct Hooks {
        std::function<short()> appStatus;   // CApplicationMain::GetAppStatus
        std::function<void()> quit;         // the framework's quit command
        std::function<bool()> accountValid; // the panel's CheckUserName and CheckPassword
        // Why the Connect just pressed was not carried out; empty when it began an attempt.
        std::function<QString()> connectRefusal;
        // How the last attempt ended (Cause, ExitStatus, Time, Text, RemoteMessage) and the
        // redial pending (Attempt, Of, At); empty maps when there is none.
        std::function<QVariantMap()> lastEnd;
        std::function<QVariantMap()> redial;
        // The link that is up: Start, Seconds, BytesIn, BytesOut; empty when none is.
        std::function<QVariantMap()> session;
        // The prepaid countdown in minutes; -1 when unknown.
        std::function<int()> remainingMinutes;
        // Deletes the kept administrator credentials and forgets the session's.
        std::function<void()> forgetAdministrator;
    };

    enum class StartResult { Registered, NoBus, Taken };

    // For main(), right after making the QApplication (Qt's D-Bus needs it) and before anything
    // else: when another Kavanti owns the service, asks it to show its window (unless `show` is
    // false: a start at login leaves it as it is) and returns true (this one then exits 0). No
    // session bus: false, and one line on standard error.
    static bool HandOverToRunningInstance(bool show = true);

    CDBusControl(QWidget* window, Hooks hooks = {}, QObject* parent = nullptr);
    ~CDBusControl() override;

    // Exports the object and takes the service name. NoBus: the application runs without the
    // interface (said once on standard error). Taken: another instance won the name meanwhile;
    // it has been asked to show its window.
    StartResult Start();

    // The window tells of what it changed through these. The properties are read again and the
    // changed ones announced once the event-loop turn is done, however many calls it made.

    // CMainWindow::SetStatus calls this with every code, in order; StatusChanged goes out at once.
    static void NotifyStatus(short code);
    // CMainWindow::SetCardInfo calls this with every measurement.
    static void NotifyCard(const ModemInformation& info);
    // A text or a button that a property reads changed without a status (a notice, the remaining
    // time, the start or end of an attempt).
    static void NotifyChanged();

    short Status() const { return sLastStatus; }
    short AppStatus() const;
    QString StatusMessage() const { return PaneText(kPaneStatusMessage); }
    QString RemainingTime() const { return PaneText(kPaneRemainingTime); }
    QString RemainingTimeCaption() const { return PaneText(kPaneRemainingTimeBox); }
    bool ConnectEnabled() const { return PaneEnabled(kPaneConnect); }
    bool DisconnectEnabled() const { return PaneEnabled(kPaneDisconnect); }
    bool CancelEnabled() const { return PaneEnabled(kPaneCancel); }
    bool RemainingTimeEnabled() const { return PaneEnabled(kPaneRemainingTimeButton); }
    QVariantMap Card() const { return mCard; }
    QVariantMap LastEnd() const { return mHooks.lastEnd ? mHooks.lastEnd() : QVariantMap(); }
    QVariantMap Redial() const { return mHooks.redial ? mHooks.redial() : QVariantMap(); }
    QVariantMap Session() const { return mHooks.session ? mHooks.session() : QVariantMap(); }
    int RemainingMinutes() const { return mHooks.remainingMinutes ? mHooks.remainingMinutes() : -1; }

public slots:
    Q_SCRIPTABLE void Connect(bool redial);
    Q_SCRIPTABLE void Disconnect();
    Q_SCRIPTABLE void Cancel();
    Q_SCRIPTABLE void Measure();
    Q_SCRIPTABLE void FetchRemainingTime();
    Q_SCRIPTABLE void ShowWindow();
    Q_SCRIPTABLE void Quit();
    Q_SCRIPTABLE void ForgetAdministrator();

signals:
    Q_SCRIPTABLE void StatusChanged(short code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    QWidget* Pane(int id) const;
    QString PaneText(int id) const;
    bool PaneEnabled(int id) const;
    bool DefaultAccountValid() const;
    // Presses button `id` as the call finds it, at once: the reply goes out first, so the
    // caller is not held up by what the command does, and nothing is left to act later. An
    // error reply when the button is disabled or missing.
    void Press(int id, const char* what);
    // Sends the (empty) reply of the current call now.
    void ReplyNow();
    void OnStatus(short code);
    void OnCard(const ModemInformation& info);
    QVariantMap Snapshot() const;
    // Something a property reads may have changed: announced when this turn's events are done.
    void Changed();
    void AnnounceChanges();
    // A method sent as a signal addressed to us (what `dbus-send` without --print-reply sends):
    // carried out as the call, from the event loop.
    Q_SLOT void OnSignalCall(const QDBusMessage& message);

    QPointer<QWidget> mWindow;
    Hooks mHooks;
    QVariantMap mCard;
    QVariantMap mAnnounced;
    // Single shot, zero delay: started by a change, never by itself.
    QTimer* mAnnounce = nullptr;
    bool mExported = false;

    static CDBusControl* sInstance;
    static short sLastStatus;
};
