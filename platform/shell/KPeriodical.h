// Idle tasks: objects whose SpendTime runs when the event loop has no event pending and the
// task's deadline (in ticks) has come. A task with nothing to do until an event of its own
// stops idling; the loop sleeps until the earliest deadline of the tasks that idle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class KPeriodical {
public:
    KPeriodical() = default;
    virtual ~KPeriodical(); // stops idling
    KPeriodical(const KPeriodical&) = delete;
    KPeriodical& operator=(const KPeriodical&) = delete;

    // Joins the idle tasks, due at once; a task started during an idle pass first runs in the
    // next pass.
    void StartIdling();
    // Joins the idle tasks (or stays), due once TickCount() reaches `tick` (compared by
    // difference, so the counter's wrap is harmless).
    void IdleAt(uint32_t tick);
    // Leaves the idle tasks; safe inside the task's own SpendTime, and `delete this` there is
    // safe too (nothing touches the task after SpendTime returns).
    void StopIdling();
    bool IsIdling() const;

    // One slice of the task's work; keep it short, the user interface waits for it.
    virtual void SpendTime() = 0;

    // One idle pass: every task idling and due at its start gets one SpendTime, in the order
    // they started idling, unless it was stopped or deleted earlier in the same pass.
    // The event loop calls this; tests may call it directly.
    static void DevoteTimeToIdlers();
    static size_t IdlerCount();
    // The earliest deadline of the idling tasks; nothing when none idles.
    static std::optional<uint32_t> NextDeadline();
    // True when some idling task is due now.
    static bool AnyDue();

private:
    uint64_t mIdleSerial = 0; // 0: not idling; otherwise unique per StartIdling
    uint32_t mDueTick = 0;
};
