// A single-shot timer counted in ticks, for waits with a deadline (the browser's restart, and
// any wait that must give up after so many ticks) that should sleep instead of looking at the
// clock on every idle pass.
//
// It fires once TickCount() is past the deadline, compared by difference, so a deadline beyond
// the counter's wrap works. On the real clock it arms one Qt timer (Qt::VeryCoarseTimer for a
// second or more, Qt::CoarseTimer below); a coarse timer that fires before the deadline is armed
// again for the rest. Under a KTestClock it also fires from the event loop once an Advance has
// taken the clock past its deadline, so tests need no real wait.
//
// Main thread only, with a QCoreApplication; the function runs from the event loop and may
// delete the timer (and its owner).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class KTickTimer {
public:
    explicit KTickTimer(std::function<void()> fire);
    ~KTickTimer();
    KTickTimer(const KTickTimer&) = delete;
    KTickTimer& operator=(const KTickTimer&) = delete;

    // Arms the timer to fire once TickCount() is past `deadline`; replaces an earlier arming.
    void StartAt(uint32_t deadline);
    // Disarms it; nothing fires afterwards.
    void Stop();
    bool IsActive() const { return mSerial != 0; }
    uint32_t Deadline() const { return mDeadline; }

private:
    void Arm();
    void Check();

    std::function<void()> mFire;
    std::unique_ptr<class QTimer> mTimer;
    uint32_t mDeadline = 0;
    uint64_t mSerial = 0; // 0: not armed; otherwise unique per arming

    friend struct KTickTimerAccess;
};
