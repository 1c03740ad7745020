#include "app/ui/CTrayIcon.h"

#include "app/ui/CDialupView.h"
#include "app/ui/CHistoryWindow.h"
#include "app/ui/CMainWindow.h"
#include "app/ui/UPanes.h"
#include "app/codes/AppCodes.h"

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <functional>
#include <xcb/xcb.h>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The X screen Qt opened: the number after the dot of DISPLAY (":0.1"), 0 without one.
int X11ScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const QByteArray& name, bool onlyIfExists)
{
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t a = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    return a;
}

QByteArray TraySelectionName()
{
    return "_NET_SYSTEM_TRAY_S" + QByteArray::number(X11ScreenNumber());
}

// An X11 tray (the owner of the selection _NET_SYSTEM_TRAY_S<screen>, XEmbed's system tray) on
// Qt's display. Asked of the X server itself: asking Qt would also settle, for the whole run,
// that there is no StatusNotifier host.
bool XEmbedTrayPresent()
{
    xcb_connection_t* c = X11Connection();
    if (!c) return false;
    const xcb_atom_t selection = Atom(c, TraySelectionName(), true);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool present = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
}

QIcon TrayPicture(int id)
{
    QIcon icon;
    for (int size : {16, 22, 32, 48}) icon.addPixmap(UPanes::Picture(id, QSize(size, size)));
    return icon;
}

} // namespace

// Tells when an X11 tray takes its selection. A tray announces itself with a MANAGER client
// message to the root window, which reaches only clients listening for the root's structure
// events: at login the panel's tray often comes up after Kavanti.
class XEmbedTrayWatch : public QAbstractNativeEventFilter {
public:
    explicit XEmbedTrayWatch(std::function<void()> appeared) : mAppeared(std::move(appeared))
    {
        xcb_connection_t* c = X11Connection();
        if (!c) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int n = X11ScreenNumber(); n > 0 && it.rem; --n) xcb_screen_next(&it);
        if (!it.rem) return;
        const xcb_window_t root = it.data->root;
        mManager = Atom(c, "MANAGER", false);
        mSelection = Atom(c, TraySelectionName(), false);
        // Added to what Qt listens for on the root, not in its place.
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
        if (!attrs) return;
        const uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const bool had = attrs->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attrs);
        if (!had) xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        qApp->installNativeEventFilter(this);
    }
    ~XEmbedTrayWatch() override
    {
        if (qApp) qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || mManager == XCB_ATOM_NONE) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->type == mManager && m->format == 32 && m->data.data32[1] == mSelection)
            QMetaObject::invokeMethod(qApp, mAppeared, Qt::QueuedConnection); // not inside Qt's event dispatch
        return false;
    }

private:
    std::function<void()> mAppeared;
    xcb_atom_t mManager = XCB_ATOM_NONE, mSelection = XCB_ATOM_NONE;
};

bool CTrayIcon::SetsLamp(short code)
{
    switch (code) {
    case kAppConfigFailed: case kAppPortBusy: case kAppPortDenied: case kAppNoModemScript: case kAppNoCard:
    case kAppIdle: case kAppMeasuring: case kAppConnected: case kDialupConnectComplete: case kDialupModemInitDone:
    case kDialupAuthenticating: case kDialupHungUp: case kDialupError:
        return true;
    default:
        return false;
    }
}

CTrayIcon::Lamp CTrayIcon::LampOf(short code, bool attempt)
{
    switch (code) {
    case kAppConnected: return Lamp::Connected;
    // A failed dial, a configuration that could not be written, a modem script missing.
    case kDialupError: case kAppConfigFailed: case kAppNoModemScript: return Lamp::Failure;
    case kDialupConnectComplete: case kDialupModemInitDone: case kDialupAuthenticating: case kDialupHungUp:
        return Lamp::Dialling;
    case kAppMeasuring: return Lamp::Measuring;
    // Idle, no card, the port held or denied: nothing of ours on the line, unless an attempt
    // (a Connect just pressed, a redial about to dial) has begun.
    default: return attempt ? Lamp::Dialling : Lamp::Idle;
    }
}

int CTrayIcon::PictureOf(Lamp lamp)
{
    switch (lamp) {
    case Lamp::Idle: return 1031;
    case Lamp::Dialling: return 1032;
    case Lamp::Connected: return 1033;
    case Lamp::Measuring: return 1034;
    case Lamp::Failure: return 1035;
    }
    return 1031;
}

CTrayIcon::Lamp CTrayIcon::CurrentLamp() const
{
    if (mWindow && mWindow->LampShown() == kLampFailure) return Lamp::Failure;
    return LampOf(mLampCode, mAttempt);
}

CTrayIcon::CTrayIcon(CMainWindow* window, QObject* parent) : QObject(parent), mWindow(window)
{
    mMenu = std::make_unique<QMenu>();
    mMenu->addAction(tr("Show Kavanti"), this, &CTrayIcon::ShowWindow);
    mMenu->addSeparator();
    mConnect = mMenu->addAction(tr("Connect"), this, [this] { Press(kPaneConnect); });
    mDisconnect = mMenu->addAction(tr("Disconnect"), this, [this] { Press(kPaneDisconnect); });
    mCancel = mMenu->addAction(tr("Cancel"), this, [this] { Press(kPaneCancel); });
    mMenu->addSeparator();
    mMenu->addAction(tr("History…"), this, [this] {
        if (mWindow) CHistoryWindow::ShowHistory(mWindow);
    });
    mMenu->addSeparator();
    mMenu->addAction(tr("Quit"), this, [this] {
        if (mWindow) mWindow->ListenToMessage(CMainWindow::kMsgQuit, nullptr);
    });

    if (mWindow) {
        mLampCode = SetsLamp(mWindow->LastStatus()) ? mWindow->LastStatus() : 0;
        connect(mWindow, &CMainWindow::StatusShown, this, [this](short code) {
            if (SetsLamp(code)) mLampCode = code;
            Refresh();
        });
        connect(mWindow, &CMainWindow::AttemptChanged, this, [this](bool running) {
            mAttempt = running;
            Refresh();
        });
        connect(mWindow, &CMainWindow::EndShown, this, &CTrayIcon::Refresh);
        // The buttons are switched in many places; each tells of it with an event.
        for (int id : {kPaneConnect, kPaneDisconnect, kPaneCancel})
            if (QWidget* button = UPanes::FindWidget(mWindow, id)) button->installEventFilter(this);
    }
    SyncActions();
}

CTrayIcon::~CTrayIcon()
{
    delete mIcon; // before its menu
}

void CTrayIcon::WatchForXEmbedTray()
{
    if (mIcon || mXEmbedWatch || !X11Connection()) return;
    QPointer<CTrayIcon> self(this);
    mXEmbedWatch = std::make_unique<XEmbedTrayWatch>([self] {
        if (self && !self->mIcon && XEmbedTrayPresent()) self->Make(true);
    });
}

bool CTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) SyncActions();
    return QObject::eventFilter(watched, event);
}

void CTrayIcon::SyncActions()
{
    auto enabled = [this](int id) {
        const QWidget* button = mWindow ? UPanes::FindWidget(mWindow, id) : nullptr;
        return button && button->isEnabled();
    };
    mConnect->setEnabled(enabled(kPaneConnect));
    mDisconnect->setEnabled(enabled(kPaneDisconnect));
    mCancel->setEnabled(enabled(kPaneCancel));
}

void CTrayIcon::SetWanted(bool wanted)
{
    mWanted = wanted;
    if (!wanted) {
        if (mIcon) mIcon->hide();
        return;
    }
    if (mIcon) mIcon->show();
    else StartLooking();
}

bool CTrayIcon::IsShown() const
{
    return mIcon && mWanted && mAvailable && (mViaXEmbed || mWatcherPresent);
}

void CTrayIcon::StartLooking()
{
    if (mLooking) return;
    mLooking = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // No session bus, so no StatusNotifier host ever: an X11 tray, now or later, or none.
        if (XEmbedTrayPresent()) Make(true);
        else WatchForXEmbedTray();
        return;
    }
    // Watched before asking, so that a watcher coming between the two is not missed.
    mWatcher = new QDBusServiceWatcher(kWatcherService, bus,
                                       QDBusServiceWatcher::WatchForRegistration |
                                           QDBusServiceWatcher::WatchForUnregistration,
                                       this);
    connect(mWatcher, &QDBusServiceWatcher::serviceRegistered, this, &CTrayIcon::OnWatcherAppeared);
    connect(mWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &CTrayIcon::OnWatcherGone);
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << kWatcherService;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<bool> reply = *w;
        if (reply.isValid() && reply.value()) OnWatcherAppeared();
        else if (!mIcon && XEmbedTrayPresent()) Make(true);
        else WatchForXEmbedTray();
    });
}

void CTrayIcon::OnWatcherAppeared()
{
    const bool wasShown = IsShown();
    mWatcherPresent = true;
    if (mIcon) {
        if (!wasShown && IsShown()) emit Found();
        return;
    }
    if (mProbing) return;
    // A watcher alone draws nothing: the icon waits until a host has registered with it.
    mProbing = true;
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        mProbing = false;
        if (mIcon) return;
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isValid() && reply.value().variant().toBool()) {
            Make(false);
            return;
        }
        if (mHostSignal) return;
        // Any sender will do: at worst the icon is made on a watcher that has no host yet.
        mHostSignal = QDBusConnection::sessionBus().connect(QString(), kWatcherPath, kWatcherService,
                                                            QStringLiteral("StatusNotifierHostRegistered"),
                                                            this, SLOT(OnHostRegistered()));
    });
}

void CTrayIcon::OnHostRegistered()
{
    if (!mIcon && mWatcherPresent) Make(false);
}

void CTrayIcon::OnWatcherGone()
{
    const bool wasShown = IsShown();
    mWatcherPresent = false;
    if (wasShown && !mViaXEmbed) emit Lost();
}

void CTrayIcon::Make(bool viaXEmbed)
{
    if (mIcon) return;
    mXEmbedWatch.reset();
    mViaXEmbed = viaXEmbed;
    mIcon = new QSystemTrayIcon;
    mIcon->setContextMenu(mMenu.get());
    connect(mIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) ShowWindow();
    });
    Refresh();
    // Qt has settled which tray it uses; it may find none after all (a host gone meanwhile, a
    // platform without trays), and then hiding the window must not lose it.
    mAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (mWanted) mIcon->show();
    if (IsShown()) emit Found();
}

void CTrayIcon::Refresh()
{
    if (!mIcon) return;
    const int picture = PictureOf(CurrentLamp());
    if (picture != mShownPicture) {
        mShownPicture = picture;
        mIcon->setIcon(TrayPicture(picture));
    }
    const QString tip = ToolTip();
    if (tip != mShownToolTip) {
        mShownToolTip = tip;
        mIcon->setToolTip(tip);
    }
}

QString CTrayIcon::ToolTip() const
{
    QStringList lines{QStringLiteral("Kavanti")};
    if (const auto* message = mWindow ? UPanes::Find<QLabel>(mWindow, kPaneStatusMessage) : nullptr)
        if (!message->text().isEmpty()) lines << message->text();
    if (!mTimeOnline.isEmpty()) lines << mTimeOnline;
    if (!mRemaining.isEmpty()) lines << mRemaining;
    return lines.join(QLatin1Char('\n'));
}

void CTrayIcon::SetSessionText(const QString& timeOnline, const QString& remaining)
{
    mTimeOnline = timeOnline;
    mRemaining = remaining;
    Refresh();
}

void CTrayIcon::ShowWindow()
{
    if (mWindow) mWindow->Show();
}

void CTrayIcon::Press(int paneID)
{
    auto* button = mWindow ? UPanes::Find<QPushButton>(mWindow, paneID) : nullptr;
    if (!button || !button->isEnabled()) return;
    // An account the panel refuses gets its caution on the window: it must be in view.
    if (paneID == kPaneConnect && mWindow->DialupView() &&
        !(mWindow->DialupView()->CheckUserName() && mWindow->DialupView()->CheckPassword()))
        ShowWindow();
    button->click();
}
