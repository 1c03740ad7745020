// kavanti-ctl's D-Bus verbs and the application's D-Bus control, against FakeKavanti (the real
// CDBusControl over a window of real panes) on a private session bus.
#include "support/QtLoop.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

#include "app/codes/AppCodes.h"

#include <gtest/gtest.h>
#include <set>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// A child process whose standard output is read line by line; killed and reaped at the end.
class Child {
public:
    // Runs args[0] by its full path (execv does no PATH search) with stdout on a pipe and stderr
    // on a second pipe, or on the same pipe when mergeErr is set. If a pipe cannot be made, mPid
    // stays -1 and every later read or wait fails at once.
    Child(const std::vector<std::string>& args, bool mergeErr = false)
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            // In the child, fd 1 becomes the write end of the output pipe, so whatever the program
            // prints reaches ReadLine.
            dup2(out[1], 1);
            dup2(mergeErr ? out[1] : err[1], 2);
            // The child closes all four pipe ends after the dup2 calls, so only fds 1 and 2 keep
            // the pipes open in the new program.
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit rather than return or exit: a failed exec must not run the test binary's own
            // code or exit handlers in the forked copy.
            _exit(127);
        }
        // The parent drops its write ends; otherwise reads would never see end of file after the
        // child exits.
        close(out[1]);
        close(err[1]);
        mOut = out[0];
        mErr = err[0];
    }
    // A child still running is killed and reaped; one already reaped by Wait has mPid -1 and is
    // left alone.
    ~Child()
    {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            Wait();
        }
        if (mOut >= 0) close(mOut);
        if (mErr >= 0) close(mErr);
    }

    // The next line of output; false at its end or after `ms` (a bound for a hung child only,
    // not a timing margin: every wait here is for something the child says).
    bool ReadLine(std::string& line, int ms = 15000)
    {
        // The deadline is fixed once, so `ms` bounds the whole call even if a line arrives in
        // several reads.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Lines already buffered are served first, without touching the pipe. Example: reads
            // of "ab" and then "c\nd" return "abc" and keep "d" pending.
            if (const size_t nl = mPending.find('\n'); nl != std::string::npos) {
                line = mPending.substr(0, nl);
                mPending.erase(0, nl + 1);
                mLines.push_back(line);
                return true;
            }
            // Recomputed on each pass, so every poll waits only for the time still left before the
            // deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{mOut, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) return false;
            char buf[512];
            const ssize_t n = read(mOut, buf, sizeof buf);
            // End of file or a read error ends the call; text pending without a trailing newline
            // is never returned as a line.
            if (n <= 0) return false;
            mPending.append(buf, size_t(n));
        }
    }
    // Reads until a line equal to `line` has come.
    bool WaitLine(const std::string& line, int ms = 15000)
    {
        // Each ReadLine gets a fresh `ms`, so the bound holds per line rather than for the whole
        // wait. Lines that do not match are still kept in Lines().
        for (std::string got; ReadLine(got, ms);)
            if (got == line) return true;
        return false;
    }
    // Every line read so far.
    const std::vector<std::string>& Lines() const { return mLines; }

    // Waits for the exit; the exit status, or -1 after a signal or a hang of 15 s.
    int Wait()
    {
        // After a successful wait the stored status is returned again, so calling Wait twice (or
        // once and then the destructor) is harmless.
        if (mPid <= 0) return mStatus;
        // 1500 polls 10 ms apart give the 15 s bound without blocking forever in waitpid.
        for (int i = 0; i < 1500; ++i) {
            int st = 0;
            const pid_t r = waitpid(mPid, &st, WNOHANG);
            if (r == mPid) {
                mPid = -1;
                // A child ended by a signal has no exit code, so it reports -1, the same as a
                // hang.
                mStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return mStatus;
            }
            usleep(10000);
        }
        // After the bound, the child is killed and reaped with a blocking wait so no zombie is
        // left.
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
        return -1;
    }
    std::string Err()
    {
        // Reads until end of file, so this blocks until every writer of the stderr pipe is gone;
        // callers use it after the child has exited.
        std::string s;
        char buf[512];
        ssize_t n;
        while ((n = read(mErr, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
        return s;
    }

private:
    // -1 both before a successful fork and once the child has been reaped.
    pid_t mPid = -1;
    int mOut = -1, mErr = -1, mStatus = -1;
    // Bytes read but not yet ended by a newline.
    std::string mPending;
    std::vector<std::string> mLines;
};

std::string FakeKavantiPath()
{
    return StagePath("../tests/bin/FakeKavanti");
}

// Prepends the staged kavanti-ctl, so callers pass only the verb and its options.
RunResult Ctl(std::vector<std::string> args)
{
    args.insert(args.begin(), StageBin("kavanti-ctl"));
    return RunProgram(args);
}

nlohmann::json Status()
{
    const RunResult r = Ctl({"status", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // On failure an empty json is returned instead of parsing the output, so later field checks
    // fail as expectations rather than throwing.
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

// Collects what the control sends on the bus: StatusChanged codes and PropertiesChanged maps.
class Listener : public QObject {
    Q_OBJECT
public:
    std::vector<short> codes;
    std::vector<QVariantMap> changes;
public slots:
    void StatusChanged(short code) { codes.push_back(code); }
    // The third argument, the invalidated names, is unused; PropertiesChanged of other interfaces
    // on the object is dropped.
    void PropertiesChanged(const QString& iface, const QVariantMap& changed, const QStringList&)
    {
        if (iface == QLatin1String("org.kavanti.Kavanti1")) changes.push_back(changed);
    }
};

class CtlDBus : public ::testing::Test {
protected:
    // One private bus for the suite, as dbus-run-session would make.
    static void SetUpTestSuite()
    {
        // Set before any Qt application starts in this process, and inherited by every child
        // started afterwards.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // --nofork keeps the daemon as the Child itself, so deleting sBus kills the bus;
        // --print-address=1 writes the address to the stdout pipe.
        sBus = new Child({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
        sAddress.clear();
        // The first output line is the bus address; if none comes, sAddress stays empty and each
        // test's SetUp fails.
        sBus->ReadLine(sAddress);
    }
    static void TearDownTestSuite()
    {
        delete sBus;
        sBus = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(sAddress.empty()) << "dbus-daemon gave no address";
        // Every kavanti-ctl and fake started during the test inherits this address, so all of them
        // meet on the private bus.
        mEnv = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", sAddress);
    }
    static const std::string& Address() { return sAddress; }
    std::unique_ptr<Child> StartFake(std::vector<std::string> options = {})
    {
        options.insert(options.begin(), FakeKavantiPath());
        auto fake = std::make_unique<Child>(options);
        // The fake prints "ready" once it is up; waiting for it keeps a following kavanti-ctl call
        // from running first. An EXPECT, not an ASSERT, so the fake is still returned and cleaned
        // up.
        EXPECT_TRUE(fake->WaitLine("ready")) << fake->Err();
        return fake;
    }

    static Child* sBus;
    static std::string sAddress;
    std::unique_ptr<ScopedEnv> mEnv;
};
Child* CtlDBus::sBus = nullptr;
std::string CtlDBus::sAddress;

} // namespace

TEST_F(CtlDBus, StatusShowsThePanesOfAFreshWindow)
{
    auto fake = StartFake();
    const auto j = Status();
    EXPECT_EQ(j["Status"], 0);
    EXPECT_EQ(j["AppStatus"], 0);
    EXPECT_EQ(j["StatusMessage"], "Idle.");
    EXPECT_EQ(j["RemainingTime"], "--/--/--");
    EXPECT_EQ(j["RemainingTimeCaption"], "Remaining time");
    EXPECT_EQ(j["ConnectEnabled"], true);
    EXPECT_EQ(j["DisconnectEnabled"], false);
    EXPECT_EQ(j["CancelEnabled"], false);
    EXPECT_EQ(j["RemainingTimeEnabled"], false);
    // A fresh window has no measurement, so the card is an empty object in JSON and "not measured
    // yet" in text.
    EXPECT_EQ(j["Card"], nlohmann::json::object());

    const RunResult text = Ctl({"status"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("StatusMessage:         Idle."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ConnectEnabled:        yes"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("not measured yet"), std::string::npos) << text.out;
    // The codes in words beside the numbers, in both forms.
    EXPECT_EQ(j["StatusText"], "idle");
    EXPECT_EQ(j["AppStatusText"], "idle");
    // rfind with position 0 tests for a prefix: the Status line must come first in the text form.
    EXPECT_EQ(text.out.rfind("Status:                0 (idle)\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\nAppStatus:             0 (idle)\n"), std::string::npos) << text.out;
}

// Plain TEST: StatusWords and AppStatusWords are called directly, with no bus or fake.
TEST(CtlStatusWords, EveryStatusTheWindowShowsHasWordsOfItsOwn)
{
    std::set<std::string> seen;
    for (short code : kEveryWindowStatus) {
        SCOPED_TRACE(code);
        const std::string words = StatusWords(code, kAppIdle);
        EXPECT_NE(words, "unknown status");
        // set::insert reports false for a repeat, so two window statuses with the same words fail
        // here.
        EXPECT_TRUE(seen.insert(words).second) << "two statuses read alike: " << words;
    }
    struct Case {
        int32_t status, appStatus;
        const char* words;
    } cases[] = {
        {kDialupLimitDone, kAppConnected, "remaining time fetched"},   // the end of a remaining-time request
        {kDialupLimitDone, kAppIdle, "the link could not be opened"}, // from the PPP endpoint
        {kDialupConnected, kAppConnected, "connected"},
        {kAppPortBusy, kAppPortBusy, "another program holds the card's port"},
        {42, kAppIdle, "unknown status"},
    };
    // The same status code reads differently depending on the application status, as the two
    // kDialupLimitDone cases show.
    for (const auto& c : cases) EXPECT_STREQ(StatusWords(c.status, c.appStatus), c.words) << c.status;
    EXPECT_STREQ(AppStatusWords(kAppConnected), "connected");
    EXPECT_STREQ(AppStatusWords(-9), "unknown status");
}

TEST_F(CtlDBus, ConnectWatchRemainingTimeDisconnect)
{
    auto fake = StartFake();
    // --until 2 makes the watcher exit by itself once that status arrives, which Wait then checks.
    Child watch({StageBin("kavanti-ctl"), "watch", "--until", "2"});
    // The watcher prints the current status before any change, so it is ready before connect is
    // sent.
    ASSERT_TRUE(watch.WaitLine("0")) << "watch starts with the current status";

    const RunResult connect = Ctl({"connect", "--redial"});
    ASSERT_EQ(connect.status, 0) << connect.err;
    // --redial on the command line reaches the window as redial=1.
    EXPECT_TRUE(fake->WaitLine("pressed 1102 redial=1"));
    ASSERT_TRUE(watch.WaitLine("2"));
    EXPECT_EQ(watch.Wait(), 0);
    // Lines() holds every line the watcher printed: the starting status, then each StatusChanged
    // code up to the one it waited for.
    EXPECT_EQ(watch.Lines(), (std::vector<std::string>{"0", "4", "6", "3", "2"}));

    auto j = Status();
    EXPECT_EQ(j["Status"], 2);
    EXPECT_EQ(j["AppStatus"], 2);
    EXPECT_EQ(j["StatusMessage"], "Connected.");
    EXPECT_EQ(j["ConnectEnabled"], false);
    EXPECT_EQ(j["DisconnectEnabled"], true);
    EXPECT_EQ(j["RemainingTimeEnabled"], true);

    ASSERT_EQ(Ctl({"remaining-time"}).status, 0);
    EXPECT_TRUE(fake->WaitLine("pressed 1151"));
    // The remaining time arrives after the call returns, so Status is polled until the field
    // changes.
    ASSERT_TRUE(WaitFor([&] { return Status()["RemainingTime"] == "02:05"; }));
    EXPECT_EQ(Status()["RemainingTimeCaption"], "Time left");
    {
        const auto fetched = Status();
        EXPECT_EQ(fetched["Status"], 11);
        EXPECT_EQ(fetched["StatusText"], "remaining time fetched");
        EXPECT_EQ(fetched["AppStatusText"], "connected");
        const RunResult text = Ctl({"status"});
        EXPECT_EQ(text.out.rfind("Status:                11 (remaining time fetched)\n", 0), 0u) << text.out;
    }

    // watch --until on the status it already is ends at once with that line.
    const RunResult already = Ctl({"watch", "--until", "11", "--json"});
    // The watcher prints one JSON object and exits without waiting for a change.
    EXPECT_EQ(already.status, 0);
    EXPECT_EQ(already.out, "{\"status\":11}\n");

    ASSERT_EQ(Ctl({"disconnect"}).status, 0);
    EXPECT_TRUE(fake->WaitLine("pressed 1101"));
    // Returns once the application is idle again, so the Status check after it sees the idle
    // buttons.
    const RunResult idle = Ctl({"watch", "--until", "0"});
    EXPECT_EQ(idle.status, 0);
    EXPECT_EQ(Status()["ConnectEnabled"], true);
}

TEST_F(CtlDBus, RefusedAccountsAndDisabledButtonsFail)
{
    struct {
        std::vector<std::string> fakeOptions;
        std::vector<std::string> ctl;
        const char* error;
        const char* pressed; // what the window saw, or null when nothing was pressed
    } cases[] = {
        {{"--user", "a"}, {"connect"}, "org.kavanti.Kavanti1.Error.InvalidAccount", "caution 3"},
        {{"--password", std::string(31, 'p')}, {"connect"}, "org.kavanti.Kavanti1.Error.InvalidAccount", "caution 4"},
        {{}, {"disconnect"}, "org.kavanti.Kavanti1.Error.Disabled", nullptr},
        {{}, {"cancel"}, "org.kavanti.Kavanti1.Error.Disabled", nullptr},
        {{}, {"remaining-time"}, "org.kavanti.Kavanti1.Error.Disabled", nullptr},
        {{"--no-card"}, {"measure"}, "org.kavanti.Kavanti1.Error.Disabled", nullptr},
    };
    // Each case starts its own fake and has it quit and exit at the end, so the next case does not
    // meet a running instance and hand over to it.
    for (const auto& c : cases) {
        auto fake = StartFake(c.fakeOptions);
        const RunResult r = Ctl(c.ctl);
        EXPECT_EQ(r.status, 1) << c.ctl[0];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Only the account cases reach the window; disabled buttons are refused before anything is
        // pressed.
        if (c.pressed) {
            EXPECT_TRUE(fake->WaitLine(c.pressed)) << c.ctl[0];
        }
        // Either kind of refusal leaves the window at status 0.
        EXPECT_EQ(Status()["Status"], 0) << "nothing started";
        // Whatever was pressed has been reported by now: the next line is the quit.
        ASSERT_EQ(RunProgram({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.kavanti.Kavanti",
                              "/org/kavanti/Kavanti", "org.kavanti.Kavanti1.Quit"}).status, 0);
        // All output the fake printed before quitting is read by now, so Lines() holds every
        // pressed line it could have printed.
        EXPECT_TRUE(fake->WaitLine("quit"));
        for (const auto& l : fake->Lines()) {
            if (!c.pressed) {
                EXPECT_EQ(l.rfind("pressed", 0), std::string::npos) << l;
            }
        }
        EXPECT_EQ(fake->Wait(), 0);
    }
}

TEST_F(CtlDBus, SignalsAndPropertiesOverTheBus)
{
    auto fake = StartFake();
    // Sets up the Qt side of this process before QDBus is used here.
    TestApp();
    // Intensity is an array of shorts; without this registration qdbus_cast could not turn it into
    // a QList<short>.
    qDBusRegisterMetaType<QList<short>>();
    // A named connection to the private bus, independent of the process's default session
    // connection, and closed by name at the end.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(Address()), "ctl-dbus-test");
    ASSERT_TRUE(bus.isConnected());
    Listener listener;
    // The slot's signature has to fit the signal's arguments, or connect returns false and the
    // assertion fails.
    ASSERT_TRUE(bus.connect("org.kavanti.Kavanti", "/org/kavanti/Kavanti", "org.kavanti.Kavanti1", "StatusChanged",
                            &listener, SLOT(StatusChanged(short))));
    ASSERT_TRUE(bus.connect("org.kavanti.Kavanti", "/org/kavanti/Kavanti", "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", &listener,
                            SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
    // bus.call blocks until the reply; an error comes back as an ErrorMessage, so tests compare
    // the type against ReplyMessage.
    auto call = [&](const char* method, QVariantList args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.kavanti.Kavanti", "/org/kavanti/Kavanti",
                                                        "org.kavanti.Kavanti1", method);
        m.setArguments(args);
        return bus.call(m);
    };
    auto get = [&](const char* name) {
        QDBusMessage m = QDBusMessage::createMethodCall("org.kavanti.Kavanti", "/org/kavanti/Kavanti",
                                                        "org.freedesktop.DBus.Properties", "Get");
        m << QString("org.kavanti.Kavanti1") << QString(name);
        const QDBusMessage r = bus.call(m);
        // Properties.Get wraps its value in a variant; an error reply has no arguments and yields
        // an invalid QVariant.
        return r.arguments().isEmpty() ? QVariant() : r.arguments().first().value<QDBusVariant>().variant();
    };
    // The last announced value of a property.
    auto announced = [&](const QString& name) {
        // Later maps override earlier ones, so the value of the most recent change wins.
        QVariant v;
        for (const auto& c : listener.changes)
            if (c.contains(name)) v = c.value(name);
        return v;
    };

    // The card of the last measurement (taken while idle: connected, the button gives way), with its types.
    EXPECT_EQ(call("Measure").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([&] { return announced("Card").isValid(); }));
    const QVariant card = get("Card");
    // A dictionary inside a variant arrives as a QDBusArgument and has to be cast to a
    // QVariantMap.
    const QVariantMap m = qdbus_cast<QVariantMap>(card.value<QDBusArgument>());
    EXPECT_EQ(m.value("ModelName").toString(), "KV-PHS100");
    EXPECT_EQ(m.value("PhsNumber").toString(), "07012345678");
    EXPECT_EQ(m.value("FirmwareVersion").toString(), "1.00");
    // Channel must travel as a 16-bit integer, not a wider type.
    EXPECT_EQ(m.value("Channel").metaType(), QMetaType::fromType<short>());
    EXPECT_EQ(m.value("Channel").value<short>(), 3);
    const QList<short> levels = qdbus_cast<QList<short>>(m.value("Intensity").value<QDBusArgument>());
    EXPECT_EQ(levels, (QList<short>{3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5}));

    const RunResult text = Ctl({"status"});
    EXPECT_NE(text.out.find("Intensity:           3 3 3 3 4 4 4 4 5 5 5 5 5"), std::string::npos) << text.out;
    EXPECT_EQ(Status()["Card"]["Channel"], 3);

    // A measurement that could not read every item leaves those out, and says when it was taken.
    listener.changes.clear();
    // The changes are cleared just before, so announced("Card") waits for this measurement and not
    // the earlier one.
    EXPECT_EQ(call("Measure").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([&] { return announced("Card").isValid(); }));
    const QVariantMap partial = qdbus_cast<QVariantMap>(get("Card").value<QDBusArgument>());
    // QVariantMap keys come sorted, so this list also checks that PhsNumber and Channel are
    // absent.
    EXPECT_EQ(partial.keys(), (QStringList{"FirmwareVersion", "Intensity", "ModelName", "TakenAt"}));
    EXPECT_EQ(partial.value("TakenAt").toLongLong(), 1767225600);
    const RunResult partialText = Ctl({"status"});
    EXPECT_NE(partialText.out.find("PhsNumber:           unknown"), std::string::npos) << partialText.out;
    EXPECT_NE(partialText.out.find("Channel:             unknown"), std::string::npos) << partialText.out;
    EXPECT_NE(partialText.out.find("Measured at:"), std::string::npos) << partialText.out;
    // Missing items are left out of the JSON card, not written as null or placeholder text.
    EXPECT_FALSE(Status()["Card"].contains("PhsNumber"));

    // Calling Connect with false reaches the window as redial=0.
    EXPECT_EQ(call("Connect", {false}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitFor([&] { return announced("DisconnectEnabled") == QVariant(true); }));
    // The same codes the watcher saw after its starting line in the connect test.
    EXPECT_EQ(listener.codes, (std::vector<short>{4, 6, 3, 2}));
    EXPECT_EQ(announced("Status"), QVariant::fromValue<short>(2));
    EXPECT_EQ(announced("ConnectEnabled"), QVariant(false));
    EXPECT_EQ(announced("StatusMessage"), QVariant(QString("Connected.")));
    EXPECT_EQ(announced("AppStatus"), QVariant::fromValue<short>(2));
    EXPECT_TRUE(fake->WaitLine("pressed 1102 redial=0"));

    // Quit ends the application; a watcher sees it go.
    Child watch({StageBin("kavanti-ctl"), "watch"});
    // The watcher starts by printing the current status, here 2, so it is running before Quit is
    // called.
    ASSERT_TRUE(watch.WaitLine("2"));
    EXPECT_EQ(call("Quit").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(fake->WaitLine("quit"));
    EXPECT_EQ(fake->Wait(), 0);
    // The watcher exits 1 when the application leaves the bus, with the reason on stderr.
    EXPECT_EQ(watch.Wait(), 1);
    EXPECT_NE(watch.Err().find("Kavanti quit"), std::string::npos);
    QDBusConnection::disconnectFromBus("ctl-dbus-test");
}

TEST_F(CtlDBus, SecondInstanceHandsOverAndExits)
{
    auto first = StartFake();
    // A second fake on the same bus finds the name taken: it hands over and exits instead of
    // serving.
    Child second({FakeKavantiPath()});
    EXPECT_TRUE(second.WaitLine("handed over"));
    // The exit status of the second instance must be 0.
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(first->WaitLine("shown")) << "ShowWindow reached the first window";
    // The first instance keeps the name and still answers after the handover.
    EXPECT_EQ(Status()["Status"], 0) << "the first one still answers";
}

TEST_F(CtlDBus, WithoutKavantiOrWithoutABus)
{
    // No fake is started in this test, so every verb fails because the name is not on the bus.
    for (const char* verb : {"status", "connect", "disconnect", "cancel", "measure", "remaining-time", "watch"}) {
        const RunResult r = Ctl({verb});
        EXPECT_EQ(r.status, 1) << verb;
        EXPECT_NE(r.err.find("Kavanti is not running"), std::string::npos) << r.err;
    }
    {
        // An address that cannot be reached, to be told apart from a bus that has no Kavanti.
        ScopedEnv none("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavanti-bus");
        const RunResult r = Ctl({"status"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("no D-Bus session bus"), std::string::npos) << r.err;

        // The application runs on without the interface and says so once.
        Child app({FakeKavantiPath(), "--exit-after-start"});
        // The application still starts, without the D-Bus control, and says so on stdout.
        EXPECT_TRUE(app.WaitLine("ready without D-Bus"));
        EXPECT_EQ(app.Wait(), 0);
        const std::string err = app.Err();
        const auto first = err.find("no D-Bus session bus");
        EXPECT_NE(first, std::string::npos) << err;
        // Searching again after the first occurrence checks that the message appears only once.
        EXPECT_EQ(err.find("no D-Bus session bus", first + 1), std::string::npos) << "said once: " << err;
    }
}

// Plain TEST with no private bus: these argument errors have to give exit status 2.
TEST(CtlDBusUsage, UsageErrorsExit2)
{
    // Extra arguments, a missing or non-numeric --until value, and a number beyond a short, the
    // type status codes have on the bus.
    const std::vector<std::string> cases[] = {
        {"status", "--bogus"}, {"connect", "--redial", "extra"}, {"watch", "--until"},
        {"watch", "--until", "two"}, {"watch", "--until", "70000"}, {"disconnect", "now"},
    };
    for (const auto& args : cases) {
        const RunResult r = Ctl(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: kavanti-ctl"), std::string::npos) << r.err;
    }
    // --help is not a usage error: it exits 0 and prints the usage text on stdout.
    const RunResult help = Ctl({"watch", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--until CODE"), std::string::npos);
}

#include "CtlDBusTests.moc"
#include "support/Stage.h"
