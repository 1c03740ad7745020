/*
 * Tests for the shell layer: the tick clock, idle tasks, the event loop, tick timers, command
 * chains, broadcasters and log lines. TickCount and Delay read real sixtieths of a second unless a
 * scoped KTestClock is installed; that clock moves only through Delay and Advance, so timer tests
 * can cross the 32-bit wrap at once. Idle tasks sit in one process-wide list that
 * KPeriodical::DevoteTimeToIdlers walks, so every test stops its idlers before it ends.
 * EventLoopTest creates the single QCoreApplication shared by the event loop and timer tests, and
 * the KLog tests reset the program name when they finish.
 */
#include "platform/shell/KBroadcaster.h"
#include "platform/shell/KCommander.h"
#include "platform/shell/KEventLoop.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KPeriodical.h"
#include "platform/shell/KSay.h"
#include "platform/shell/KTickTimer.h"
#include "platform/shell/KTicks.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// ---- ticks ---------------------------------------------------------------------------

TEST(Ticks, RealClockCountsSixtiethsOfASecond)
{
    // Six ticks at 60 per second take 100 ms, so the 95 ms floor sits just under the real
    // duration.
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t start = TickCount();
    const uint32_t end = Delay(6);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0).count();
    // Unsigned subtraction keeps the difference correct even if the counter wraps between the two
    // reads.
    EXPECT_GE(end - start, 6u);
    EXPECT_GE(ms, 95);
    EXPECT_GE(TickCount() - start, 6u); // monotonic: never goes back
}

TEST(Ticks, TestClockMovesOnlyByDelayAndWrapsUnsigned)
{
    const auto t0 = std::chrono::steady_clock::now();
    {
        // 0xFFFFFF00 is 256 below 2^32, so Delay(300) wraps to 44 (0x2C), which is smaller than
        // start.
        KTestClock clock(0xFFFFFF00u);
        EXPECT_TRUE(KTestClock::Installed());
        const uint32_t start = TickCount();
        EXPECT_EQ(TickCount(), start);
        const uint32_t end = Delay(300); // 5 s of ticks, no real time
        EXPECT_EQ(end, 0xFFFFFF00u + 300u);
        EXPECT_LT(end, start); // wrapped
        // In modular arithmetic 44 - 0xFFFFFF00 is 300, so elapsed ticks read correctly across the
        // wrap.
        EXPECT_EQ(end - start, 300u);
        KTestClock::Advance(60);
        // The 300 ticks from Delay plus the 60 from Advance give 360.
        EXPECT_EQ(TickCount() - start, 360u);
    }
    // Leaving the scope of the KTestClock uninstalls it, and TickCount goes back to the real
    // clock.
    EXPECT_FALSE(KTestClock::Installed());
    // Five seconds of test ticks must cost almost no real time, which shows the test clock's Delay
    // does not sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

// ---- idle tasks ----------------------------------------------------------------------

namespace {

// Appends its name to the shared log on every idle pass and then runs the optional hook, which
// tests use to stop, delete or start idlers in the middle of a pass.
struct Task : KPeriodical {
    std::string name;
    std::vector<std::string>* log;
    std::function<void(Task*)> onSpend;
    Task(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void SpendTime() override
    {
        log->push_back(name);
        // The hook may delete this task, so it runs last and no member is touched after it.
        if (onSpend) onSpend(this);
    }
};

} // namespace

TEST(IdleTasks, EachIdlingTaskOncePerPassInStartOrder)
{
    std::vector<std::string> log;
    Task a("a", &log), b("b", &log), c("c", &log);
    b.StartIdling();
    a.StartIdling();
    a.StartIdling(); // already idling: no second entry
    EXPECT_TRUE(a.IsIdling());
    EXPECT_FALSE(c.IsIdling());
    KPeriodical::DevoteTimeToIdlers();
    KPeriodical::DevoteTimeToIdlers();
    // Two passes, each in start order (b before a), and the second StartIdling on a added no extra
    // call.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "b", "a"}));
    a.StopIdling();
    b.StopIdling();
    // The idler list is process-wide, so it has to be empty again before the next test runs.
    EXPECT_EQ(KPeriodical::IdlerCount(), 0u);
}

// Within one pass: del stops and deletes itself; stop stops itself and victim, which is later in
// the list and is then skipped; start adds late, which waits for the next pass.
TEST(IdleTasks, StoppingDeletingAndStartingDuringAPass)
{
    std::vector<std::string> log;
    auto* selfDeleting = new Task("del", &log);
    Task stopper("stop", &log), victim("victim", &log), late("late", &log), starter("start", &log);

    selfDeleting->onSpend = [](Task* t) { t->StopIdling(); delete t; };
    stopper.onSpend = [&](Task* t) { t->StopIdling(); victim.StopIdling(); };
    starter.onSpend = [&](Task*) { late.StartIdling(); };

    selfDeleting->StartIdling();
    stopper.StartIdling();
    victim.StartIdling();
    starter.StartIdling();

    KPeriodical::DevoteTimeToIdlers();
    // "victim" was stopped earlier in the pass; "late" was started during it.
    EXPECT_EQ(log, (std::vector<std::string>{"del", "stop", "start"}));
    log.clear();
    KPeriodical::DevoteTimeToIdlers();
    // Only start and late are still idling on the second pass, in the order they were started.
    EXPECT_EQ(log, (std::vector<std::string>{"start", "late"}));
    starter.StopIdling();
    late.StopIdling();
}

// second is deleted by first during the pass; it is not called, and the count of 1 shows that
// deleting it took it out of the list.
TEST(IdleTasks, TaskDeletedByAnotherIsNotCalled)
{
    std::vector<std::string> log;
    auto* second = new Task("second", &log);
    Task first("first", &log);
    first.onSpend = [&](Task*) { delete second; second = nullptr; };
    first.StartIdling();
    second->StartIdling();
    KPeriodical::DevoteTimeToIdlers();
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    EXPECT_EQ(KPeriodical::IdlerCount(), 1u);
    first.StopIdling();
}

// ---- event loop ----------------------------------------------------------------------

class EventLoopTest : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to argc and argv, so they are static and outlive it; one
    // instance serves every event-loop and timer test.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "shell_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

// Trace: the "first" event posted before Run is handled, then idle pass 1 posts three events, all
// of which run before idle pass 2, which stops the task and quits with 7, the value Run returns.
TEST_F(EventLoopTest, IdleTasksRunOnlyWhenNoEventIsPending)
{
    std::vector<std::string> log;
    Task idler("idle", &log);
    int passes = 0;
    idler.onSpend = [&](Task* t) {
        if (++passes == 1) {
            // Events posted from an idle task are all handled before the next idle pass.
            for (int i = 0; i < 3; ++i) KEventLoop::Post([&, i] { log.push_back("event" + std::to_string(i)); });
        } else if (passes == 2) {
            t->StopIdling();
            KEventLoop::Quit(7);
        }
    };
    KEventLoop::Post([&] { log.push_back("first"); });
    idler.StartIdling();
    EXPECT_EQ(KEventLoop::Run(), 7);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "idle", "event0", "event1", "event2", "idle"}));
}

TEST_F(EventLoopTest, IdlePassesKeepComingWithoutEvents)
{
    std::vector<std::string> log;
    Task idler("idle", &log);
    idler.onSpend = [&](Task* t) {
        // The name is logged before the hook runs, so the size is 5 during the fifth pass.
        if (log.size() == 5) {
            t->StopIdling();
            KEventLoop::Quit(0);
        }
    };
    idler.StartIdling();
    EXPECT_EQ(KEventLoop::Run(), 0);
    EXPECT_EQ(log.size(), 5u);
}

// The quit is posted as an event after the hundred, so it runs on the loop thread only after all
// of them; got is written only there and is read after the join.
TEST_F(EventLoopTest, EventsFromAnotherThreadArriveInOrderAndWakeTheLoop)
{
    std::vector<int> got;
    std::thread sender([&] {
        // The delay lets Run block waiting for events, so the posts from this thread must wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the loop is asleep by now
        for (int i = 0; i < 100; ++i) KEventLoop::Post([&, i] { got.push_back(i); });
        KEventLoop::Post([] { KEventLoop::Quit(0); });
    });
    EXPECT_EQ(KEventLoop::Run(), 0);
    sender.join();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
}

// ---- commands and messages -----------------------------------------------------------

namespace {

// Handles exactly one command number and logs name:command:param, with -1 for a null param; any
// other command goes to KCommander::ObeyCommand, which the test shows passing it to the
// supercommander.
struct Cmdr : KCommander {
    int32_t handles;
    std::vector<std::string>* log;
    std::string name;
    Cmdr(std::string n, int32_t h, std::vector<std::string>* l, KCommander* super = nullptr)
        : KCommander(super), handles(h), log(l), name(std::move(n)) {}
    bool ObeyCommand(int32_t command, void* param) override
    {
        if (command == handles) {
            log->push_back(name + ":" + std::to_string(command) + ":" +
                           std::to_string(param ? *static_cast<int*>(param) : -1));
            return true;
        }
        return KCommander::ObeyCommand(command, param);
    }
};

// Logs name:message for each message it hears, then runs the optional hook.
struct Ear : KListener {
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> onHear;
    Ear(std::string n, std::vector<std::string>* l) : log(l), name(std::move(n)) {}
    void ListenToMessage(int32_t message, void*) override
    {
        log->push_back(name + ":" + std::to_string(message));
        if (onHear) onHear();
    }
};

} // namespace

// ---- timers counted in ticks ----------------------------------------------------------

class TickTimerTest : public EventLoopTest {
protected:
    static void Turn()
    {
        // Three non-blocking rounds of pending Qt events; the timer tests move the test clock and
        // then call this so that a due timer can fire.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(TickTimerTest, FiresOncePastItsDeadlineOnTheTestClockAcrossTheWrap)
{
    KTestClock clock(0xFFFFFF00u);
    int fired = 0;
    KTickTimer timer([&] { ++fired; });
    // The deadline 0xFFFFFF00 + 300 wraps to 44.
    timer.StartAt(TickCount() + 300); // beyond the wrap
    EXPECT_TRUE(timer.IsActive());
    KTestClock::Advance(299);
    Turn();
    KTestClock::Advance(1);
    Turn();
    // After 300 ticks the clock equals the deadline; the timer fires only at 301, once the
    // deadline is strictly passed.
    EXPECT_EQ(fired, 0) << "at the deadline it has not passed yet";
    KTestClock::Advance(1);
    Turn();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.IsActive());
    KTestClock::Advance(1000);
    Turn();
    EXPECT_EQ(fired, 1) << "single shot";

    // Re-armed, it counts from the new deadline only.
    timer.StartAt(TickCount() + 10);
    // The second StartAt replaces the first: at 15 ticks the old 10-tick deadline is passed but
    // nothing fires, and at 21 the timer fires.
    timer.StartAt(TickCount() + 20);
    KTestClock::Advance(15);
    Turn();
    EXPECT_EQ(fired, 1);
    KTestClock::Advance(6);
    Turn();
    EXPECT_EQ(fired, 2);
}

// All three timers are due at 110 and the clock moves to 120, so first, second and stopped are
// handled in one pass.
TEST_F(TickTimerTest, StoppedAndDeletedTimersStaySilent)
{
    KTestClock clock(100);
    std::vector<std::string> log;
    auto* second = new KTickTimer([&] { log.push_back("second"); });
    KTickTimer stopped([&] { log.push_back("stopped"); });
    // The first to fire deletes the second, due in the same pass, and itself is never touched again.
    auto* first = new KTickTimer([&] {
        log.push_back("first");
        delete second;
    });
    first->StartAt(110);
    second->StartAt(110);
    stopped.StartAt(110);
    stopped.Stop();
    KTestClock::Advance(20);
    Turn();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    delete first;
}

TEST_F(TickTimerTest, OnTheRealClockItSleepsUntilTheDeadline)
{
    int fired = 0;
    uint32_t firedAt = 0;
    const uint32_t deadline = TickCount() + 6;
    KTickTimer timer([&] {
        ++fired;
        firedAt = TickCount();
    });
    timer.StartAt(deadline);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fired && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(fired, 1);
    // Casting the wrapped difference to signed shows firedAt is strictly after the deadline, even
    // across a wrap.
    EXPECT_GT(static_cast<int32_t>(firedAt - deadline), 0);
}

// The chain is panel, then window, then app: 2100 reaches app with value 5, 2000 stops at window
// with a null param (-1), and 4242 falls off the top, returning false.
TEST(Commands, TravelUpTheChainUntilHandled)
{
    std::vector<std::string> log;
    Cmdr app("app", 2100, &log);
    Cmdr window("window", 2000, &log, &app);
    auto* panel = new Cmdr("panel", 1, &log, &window);
    int value = 5;
    EXPECT_TRUE(panel->ProcessCommand(2100, &value));
    EXPECT_TRUE(panel->ProcessCommand(2000));
    EXPECT_FALSE(panel->ProcessCommand(4242)); // nobody handles it
    EXPECT_EQ(log, (std::vector<std::string>{"app:2100:5", "window:2000:-1"}));

    // A destroyed supercommander leaves its subcommanders at the top of a shorter chain.
    delete panel;
    auto* mid = new Cmdr("mid", 3, &log, &app);
    Cmdr leaf("leaf", 4, &log, mid);
    delete mid;
    // Deleting mid leaves leaf with no supercommander, so 2100 no longer reaches app.
    EXPECT_EQ(leaf.GetSuperCommander(), nullptr);
    EXPECT_FALSE(leaf.ProcessCommand(2100));
    bool enabled = true;
    // An unhandled command reports itself disabled by setting enabled to false.
    leaf.FindCommandStatus(2100, enabled);
    EXPECT_FALSE(enabled);
}

// On 2000, one removes itself and two deletes three before three's turn; on 2001 only two is left;
// the second AddListener of two adds no second call.
TEST(Messages, ListenersHearInOrderAndMayLeaveDuringABroadcast)
{
    std::vector<std::string> log;
    KBroadcaster button;
    Ear one("one", &log), two("two", &log);
    auto* three = new Ear("three", &log);
    one.onHear = [&] { button.RemoveListener(&one); };
    two.onHear = [&] { delete three; three = nullptr; };
    button.AddListener(&one);
    button.AddListener(&two);
    button.AddListener(&two);
    button.AddListener(three);
    button.BroadcastMessage(2000);
    button.BroadcastMessage(2001);
    EXPECT_EQ(log, (std::vector<std::string>{"one:2000", "two:2000", "two:2001"}));

    // A broadcaster that goes first leaves no dangling subscription in its listeners.
    auto* other = new KBroadcaster;
    other->AddListener(&two);
    delete other;
    // three is already deleted, so two's hook is cleared before broadcasting again.
    two.onHear = nullptr;
    button.BroadcastMessage(2002);
    EXPECT_EQ(log.back(), "two:2002");
}

// ---- messages for people -------------------------------------------------------------

// Every line a program says carries its own name once, whatever the caller put at the end.
TEST(Say, EachLineCarriesTheProgramsNameOnce)
{
    struct Case {
        const char* program; // nullptr: the name the program was started under
        const char* text;
        std::string line;
    };
    // program_invocation_short_name is the GNU libc global for the name the process was started
    // under; an empty or null program name falls back to it.
    const std::string started = program_invocation_short_name;
    const Case cases[] = {
        {"kavanti", "the keychain cannot be read: locked", "kavanti: the keychain cannot be read: locked\n"},
        {"kavanti-ctl", "ports: the ports could not be read (status -1)",
         "kavanti-ctl: ports: the ports could not be read (status -1)\n"},
        {"KavantiTool", "Parameter Error!!\n", "KavantiTool: Parameter Error!!\n"},
        {"kavanti", "unknown option '-x'\n\nUsage: kavanti\n", "kavanti: unknown option '-x'\n\nUsage: kavanti\n"},
        {"", "an empty name falls back", started + ": an empty name falls back\n"},
        {nullptr, "", started + ": \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each line gets the name prefix once, and a single newline whether or not the text ends
        // with one.
        KLog::SetProgram(c.program);
        EXPECT_EQ(KLog::Line(c.text), c.line);
    }

    // Said: the same line, formatted, in one piece on standard error; errno is left as it was.
    KLog::SetProgram("KavantiTool");
    testing::internal::CaptureStderr();
    // Setting errno beforehand lets the test check that Say leaves it unchanged.
    errno = EACCES;
    KLog::Say("%s '%s' failed (status %d)", "write", "/etc/ppp/peers/kavanti", -5);
    const int after = errno;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KavantiTool: write '/etc/ppp/peers/kavanti' failed (status -5)\n");
    EXPECT_EQ(after, EACCES);
    // Longer than the stack's room: whole all the same, its own newline not doubled.
    const std::string longText(3000, 'x');
    testing::internal::CaptureStderr();
    KLog::Say("%s\n", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KavantiTool: " + longText + "\n");
    // Resetting to nullptr puts back the started-under name for later tests.
    KLog::SetProgram(nullptr);
}

// The store has no Qt: its lines reach kavanti.store only while that category is on.
TEST(Say, StoreLinesReachTheirCategoryOnlyWhenItIsOn)
{
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture anything
    // and the vector has to be static.
    static std::vector<std::string> seen;
    seen.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context,
                                                                const QString& message) {
        seen.push_back(std::string(context.category) + " " + message.toStdString());
    });
    EXPECT_FALSE(lcStore().isDebugEnabled()); // off unless switched on
    // With the category off, this note reaches no handler.
    KLog::StoreNote("commit %s: %s", "/var/lib/kavanti/preferences.plist", "ok");
    QLoggingCategory::setFilterRules("kavanti.store.debug=true");
    KLog::StoreNote("commit %s: %s", "/var/lib/kavanti/preferences.plist", "ok");
    // Clearing the rules and restoring the previous handler keeps this test from affecting logging
    // elsewhere, which is why exactly one line is expected.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(seen, std::vector<std::string>{"kavanti.store commit /var/lib/kavanti/preferences.plist: ok"});
}
