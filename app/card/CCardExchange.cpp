/*
 * Runs one command-and-reply exchange with a card over a serial line without blocking the Qt event
 * loop. Start resets state and drains pending input. TryWrite sends the whole command, waiting
 * through WaitToWrite while the line is busy. StartReceive then arms a read notifier, a silence
 * timer and a hard deadline. OnReadable feeds each chunk to the CardReply reader until it gives a
 * verdict. Finish stops the notifiers and timers and queues the done callback, which mAlive
 * suppresses once the exchange is destroyed.
 */
#include "app/card/CCardExchange.h"

#include "app/card/CSerialPort.h"
#include "app/card/CardReply.h"
#include "platform/shell/KLog.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kSendWaitMs = 8000;
constexpr int kSendAttempts = 3;

// The /60 makes a tick a sixtieth of a second: 90 ticks give 1500 ms. The 64-bit product keeps
// large limits from overflowing before the division.
int TicksToMs(uint32_t ticks)
{
    return static_cast<int>(uint64_t(ticks) * 1000 / 60);
}

bool ReadyNow(int fd, short events)
{
    // A zero-timeout poll reports readiness without waiting; it retries only when a signal
    // interrupts it.
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

} // namespace

// mContext is the receiver of every connection below, so destroying it disconnects them all.
CCardExchange::CCardExchange() : mContext(std::make_unique<QObject>()) {}

CCardExchange::~CCardExchange()
{
    *mAlive = false; // a callback still queued is dropped
}

void CCardExchange::Start(CSerialPort* port, const char* command, uint32_t timeLimitTicks, bool echoing, Done done)
{
    mPort = port;
    mFd = port ? port->FileDescriptor() : -1;
    mCommand = command ? command : "";
    mReceived = 0;
    mEchoDropped = false;
    mTimeLimit = timeLimitTicks;
    mWrites = 0;
    mDone = std::move(done);
    // The reader is made before the early check because Finish reads from it on every path.
    mReader = std::make_unique<CardReply::Reader>(mCommand, echoing);
    if (mFd < 0 || mCommand.empty()) {
        Finish(false);
        return;
    }
    // What is still unread is dropped, but looked at first: an echo there says the card echoes.
    std::string dropped;
    mPort->FlushInput(&dropped);
    if (!dropped.empty()) {
        qCDebug(lcCard) << "dropped before the command" << QByteArray::fromStdString(dropped);
        mEchoDropped = CardReply::HoldsEcho(dropped);
        // The reader is remade as an echoing one, whatever the caller passed.
        if (mEchoDropped) mReader = std::make_unique<CardReply::Reader>(mCommand, true);
    }
    qCDebug(lcCard) << "send" << QByteArray::fromStdString(mCommand);
    TryWrite();
}

void CCardExchange::TryWrite()
{
    // Each attempt writes the whole command in one call. A short or failed write counts as an
    // attempt and waits for writability again, up to kSendAttempts.
    if (!ReadyNow(mFd, POLLOUT)) {
        WaitToWrite();
        return;
    }
    ++mWrites;
    const ssize_t written = ::write(mFd, mCommand.data(), mCommand.size());
    if (written >= 0 && size_t(written) == mCommand.size()) {
        StartReceive();
        return;
    }
    if (mWrites >= kSendAttempts) {
        Finish(false);
        return;
    }
    WaitToWrite();
}

void CCardExchange::WaitToWrite()
{
    // The line has not taken the command: wait for it, at most 8 s, without blocking the loop.
    if (!mWriteNotifier) {
        // The notifier and timer are made once and re-armed on each wait. Each handler disarms the
        // other, so whichever fires first decides: writability retries, and a timeout fails.
        mWriteNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Write);
        QObject::connect(mWriteNotifier.get(), &QSocketNotifier::activated, mContext.get(), [this] {
            mWriteNotifier->setEnabled(false);
            mWriteTimer->stop();
            TryWrite();
        });
        mWriteTimer = std::make_unique<QTimer>();
        mWriteTimer->setSingleShot(true);
        QObject::connect(mWriteTimer.get(), &QTimer::timeout, mContext.get(), [this] { Finish(false); });
    }
    mWriteNotifier->setEnabled(true);
    mWriteTimer->start(kSendWaitMs);
}

void CCardExchange::StartReceive()
{
    // Each exchange replaces the read notifier and timers, dropping the previous ones together
    // with their connections.
    mReadNotifier = std::make_unique<QSocketNotifier>(mFd, QSocketNotifier::Read);
    QObject::connect(mReadNotifier.get(), &QSocketNotifier::activated, mContext.get(), [this] { OnReadable(); });
    // A silent wait of limit / 60 whole seconds fails the exchange, as does the deadline.
    mSilenceTimer = std::make_unique<QTimer>();
    mSilenceTimer->setSingleShot(true);
    QObject::connect(mSilenceTimer.get(), &QTimer::timeout, mContext.get(), [this] {
        qCDebug(lcCard) << "no reply within the wait";
        Finish(false);
    });
    mDeadline = std::make_unique<QTimer>();
    mDeadline->setSingleShot(true);
    mDeadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(mDeadline.get(), &QTimer::timeout, mContext.get(), [this] {
        qCDebug(lcCard) << "reply deadline passed";
        Finish(false);
    });
    // Whole seconds: a limit of 90 ticks gives a 1 s silence wait but a 1500 ms deadline, and a
    // limit under 60 ticks gives a zero silence wait.
    mSilenceTimer->start(int(mTimeLimit / 60) * 1000);
    mDeadline->start(TicksToMs(mTimeLimit));
}

void CCardExchange::OnReadable()
{
    char buffer[CardReply::kMaxReply];
    // Asks only for what is still free of kMaxReply across the whole reply; mReceived counts every
    // byte taken so far.
    const ssize_t got = ::read(mFd, buffer, CardReply::kMaxReply - mReceived);
    if (got == 0) {
        qCDebug(lcCard) << "end of input";
        Finish(false);
        return;
    }
    if (got < 0) return; // read errors alone do not end the exchange before the deadline
    mReceived += size_t(got);
    qCDebug(lcCard) << "received" << QByteArray(buffer, qsizetype(got));
    // Any data restarts the silence wait, while the deadline keeps running from the send.
    mSilenceTimer->start(int(mTimeLimit / 60) * 1000);
    switch (mReader->Add(std::string_view(buffer, size_t(got)))) {
    case CardReply::Verdict::kOK: Finish(true); break;
    case CardReply::Verdict::kError:
    case CardReply::Verdict::kFull: Finish(false); break;
    case CardReply::Verdict::kMore: break;
    }
}

void CCardExchange::Finish(bool ok)
{
    if (mReadNotifier) mReadNotifier->setEnabled(false);
    if (mWriteNotifier) mWriteNotifier->setEnabled(false);
    for (QTimer* t : {mWriteTimer.get(), mSilenceTimer.get(), mDeadline.get()})
        if (t) t->stop();
    // Only a success carries the reader's answer; the echo flag is reported either way.
    std::string answer = ok ? std::string(mReader->Answer()) : std::string();
    const bool echoSeen = mEchoDropped || mReader->EchoSeen();
    if (mReader->Skipped() > 0)
        qCDebug(lcCard) << "skipped" << mReader->Skipped() << "replies that did not answer" << mCommand.c_str();
    qCDebug(lcCard) << "reply" << (ok ? "OK" : "failed") << QByteArray::fromStdString(answer);
    // Called back from the event queue, not from inside a notifier, and not on an object of
    // ours: the callee may delete this exchange (and its notifiers) from inside the call.
    Done done = std::move(mDone);
    mDone = nullptr;
    // The lambda holds its own share of mAlive, so it can still read the flag after this exchange
    // is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = mAlive, done = std::move(done), ok, answer = std::move(answer), echoSeen] {
            if (*alive) done(ok, answer, echoSeen);
        },
        Qt::QueuedConnection);
}
