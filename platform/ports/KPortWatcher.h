// Tells the port check when a serial port may have come or gone, so that it runs on an event
// instead of every second:
//  - udev's monitor of the tty subsystem (add and remove), where udevd runs (/run/udev/control);
//  - inside a KAVANTI_ROOT sandbox, inotify on its fake class/tty folder: entries made or
//    removed, and the `device` link made or removed inside an entry, so that tests take the
//    same event path;
//  - elsewhere, or while neither can be set up, a timer once a second (60 ticks).
// The sysfs reader (KPorts) still decides what each port is; what it keeps of a tty named by an
// event is dropped before the change is told.
//
// Main thread only, with a QCoreApplication. The function runs from the event loop; it must
// not delete the watcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class KPortWatcher {
public:
    enum class Mode { Udev, Inotify, Timer };

    static constexpr uint32_t kTimerTicks = 60;

    // Watches in the mode ChooseMode() gives; `changed` is called after each batch of events
    // (on the timer: every second).
    explicit KPortWatcher(std::function<void()> changed);
    // Watches in `wanted` (tests); a mode that cannot be set up falls back to the timer.
    KPortWatcher(Mode wanted, std::function<void()> changed);
    ~KPortWatcher();
    KPortWatcher(const KPortWatcher&) = delete;
    KPortWatcher& operator=(const KPortWatcher&) = delete;

    // The mode in use now: a sandbox whose class/tty folder is removed falls back to the timer,
    // which sets up inotify again once the folder is back.
    Mode CurrentMode() const;
    // The mode a new watcher takes here: inotify in a sandbox, udev where udevd runs, else the timer.
    static Mode ChooseMode();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
