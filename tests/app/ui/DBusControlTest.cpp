// The D-Bus control over the real main window, seen by a client on a private session bus: what the
// window's setters change is announced in the same event-loop turn, once however many changes the
// turn made, and nothing runs while nothing changes.
#include "UiFixture.h"

#include "app/card/CModemInfo.h"
#include "app/ui/CDBusControl.h"
#include "support/SystemBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString kTestPath = QStringLiteral("/org/kavanti/Test");
const QString kTestInterface = QStringLiteral("org.kavanti.Test");

// Qt keeps the first session bus it connects to for the life of the process: one private bus
// for every test here.
class SessionBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        mBus = std::make_unique<kvtest::PrivateBus>("session");
        ASSERT_TRUE(mBus->Running()) << "dbus-daemon did not start";
    }
    void TearDown() override { mBus.reset(); }

private:
    std::unique_ptr<kvtest::PrivateBus> mBus;
};
const auto* gBus = ::testing::AddGlobalTestEnvironment(new SessionBus);

// A property value as a client gets it: nested maps arrive marshalled.
QVariant Plain(const QVariant& v)
{
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    if (v.canConvert<QDBusVariant>()) return Plain(v.value<QDBusVariant>().variant());
    return v;
}

// What a client on a connection of its own sees, in the order it comes.
class Client : public QObject {
    Q_OBJECT
public:
    struct Seen {
        short status = 0;     // StatusChanged
        QVariantMap changed;  // PropertiesChanged, values made plain
        int marker = 0;       // the test's own marker signal
    };

    Client() : mBus(QDBusConnection::connectToBus(QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
                                                  QStringLiteral("client")))
    {
        const QString service = QString::fromLatin1(CDBusControl::kService);
        const QString path = QString::fromLatin1(CDBusControl::kPath);
        ok = mBus.connect(service, path, QString::fromLatin1(CDBusControl::kInterface), QStringLiteral("StatusChanged"),
                          this, SLOT(OnStatus(short))) &&
             mBus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QStringLiteral("PropertiesChanged"), this,
                          SLOT(OnProperties(QString, QVariantMap, QStringList))) &&
             mBus.connect(QString(), kTestPath, kTestInterface, QStringLiteral("Marker"), this, SLOT(OnMarker(int)));
    }
    ~Client() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

    // Every property as a read over the bus answers it now.
    QVariantMap GetAll()
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(CDBusControl::kService),
                                                        QString::fromLatin1(CDBusControl::kPath),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("GetAll"));
        m << QString::fromLatin1(CDBusControl::kInterface);
        // The control answers on this thread: the call turns the event loop while it waits.
        const QDBusMessage reply = mBus.call(m, QDBus::BlockWithGui, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
        for (auto it = all.begin(); it != all.end(); ++it) it.value() = Plain(it.value());
        return all;
    }

    bool ok = false;
    std::vector<Seen> seen;

public slots:
    void OnStatus(short code) { seen.push_back({code, {}, 0}); }
    void OnProperties(const QString& iface, const QVariantMap& changed, const QStringList&)
    {
        if (iface != QLatin1String(CDBusControl::kInterface)) return;
        QVariantMap plain;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) plain.insert(it.key(), Plain(it.value()));
        seen.push_back({0, plain, 0});
    }
    void OnMarker(int n) { seen.push_back({0, {}, n}); }

private:
    QDBusConnection mBus;
};

// What one turn sent: the StatusChanged codes and the PropertiesChanged maps, in order.
struct TurnSeen {
    std::vector<short> statuses;
    std::vector<QVariantMap> announced;
};

class DBusControlTest : public UiTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mClient.ok) << "the client could not listen on the bus";
        Window();
        CDBusControl::Hooks hooks;
        hooks.appStatus = [this] { return mHost.status; };
        hooks.forgetAdministrator = [this] { ++mForgotten; };
        hooks.remainingMinutes = [this] { return mHost.remaining; };
        mControl = std::make_unique<CDBusControl>(&Window(), hooks);
        ASSERT_EQ(mControl->Start(), CDBusControl::StartResult::Registered);
    }

    // Runs `change` within one event-loop turn, then returns what the client saw of it: all that
    // the control sent before a zero-delay timer started right after the change went off. An
    // announcement left to a later timer or a poll is not in it, and shows in the next turn.
    TurnSeen Turn(const std::function<void()>& change)
    {
        const int n = ++mMarkers;
        const size_t from = mClient.seen.size();
        QTimer marker;
        marker.setSingleShot(true);
        QObject::connect(&marker, &QTimer::timeout, [n] {
            QDBusMessage signal = QDBusMessage::createSignal(kTestPath, kTestInterface, QStringLiteral("Marker"));
            signal << n;
            // On the control's own connection: the bus keeps one sender's messages in order.
            QDBusConnection::sessionBus().send(signal);
        });
        change();
        marker.start(0);
        TurnSeen turn;
        const bool arrived = QTest::qWaitFor([&] {
            for (size_t i = from; i < mClient.seen.size(); ++i)
                if (mClient.seen[i].marker == n) return true;
            return false;
        }, 10000);
        EXPECT_TRUE(arrived) << "the marker never came back";
        for (size_t i = from; i < mClient.seen.size() && mClient.seen[i].marker != n; ++i) {
            const Client::Seen& s = mClient.seen[i];
            if (s.marker) continue;
            if (s.changed.isEmpty()) turn.statuses.push_back(s.status);
            else turn.announced.push_back(s.changed);
        }
        return turn;
    }

    QPushButton* Button(int id) { return Pane<QPushButton>(id); }

    Client mClient;
    std::unique_ptr<CDBusControl> mControl;
    int mMarkers = 0;
    int mForgotten = 0;
};

// Counts the timer events of the main thread outside the window's own widgets (a focused field's
// cursor blinks; that is the widget's business, not the control's).
class TimerCounter : public QObject {
public:
    explicit TimerCounter(const QObject* window) : mWindow(window) { qApp->installEventFilter(this); }
    ~TimerCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && !InWindow(watched))
            receivers.push_back(watched->metaObject()->className());
        return false;
    }
    std::vector<std::string> receivers;

private:
    bool InWindow(const QObject* o) const
    {
        for (; o; o = o->parent())
            if (o == mWindow) return true;
        return false;
    }
    const QObject* mWindow;
};

short Code(const QVariant& v) { return v.value<short>(); }

} // namespace

// Built, exported and left alone, the control arms no timer and nothing wakes for it; the old
// announcer polled the panes five times a second.
TEST_F(DBusControlTest, IdleWindowArmsNoTimerAndAnnouncesNothing)
{
    Turn([] {}); // whatever the window's start-up posted is done
    for (const QTimer* t : mControl->findChildren<QTimer*>()) EXPECT_FALSE(t->isActive());
    const size_t before = mClient.seen.size();
    {
        TimerCounter counter(&Window());
        QTest::qWait(450);
        EXPECT_TRUE(counter.receivers.empty()) << counter.receivers.size() << " timer events, the first for "
                                               << counter.receivers.front();
    }
    EXPECT_EQ(mClient.seen.size(), before) << "something was sent while nothing changed";

    // A control that is not on the bus (no session bus, or lost the name) arms nothing either.
    CDBusControl unexported(&Window());
    Window().SetNotice("Names do not resolve.");
    for (const QTimer* t : unexported.findChildren<QTimer*>()) EXPECT_FALSE(t->isActive());
}

// Each way the window changes what a property reads is announced in the turn it happens, with
// exactly the properties that changed.
TEST_F(DBusControlTest, EachSetterAnnouncesWhatItChangedInItsTurn)
{
    ModemInformation card;
    card.modemName.Assign("KV-PHS100");
    card.firmwareVersion.Assign("1.00");
    card.unread = kItemPHSNumber | kItemChannel | kItemIntensity;
    QVariantMap cardSeen{{"ModelName", "KV-PHS100"}, {"FirmwareVersion", "1.00"}};

    struct Case {
        const char* what;
        std::function<void()> change;
        std::map<QString, QVariant> expected; // the whole map announced
    };
    const QString initialCaption = mControl->RemainingTimeCaption();
    const std::vector<Case> cases = {
        {"a notice", [&] { Window().SetNotice("Names do not resolve."); },
         {{"StatusMessage", QString("Names do not resolve.")}}},
        {"the remaining time, as a date",
         [&] { Window().SetLimitText("2027/03/31", 10, 132); },
         {{"RemainingTime", QString("2027/03/31")}, {"RemainingTimeCaption", UPanes::GetIndString(1005, 1)}}},
        {"the remaining time, as a time",
         [&] { Window().SetLimitText("01:23:45", 8, 133); },
         {{"RemainingTime", QString("01:23:45")}, {"RemainingTimeCaption", UPanes::GetIndString(1005, 2)}}},
        {"an attempt begins",
         [&] { Window().SetAttempt(true); },
         {{"ConnectEnabled", false}, {"CancelEnabled", true}}},
        {"the attempt ends", [&] { Window().SetAttempt(false); }, {{"ConnectEnabled", true}, {"CancelEnabled", false}}},
        {"a measurement", [&] { Window().SetCardInfo(&card); }, {{"Card", cardSeen}}},
        {"the countdown",
         [&] {
             mHost.remaining = 122;
             Window().RemainingChanged();
         },
         {{"RemainingMinutes", 122}}},
        {"a change undone in the same turn",
         [&] {
             Window().SetAttempt(true);
             Window().SetAttempt(false);
         },
         {}},
        {"a button switched outside the setters",
         [&] { Button(kPaneDisconnect)->setEnabled(true); },
         {{"DisconnectEnabled", true}}},
    };
    ASSERT_NE(initialCaption, UPanes::GetIndString(1005, 1)) << "the date caption must be a change";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TurnSeen turn = Turn(c.change);
        EXPECT_TRUE(turn.statuses.empty());
        if (c.expected.empty()) {
            EXPECT_TRUE(turn.announced.empty()) << turn.announced.size() << " announcements";
            continue;
        }
        ASSERT_EQ(turn.announced.size(), 1u);
        const std::map<QString, QVariant> announced = turn.announced[0].toStdMap();
        EXPECT_EQ(announced, c.expected);
    }
}

// A status the core shows, then its own status changed after it (as when the link comes up):
// StatusChanged at once, then one announcement with the new status, the application status and
// the panel's new text and buttons.
TEST_F(DBusControlTest, StatusChangeIsAnnouncedOnceWithTheNewValues)
{
    const TurnSeen turn = Turn([&] {
        Window().SetStatus(kDialupConnected);
        mHost.status = kAppConnected;
    });
    EXPECT_EQ(turn.statuses, std::vector<short>{kDialupConnected});
    ASSERT_EQ(turn.announced.size(), 1u) << "one announcement for the turn";
    const QVariantMap& a = turn.announced[0];
    EXPECT_EQ(Code(a.value("Status")), kDialupConnected);
    EXPECT_EQ(Code(a.value("AppStatus")), kAppConnected);
    EXPECT_EQ(a.value("StatusMessage").toString(), UPanes::GetIndString(1100, 5));
    EXPECT_EQ(a.value("ConnectEnabled"), QVariant(false));
    EXPECT_EQ(a.value("DisconnectEnabled"), QVariant(true));
    EXPECT_EQ(a.value("RemainingTimeEnabled"), QVariant(true));
    EXPECT_FALSE(a.contains("CancelEnabled")) << "unchanged";

    // The same status again changes nothing: the signal goes out, no announcement.
    const TurnSeen again = Turn([&] { Window().SetStatus(kDialupConnected); });
    EXPECT_EQ(again.statuses, std::vector<short>{kDialupConnected});
    EXPECT_TRUE(again.announced.empty());
}

// A burst in one turn (an attempt's statuses, a notice, the remaining time): every StatusChanged
// in order, then one announcement with the last values, which property reads answer too.
TEST_F(DBusControlTest, BurstInOneTurnGivesOneAnnouncementWithTheLastValues)
{
    const TurnSeen turn = Turn([&] {
        Window().SetAttempt(true);
        Window().SetStatus(kDialupModemInitDone);
        Window().SetLimitText("00:10:00", 8, 133);
        Window().SetStatus(kDialupAuthenticating);
        Window().SetStatus(kDialupConnectComplete);
        Window().SetNotice("Redialling soon.");
        Window().SetLimitText("00:09:59", 8, 133);
    });
    const std::vector<short> codes = {kDialupModemInitDone, kDialupAuthenticating, kDialupConnectComplete};
    EXPECT_EQ(turn.statuses, codes);
    ASSERT_EQ(turn.announced.size(), 1u);
    const QVariantMap& a = turn.announced[0];
    EXPECT_EQ(Code(a.value("Status")), kDialupConnectComplete);
    EXPECT_EQ(a.value("StatusMessage").toString(), "Redialling soon.");
    EXPECT_EQ(a.value("RemainingTime").toString(), "00:09:59");
    EXPECT_EQ(a.value("ConnectEnabled"), QVariant(false));
    EXPECT_EQ(a.value("CancelEnabled"), QVariant(true));

    const QVariantMap now = mClient.GetAll();
    ASSERT_FALSE(now.isEmpty()) << "GetAll gave no answer";
    for (auto it = a.cbegin(); it != a.cend(); ++it) EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
}

#include "DBusControlTest.moc"

// A call sent the way shell scripts send it acts as one that waits for its reply: `dbus-send`
// without --print-reply sends a signal addressed to us, and a method call may ask for no reply.
TEST_F(DBusControlTest, CallsSentWithoutWaitingForAReplyAct)
{
    QDBusConnection client = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("no-reply-client"));
    const QString service = QString::fromLatin1(CDBusControl::kService), path = QString::fromLatin1(CDBusControl::kPath),
                  iface = QString::fromLatin1(CDBusControl::kInterface);
    struct Case {
        const char* what;
        QDBusMessage message;
    };
    const Case cases[] = {
        {"as dbus-send sends it", QDBusMessage::createTargetedSignal(service, path, iface, QStringLiteral("ForgetAdministrator"))},
        {"a call that asks for no reply", QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("ForgetAdministrator"))},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client.send(c.message));
        ++expected;
        EXPECT_TRUE(QTest::qWaitFor([&] { return mForgotten == expected; }, 5000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-reply-client"));
}

// Ten Connect calls with an account the panel refuses: each fails with InvalidAccount, and the
// window shows its caution once, not once per call.
TEST_F(DBusControlTest, ABurstOfConnectsWithABadAccountShowsOneCaution)
{
    Pane<QLineEdit>(1112)->setText(QStringLiteral("a"));
    Pane<QLineEdit>(1113)->setText(QStringLiteral("secret"));
    QDBusConnection client = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("burst-client"));
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(CDBusControl::kService),
                                                        QString::fromLatin1(CDBusControl::kPath),
                                                        QString::fromLatin1(CDBusControl::kInterface),
                                                        QStringLiteral("Connect"));
        m << false;
        const QDBusMessage reply = client.call(m, QDBus::BlockWithGui, 5000);
        if (reply.errorName() == QLatin1String(CDBusControl::kErrorInvalidAccount)) ++refused;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("burst-client"));
    EXPECT_EQ(refused, 10);
    int open = 0;
    for (QMessageBox* box : Window().findChildren<QMessageBox*>(QStringLiteral("caution")))
        if (box->isVisible()) ++open;
    EXPECT_EQ(open, 1);
    EXPECT_EQ(TakeCaution(), 3);
}
