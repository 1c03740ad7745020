/*
 * Runs a card look-up on the event loop without blocking. The constructor claims and opens the
 * card port, then sends "ATE1" through a CCardExchange. On success, Query asks the items in order,
 * one exchange each, and appends one Answer per item. Finish closes the port, gives every
 * unanswered item the final result and calls the callback. The shared mAlive flag lets a queued
 * report see that the look-up was destroyed.
 */
#include "app/card/CCardLookup.h"

#include "app/card/CCardExchange.h"
#include "app/card/CModemInfo.h"
#include "app/card/CSerialPort.h"
#include "app/card/CardReply.h"
#include "platform/cf/KStatus.h"
#include "platform/shell/KLog.h"

#include <QCoreApplication>

namespace {
// Each exchange's limit in ticks; its silent wait is 300 / 60 = 5 whole seconds.
constexpr uint32_t kReplyTicks = 300;
} // namespace

CCardLookup::CCardLookup(Item item, CModemInfoHost* host, Done done)
    : CCardLookup(std::vector<Item>{item}, host, [done = std::move(done)](const std::vector<Answer>& answers) {
          // Never empty: Finish pads unanswered items, so one item always yields exactly one
          // answer.
          if (done) done(answers.front().result, answers.front().value);
      })
{
}

CCardLookup::CCardLookup(std::vector<Item> items, CModemInfoHost* host, DoneAll done)
    : mItems(std::move(items)), mDone(std::move(done))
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
            // ClosePort nulls mPort and releases the claim, so the branch below reports kNoPort.
            if (err != kStatusOK) ClosePort();
        }
    }
    if (!mPort) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive = mAlive, early] {
                // The flag is copied into the call, so it can still be read after the look-up is
                // gone.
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
    // The count of answers is the index of the next item; with two items, two answers end the
    // look-up.
    if (mAnswers.size() >= mItems.size()) {
        Finish(Result::kRead);
        return;
    }
    const Item item = mItems[mAnswers.size()];
    const char* command = item == Item::kModelName ? "ATI4\r" : "ATI6\r";
    mExchange->Start(mPort, command, kReplyTicks, mEchoing, [this, item](bool ok, const std::string& answer, bool echoSeen) {
        mEchoing = mEchoing || echoSeen;
        const std::string text = ok ? CardReply::Printable(answer) : std::string();
        // Success with nothing printable still counts as no answer.
        Answer a{item, text.empty() ? Result::kNoAnswer : Result::kRead, Str255()};
        if (!text.empty()) a.value.Assign(text);
        mAnswers.push_back(a);
        Query();
    });
}

void CCardLookup::Finish(Result result)
{
    if (!mDone) return;
    // The port goes back first: the callback may start the next query on it.
    ClosePort();
    // For example, a failed "ATE1" with two items gives both items kNoAnswer.
    for (size_t i = mAnswers.size(); i < mItems.size(); ++i) mAnswers.push_back({mItems[i], result, Str255()});
    // Locals hold the callback and answers because the call may delete this object.
    DoneAll done = std::move(mDone);
    mDone = nullptr;
    const std::vector<Answer> answers = std::move(mAnswers);
    mAnswers.clear();
    done(answers); // may destroy this look-up: nothing after it
}

void CCardLookup::Cancel()
{
    // With mDone cleared, a later Finish does nothing.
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
