// The asynchronous look-up of the model name or the PHS number: one "ATE1" and one query on the
// event loop, a callback with the result, a port another owner holds left alone, Cancel at once.
#include "app/card/CCardLookup.h"
#include "app/card/CCardPortClaim.h"
#include "app/card/CModemInfo.h"
#include "platform/shell/KPeriodical.h"
#include "support/FakeCard.h"
#include "support/QtLoop.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

namespace {

struct LookupHost : CModemInfoHost {
    std::string port;
    bool heldElsewhere = false;
    int done = 0;
    bool CardPortName(char* dest, size_t size) override
    {
        if (port.empty() || port.size() >= size) return false;
        std::memcpy(dest, port.c_str(), port.size() + 1);
        return true;
    }
    void MeasurementDone(ModemInformation*) override { ++done; }
    bool CardPortHeld(const char*) override { return heldElsewhere; }
};

struct Outcome {
    CCardLookup::Result result;
    std::string value;
};

class CardLookup : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }

    // Starts a look-up that records its outcome (and destroys itself from its own callback).
    void Start(CCardLookup::Item item)
    {
        outcome.reset();
        lookup = std::make_unique<CCardLookup>(item, &host, [this](CCardLookup::Result r, const Str255& v) {
            outcome = Outcome{r, std::string(v.View())};
            lookup.reset();
        });
    }
    bool Finished(double seconds = 15)
    {
        return WaitQuietlyFor([&] { return outcome.has_value(); }, seconds);
    }

    LookupHost host;
    std::unique_ptr<CCardLookup> lookup;
    std::optional<Outcome> outcome;
};

} // namespace

TEST_F(CardLookup, OneEchoExchangeAndOneQueryEach)
{
    struct {
        CCardLookup::Item item;
        const char* query;
        const char* value;
    } cases[] = {
        {CCardLookup::Item::kModelName, "ATI4", "KV-PHS100"},
        {CCardLookup::Item::kPHSNumber, "ATI6", "07012345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        ScriptedCard script;
        FakeCard card([&](const std::string& command) { return script(command); });
        host.port = card.SlavePath();
        Start(c.item);
        EXPECT_FALSE(outcome.has_value()) << "the result comes from the event loop, not from the start";
        ASSERT_TRUE(Finished());
        EXPECT_EQ(outcome->result, CCardLookup::Result::kRead);
        EXPECT_EQ(outcome->value, c.value);
        EXPECT_EQ(card.Commands(), (std::vector<std::string>{"ATE1", c.query}));
        EXPECT_FALSE(CCardPortClaim::Held(card.Path())) << "the port is given back";
    }
}

TEST_F(CardLookup, RefusedOrEmptyAnswersAreNoReading)
{
    struct {
        const char* name;
        std::map<std::string, std::string> texts;
        std::vector<std::string> commands;
    } cases[] = {
        {"query refused", {}, {"ATE1", "ATI4"}},
        {"empty answer", {{"ATI4", ""}}, {"ATE1", "ATI4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCard script;
        script.texts = c.texts;
        FakeCard card([&](const std::string& command) { return script(command); });
        host.port = card.SlavePath();
        Start(CCardLookup::Item::kModelName);
        ASSERT_TRUE(Finished());
        EXPECT_EQ(outcome->result, CCardLookup::Result::kNoAnswer);
        EXPECT_EQ(outcome->value, "");
        EXPECT_EQ(card.Commands(), c.commands);
    }
    // The echo exchange refused: the item is not asked for, and "ATE1" is not tried again.
    FakeCard refusing([](const std::string&) { return FakeReply{{"\r\nERROR\r\n"}}; });
    host.port = refusing.SlavePath();
    Start(CCardLookup::Item::kPHSNumber);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(outcome->result, CCardLookup::Result::kNoAnswer);
    EXPECT_EQ(refusing.Commands(), std::vector<std::string>{"ATE1"});
}

TEST_F(CardLookup, ASilentCardLeavesTheEventLoopServingAndEndsAfterOneExchangeLimit)
{
    FakeCard card([](const std::string&) { return FakeReply{}; });
    host.port = card.SlavePath();
    Start(CCardLookup::Item::kModelName);
    // A zero-delay timer, over and over while the card says nothing: each must fire while the
    // look-up still waits.
    int firedWhileWaiting = 0, posted = 0;
    std::function<void()> post = [&] {
        ++posted;
        QTimer::singleShot(0, [&] {
            if (!outcome) {
                ++firedWhileWaiting;
                if (firedWhileWaiting < 50) QTimer::singleShot(20, post);
            }
        });
    };
    post();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(outcome->result, CCardLookup::Result::kNoAnswer);
    EXPECT_GE(firedWhileWaiting, 1);
    EXPECT_EQ(firedWhileWaiting, std::min(posted, 50)) << "every timer posted while waiting fired while waiting";
    EXPECT_EQ(card.Commands(), std::vector<std::string>{"ATE1"}) << "one echo exchange, no query";
}

TEST_F(CardLookup, CancelStopsAtOnceAndGivesThePortBack)
{
    std::atomic<bool> answering{false};
    ScriptedCard script;
    FakeCard card([&](const std::string& command) { return answering ? script(command) : FakeReply{}; });
    host.port = card.SlavePath();
    Start(CCardLookup::Item::kModelName);
    WaitFor([&] { return !card.Commands().empty(); }, 5);
    ASSERT_EQ(card.Commands(), std::vector<std::string>{"ATE1"});
    EXPECT_TRUE(CCardPortClaim::Held(card.Path()));

    lookup->Cancel();
    EXPECT_FALSE(lookup->Running());
    EXPECT_FALSE(CCardPortClaim::Held(card.Path())) << "the port is closed by the time Cancel returns";
    lookup.reset();
    WaitFor([] { return false; }, 0.2);
    EXPECT_FALSE(outcome.has_value()) << "a cancelled look-up does not call back";

    // The card is usable at once by the next query.
    answering = true;
    Start(CCardLookup::Item::kPHSNumber);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(outcome->result, CCardLookup::Result::kRead);
    EXPECT_EQ(outcome->value, "07012345678");
}

TEST_F(CardLookup, APortAnotherOwnerHoldsGetsNothing)
{
    ScriptedCard script;
    FakeCard card([&](const std::string& command) { return script(command); });
    host.port = card.SlavePath();

    // The host knows of another owner (a dial under way): nothing is sent, the port is not opened.
    host.heldElsewhere = true;
    Start(CCardLookup::Item::kModelName);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(outcome->result, CCardLookup::Result::kPortHeld);
    host.heldElsewhere = false;

    // A measurement of this process holds it (exclusive mode does not stop root, nor this process).
    CModemInfo::GetInformation(&host);
    KPeriodical::DevoteTimeToIdlers(); // its first exchange is on the line
    Start(CCardLookup::Item::kModelName);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(outcome->result, CCardLookup::Result::kPortHeld);
    ASSERT_TRUE(WaitFor([&] {
        KPeriodical::DevoteTimeToIdlers();
        return host.done == 1;
    }));
    EXPECT_EQ(card.Commands(), (std::vector<std::string>{"ATE1", "ATI4", "ATI6", "ATI5", "AT@@LNK", "AT@@LVL"}))
        << "only the measurement's commands reached the card";

    // Without a port at all.
    host.port = "/nonexistent/ttyKV0";
    Start(CCardLookup::Item::kModelName);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(outcome->result, CCardLookup::Result::kNoPort);
}
