// Default handlers, opening URLs and the browser restart, against stub programs registered as
// the sandbox's default "http" and "mailto" handlers.
#include "LaunchSandbox.h"

#include "platform/launch/KBrowserQuit.h"
#include "platform/launch/KDesktopProxy.h"
#include "platform/launch/KProcesses.h"
#include "platform/launch/ULaunchURL.h"
#include "platform/shell/KPeriodical.h"
#include "platform/shell/KTicks.h"
#include "support/QtLoop.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>

namespace {

// Destroys the shared sandbox once, after every test has run; each test itself only resets it.
class SandboxEnvironment : public ::testing::Environment {
public:
    void TearDown() override { LaunchSandbox::Destroy(); }
};
// Registering during static initialisation hands the environment to gtest, which owns and deletes
// it; the pointer is kept only so the call runs.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

class LaunchURLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp(); // the browser-restart wait runs on the event loop
        box.Reset();
        // Each restart notice is recorded by name, so a test can check that one came or that none
        // did.
        ULaunchURL::SetRestartNotice([this](const std::string& name) { notices.push_back(name); });
    }
    void TearDown() override
    {
        // Cleared before the fixture goes, since the handler captures this and would otherwise
        // outlive the object.
        ULaunchURL::SetRestartNotice(nullptr);
        // A wait left by a failed test must not outlive it: past its deadline it ends.
        if (CWaitForTheEnd::LiveCount() > 0) {
            // The test clock starts at the current tick and jumps 100000 ticks, far past the
            // 300-tick deadline, so the turn below ends the wait.
            KTestClock clock(TickCount());
            KTestClock::Advance(100000);
            Turn();
        }
        box.Reset();
    }
    // Handles what the event loop has pending now, without waiting for more.
    static void Turn()
    {
        // Three passes let events posted while handling earlier ones run too.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    bool BrowserRuns() { return ULaunchURL::FindProcess("kvstub-chromium.desktop") == kStatusOK; }
    bool WaitBrowserGone()
    {
        // Up to 2000 rounds 10 ms apart, about 20 seconds, before giving up.
        for (int i = 0; i < 2000; ++i) {
            LaunchSandbox::Reap();
            if (!BrowserRuns()) return true;
            usleep(10000);
        }
        return false;
    }

    LaunchSandbox& box = LaunchSandbox::Get();
    std::vector<std::string> notices;
};

TEST_F(LaunchURLTest, DefaultHandlersAreTheRegisteredDesktopEntries)
{
    struct Case {
        const char* url;
        OSStatus status;
        const char* creator;
    };
    // The URL's scheme picks the handler, so https maps to the http handler. An unknown scheme has
    // no application, and an empty or colon-less text is a bad parameter. On each failure creator
    // stays empty.
    const Case cases[] = {
        {"http:", kStatusOK, "kvstub-chromium.desktop"},
        {"mailto:", kStatusOK, "kvstub-mail.desktop"},
        {"https://example.com/", kStatusOK, "kvstub-chromium.desktop"},
        {"kavanti-nothing:", kStatusApplicationNotFound, ""},
        {"", kStatusBadParam, ""},
        {"no scheme here", kStatusBadParam, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string creator;
        EXPECT_EQ(ULaunchURL::GetHelperCreator(c.url, creator), c.status);
        EXPECT_EQ(creator, c.creator);
    }
}

TEST_F(LaunchURLTest, LaunchHelperStartsTheHandlerWithoutADocument)
{
    ASSERT_EQ(ULaunchURL::LaunchHelper("mailto:"), kStatusOK);
    ASSERT_TRUE(box.WaitStarts("kvmail", 1));
    // The stub logs each start. No bracketed argument means no document was passed, and
    // http_proxy= shows the proxy variable empty.
    EXPECT_EQ(box.Starts("kvmail")[0], "start http_proxy=");
    EXPECT_TRUE(box.Starts("chromium").empty());

    EXPECT_EQ(ULaunchURL::LaunchHelper(""), kStatusBadParam);
    EXPECT_EQ(ULaunchURL::LaunchHelper("kavanti-nothing:"), kStatusApplicationNotFound);
}

TEST_F(LaunchURLTest, LaunchURLOpensTheAddressWithItsHandler)
{
    box.SetMode("chromium", "exit");
    box.SetMode("kvmail", "exit");
    EXPECT_EQ(ULaunchURL::LaunchURL(Str255::From("http://www.example.jp/kavanti/?a=1&b=2")), kStatusOK);
    ASSERT_TRUE(box.WaitStarts("chromium", 1));
    // The whole address, with ? and &, reaches the handler as one argument.
    EXPECT_EQ(box.Starts("chromium")[0], "start [http://www.example.jp/kavanti/?a=1&b=2] http_proxy=");
    EXPECT_EQ(ULaunchURL::LaunchURL(Str255::From("mailto:author@example.jp")), kStatusOK);
    ASSERT_TRUE(box.WaitStarts("kvmail", 1));
    EXPECT_EQ(box.Starts("kvmail")[0], "start [mailto:author@example.jp] http_proxy=");

    // Nothing starts for a text that is not a URL.
    for (const char* bad : {"", "www.example.jp", "http://exa mple.jp/", "kavanti-nothing:x"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(ULaunchURL::LaunchURL(Str255::From(bad)), kStatusOK);
    }
    EXPECT_EQ(ULaunchURL::LaunchURL(Str255::From("")), kStatusBadParam);
    // The pause gives any stub wrongly started by a failed call time to log, so the counts below
    // would catch it.
    usleep(200000);
    EXPECT_EQ(box.Starts("chromium").size(), 1u);
    EXPECT_EQ(box.Starts("kvmail").size(), 1u);
}

TEST_F(LaunchURLTest, ProgramsStartedCarryTheAcceleratorProxy)
{
    box.SetMode("chromium", "exit");
    // After Apply, programs started carry http_proxy built from host and port; after Restore it is
    // empty again.
    ASSERT_EQ(KDesktopProxy::Apply("accel.example.jp", 32080), kStatusOK);
    EXPECT_EQ(ULaunchURL::LaunchHelper("http:"), kStatusOK);
    ASSERT_TRUE(box.WaitStarts("chromium", 1));
    EXPECT_EQ(box.Starts("chromium")[0], "start http_proxy=http://accel.example.jp:32080/");

    ASSERT_EQ(KDesktopProxy::Restore(), kStatusOK);
    EXPECT_EQ(ULaunchURL::LaunchHelper("http:"), kStatusOK);
    ASSERT_TRUE(box.WaitStarts("chromium", 2));
    EXPECT_EQ(box.Starts("chromium")[1], "start http_proxy=");
}

TEST_F(LaunchURLTest, NoBrowserRunningStartsItAtOnceWithoutWaiting)
{
    // With no browser running there is nothing to wait for. The call makes no wait object and adds
    // no idle task; it only starts the browser.
    const size_t idlers = KPeriodical::IdlerCount();
    EXPECT_EQ(ULaunchURL::LaunchDefaultBrowser(), kStatusOK);
    EXPECT_EQ(CWaitForTheEnd::LiveCount(), 0u);
    EXPECT_EQ(KPeriodical::IdlerCount(), idlers);
    ASSERT_TRUE(box.WaitStarts("chromium", 1));
}

TEST_F(LaunchURLTest, RunningBrowserIsAskedToQuitAndStartedAgainOnceGone)
{
    // Stays running after TERM, so the test decides when it is gone.
    box.SetMode("chromium", "ignore-term");
    ASSERT_EQ(ULaunchURL::LaunchHelper("http:"), kStatusOK);
    ASSERT_TRUE(box.WaitReady("chromium"));
    const pid_t first = box.Pids("chromium").at(0);
    ASSERT_TRUE(BrowserRuns());

    // A running browser turns the call into one live wait. A turn of the loop does not end it
    // while the process lives.
    ASSERT_EQ(ULaunchURL::LaunchDefaultBrowser(), kStatusOK);
    EXPECT_EQ(CWaitForTheEnd::LiveCount(), 1u);
    Turn();
    EXPECT_EQ(CWaitForTheEnd::LiveCount(), 1u) << "still running: keeps waiting";
    EXPECT_EQ(box.Starts("chromium").size(), 1u);

    // Switched before the kill, so the stub started next runs in stay mode.
    box.SetMode("chromium", "stay");
    kill(first, SIGKILL);
    ASSERT_TRUE(WaitBrowserGone());
    // The kernel's word that it has ended comes through the event loop.
    EXPECT_TRUE(WaitFor([] { return CWaitForTheEnd::LiveCount() == 0; }, 5));
    ASSERT_TRUE(box.WaitStarts("chromium", 2));
    // The browser ended before its deadline, so no notice was given.
    EXPECT_TRUE(notices.empty());
}

TEST_F(LaunchURLTest, BrowserQuittingOnTermIsRestarted)
{
    ASSERT_EQ(ULaunchURL::LaunchHelper("http:"), kStatusOK);
    ASSERT_TRUE(box.WaitReady("chromium"));
    ASSERT_EQ(ULaunchURL::LaunchDefaultBrowser(), kStatusOK);
    ASSERT_TRUE(WaitBrowserGone());
    EXPECT_TRUE(WaitFor([] { return CWaitForTheEnd::LiveCount() == 0; }, 5));
    ASSERT_TRUE(box.WaitStarts("chromium", 2));
    EXPECT_EQ(CWaitForTheEnd::LiveCount(), 0u);
}

TEST_F(LaunchURLTest, BrowserNotQuittingWithin300TicksIsNotRestarted)
{
    box.SetMode("chromium", "ignore-term");
    ASSERT_EQ(ULaunchURL::LaunchHelper("http:"), kStatusOK);
    ASSERT_TRUE(box.WaitReady("chromium"));

    // The wait ends 300 ticks after 0xFFFFFF00, which wraps to 0x2C. At exactly 300 ticks it still
    // waits. One tick later it ends without a restart and with one notice naming the browser.
    KTestClock clock(0xFFFFFF00u); // the deadline wraps past zero
    ASSERT_EQ(ULaunchURL::LaunchDefaultBrowser(), kStatusOK);
    KTestClock::Advance(300);
    Turn();
    EXPECT_EQ(CWaitForTheEnd::LiveCount(), 1u) << "at the deadline it still waits";
    KTestClock::Advance(1);
    Turn();
    EXPECT_EQ(CWaitForTheEnd::LiveCount(), 0u);
    EXPECT_TRUE(BrowserRuns());
    usleep(200000);
    EXPECT_EQ(box.Starts("chromium").size(), 1u);
    EXPECT_EQ(notices, std::vector<std::string>{"Stub Chromium"});
}

// While the old browser runs, the wait costs nothing: it is no idle task, nothing looks at
// /proc, and the event loop sleeps. Its end brings one look at /proc (for a browser started
// again meanwhile) and the restart.
TEST_F(LaunchURLTest, TheWaitSleepsUntilTheBrowserHasGone)
{
    box.SetMode("chromium", "ignore-term");
    ASSERT_EQ(ULaunchURL::LaunchHelper("http:"), kStatusOK);
    ASSERT_TRUE(box.WaitReady("chromium"));
    const pid_t first = box.Pids("chromium").at(0);

    const size_t idlers = KPeriodical::IdlerCount();
    ASSERT_EQ(ULaunchURL::LaunchDefaultBrowser(), kStatusOK);
    ASSERT_EQ(CWaitForTheEnd::LiveCount(), 1u);
    EXPECT_EQ(KPeriodical::IdlerCount(), idlers);
    // Both counters are read after the wait begins. Any look at /proc while the browser lives, or
    // more than one scan at its end, shows up below.
    const uint64_t looks = KProcesses::ProcessLooks(), scans = KProcesses::ScanCount();

    QEventLoop loop;
    int wakeups = 0;
    // Counts each time the dispatcher wakes during one second; a wait that polled would wake far
    // more than twice.
    const auto counter = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                          [&] { ++wakeups; });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counter);
    EXPECT_LE(wakeups, 2) << "a second of waiting";
    EXPECT_EQ(KProcesses::ProcessLooks(), looks);
    EXPECT_EQ(CWaitForTheEnd::LiveCount(), 1u);

    box.SetMode("chromium", "stay");
    kill(first, SIGKILL);
    ASSERT_TRUE(WaitFor([] { return CWaitForTheEnd::LiveCount() == 0; }, 5));
    EXPECT_EQ(KProcesses::ScanCount(), scans + 1);
    ASSERT_TRUE(box.WaitStarts("chromium", 2));
}

TEST_F(LaunchURLTest, BrowserThatTakesTermForACrashIsLeftRunning)
{
    // Without a display there is no window to close, and SIGTERM is only for clean quitters.
    const pid_t pid = box.Spawn("firefox");
    ASSERT_TRUE(box.WaitReady("firefox"));
    const auto exes = KProcesses::ExecutablesOf("firefox");
    const auto pids = KProcesses::Find(exes);
    ASSERT_EQ(pids, std::vector<pid_t>{pid});
    // With term false and no display, the stub cannot be asked to quit. The call reports the
    // request as not handled, and the process lives on.
    EXPECT_EQ(KBrowserQuit::AskToQuit(pids, false), kStatusEventNotHandled);
    usleep(100000);
    EXPECT_EQ(KProcesses::FindFirst(exes), kStatusOK);

    struct Case {
        const char* id;
        std::vector<std::string> exes;
        bool clean;
    };
    // Chromium, Chrome and the stub Chromium entry count as quitting cleanly on SIGTERM; the
    // Firefox and Epiphany entries do not.
    const Case cases[] = {
        {"chromium.desktop", {"/usr/bin/chromium", "/usr/lib/chromium/chromium"}, true},
        {"kvstub-chromium.desktop", {box.bin("chromium")}, true},
        {"google-chrome.desktop", {"/opt/google/chrome/google-chrome"}, true},
        {"firefox-esr.desktop", {"/usr/lib/firefox-esr/firefox-esr"}, false},
        {"org.gnome.Epiphany.desktop", {"/usr/bin/epiphany"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(KBrowserQuit::QuitsCleanlyOnTerm(c.id, c.exes), c.clean);
    }
}

TEST_F(LaunchURLTest, ApplyChecksSeeTheBrowserAndTheNetworkSettings)
{
    // The checks look at what runs now, not only at what this program started. Stubs spawned
    // directly are found, and after KillStubs they are no longer found.
    EXPECT_FALSE(ULaunchURL::IsCacheBrowserRunning());
    EXPECT_FALSE(ULaunchURL::IsNetworkSettingsRunning());
    box.Spawn("firefox");
    box.Spawn("nm-connection-editor");
    ASSERT_TRUE(box.WaitReady("firefox"));
    ASSERT_TRUE(box.WaitReady("nm-connection-editor"));
    EXPECT_TRUE(ULaunchURL::IsCacheBrowserRunning());
    EXPECT_TRUE(ULaunchURL::IsNetworkSettingsRunning());
    box.KillStubs();
    EXPECT_FALSE(ULaunchURL::IsCacheBrowserRunning());
    EXPECT_FALSE(ULaunchURL::IsNetworkSettingsRunning());
}

} // namespace
