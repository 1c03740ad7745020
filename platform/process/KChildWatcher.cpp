/*
 * Implements KChildWatcher, which tells once when a program has ended, and KPipeLines, which turns
 * a program's pipe output into lines. The watcher listens on the pidfd from KChildProcess::EndFd,
 * or checks HasEnded every 50 ms when there is none. Look then silences everything and calls
 * `ended`. StopWithin adds a single-shot SIGKILL timer. Both classes share one pattern: a shared
 * `alive` flag and `mInside` let a callback destroy its own object. Dispose then defers deleting
 * the Qt objects whose signal is still running.
 */
#include "platform/process/KChildWatcher.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <vector>

namespace {

// Deletes `object` now, or once control is back in the event loop when we are inside one of
// its own signals (the program's end told through it).
template <typename T>
void Dispose(std::unique_ptr<T>& object, bool inside)
{
    if (!object)
        return;
    // Deleting the notifier or timer from inside its own emitted signal would free it under Qt.
    // deleteLater waits until control is back in the event loop.
    if (inside)
        object.release()->deleteLater();
    else
        object.reset();
}

} // namespace

KChildWatcher::KChildWatcher(KChildProcess& child, std::function<void()> ended)
    : mChild(child), mEnded(std::move(ended))
{
    // EndFd is -1 when the kernel gives no pidfd, so the watcher falls back to looking on a timer.
    if (mChild.EndFd() >= 0) {
        mNotifier = std::make_unique<QSocketNotifier>(mChild.EndFd(), QSocketNotifier::Read);
        // The notifier itself is the context object, so the connection dies with it and never
        // calls into a freed watcher.
        QObject::connect(mNotifier.get(), &QSocketNotifier::activated, mNotifier.get(), [this] { Look(); });
    } else {
        mLook = std::make_unique<QTimer>();
        QObject::connect(mLook.get(), &QTimer::timeout, mLook.get(), [this] { Look(); });
        mLook->start(50);
    }
}

KChildWatcher::~KChildWatcher()
{
    *mAlive = false;
    Quiet();
    Dispose(mNotifier, mInside);
    Dispose(mLook, mInside);
    Dispose(mKill, mInside);
}

void KChildWatcher::StopWithin(int boundMs)
{
    if (!mChild.Running())
        return;
    mChild.Signal(SIGTERM);
    if (!mKill) {
        mKill = std::make_unique<QTimer>();
        mKill->setSingleShot(true);
        QObject::connect(mKill.get(), &QTimer::timeout, mKill.get(), [this] { mChild.Signal(SIGKILL); });
    }
    // Only a shorter bound restarts the timer. If 2000 ms are left and StopWithin(3000) is called,
    // 2000 still holds. StopWithin(1000) restarts it at 1000.
    if (!mKill->isActive() || mKill->remainingTime() > boundMs) {
        mKill->setTimerType(boundMs >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
        mKill->start(boundMs);
    }
}

void KChildWatcher::Quiet()
{
    if (mNotifier)
        mNotifier->setEnabled(false);
    if (mLook)
        mLook->stop();
    if (mKill)
        mKill->stop();
}

void KChildWatcher::Look()
{
    if (!mChild.HasEnded())
        return;
    // Told once: a pidfd stays readable until the end is taken.
    Quiet();
    // These are copies, because `ended` may delete this watcher. Afterwards only the copied flag
    // is read, and mInside is touched only while the object still exists.
    const auto alive = mAlive;
    const std::function<void()> ended = mEnded; // the call may destroy this watcher
    mInside = true;
    ended();
    if (*alive)
        mInside = false;
}

KPipeLines::KPipeLines(KFd fd, std::function<void(std::string_view)> line, bool lastLine)
    : mFd(std::move(fd)), mLine(std::move(line)), mLastLine(lastLine)
{
    // Non-blocking, so the read loop below stops at EAGAIN instead of stalling the event loop.
    fcntl(mFd.Get(), F_SETFL, fcntl(mFd.Get(), F_GETFL) | O_NONBLOCK);
    mNotifier = std::make_unique<QSocketNotifier>(mFd.Get(), QSocketNotifier::Read);
    QObject::connect(mNotifier.get(), &QSocketNotifier::activated, mNotifier.get(), [this] { ReadAvailable(); });
}

KPipeLines::~KPipeLines()
{
    *mAlive = false;
    if (mNotifier)
        mNotifier->setEnabled(false);
    Dispose(mNotifier, mInside);
}

void KPipeLines::ReadAvailable()
{
    static constexpr size_t kLongestLine = 4096;
    bool atEnd = false;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(mFd.Get(), buf, sizeof buf);
        if (n > 0) {
            mBuffer.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and any error other than EAGAIN both count as the end. A closed pipe stays
        // readable, so the notifier is disabled to keep it from firing over and over.
        atEnd = n == 0 || errno != EAGAIN;
        break;
    }
    if (atEnd)
        mNotifier->setEnabled(false);

    std::vector<std::string> lines;
    size_t start = 0;
    // For example, a buffer of "ab\ncd" yields "ab" and keeps "cd" for the next read.
    for (size_t nl; (nl = mBuffer.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.emplace_back(mBuffer, start, nl - start);
    mBuffer.erase(0, start);
    if (mBuffer.size() > kLongestLine || (atEnd && mLastLine && !mBuffer.empty())) {
        lines.push_back(std::move(mBuffer));
        mBuffer.clear();
    }

    const auto alive = mAlive;
    const std::function<void(std::string_view)> line = mLine; // a call may destroy this reader
    mInside = true;
    for (const std::string& l : lines) {
        line(l);
        // The reader is gone, so return without touching mInside or any other member.
        if (!*alive)
            return;
    }
    mInside = false;
}
