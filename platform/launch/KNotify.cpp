/*
 * Sends desktop notifications with the Notify method of org.freedesktop.Notifications on the
 * session bus. ServiceAvailable is checked first. Send builds the call and keeps the id that the
 * server returns in gLastId, so the next notification replaces the last one. LinkStatusChanged
 * passes on only the dial-up changes worth announcing while the window is hidden.
 */
#include "platform/launch/KNotify.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace KNotify {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The id of our last notification, so the next one replaces it instead of piling up.
uint gLastId = 0;

} // namespace

bool ServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface) return false;
    // Both checks block the caller; the activatable-names query is capped at 2000 ms, and a failed
    // or late reply counts as no service.
    if (iface->isServiceRegistered(kService).value()) return true;
    // A service that the bus starts on the first call counts too.
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusReply<QStringList> names = bus.call(list, QDBus::Block, 2000);
    return names.isValid() && names.value().contains(kService);
}

bool Send(const std::string& summary, const std::string& body, bool delivered)
{
    if (!ServiceAvailable()) return false;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    // The desktop entry and the themed icon are both named after the application's D-Bus name.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.kavanti.Kavanti"));
    // Notify's arguments are, in order: application name, the id to replace (0 for a new
    // notification), icon, summary, body, no actions, hints, and an expiry of -1, which leaves the
    // timeout to the server.
    m << QStringLiteral("Kavanti") << gLastId << QStringLiteral("org.kavanti.Kavanti") << QString::fromStdString(summary)
      << QString::fromStdString(body) << QStringList() << hints << int(-1);
    if (delivered) {
        // Waits at most 2000 ms. An error or a missing reply leaves gLastId as it was, but the
        // call still returns true.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            gLastId = reply.arguments().first().toUInt();
        return true;
    }
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(m);
    auto* watcher = new QDBusPendingCallWatcher(call);
    // The watcher has no parent, so the lambda deletes it once the reply or the error arrives;
    // gLastId is then updated from the event loop.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* w) {
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            gLastId = reply.arguments().first().toUInt();
        w->deleteLater();
    });
    return true;
}

bool LinkStatusChanged(short dialupStatus, bool windowHidden, const std::string& text)
{
    if (!windowHidden) return false;
    // Any other status code, for example 1, returns false without sending.
    if (dialupStatus != 2 && dialupStatus != 9 && dialupStatus != 0) return false;
    return Send("Kavanti", text);
}

} // namespace KNotify
