// kavanti-test-resolve1: a small org.freedesktop.resolve1 on the system bus that
// DBUS_SYSTEM_BUS_ADDRESS names, for tests of the ppp hooks and the doctor. It keeps what it
// is told per link, as systemd-resolved does, shows it on the link objects (GetLink, the
// Link interface's DNS, Domains and DefaultRoute), and writes each call it takes as one line:
//   SetLinkDNS 7 192.0.2.53 192.0.2.54 | SetLinkDomains 7 ~. | SetLinkDefaultRoute 7 true
//   RevertLink 7
// to the file of --log. It says "ready" on standard output once it owns its name.
//   kavanti-test-resolve1 --log FILE [--fail METHOD]...   (--fail: that method is refused)
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <arpa/inet.h>
#include <cstdio>

// One name server as resolve1 passes it: the address family and the raw address bytes, which
// AddressText accepts only as 4 bytes for AF_INET or 16 for AF_INET6.
struct DnsEntry {
    qint32 family = 0;
    QByteArray address;
};
// One entry of SetLinkDomains: the domain and whether it is routing-only, which the log marks with
// a leading "~".
struct DomainEntry {
    QString domain;
    bool routingOnly = false;
};
Q_DECLARE_METATYPE(DnsEntry)
Q_DECLARE_METATYPE(DomainEntry)

QDBusArgument& operator<<(QDBusArgument& a, const DnsEntry& e)
{
    // The fields go out and come back in the same order, family then address, so that what
    // SetLinkDNS reads matches what the DNS property returns.
    a.beginStructure();
    a << e.family << e.address;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, DnsEntry& e)
{
    a.beginStructure();
    a >> e.family >> e.address;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const DomainEntry& e)
{
    a.beginStructure();
    a << e.domain << e.routingOnly;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, DomainEntry& e)
{
    a.beginStructure();
    a >> e.domain >> e.routingOnly;
    a.endStructure();
    return a;
}

namespace {

const QString kManager = QStringLiteral("org.freedesktop.resolve1.Manager");
const QString kLink = QStringLiteral("org.freedesktop.resolve1.Link");
const QString kPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kLinkPrefix = QStringLiteral("/org/freedesktop/resolve1/link/_3");

// What one link was told. RevertLink erases it, and a property read on a link never set gets the
// defaults: empty lists and false.
struct LinkState {
    QList<DnsEntry> dns;
    QList<DomainEntry> domains;
    bool defaultRoute = false;
};

QString AddressText(const DnsEntry& e)
{
    char buf[INET6_ADDRSTRLEN] = "?";
    if ((e.family == AF_INET && e.address.size() == 4) || (e.family == AF_INET6 && e.address.size() == 16))
        inet_ntop(e.family, e.address.constData(), buf, sizeof buf);
    return QString::fromLatin1(buf);
}

class Resolve1 : public QDBusVirtualObject {
public:
    Resolve1(QString logPath, QSet<QString> failing) : mLogPath(std::move(logPath)), mFailing(std::move(failing)) {}

    // With no introspection data, clients must already know the methods and their signatures.
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override
    {
        // Returning false for signals and replies leaves them to Qt. Every method call gets
        // exactly one reply here, an error reply included.
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        const QDBusMessage reply = Handle(m);
        bus.send(reply);
        return true;
    }

private:
    QDBusMessage Handle(const QDBusMessage& m)
    {
        const QList<QVariant> args = m.arguments();
        const QString member = m.member();
        if (m.path() == kPath && m.interface() == kManager) {
            // The refusal comes before the arguments are checked, so a refused method is logged
            // and denied even when it is called with bad arguments.
            if (mFailing.contains(member)) {
                Log(member + " refused");
                return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                          QStringLiteral("refused by the test"));
            }
            // The interface index must arrive as a D-Bus int32. A uint or a string gets
            // InvalidArgs and nothing is logged.
            if (args.isEmpty() || args[0].userType() != QMetaType::Int)
                return m.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no interface index"));
            const int index = args[0].toInt();
            // A known member with the wrong number of arguments falls through to UnknownMethod
            // below.
            if (member == QLatin1String("SetLinkDNS") && args.size() == 2) {
                QList<DnsEntry> dns;
                // An array of structs reaches Qt as a QDBusArgument, so it can only be decoded
                // with the list metatypes that main registers.
                qvariant_cast<QDBusArgument>(args[1]) >> dns;
                // operator[] creates the link's state on first use, so the set calls need no
                // earlier GetLink.
                mLinks[index].dns = dns;
                QStringList texts;
                for (const DnsEntry& e : dns) texts << AddressText(e);
                Log(QStringLiteral("SetLinkDNS %1 %2").arg(index).arg(texts.join(' ')));
                return m.createReply();
            }
            if (member == QLatin1String("SetLinkDomains") && args.size() == 2) {
                QList<DomainEntry> domains;
                qvariant_cast<QDBusArgument>(args[1]) >> domains;
                mLinks[index].domains = domains;
                QStringList texts;
                // For example, {"example.jp", false} and {".", true} log as "SetLinkDomains 7
                // example.jp ~.".
                for (const DomainEntry& d : domains) texts << (d.routingOnly ? "~" : "") + d.domain;
                Log(QStringLiteral("SetLinkDomains %1 %2").arg(index).arg(texts.join(' ')));
                return m.createReply();
            }
            if (member == QLatin1String("SetLinkDefaultRoute") && args.size() == 2) {
                mLinks[index].defaultRoute = args[1].toBool();
                Log(QStringLiteral("SetLinkDefaultRoute %1 %2").arg(index).arg(args[1].toBool() ? "true" : "false"));
                return m.createReply();
            }
            if (member == QLatin1String("RevertLink") && args.size() == 1) {
                mLinks.remove(index);
                Log(QStringLiteral("RevertLink %1").arg(index));
                return m.createReply();
            }
            if (member == QLatin1String("GetLink") && args.size() == 1) {
                // No check that the link exists. The path is the prefix followed by the decimal
                // index, so index 7 gives ".../link/_37", which the Get branch reads back as 7.
                return m.createReply(QVariant::fromValue(QDBusObjectPath(kLinkPrefix + QString::number(index))));
            }
            return m.createErrorReply(QDBusError::UnknownMethod, member);
        }
        // Only Properties.Get on the Link interface is served. A suffix that is not a number
        // parses as 0.
        if (m.path().startsWith(kLinkPrefix) && m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            member == QLatin1String("Get") && args.size() == 2 && args[0].toString() == kLink) {
            const LinkState link = mLinks.value(m.path().mid(kLinkPrefix.size()).toInt());
            const QString name = args[1].toString();
            QVariant value;
            if (name == QLatin1String("DNS")) value = QVariant::fromValue(link.dns);
            else if (name == QLatin1String("Domains")) value = QVariant::fromValue(link.domains);
            else if (name == QLatin1String("DefaultRoute")) value = link.defaultRoute;
            else return m.createErrorReply(QDBusError::UnknownProperty, name);
            // Wrapping the value in QDBusVariant makes the reply carry a D-Bus variant, as Get's
            // signature requires.
            return m.createReply(QVariant::fromValue(QDBusVariant(value)));
        }
        return m.createErrorReply(QDBusError::UnknownMethod, m.path() + " " + member);
    }

    void Log(const QString& line)
    {
        // The file is opened anew for each line in append mode, so each line is on disk as soon as
        // the call is answered. If the open fails, the line is dropped without a word.
        QFile f(mLogPath);
        if (f.open(QIODevice::Append)) f.write((line + '\n').toUtf8());
    }

    QString mLogPath;
    QSet<QString> mFailing;
    QMap<int, LinkState> mLinks;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The types must be registered before the first message arrives, or the struct lists could be
    // neither decoded nor returned.
    qDBusRegisterMetaType<DnsEntry>();
    qDBusRegisterMetaType<QList<DnsEntry>>();
    qDBusRegisterMetaType<DomainEntry>();
    qDBusRegisterMetaType<QList<DomainEntry>>();
    QString log;
    QSet<QString> failing;
    const QStringList args = app.arguments();
    // Arguments are read in pairs. A trailing lone argument is ignored, and unknown flags are
    // skipped without an error.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--log")) log = args[i + 1];
        else if (args[i] == QLatin1String("--fail")) failing.insert(args[i + 1]);
    }
    if (log.isEmpty()) {
        std::fprintf(stderr, "usage: kavanti-test-resolve1 --log FILE [--fail METHOD]...\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    Resolve1 object(log, failing);
    // SubPath sends the link objects below kPath to this same virtual object.
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &object, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.resolve1"))) {
        std::fprintf(stderr, "kavanti-test-resolve1: cannot take org.freedesktop.resolve1 on the system bus\n");
        return 1;
    }
    std::printf("ready\n");
    // The flush matters because standard output to a pipe is fully buffered, and a test waiting
    // for "ready" would otherwise never see it.
    std::fflush(stdout);
    return app.exec();
}
