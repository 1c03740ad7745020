#include "app/ui/CDBusControl.h"

#include "app/card/CModemInfo.h"
#include "platform/shell/KSay.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QWidget>

#include <cstdio>

CDBusControl* CDBusControl::sInstance = nullptr;
short CDBusControl::sLastStatus = 0;

namespace {

// The properties announced through PropertiesChanged. Each is compared with what was last
// announced, so that a change undone within the same turn says nothing.
const char* const kPropertyNames[] = {
    "Status", "AppStatus", "StatusMessage", "RemainingTime", "RemainingTimeCaption",
    "ConnectEnabled", "DisconnectEnabled", "CancelEnabled", "RemainingTimeEnabled", "Card", "LastEnd", "Redial",
    "RemainingMinutes",
};

// The methods a signal of the same name may stand for; the one argument is Connect's.
const char* const kSignalCalls[] = {
    "Connect", "Disconnect", "Cancel", "Measure", "FetchRemainingTime", "ShowWindow", "Quit", "ForgetAdministrator",
};

bool gNoBusReported = false;

void ReportNoBus(const QDBusConnection& bus)
{
    if (gNoBusReported) return;
    gNoBusReported = true;
    QString why = bus.lastError().message();
    if (why.isEmpty()) why = QStringLiteral("no session bus");
    KLog::Say("no D-Bus session bus (%s): running without the %s interface",
              qPrintable(why), CDBusControl::kInterface);
}

QString TextOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    return {};
}

// Card texts are what the card answered: plain ASCII in practice, kept byte for byte otherwise.
QString CardText(const Str255& s)
{
    return QString::fromLatin1(s.Data(), s.Length());
}

bool AskToShow(QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(CDBusControl::kService, CDBusControl::kPath,
                                                       CDBusControl::kInterface, QStringLiteral("ShowWindow"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        KLog::Say("the running Kavanti did not answer (%s)",
                  qPrintable(reply.errorMessage()));
    }
    return true;
}

} // namespace

bool CDBusControl::HandOverToRunningInstance(bool show)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ReportNoBus(bus);
        return false;
    }
    if (!bus.interface()->isServiceRegistered(kService).value()) return false;
    return !show || AskToShow(bus);
}

CDBusControl::CDBusControl(QWidget* window, Hooks hooks, QObject* parent)
    : QObject(parent), mWindow(window), mHooks(std::move(hooks))
{
    qDBusRegisterMetaType<QList<short>>();
    sInstance = this;
    // A status usually comes with new texts and buttons, often in several calls (the core shows
    // a status, then changes its own): one announcement per turn carries all of them.
    mAnnounce = new QTimer(this);
    mAnnounce->setSingleShot(true);
    mAnnounce->setInterval(0);
    connect(mAnnounce, &QTimer::timeout, this, &CDBusControl::AnnounceChanges);
}

CDBusControl::~CDBusControl()
{
    if (sInstance == this) sInstance = nullptr;
    if (mExported) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
    }
}

CDBusControl::StartResult CDBusControl::Start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ReportNoBus(bus);
        return StartResult::NoBus;
    }
    if (!bus.registerObject(kPath, this,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                QDBusConnection::ExportAllProperties)) {
        KLog::Say("cannot export %s on the session bus: %s", kPath,
                  qPrintable(bus.lastError().message()));
        return StartResult::NoBus;
    }
    if (!bus.registerService(kService)) {
        // Another instance took the name between the hand-over check and now.
        bus.unregisterObject(kPath);
        AskToShow(bus);
        return StartResult::Taken;
    }
    mExported = true;
    // Shell scripts call with `dbus-send` and no --print-reply, which sends a signal addressed
    // to us rather than a method call: it is taken as the call.
    for (const char* member : kSignalCalls)
        bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(member),
                    this, SLOT(OnSignalCall(QDBusMessage)));
    mAnnounced = Snapshot();
    // The buttons tell of their own switching, wherever it is done.
    for (int id : {int(kPaneConnect), int(kPaneDisconnect), int(kPaneCancel), int(kPaneRemainingTimeButton)})
        if (QWidget* button = Pane(id)) button->installEventFilter(this);
    return StartResult::Registered;
}

void CDBusControl::NotifyStatus(short code)
{
    sLastStatus = code;
    if (sInstance) sInstance->OnStatus(code);
}

void CDBusControl::NotifyCard(const ModemInformation& info)
{
    if (sInstance) sInstance->OnCard(info);
}

void CDBusControl::NotifyChanged()
{
    if (sInstance) sInstance->Changed();
}

void CDBusControl::OnStatus(short code)
{
    if (!mExported) return;
    emit StatusChanged(code);
    // The window passes the code on to its panels after telling us, and the core may change its
    // own status next: the properties are read once all of that is done.
    Changed();
}

void CDBusControl::OnCard(const ModemInformation& info)
{
    // Only what the measurement read: an item the card did not give is left out, not sent as
    // an empty text or 0.
    QVariantMap card;
    if (info.Has(kItemModelName)) card.insert(QStringLiteral("ModelName"), CardText(info.modemName));
    if (info.Has(kItemPHSNumber)) card.insert(QStringLiteral("PhsNumber"), CardText(info.phsNo));
    if (info.Has(kItemFirmwareVersion))
        card.insert(QStringLiteral("FirmwareVersion"), CardText(info.firmwareVersion));
    if (info.Has(kItemChannel)) card.insert(QStringLiteral("Channel"), QVariant::fromValue<short>(info.channel));
    if (info.Has(kItemIntensity)) {
        QList<short> levels;
        for (int i = 0; i < kIntensityCount; ++i) levels.append(info.intensity[i]);
        card.insert(QStringLiteral("Intensity"), QVariant::fromValue(levels));
    }
    // When the reading was taken (seconds since the epoch), so that a reading in which the card
    // gave nothing is still told from no reading at all.
    if (info.takenAt != std::chrono::system_clock::time_point{}) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(info.takenAt.time_since_epoch());
        card.insert(QStringLiteral("TakenAt"), QVariant::fromValue<qlonglong>(seconds.count()));
    }
    mCard = card;
    Changed();
}

short CDBusControl::AppStatus() const
{
    return mHooks.appStatus ? mHooks.appStatus() : sLastStatus;
}

QWidget* CDBusControl::Pane(int id) const
{
    if (!mWindow) return nullptr;
    if (mWindow->property("paneID").toInt() == id) return mWindow;
    const auto children = mWindow->findChildren<QWidget*>();
    for (QWidget* w : children) {
        bool ok = false;
        if (w->property("paneID").toInt(&ok) == id && ok) return w;
    }
    return nullptr;
}

QString CDBusControl::PaneText(int id) const
{
    const QWidget* w = Pane(id);
    return w ? TextOf(w) : QString();
}

bool CDBusControl::PaneEnabled(int id) const
{
    const QWidget* w = Pane(id);
    return w && w->isEnabled();
}

bool CDBusControl::DefaultAccountValid() const
{
    // The dial-up panel's rule: a field that is present holds 2 to 30 characters.
    for (int id : {int(kPaneUserName), int(kPanePassword)}) {
        const QWidget* w = Pane(id);
        if (!w) continue;
        const qsizetype n = TextOf(w).size();
        if (n < 2 || n > 30) return false;
    }
    return true;
}

void CDBusControl::Press(int id, const char* what)
{
    auto* button = qobject_cast<QAbstractButton*>(Pane(id));
    if (!button) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::UnknownObject, QStringLiteral("the window has no %1 button").arg(what));
        return;
    }
    // A button the panel has hidden (the card panel shows a message in its place) cannot be
    // clicked by the user either.
    const bool hidden = button->testAttribute(Qt::WA_WState_ExplicitShowHide) && button->isHidden();
    if (!button->isEnabled() || hidden) {
        if (calledFromDBus())
            sendErrorReply(kErrorDisabled,
                           QStringLiteral("%1 is not available now (status %2)").arg(what).arg(sLastStatus));
        return;
    }
    ReplyNow();
    button->click();
}

void CDBusControl::ReplyNow()
{
    if (!calledFromDBus()) return;
    setDelayedReply(true);
    connection().send(message().createReply());
}

void CDBusControl::Connect(bool redial)
{
    if (auto* box = qobject_cast<QAbstractButton*>(Pane(kPaneRedial))) box->setChecked(redial);
    const bool valid = mHooks.accountValid ? mHooks.accountValid() : DefaultAccountValid();
    auto* button = qobject_cast<QAbstractButton*>(Pane(kPaneConnect));
    if (!valid && button && button->isEnabled()) {
        if (calledFromDBus())
            sendErrorReply(kErrorInvalidAccount,
                           QStringLiteral("the user name and the password must each be 2 to 30 characters long"));
        // The click still happens, so the window shows its caution as for the user's own click;
        // calls that come while that sheet is still open add no second one.
        if (mWindow)
            for (const QMessageBox* box : mWindow->findChildren<QMessageBox*>(QStringLiteral("caution")))
                if (box->isVisible()) return;
        button->click();
        return;
    }
    if (!mHooks.connectRefusal) {
        Press(kPaneConnect, "Connect");
        return;
    }
    // The click begins an attempt or is refused at once (nothing of the attempt waits in it):
    // the answer says which, so that a script learns of a Connect that did nothing.
    const bool hidden = button && button->testAttribute(Qt::WA_WState_ExplicitShowHide) && button->isHidden();
    if (!button || !button->isEnabled() || hidden) {
        Press(kPaneConnect, "Connect");
        return;
    }
    if (calledFromDBus()) setDelayedReply(true);
    const QDBusMessage call = calledFromDBus() ? message() : QDBusMessage();
    QDBusConnection bus = calledFromDBus() ? connection() : QDBusConnection::sessionBus();
    button->click();
    const QString refused = mHooks.connectRefusal();
    if (call.type() != QDBusMessage::MethodCallMessage) return;
    if (refused.isEmpty()) bus.send(call.createReply());
    else bus.send(call.createErrorReply(QString::fromLatin1(kErrorRefused),
                                        QStringLiteral("Connect was not carried out: %1").arg(refused)));
}

void CDBusControl::Disconnect() { Press(kPaneDisconnect, "Disconnect"); }

void CDBusControl::ForgetAdministrator()
{
    if (mHooks.forgetAdministrator) mHooks.forgetAdministrator();
}

void CDBusControl::OnSignalCall(const QDBusMessage& message)
{
    // A broadcast of the same name counts too: whoever may send it on this session bus may
    // call the method as well.
    const QByteArray member = message.member().toLatin1();
    if (member == "Connect") {
        const bool redial = !message.arguments().isEmpty() && message.arguments().first().toBool();
        QMetaObject::invokeMethod(this, [this, redial] { Connect(redial); }, Qt::QueuedConnection);
        return;
    }
    for (const char* known : kSignalCalls)
        if (member == known) QMetaObject::invokeMethod(this, known, Qt::QueuedConnection);
}
void CDBusControl::Cancel() { Press(kPaneCancel, "Cancel"); }
void CDBusControl::Measure()
{
    // The card panel hides its button while connected or without a card, but only once the
    // user opens that tab: a script that never opens it must be refused the same way.
    const short app = AppStatus();
    if (app == kAppConnected || app == kAppNoCard || app == kAppPortBusy || app == kAppPortDenied) {
        if (calledFromDBus())
            sendErrorReply(kErrorDisabled,
                           QStringLiteral("Measure is not available now (status %1)").arg(sLastStatus));
        return;
    }
    Press(kPaneMeasure, "Measure");
}
void CDBusControl::FetchRemainingTime() { Press(kPaneRemainingTimeButton, "the remaining-time button"); }

void CDBusControl::ShowWindow()
{
    if (!mWindow) return;
    if (mWindow->isMinimized()) mWindow->showNormal();
    else mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void CDBusControl::Quit()
{
    // The loop ends once this call returns; the reply goes out first.
    ReplyNow();
    if (mHooks.quit) mHooks.quit();
    else QCoreApplication::quit();
}

QVariantMap CDBusControl::Snapshot() const
{
    QVariantMap m;
    for (const char* name : kPropertyNames) m.insert(QString::fromLatin1(name), property(name));
    return m;
}

void CDBusControl::Changed()
{
    if (mExported && !mAnnounce->isActive()) mAnnounce->start();
}

bool CDBusControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) Changed();
    return QObject::eventFilter(watched, event);
}

void CDBusControl::AnnounceChanges()
{
    if (!mExported) return;
    const QVariantMap now = Snapshot();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (mAnnounced.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    if (changed.isEmpty()) return;
    mAnnounced = now;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
