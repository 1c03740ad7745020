// kavanti-test-login1: a small org.freedesktop.login1 on the system bus that
// DBUS_SYSTEM_BUS_ADDRESS names, for the sleep tests. Its Manager's Inhibit hands out one end of
// a pipe as the inhibitor and sees the inhibitor released when every copy of that end is closed.
// A test interface (org.kavanti.TestLogin1 on /test) tells what it saw and emits
// PrepareForSleep on request:
//   Held() -> u            inhibitors handed out and still open
//   Taken() -> u           inhibitors handed out in all
//   Last() -> s            the last Inhibit's arguments, "what|who|why|mode"
//   PrepareForSleep(b)     emits the Manager's PrepareForSleep(b)
// It says "ready" on standard output once it owns its name.
//   kavanti-test-login1 [--delay-ms N] [--refuse]
// --delay-ms: Inhibit answers N ms late; --refuse: Inhibit answers AccessDenied.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

struct Options {
    int delayMs = 0;
    bool refuse = false;
};

} // namespace

class Manager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit Manager(Options options) : mOptions(options) {}

    uint held = 0, taken = 0;
    QString last;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        last = QStringList{what, who, why, mode}.join('|');
        if (mOptions.refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("refused"));
            return {};
        }
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QString::fromLocal8Bit(std::strerror(errno)));
            return {};
        }
        ++taken;
        ++held;
        auto* closed = new QSocketNotifier(p[0], QSocketNotifier::Read, this);
        connect(closed, &QSocketNotifier::activated, this, [this, closed, fd = p[0]] {
            char c;
            if (read(fd, &c, 1) > 0) return;
            --held;
            closed->deleteLater();
            close(fd);
        });
        QDBusUnixFileDescriptor inhibitor(p[1]);
        close(p[1]);
        if (mOptions.delayMs <= 0) return inhibitor;
        setDelayedReply(true);
        QTimer::singleShot(mOptions.delayMs, this, [reply = message().createReply(QVariant::fromValue(inhibitor))] {
            QDBusConnection::systemBus().send(reply);
        });
        return {};
    }

signals:
    void PrepareForSleep(bool start);

private:
    Options mOptions;
};

class TestControl : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kavanti.TestLogin1")
public:
    explicit TestControl(Manager* manager) : mManager(manager) {}

public slots:
    uint Held() { return mManager->held; }
    uint Taken() { return mManager->taken; }
    QString Last() { return mManager->last; }
    void PrepareForSleep(bool start) { emit mManager->PrepareForSleep(start); }

private:
    Manager* mManager;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--delay-ms") && i + 1 < argc) {
            options.delayMs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--refuse")) {
            options.refuse = true;
        } else {
            std::fprintf(stderr, "usage: kavanti-test-login1 [--delay-ms N] [--refuse]\n");
            return 2;
        }
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager(options);
    TestControl control(&manager);
    if (!bus.registerObject(kPath, &manager, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerObject(QStringLiteral("/test"), &control, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "kavanti-test-login1: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "FakeLogin1.moc"
