// The port watcher in a sandbox: the card's port made and removed in a fake sysfs is seen
// through inotify without any timer, and through the once-a-second timer where nothing else
// can watch.
#include "platform/ports/KPortWatcher.h"
#include "platform/ports/KPorts.h"

#include "support/FakeSysfs.h"
#include "support/QtLoop.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>


#include <unistd.h>

namespace {

class PortWatcherTest : public ::testing::Test {
protected:
    SandboxRoot root;
    FakeSysfs sys{root.Path()};
    int changes = 0;

    void SetUp() override { TestApp(); }

    void InsertCard() // a PC Card modem on ttyS1, its class link made last, as the kernel does
    {
        sys.Device("pcmcia0/0.0", "pcmcia");
        sys.Tty("ttyS1", "pcmcia0/0.0");
    }
    static bool CardFound()
    {
        KPorts::PortRecord card;
        return KPorts::FindCardPort(card);
    }
    // How often the thread's event loop wakes in `ms` of real time with nothing else going on
    // (the test's own end timer is one of them).
    static int WakeupsIn(int ms)
    {
        QEventLoop loop;
        int wakeups = 0;
        auto* dispatcher = QAbstractEventDispatcher::instance();
        const auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(counter);
        return wakeups;
    }
    // Turns the loop until the watcher has told a change and the walk agrees with `present`.
    bool SeenWithin(double seconds, bool present)
    {
        const int before = changes;
        return WaitFor([&] { return changes > before && CardFound() == present; }, seconds);
    }
    // Timers of the watcher's objects and of everything else on this thread.
};

TEST_F(PortWatcherTest, InASandboxInotifySeesTheCardComeAndGoWithoutATimer)
{
    KPortWatcher watcher([&] { ++changes; });
    ASSERT_EQ(watcher.CurrentMode(), KPortWatcher::Mode::Inotify);
    ASSERT_FALSE(CardFound());

    // Every wait below runs the loop with no timer of the watcher's: only inotify can wake it.
    InsertCard();
    EXPECT_TRUE(SeenWithin(1, true)) << "inserted";
    fs::remove(sys.Sys() / "class/tty/ttyS1");
    EXPECT_TRUE(SeenWithin(1, false)) << "removed";
    fs::rename(sys.Sys() / "devices/pcmcia0/0.0/tty/ttyS1", sys.Sys() / "devices/pcmcia0/0.0/tty/ttyS1.old");
    fs::remove_all(sys.Sys() / "devices/pcmcia0");
    InsertCard();
    EXPECT_TRUE(SeenWithin(1, true)) << "inserted again";

    // The tty stays listed but loses its device, then gets it back.
    const fs::path device = sys.Sys() / "devices/pcmcia0/0.0/tty/ttyS1/device";
    const fs::path target = fs::read_symlink(device);
    fs::remove(device);
    EXPECT_TRUE(SeenWithin(1, false)) << "device link removed";
    fs::create_symlink(target, device);
    EXPECT_TRUE(SeenWithin(1, true)) << "device link made";
    EXPECT_EQ(watcher.CurrentMode(), KPortWatcher::Mode::Inotify);

    // Quiet while nothing changes: the loop sleeps through 1.5 s but for its end.
    const int before = changes;
    EXPECT_EQ(WakeupsIn(1500), 1);
    EXPECT_EQ(changes, before);
}

TEST_F(PortWatcherTest, WithoutTheClassFolderTheTimerStandsInUntilItIsBack)
{
    KPortWatcher watcher([&] { ++changes; });
    ASSERT_EQ(watcher.CurrentMode(), KPortWatcher::Mode::Inotify);
    fs::remove_all(sys.Sys());
    ASSERT_TRUE(WaitFor([&] { return watcher.CurrentMode() == KPortWatcher::Mode::Timer; }, 2));

    fs::create_directories(sys.Sys() / "class/tty");
    InsertCard();
    // The next tick finds the folder, watches it again and tells the change.
    EXPECT_TRUE(WaitFor([&] { return watcher.CurrentMode() == KPortWatcher::Mode::Inotify && CardFound(); }, 3));
    fs::remove(sys.Sys() / "class/tty/ttyS1");
    EXPECT_TRUE(SeenWithin(1, false));
}

TEST_F(PortWatcherTest, TheTimerFindsTheCardWhereNothingElseWatches)
{
    KPortWatcher watcher(KPortWatcher::Mode::Timer, [&] { ++changes; });
    ASSERT_EQ(watcher.CurrentMode(), KPortWatcher::Mode::Timer);
    EXPECT_GE(WakeupsIn(2500), 3) << "the second's tick, twice, beside the end";
    InsertCard();
    EXPECT_TRUE(SeenWithin(3, true));
    fs::remove(sys.Sys() / "class/tty/ttyS1");
    EXPECT_TRUE(SeenWithin(3, false));
}

TEST_F(PortWatcherTest, ModeFollowsTheMachine)
{
    EXPECT_EQ(KPortWatcher::ChooseMode(), KPortWatcher::Mode::Inotify) << "in a sandbox";
    unsetenv("KAVANTI_ROOT");
    // This machine's own choice; where udevd runs, the monitor must also be set up.
    const bool udevd = access("/run/udev/control", F_OK) == 0;
    KPortWatcher watcher([] {});
    EXPECT_EQ(watcher.CurrentMode(), udevd ? KPortWatcher::Mode::Udev : KPortWatcher::Mode::Timer);
    setenv("KAVANTI_ROOT", root.Path().c_str(), 1);
}

} // namespace
