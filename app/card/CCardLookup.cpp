#include "app/card/CCardLookup.h"

#include "app/card/CCardExchange.h"
#include "app/card/CModemInfo.h"
#include "app/card/CSerialPort.h"
#include "app/card/CardReply.h"
#include "platform/cf/KStatus.h"
#include "platform/shell/KLog.h"

#include <QCoreApplication>

namespace {
constexpr uint32_t kReplyTicks = 300;
} // namespace

CCardLookup::CCardLookup(Item item, CModemInfoHost* host, Done done) : mItem(item), mDone(std::move(done))
{
    Result early = Result::kNoPort;
    char path[kPortNameSize] = {0};
    if (host && host->CardPortName(path, sizeof path) && path[0] != '\0') {
        if (host->CardPortHeld(path) || !mClaim.Claim(path)) {
            qCDebug(lcCard) << "look-up: the card's port is held by another owner:" << path;
            early = Result::kPortHeld;
        } else {
            int32_t err = kStatusBadParam;
            mPort = new CSerialPort(path, &err);
            if (err != kStatusOK) ClosePort();
        }
    }
    if (!mPort) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive = mAlive, early] {
                if (*alive) Finish(early);
            },
            Qt::QueuedConnection);
        return;
    }
    mExchange = std::make_unique<CCardExchange>();
    mExchange->Start(mPort, "ATE1\r", kReplyTicks, false, [this](bool ok, const std::string&, bool echoSeen) {
        mEchoing = echoSeen;
        if (!ok) {
            Finish(Result::kNoAnswer);
            return;
        }
        Query();
    });
}

CCardLookup::~CCardLookup()
{
    *mAlive = false;
    Cancel();
}

void CCardLookup::Query()
{
    const char* command = mItem == Item::kModelName ? "ATI4\r" : "ATI6\r";
    mExchange->Start(mPort, command, kReplyTicks, mEchoing, [this](bool ok, const std::string& answer, bool) {
        const std::string text = ok ? CardReply::Printable(answer) : std::string();
        if (text.empty()) {
            Finish(Result::kNoAnswer);
            return;
        }
        mValue.Assign(text);
        Finish(Result::kRead);
    });
}

void CCardLookup::Finish(Result result)
{
    if (!mDone) return;
    // The port goes back first: the callback may start the next query on it.
    ClosePort();
    Done done = std::move(mDone);
    mDone = nullptr;
    const Str255 value = result == Result::kRead ? mValue : Str255();
    done(result, value); // may destroy this look-up: nothing after it
}

void CCardLookup::Cancel()
{
    mDone = nullptr;
    ClosePort();
}

void CCardLookup::ClosePort()
{
    mExchange.reset(); // before the port it waits on
    // A command the line never took (a card holding CTS off) would keep the close waiting.
    if (mPort) mPort->DiscardPending();
    delete mPort;
    mPort = nullptr;
    mClaim.Release();
}
