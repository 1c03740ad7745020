#include "platform/shell/KTickTimer.h"

#include "platform/shell/KTicks.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Entry {
    KTickTimer* timer;
    uint64_t serial;
};

// Armed timers, main thread only. The serial keeps a timer deleted during a check, whose memory
// a new timer may now occupy, from being taken for the new one.
std::vector<Entry>& Armed()
{
    static std::vector<Entry> list;
    return list;
}
uint64_t gNextSerial = 1;

bool Past(uint32_t deadline) { return static_cast<int32_t>(TickCount() - deadline) > 0; }

} // namespace

struct KTickTimerAccess {
    static void Check(KTickTimer& t) { t.Check(); }
    static uint64_t Serial(const KTickTimer& t) { return t.mSerial; }
    static uint32_t Deadline(const KTickTimer& t) { return t.mDeadline; }

    // After a test-clock Advance: every armed timer whose deadline has passed fires.
    static void CheckAll()
    {
        const std::vector<Entry> pass = Armed();
        for (const Entry& e : pass) {
            const auto& armed = Armed();
            const bool still = std::any_of(armed.begin(), armed.end(), [&](const Entry& x) {
                return x.timer == e.timer && x.serial == e.serial;
            });
            if (still && Past(Deadline(*e.timer))) Check(*e.timer);
        }
    }

    // Advance may come from any thread: the check goes to the main thread's event loop.
    static void OnTestClockAdvance()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(app, [] { CheckAll(); }, Qt::QueuedConnection);
    }
};

KTickTimer::KTickTimer(std::function<void()> fire) : mFire(std::move(fire)), mTimer(std::make_unique<QTimer>())
{
    mTimer->setSingleShot(true);
    QObject::connect(mTimer.get(), &QTimer::timeout, [this] { Check(); });
    KTestClock::SetAdvanceHook(&KTickTimerAccess::OnTestClockAdvance);
}

KTickTimer::~KTickTimer()
{
    Stop();
}

void KTickTimer::StartAt(uint32_t deadline)
{
    Stop();
    mDeadline = deadline;
    mSerial = gNextSerial++;
    Armed().push_back({this, mSerial});
    Arm();
}

void KTickTimer::Stop()
{
    if (mSerial == 0) return;
    const uint64_t serial = std::exchange(mSerial, 0);
    mTimer->stop();
    std::erase_if(Armed(), [&](const Entry& e) { return e.timer == this && e.serial == serial; });
}

void KTickTimer::Arm()
{
    // One tick more than the difference: "past the deadline" is strictly after it.
    const uint32_t left = Past(mDeadline) ? 0 : mDeadline - TickCount() + 1;
    const int64_t ms = (int64_t(left) * 1000 + 59) / 60;
    mTimer->setTimerType(ms >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    mTimer->start(static_cast<int>(std::min<int64_t>(ms, INT32_MAX)));
}

void KTickTimer::Check()
{
    if (mSerial == 0) return;
    if (!Past(mDeadline)) {
        Arm();
        return;
    }
    Stop();
    mFire(); // last: it may delete this timer
}
