// One AT exchange driven by the event loop: the command is written when the line takes it and
// the reply collected as it arrives, with the same limits as CSerialPort's blocking calls
// (8 s for the line to take the command, up to three writes; a silent wait of limit / 60 whole
// seconds; the deadline; 1023 characters). The event loop serves other events meanwhile.
// A late answer to an earlier command that arrives meanwhile is skipped (CardReply::Reader).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/card/CardReply.h"

class CSerialPort;
class QObject;
class QSocketNotifier;
class QTimer;

class CCardExchange {
public:
    // ok: the command's own reply ended on "OK"; answer: its text without its echo and final
    // line (empty on failure); echoSeen: the card was seen echoing (in this exchange or in the
    // input dropped before it).
    using Done = std::function<void(bool ok, const std::string& answer, bool echoSeen)>;

    CCardExchange();
    ~CCardExchange(); // an exchange in progress ends without calling back
    CCardExchange(const CCardExchange&) = delete;
    CCardExchange& operator=(const CCardExchange&) = delete;

    // Starts the exchange on `port` (which must stay open until it ends). `echoing`: the card
    // has been seen to echo on this line. `done` is called once, from the event loop, never
    // from inside Start; it may delete this object.
    void Start(CSerialPort* port, const char* command, uint32_t timeLimitTicks, bool echoing, Done done);
    bool Running() const { return bool(mDone); }

private:
    void TryWrite();
    void WaitToWrite();
    void StartReceive();
    void OnReadable();
    void Finish(bool ok);

    std::unique_ptr<QObject> mContext;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    std::unique_ptr<QSocketNotifier> mWriteNotifier, mReadNotifier;
    std::unique_ptr<QTimer> mWriteTimer, mSilenceTimer, mDeadline;
    CSerialPort* mPort = nullptr;
    int mFd = -1;
    std::string mCommand;
    std::unique_ptr<CardReply::Reader> mReader;
    size_t mReceived = 0;
    bool mEchoDropped = false; // an echo among the input dropped before the command
    uint32_t mTimeLimit = 0;
    int mWrites = 0;
    Done mDone;
};
