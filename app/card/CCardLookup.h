// A look-up of the card's model name or PHS number (or both on one opening of the port) that
// never blocks its caller: one "ATE1" exchange and one query per item, each within the card's
// reply limit, run on the event loop, with the result handed to a callback. A port that another owner holds (a query of this process, or
// what the host knows of: a dial, another program) gets no AT command. Ending the look-up
// (Cancel, or destroying it) stops it at once and gives the port back.
#pragma once

#include "app/card/CCardPortClaim.h"
#include "platform/cf/PText.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCardExchange;
class CModemInfoHost;
class CSerialPort;

class CCardLookup {
public:
    enum class Item { kModelName, kPHSNumber };
    enum class Result {
        kRead,     // `value` holds the card's answer
        kNoAnswer, // the card did not answer within the limits, refused, or answered nothing
        kNoPort,   // there is no card port, or it could not be opened
        kPortHeld, // another owner holds the port: nothing was sent to it
    };
    using Done = std::function<void(Result result, const Str255& value)>;
    struct Answer {
        Item item;
        Result result;
        Str255 value; // empty unless kRead
    };
    using DoneAll = std::function<void(const std::vector<Answer>& answers)>;

    // Starts looking up `item` on the card port `host` names (an event loop must run). `done`
    // is called once from the event loop, never from inside the constructor, unless the
    // look-up is cancelled first; it may destroy the look-up.
    CCardLookup(Item item, CModemInfoHost* host, Done done);
    // The same for several items, in their order, after one "ATE1": a query that fails does not
    // keep the next item from being asked. `done` receives one answer per item.
    CCardLookup(std::vector<Item> items, CModemInfoHost* host, DoneAll done);
    ~CCardLookup(); // cancels
    CCardLookup(const CCardLookup&) = delete;
    CCardLookup& operator=(const CCardLookup&) = delete;

    // Stops at once without calling back: the exchange in flight is dropped, the port closed.
    void Cancel();
    bool Running() const { return bool(mDone); }

private:
    void Query();
    // Every item not answered yet gets `result`, and the caller hears of it.
    void Finish(Result result);
    void ClosePort();

    std::vector<Item> mItems;
    std::vector<Answer> mAnswers;
    DoneAll mDone;
    CSerialPort* mPort = nullptr;
    CCardPortClaim mClaim;
    std::unique_ptr<CCardExchange> mExchange;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    bool mEchoing = false;
};
