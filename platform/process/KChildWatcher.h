// The event-loop side of a started program, on the Qt event loop of the thread that makes it:
// the program's end and the lines of its pipes arrive as calls, nothing waits, nothing polls
// where the kernel gives an event.
#pragma once

#include "platform/process/KChildProcess.h"
#include "platform/process/KFd.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;
class QSocketNotifier;
class QTimer;

// Calls `ended` once the program has ended: a notifier on its pidfd, or a look every 50 ms
// where the kernel gives none. It never takes the end: `ended` does, with TryReap. The call may
// destroy the watcher.
class KChildWatcher {
public:
    KChildWatcher(KChildProcess& child, std::function<void()> ended);
    ~KChildWatcher();
    KChildWatcher(const KChildWatcher&) = delete;
    KChildWatcher& operator=(const KChildWatcher&) = delete;

    // SIGTERM now, SIGKILL once `boundMs` has passed without its end; a shorter bound already
    // running holds.
    void StopWithin(int boundMs);

private:
    void Look();
    // Nothing more fires: no look, no kill.
    void Quiet();

    KChildProcess& mChild;
    std::function<void()> mEnded;
    // Set while `ended` runs: what the watcher owns is then deleted later, not under Qt's feet.
    bool mInside = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::unique_ptr<QTimer> mLook, mKill;
};

// Reads a pipe from a started program as its bytes come and hands over each whole line without
// its newline. A line longer than 4096 bytes is handed over as far as it goes. The descriptor is
// made non-blocking. The call may destroy the reader.
class KPipeLines {
public:
    // `lastLine`: at the end of the stream an unfinished last line is handed over too.
    KPipeLines(KFd fd, std::function<void(std::string_view)> line, bool lastLine);
    ~KPipeLines();
    KPipeLines(const KPipeLines&) = delete;
    KPipeLines& operator=(const KPipeLines&) = delete;

    // Reads what is there now: also when the program has ended, so that its last lines come
    // before its end is told.
    void ReadAvailable();

private:
    KFd mFd;
    std::function<void(std::string_view)> mLine;
    bool mLastLine;
    std::string mBuffer;
    bool mInside = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    std::unique_ptr<QSocketNotifier> mNotifier;
};
