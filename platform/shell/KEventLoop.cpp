#include "platform/shell/KEventLoop.h"

#include "platform/shell/KPeriodical.h"
#include "platform/shell/KTicks.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<bool> gQuit{false};
std::atomic<int> gQuitCode{0};

// Milliseconds until `tick`, rounded up, at least 0.
int MsUntil(uint32_t tick)
{
    const int32_t left = static_cast<int32_t>(tick - TickCount());
    if (left <= 0) return 0;
    return static_cast<int>((int64_t(left) * 1000 + 59) / 60);
}

} // namespace

int KEventLoop::Run()
{
    gQuit.store(false);
    QEventLoop loop;
    // One timer for the earliest deadline of the idle tasks; with none idling the loop sleeps
    // until the next event, and a task due now gets its pass without any timer.
    QTimer deadline;
    deadline.setSingleShot(true);
    while (!gQuit.load()) {
        while (!gQuit.load() && loop.processEvents(QEventLoop::AllEvents)) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (gQuit.load()) break;
        if (KPeriodical::AnyDue()) KPeriodical::DevoteTimeToIdlers();
        if (gQuit.load()) break;
        if (KPeriodical::AnyDue()) continue; // more work now: handle events, then the next pass
        if (const std::optional<uint32_t> next = KPeriodical::NextDeadline()) {
            const int ms = MsUntil(*next);
            deadline.setTimerType(ms >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
            deadline.start(ms);
        } else {
            deadline.stop();
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return gQuitCode.load();
}

void KEventLoop::Quit(int code)
{
    gQuitCode.store(code);
    gQuit.store(true);
    if (auto* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()
                                                         ? QCoreApplication::instance()->thread()
                                                         : nullptr))
        d->wakeUp();
}

bool KEventLoop::ProcessPendingEvents()
{
    QEventLoop loop;
    bool any = false;
    while (loop.processEvents(QEventLoop::AllEvents)) any = true;
    return any;
}

void KEventLoop::Post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}
