// The tray icon as a desktop sees it: the real window and tray (ui_tray_harness) on Xvfb, a
// private session bus, and a StatusNotifierWatcher of our own (kavanti-test-snwatcher). The test
// reads the item it registered over D-Bus (icon, tooltip, the com.canonical.dbusmenu menu) and
// clicks its menu the way a panel does, while the window goes through its states.
#include "support/QtLoop.h"
#include "support/SystemBus.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using kvtest::PrivateSystemBus;

// A child with its standard input and output on pipes; killed with its test.
class Child {
public:
    // `endsWithInput`: the child ends by itself once its input is closed (otherwise it is
    // asked to end with SIGTERM).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, bool endsWithInput = true)
        : mEndsWithInput(endsWithInput)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> a;
            for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        mIn = in[1];
        mOut = out[0];
    }
    ~Child()
    {
        if (mIn >= 0) close(mIn);
        if (mPid > 0) {
            // Its input closed, the harness ends by itself and cleans its sandbox.
            if (!mEndsWithInput) kill(mPid, SIGTERM);
            for (int i = 0; i < 100 && waitpid(mPid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (kill(mPid, SIGKILL) == 0) waitpid(mPid, nullptr, 0);
        }
        if (mOut >= 0) close(mOut);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of its output (within 15 s), "" at its end.
    std::string Line()
    {
        std::string s;
        char c;
        pollfd p{mOut, POLLIN, 0};
        while (poll(&p, 1, 15000) > 0 && read(mOut, &c, 1) == 1 && c != '\n') s += c;
        return s;
    }
    std::string Ask(const std::string& command)
    {
        const std::string line = command + "\n";
        if (write(mIn, line.data(), line.size()) != ssize_t(line.size())) return {};
        return Line();
    }

private:
    bool mEndsWithInput;
    pid_t mPid = -1;
    int mIn = -1, mOut = -1;
};

// Does the X server at `display` answer a request?
bool X11Answers(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_get_input_focus_reply_t* reply =
        xcb_connection_has_error(c) ? nullptr : xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    free(reply);
    xcb_disconnect(c);
    return reply != nullptr;
}

// Has a program taken the X11 tray's selection on `display` (screen 0)?
bool X11TrayOwned(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const char name[] = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            free(owner);
        }
        free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

struct Pixmap {
    int width = 0, height = 0;
    QByteArray argb; // A R G B per pixel, as the protocol sends them
};

QList<Pixmap> ReadPixmaps(const QDBusArgument& a)
{
    QList<Pixmap> list;
    a.beginArray();
    while (!a.atEnd()) {
        Pixmap p;
        a.beginStructure();
        a >> p.width >> p.height >> p.argb;
        a.endStructure();
        list << p;
    }
    a.endArray();
    return list;
}

// The colour of the biggest picture: its opaque pixels averaged and named.
std::string ColourOf(const QList<Pixmap>& pixmaps)
{
    const Pixmap* big = nullptr;
    for (const Pixmap& p : pixmaps)
        if (!big || p.width > big->width) big = &p;
    if (!big || big->argb.size() != big->width * big->height * 4) return "none";
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (qsizetype i = 0; i < big->argb.size(); i += 4) {
        if (uchar(big->argb[i]) < 200) continue;
        r += uchar(big->argb[i + 1]);
        g += uchar(big->argb[i + 2]);
        b += uchar(big->argb[i + 3]);
        ++n;
    }
    if (n == 0) return "empty";
    r /= n, g /= n, b /= n;
    if (std::max({r, g, b}) - std::min({r, g, b}) < 30) return "grey";
    if (b > r + 40 && b > g) return "blue";
    if (g > r + 40 && g > b + 40) return "green";
    if (r > g + 60 && r > b + 60) return "red";
    if (r > b + 60 && g > b + 30) return "amber";
    return "other";
}

struct MenuItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuItem> children;

    QString Label() const
    {
        QString s = properties.value("label").toString();
        return s.remove('_');
    }
    // The dbusmenu defaults: an item is enabled and visible unless it says otherwise.
    bool Enabled() const { return properties.value("enabled", true).toBool(); }
    bool Separator() const { return properties.value("type").toString() == "separator"; }
};

void ReadMenuItem(const QDBusArgument& a, MenuItem& item)
{
    a.beginStructure();
    a >> item.id >> item.properties;
    a.beginArray();
    while (!a.atEnd()) {
        QDBusVariant v;
        a >> v;
        MenuItem child;
        ReadMenuItem(qvariant_cast<QDBusArgument>(v.variant()), child);
        item.children << child;
    }
    a.endArray();
    a.endStructure();
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/bootstrap)";
        ASSERT_TRUE(mBus.Running());
        // -noreset: the server's reset after its last client would turn the next one away.
        mXvfb = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                                                 "-noreset", "-screen", "0", "800x600x24"},
                                        std::vector<std::string>{}, false);
        mDisplay = ":" + mXvfb->Line();
        ASSERT_NE(mDisplay, ":");
        ASSERT_TRUE(WaitFor([&] { return X11Answers(mDisplay); }));
        TestApp();
        mConnectionName = QStringLiteral("tray-test-%1").arg(getpid());
        mConnection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(mBus.Address()), mConnectionName));
        ASSERT_TRUE(mConnection->isConnected());
    }
    void TearDown() override
    {
        mHarness.reset();
        kvtest::StopChild(mWatcher);
        mTrayer.reset();
        mXvfb.reset();
        mConnection.reset();
        QDBusConnection::disconnectFromBus(mConnectionName);
    }

    void StartWatcher(bool host = true)
    {
        std::vector<std::string> args = {PrivateSystemBus::TestBin("kavanti-test-snwatcher")};
        if (!host) args.push_back("--no-host");
        std::string ready;
        mWatcher = kvtest::StartSayingFirstLine(args, ready);
        ASSERT_EQ(ready, "ready");
    }
    void StartHarness(bool trayOff = false, bool autostart = false)
    {
        // libxkbcommon-x11, under Qt on an X server, trips this one sanitizer check.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> env = {"DISPLAY=" + mDisplay, "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8",
                                        "LC_ALL=C.UTF-8"};
        if (asan && *asan) env.push_back(std::string("ASAN_OPTIONS=") + asan + ":strict_string_checks=0");
        std::vector<std::string> args = {PrivateSystemBus::TestBin("ui_tray_harness")};
        if (trayOff) args.push_back("--tray-off");
        if (autostart) args.push_back("--autostart");
        mHarness = std::make_unique<Child>(args, env);
        ASSERT_EQ(mHarness->Line(), "ready");
    }
    void StartTrayer()
    {
        mTrayer = std::make_unique<Child>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                                   "--widthtype", "pixel", "--width", "120"},
                                          std::vector<std::string>{"DISPLAY=" + mDisplay}, false);
        ASSERT_TRUE(WaitFor([&] { return X11TrayOwned(mDisplay); }));
    }
    void Ask(const std::string& command) { ASSERT_EQ(mHarness->Ask(command), "ok") << command; }
    std::map<std::string, std::string> State()
    {
        std::map<std::string, std::string> state;
        const std::string line = mHarness->Ask("state");
        EXPECT_EQ(line.rfind("state ", 0), 0u) << line;
        size_t pos = 6;
        while (pos < line.size()) {
            const size_t end = std::min(line.find(' ', pos), line.size());
            const std::string token = line.substr(pos, end - pos);
            const size_t eq = token.find('=');
            if (eq != std::string::npos) state[token.substr(0, eq)] = token.substr(eq + 1);
            pos = end + 1;
        }
        return state;
    }

    QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& member,
                      const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, member);
        m.setArguments(args);
        return mConnection->call(m, QDBus::Block, 5000);
    }
    QVariant Property(const QString& service, const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage reply = Call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }
    QStringList Items()
    {
        return Property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                        "RegisteredStatusNotifierItems")
            .toStringList();
    }
    // The one item registered with the watcher (within 10 s): its service; "" when none came.
    QString WaitForItem()
    {
        QStringList items;
        WaitFor([&] { return !(items = Items()).isEmpty(); });
        if (items.size() != 1) return {};
        mItem = items.first().section('/', 0, 0);
        return mItem;
    }
    QVariant ItemProperty(const char* name)
    {
        return Property(mItem, "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
    }
    std::string IconColour()
    {
        return ColourOf(ReadPixmaps(qvariant_cast<QDBusArgument>(ItemProperty("IconPixmap"))));
    }
    QString ToolTip()
    {
        const QDBusArgument a = qvariant_cast<QDBusArgument>(ItemProperty("ToolTip"));
        QString icon, title, text;
        a.beginStructure();
        a >> icon;
        ReadPixmaps(a);
        a >> title >> text;
        a.endStructure();
        return title + text;
    }
    MenuItem Menu()
    {
        const QString path = qvariant_cast<QDBusObjectPath>(ItemProperty("Menu")).path();
        const QDBusMessage reply = Call(mItem, path, "com.canonical.dbusmenu", "GetLayout",
                                        {0, -1, QStringList()});
        MenuItem root;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            ReadMenuItem(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), root);
        return root;
    }
    // Clicks the menu item `label` as a panel does.
    void ClickMenu(const QString& label)
    {
        const QString path = qvariant_cast<QDBusObjectPath>(ItemProperty("Menu")).path();
        for (const MenuItem& item : Menu().children)
            if (item.Label() == label) {
                Call(mItem, path, "com.canonical.dbusmenu", "Event",
                     {item.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
                return;
            }
        ADD_FAILURE() << "no menu item " << label.toStdString();
    }
    // The enabled state of the menu's Connect, Disconnect and Cancel, as "connect=C disconnect=D
    // cancel=X", to compare with the window's own buttons.
    std::string MenuButtons()
    {
        std::map<QString, bool> enabled;
        for (const MenuItem& item : Menu().children) enabled[item.Label()] = item.Enabled();
        return "connect=" + std::to_string(enabled["Connect"]) + " disconnect=" +
               std::to_string(enabled["Disconnect"]) + " cancel=" + std::to_string(enabled["Cancel"]);
    }
    std::string WindowButtons()
    {
        auto s = State();
        return "connect=" + s["connect"] + " disconnect=" + s["disconnect"] + " cancel=" + s["cancel"];
    }

    kvtest::PrivateBus mBus{"session"};
    std::unique_ptr<Child> mXvfb, mHarness, mTrayer;
    std::string mDisplay;
    pid_t mWatcher = -1;
    QString mConnectionName, mItem;
    std::unique_ptr<QDBusConnection> mConnection;
};

// Through a whole connection the icon, its tooltip and its menu say what the window says, and
// the menu offers exactly the buttons the window offers.
TEST_F(TrayTest, IconTooltipAndMenuFollowTheWindow)
{
    StartWatcher();
    StartHarness();
    ASSERT_FALSE(WaitForItem().isEmpty());

    QStringList labels;
    for (const MenuItem& item : Menu().children)
        if (!item.Separator()) labels << item.Label();
    EXPECT_EQ(labels, QStringList({"Show Kavanti", "Connect", "Disconnect", "Cancel", "History…", "Quit"}));

    struct Step {
        std::vector<std::string> commands;
        const char* colour;
        const char* message;
    } const steps[] = {
        {{"status 0"}, "grey", "Ready to connect."},
        {{"attempt 1"}, "amber", "Ready to connect."}, // Connect pressed, nothing said by the card yet
        {{"status 4"}, "amber", "Modem ready. Dialling..."},
        {{"status 6"}, "amber", "Checking the user name and password..."},
        {{"status 3"}, "amber", "Line connected. Starting the network..."},
        {{"attempt 0", "status 2"}, "green", "Connected."},
        {{"status 10"}, "green", "Connected."}, // the remaining time asked for: still connected
        {{"status 11"}, "green", "Connected."},
        {{"status 7"}, "amber", "Hung up."},
        {{"status 9"}, "red", "The connection failed."},
        {{"status 0"}, "grey", "Ready to connect."},
        {{"status 1"}, "blue", "Ready to connect."}, // measuring
        {{"status 0", "attempt 1", "status 9"}, "red", "The connection failed."}, // a redial to come
        {{"status 4"}, "amber", "Modem ready. Dialling..."},
        {{"attempt 0", "status 0"}, "grey", "Ready to connect."},
        {{"status -1"}, "grey", "No data card found. Insert the card."},
        {{"status -5"}, "red", "The network settings could not be changed."},
    };
    for (const Step& step : steps) {
        std::string trace;
        for (const auto& c : step.commands) {
            Ask(c);
            trace += c + "; ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(IconColour(), step.colour);
        EXPECT_EQ(ToolTip(), QString("Kavanti\n") + step.message);
        EXPECT_EQ(MenuButtons(), WindowButtons());
    }
}

// The end of an attempt stays on the tray as in the window: its words in the tooltip, the
// failure lamp, and the menu enabled as the buttons; a pending redial counts down instead.
TEST_F(TrayTest, TheLastEndAndAPendingRedialShowOnTheTray)
{
    StartWatcher();
    StartHarness();
    ASSERT_FALSE(WaitForItem().isEmpty());

    struct Step {
        std::vector<std::string> commands;
        const char* colour;
        std::vector<const char*> said; // parts of the tooltip's second line
    } const steps[] = {
        {{"status 2"}, "green", {"Connected."}},
        // The line drops (EndCause 4): the end, then the statuses that follow it.
        {{"status 7", "end 4 1", "status 9", "status 0"}, "red", {"Connection lost at ", ": the line dropped. Connect again."}},
        // Connect clears it; the call fails (2) and a redial is pending.
        {{"end -1", "attempt 1", "status 4"}, "amber", {"Modem ready. Dialling..."}},
        {{"end 2 0", "status 9", "status 0", "redial 1"}, "amber", {"Redialling in ", " s \u2014 attempt 1 of 10"}},
        {{"redial 0", "status 4"}, "amber", {"Modem ready. Dialling..."}},
        {{"end 2 0 10", "attempt 0", "status 9", "status 0"}, "red", {"Gave up after 10 attempts: the call did not go through."}},
        // Disconnected by the user: said, but no failure.
        {{"end -1", "status 2", "end 0 1", "status 0"}, "grey", {"Disconnected at "}},
    };
    for (const Step& step : steps) {
        std::string trace;
        for (const auto& c : step.commands) {
            Ask(c);
            trace += c + "; ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(IconColour(), step.colour);
        const QString tip = ToolTip();
        EXPECT_TRUE(tip.startsWith("Kavanti\n")) << tip.toStdString();
        for (const char* part : step.said) EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << tip.toStdString();
        EXPECT_EQ(MenuButtons(), WindowButtons());
    }
}

TEST_F(TrayTest, MenuItemsDoWhatTheWindowsButtonsDo)
{
    StartWatcher();
    StartHarness();
    ASSERT_FALSE(WaitForItem().isEmpty());

    ClickMenu("Disconnect"); // disabled while idle: nothing
    ClickMenu("Connect");
    EXPECT_TRUE(WaitFor([&] { return State()["commands"] == "2100"; })) << State()["commands"];
    Ask("attempt 1");
    ClickMenu("Cancel");
    EXPECT_TRUE(WaitFor([&] { return State()["commands"] == "2100,2102"; })) << State()["commands"];
    Ask("attempt 0");
    Ask("status 2");
    Ask("hide");
    EXPECT_EQ(State()["visible"], "0"); // in the tray, not minimised
    EXPECT_EQ(State()["minimized"], "0");
    ClickMenu("Disconnect");
    EXPECT_TRUE(WaitFor([&] { return State()["commands"] == "2100,2102,2101"; })) << State()["commands"];

    ClickMenu("Show Kavanti");
    EXPECT_TRUE(WaitFor([&] { return State()["visible"] == "1"; }));
    ClickMenu("History…");
    EXPECT_TRUE(WaitFor([&] { return State()["history"] == "1"; }));
    // The link is down after the Disconnect (with it up, Quit asks first).
    Ask("status 0");
    ClickMenu("Quit"); // the quit command, as the window's menu sends it
    EXPECT_TRUE(WaitFor([&] { return State()["commands"] == "2100,2102,2101,10"; })) << State()["commands"];

    // An account the panel refuses: Connect from the tray brings the window, where its caution is.
    Ask("hide");
    ASSERT_EQ(State()["visible"], "0");
    Ask("account-invalid");
    ClickMenu("Connect");
    EXPECT_TRUE(WaitFor([&] { return State()["visible"] == "1"; }));
    EXPECT_EQ(State()["commands"], "2100,2102,2101,10");
}

// No tray host when Kavanti starts: hiding minimises; once a watcher appears the icon is made
// with the window's present state, and hiding goes to the tray.
TEST_F(TrayTest, ALateWatcherStillGetsTheIcon)
{
    StartHarness();
    Ask("status 2");
    EXPECT_EQ(State()["tray"], "0");
    Ask("hide");
    EXPECT_EQ(State()["minimized"], "1");
    Ask("show");

    StartWatcher();
    ASSERT_FALSE(WaitForItem().isEmpty());
    EXPECT_EQ(IconColour(), "green");
    EXPECT_EQ(ToolTip(), "Kavanti\nConnected.");
    EXPECT_EQ(State()["shown"], "1");
    Ask("hide");
    EXPECT_EQ(State()["visible"], "0");
    EXPECT_EQ(State()["minimized"], "0");

    // The watcher going away leaves nothing hidden out of reach; a panel started again gets the
    // icon back.
    kvtest::StopChild(mWatcher);
    EXPECT_TRUE(WaitFor([&] { return State()["minimized"] == "1"; }));
    EXPECT_EQ(State()["shown"], "0");
    StartWatcher();
    ASSERT_FALSE(WaitForItem().isEmpty());
    EXPECT_EQ(IconColour(), "green");
    EXPECT_TRUE(WaitFor([&] { return State()["shown"] == "1"; }));
}

// A watcher whose host (the panel) has not registered yet shows nothing: the icon waits for it.
TEST_F(TrayTest, AWatcherWithoutAHostWaitsForOne)
{
    StartWatcher(false);
    StartHarness();
    WaitFor([] { return false; }, 0.5);
    EXPECT_TRUE(Items().isEmpty());
    EXPECT_EQ(State()["tray"], "0");

    Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
         "RegisterStatusNotifierHost", {QStringLiteral("org.kde.StatusNotifierHost-test")});
    ASSERT_FALSE(WaitForItem().isEmpty());
    EXPECT_EQ(IconColour(), "grey");
}

// The option takes the icon off the tray and puts it back, at once; with it off from the start

// Started at login, Kavanti waits in the tray; when the desktop's tray comes up after it (as at
// login it often does), the window waits minimised and then goes into the tray, not left in
// the task bar for good. Brought up meanwhile, it stays up.
TEST_F(TrayTest, StartedAtLoginTheWindowGoesIntoATrayThatComesLater)
{
    StartWatcher();
    StartHarness(false, true);
    ASSERT_FALSE(WaitForItem().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return State()["visible"] == "0"; })) << "a tray already there: hidden at once";
    Ask("show");
    EXPECT_EQ(State()["visible"], "1");
    mHarness.reset();
    kvtest::StopChild(mWatcher);

    StartHarness(false, true);
    auto s = State();
    EXPECT_EQ(s["visible"] + s["minimized"], "11") << "no tray yet: minimised";
    StartWatcher();
    ASSERT_FALSE(WaitForItem().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return State()["visible"] == "0"; })) << "the tray came: into it";
    Ask("show");
    EXPECT_EQ(State()["visible"], "1");
    mHarness.reset();
    kvtest::StopChild(mWatcher);

    // Whether it is still flagged minimised is not asked: without a window manager the X
    // server's answer to the first minimising can come after Show.
    StartHarness(false, true);
    Ask("show");
    StartWatcher();
    ASSERT_FALSE(WaitForItem().isEmpty());
    WaitFor([] { return false; }, 0.5);
    EXPECT_EQ(State()["visible"], "1") << "brought up before the tray came: left up, not put in the tray";
}
// nothing is put on the tray, and hiding minimises.
TEST_F(TrayTest, TheOptionTakesTheIconOffAndPutsItBack)
{
    StartWatcher();
    StartHarness(true);
    WaitFor([] { return false; }, 0.5);
    EXPECT_TRUE(Items().isEmpty());
    Ask("hide");
    EXPECT_EQ(State()["minimized"], "1");
    Ask("show");

    Ask("option 1");
    ASSERT_FALSE(WaitForItem().isEmpty());
    Ask("hide");
    EXPECT_EQ(State()["visible"], "0");
    Ask("show");
    Ask("option 0");
    EXPECT_TRUE(WaitFor([&] { return Items().isEmpty(); }));
    EXPECT_EQ(State()["shown"], "0");
    Ask("option 1");
    EXPECT_FALSE(WaitForItem().isEmpty());
}

// Only an X11 tray (XEmbed, as trayer is): the icon goes there.
TEST_F(TrayTest, AnX11TrayAloneGetsTheIcon)
{
    if (access("/usr/bin/trayer", X_OK) != 0) GTEST_SKIP() << "trayer is not installed (scripts/bootstrap)";
    StartTrayer();
    StartHarness();
    EXPECT_TRUE(WaitFor([&] { return State()["shown"] == "1"; })) << State()["tray"];
    Ask("hide");
    EXPECT_EQ(State()["visible"], "0");
    EXPECT_EQ(State()["minimized"], "0");
}

// An X11 tray that comes after Kavanti (a panel started later at login) still gets the icon,
// without anything looking for it meanwhile; started at login, the window then goes into it.
TEST_F(TrayTest, AnX11TrayThatComesLaterGetsTheIconAndTheWindowStartedAtLogin)
{
    if (access("/usr/bin/trayer", X_OK) != 0) GTEST_SKIP() << "trayer is not installed (scripts/bootstrap)";
    for (const bool autostart : {false, true}) {
        SCOPED_TRACE(autostart ? "started at login" : "started by hand");
        StartHarness(false, autostart);
        auto s = State();
        EXPECT_EQ(s["shown"], "0") << "no tray yet";
        EXPECT_EQ(s["visible"] + s["minimized"], autostart ? "11" : "10");
        StartTrayer();
        EXPECT_TRUE(WaitFor([&] { return State()["shown"] == "1"; })) << "the icon on the tray that came";
        s = State();
        EXPECT_EQ(s["visible"], autostart ? "0" : "1") << "into the tray only when started at login";
        Ask("hide");
        EXPECT_EQ(State()["visible"], "0");
        mHarness.reset();
        mTrayer.reset();
        ASSERT_TRUE(WaitFor([&] { return !X11TrayOwned(mDisplay); }));
    }
}

} // namespace
