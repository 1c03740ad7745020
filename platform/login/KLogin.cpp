#include "platform/login/KLogin.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>
#include <QObject>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcLogin, "kavanti.login", QtWarningMsg)

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// The system bus's address as D-Bus defines it, read at each start: libdbus would read the
// variable once per process and keep it.
QString SystemBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : QString::fromUtf8(address);
}

// A connection of its own, so that the application's other system-bus users are not disturbed
// when this one goes.
QString NewConnectionName()
{
    static std::atomic<int> serial{0};
    return QStringLiteral("kavanti-login-%1").arg(++serial);
}

class LoginBus : public QObject {
    Q_OBJECT
public:
    explicit LoginBus(std::function<void(bool)> prepareForSleep)
        : mPrepareForSleep(std::move(prepareForSleep)), mName(NewConnectionName()),
          mBus(QDBusConnection::connectToBus(SystemBusAddress(), mName))
    {
        if (!mBus.isConnected()) {
            qCDebug(lcLogin) << "no system bus:" << mBus.lastError().message();
            return;
        }
        // The signal is taken from any sender and checked against logind's owner here: asking
        // Qt to match the name would make it look the owner up with a blocking call.
        mWatcher = new QDBusServiceWatcher(kService, mBus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(mWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    mOwner = owner;
                    mOwnerChanged = true;
                    // Asked for while logind was not there (it starts on demand, or restarted).
                    if (!owner.isEmpty() && mWanted && mFd < 0 && !mPending) Hold();
                });
        mBus.connect(QString(), kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(OnPrepareForSleep(bool, QDBusMessage)));
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetNameOwner"));
        ask << kService;
        auto* call = new QDBusPendingCallWatcher(mBus.asyncCall(ask), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QString> reply = *w;
            // An owner change told meanwhile came after this answer was made: it stands.
            if (reply.isValid() && !mOwnerChanged) mOwner = reply.value();
        });
    }

    ~LoginBus() override
    {
        Release();
        delete mWatcher;
        mBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(mName);
    }

    void Hold()
    {
        mWanted = true;
        if (mFd >= 0 || mPending || !mBus.isConnected()) return;
        mPending = true;
        QDBusMessage inhibit = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
        inhibit << QStringLiteral("sleep") << QString::fromUtf8(KLogin::kWho) << QString::fromUtf8(KLogin::kWhy)
                << QStringLiteral("delay");
        auto* call = new QDBusPendingCallWatcher(mBus.asyncCall(inhibit), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            mPending = false;
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            if (!reply.isValid()) {
                qCDebug(lcLogin) << "no sleep inhibitor:" << reply.error().name() << reply.error().message();
                return;
            }
            // Released meanwhile: the copies in the reply close with it.
            if (!mWanted || mFd >= 0 || !reply.value().isValid()) return;
            // Our own copy, closed on exec: pppd and the browser must never keep the computer awake.
            mFd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
            qCDebug(lcLogin) << "sleep inhibitor held" << mFd;
        });
    }

    void Release()
    {
        mWanted = false;
        if (mFd < 0) return;
        close(mFd);
        mFd = -1;
        qCDebug(lcLogin) << "sleep inhibitor released";
    }

    bool Holds() const { return mFd >= 0; }

private slots:
    void OnPrepareForSleep(bool sleeping, const QDBusMessage& message)
    {
        if (mOwner.isEmpty() || message.service() != mOwner) {
            qCDebug(lcLogin) << "PrepareForSleep from" << message.service() << "which is not logind: ignored";
            return;
        }
        qCDebug(lcLogin) << "PrepareForSleep" << sleeping;
        if (mPrepareForSleep) mPrepareForSleep(sleeping);
    }

private:
    std::function<void(bool)> mPrepareForSleep;
    QString mName;
    QDBusConnection mBus;
    QDBusServiceWatcher* mWatcher = nullptr;
    QString mOwner;
    bool mOwnerChanged = false;
    int mFd = -1;
    bool mWanted = false;
    bool mPending = false;
};

} // namespace

struct KLogin::Impl {
    explicit Impl(std::function<void(bool)> f) : bus(std::move(f)) {}
    LoginBus bus;
};

KLogin::KLogin(std::function<void(bool sleeping)> prepareForSleep)
    : mImpl(std::make_unique<Impl>(std::move(prepareForSleep)))
{
}

KLogin::~KLogin() = default;

void KLogin::HoldSleep()
{
    mImpl->bus.Hold();
}

void KLogin::ReleaseSleep()
{
    mImpl->bus.Release();
}

bool KLogin::HoldsSleep() const
{
    return mImpl->bus.Holds();
}

#include "KLogin.moc"
