// kavanti-test-snwatcher: a small org.kde.StatusNotifierWatcher on the session bus that
// DBUS_SESSION_BUS_ADDRESS names, for the tray's tests. It keeps the items that register (as
// "service/path", dropped when their service leaves the bus) in RegisteredStatusNotifierItems,
// and says "ready" on standard output once it owns its name.
//   kavanti-test-snwatcher [--no-host]
// --no-host: IsStatusNotifierHostRegistered stays false until someone calls
// RegisterStatusNotifierHost, as on a desktop whose panel has not started yet.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>

#include <cstdio>
#include <cstring>

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    Watcher(bool host, const QDBusConnection& bus)
        : mHost(host), mServices(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&mServices, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
            for (const QString& item : QStringList(mItems))
                if (item.startsWith(service + '/')) {
                    mItems.removeAll(item);
                    emit StatusNotifierItemUnregistered(item);
                }
            mServices.removeWatchedService(service);
        });
    }

    QStringList Items() const { return mItems; }
    bool HostRegistered() const { return mHost; }
    int ProtocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath)
    {
        // A path names an object of the caller; a name, the item at the usual path.
        const bool path = serviceOrPath.startsWith('/');
        const QString service = path ? message().service() : serviceOrPath;
        const QString item = service + (path ? serviceOrPath : QStringLiteral("/StatusNotifierItem"));
        if (mItems.contains(item)) return;
        mItems << item;
        mServices.addWatchedService(service);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&)
    {
        mHost = true;
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    bool mHost;
    QStringList mItems;
    QDBusServiceWatcher mServices;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool host = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-host")) {
            host = false;
        } else {
            std::fprintf(stderr, "usage: kavanti-test-snwatcher [--no-host]\n");
            return 2;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher(host, bus);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "kavanti-test-snwatcher: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeStatusNotifierWatcher.moc"
