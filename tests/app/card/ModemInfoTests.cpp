/*
 * Tests the modem measurement of CModemInfo against fake cards and a simulator process, then its
 * reply rules one exchange at a time. GetInformation starts a measurement that runs as an idler.
 * Each idle pass sends one command on the event loop, in the order ATE1, ATI4, ATI6, ATI5,
 * AT@@LNK, AT@@LVL. After the last command it writes the shared CModemInfo::Record(), calls the
 * host's MeasurementDone once and removes itself. The host set with SetHost supplies the port
 * name, so each fixture sets it first and clears it afterwards, and SetUp resets Record() because
 * it outlives a test.
 */
#include "app/card/CModemInfo.h"
#include "app/card/CSerialPort.h"
#include "platform/shell/KPeriodical.h"
#include "support/FakeCard.h"
#include "support/AsNobody.h"
#include "support/QtLoop.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <QTimer>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// CardPortName copies the port with its terminator and fails when it does not fit; an empty port
// is copied but reported as none.
struct TestHost : CModemInfoHost {
    std::string port;
    int done = 0;
    // The information MeasurementDone was given; the first test checks that it is Record() itself.
    ModemInformation* last = nullptr;
    bool CardPortName(char* dest, size_t size) override
    {
        if (port.size() >= size) return false;
        std::memcpy(dest, port.c_str(), port.size() + 1);
        return !port.empty();
    }
    void MeasurementDone(ModemInformation* info) override
    {
        ++done;
        last = info;
    }
};

class ModemInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp(); // measurements run their exchanges on the event loop
        CModemInfo::Record() = ModemInformation{};
        CModemInfo::SetHost(&host);
    }
    // Clears the host so that no later measurement calls back into this fixture's destroyed host.
    void TearDown() override { CModemInfo::SetHost(nullptr); }

    // Runs idle passes until the measurement has reported (at most `passes`).
    int RunMeasurement(int passes = 6)
    {
        // Tests expect 6: one pass per command, even when no port opens and nothing is sent, so a
        // smaller count shows a measurement ending early.
        CModemInfo::GetInformation(&host);
        int n = 0;
        while (host.done == 0 && n < passes) {
            IdlePass();
            ++n;
        }
        return n;
    }

    // One idle pass, then the event loop until the step it started has answered.
    void IdlePass()
    {
        KPeriodical::DevoteTimeToIdlers();
        // The idler count rises again once the step's exchange has answered and the measurement
        // waits for the next pass; it is 0 while the exchange is under way.
        WaitFor([&] { return host.done > 0 || KPeriodical::IdlerCount() > 0; }, 60);
    }

    TestHost host;
};

} // namespace

TEST_F(ModemInfo, MeasurementTakesOneExchangePerIdlePassAndReportsOnce)
{
    ScriptedCard script;
    FakeCard card([&](const std::string& c) { return script(c); });
    host.port = card.SlavePath();

    CModemInfo::GetInformation(&host);
    // Starting registers one idler and sends nothing yet; each pass then adds one command.
    EXPECT_EQ(KPeriodical::IdlerCount(), 1u);
    for (int pass = 1; pass <= 5; ++pass) {
        IdlePass();
        EXPECT_EQ(host.done, 0);
        EXPECT_EQ(card.Commands().size(), size_t(pass));
    }
    IdlePass();
    EXPECT_EQ(host.done, 1);
    EXPECT_EQ(KPeriodical::IdlerCount(), 0u) << "the measurement deletes itself";
    EXPECT_EQ(card.Commands(), (std::vector<std::string>{"ATE1", "ATI4", "ATI6", "ATI5", "AT@@LNK", "AT@@LVL"}));

    const ModemInformation& info = *host.last;
    EXPECT_EQ(&info, &CModemInfo::Record());
    EXPECT_EQ(info.modemName.View(), "KV-PHS100");
    EXPECT_EQ(info.phsNo.View(), "07012345678");
    EXPECT_EQ(info.firmwareVersion.View(), "1.23");
    EXPECT_EQ(info.channel, 3);
    const int16_t want[13] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 5};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(info.intensity[i], want[i]) << i;

    // A pass after the report finds no idler, so done stays 1.
    IdlePass();
    EXPECT_EQ(host.done, 1);
    EXPECT_FALSE(CSerialPort::PortUsed(card.Path())) << "the port is closed after the measurement";
}

TEST_F(ModemInfo, MeasurementHoldsThePortUntilItEnds)
{
    // PortUsedAsNobody opens the port as an unprivileged user, hence the root check and the chmod
    // to 0666; it gives 1 while the measurement holds the port after three passes and 0 once it
    // has ended.
    if (getuid() != 0) GTEST_SKIP() << "needs root to drop to nobody";
    ScriptedCard script;
    FakeCard card([&](const std::string& c) { return script(c); });
    ASSERT_EQ(chmod(card.Path(), 0666), 0);
    host.port = card.SlavePath();
    CModemInfo::GetInformation(&host);
    for (int pass = 1; pass <= 3; ++pass) IdlePass();
    EXPECT_EQ(PortUsedAsNobody(card.Path()), 1) << "a second measurement cannot take the port";
    for (int pass = 4; pass <= 6; ++pass) IdlePass();
    EXPECT_EQ(host.done, 1);
    EXPECT_EQ(PortUsedAsNobody(card.Path()), 0);
}

TEST_F(ModemInfo, MeasurementWithoutAUsablePortStillCompletesWithNothingRead)
{
    // An empty name, a path that does not exist and a device that is no card: each still takes six
    // passes, reports once and empties Record(), clearing the name, channel and level planted
    // first.
    for (const char* port : {"", "/nonexistent/ttyKV0", "/dev/null"}) {
        SCOPED_TRACE(port);
        CModemInfo::Record() = ModemInformation{};
        CModemInfo::Record().modemName.Assign("earlier");
        CModemInfo::Record().channel = 2;
        CModemInfo::Record().intensity[4] = 5;
        // A fresh host per case, so done starts from 0.
        host = TestHost{};
        host.port = port;
        EXPECT_EQ(RunMeasurement(), 6);
        EXPECT_EQ(host.done, 1);
        EXPECT_TRUE(CModemInfo::Record().HasNone());
        EXPECT_EQ(CModemInfo::Record().modemName.View(), "") << "no earlier value passes for this card's";
        EXPECT_EQ(CModemInfo::Record().channel, 0);
        EXPECT_EQ(CModemInfo::Record().intensity[4], 0) << "the intensity row is cleared";
        EXPECT_EQ(KPeriodical::IdlerCount(), 0u);
    }
}

TEST_F(ModemInfo, MeasurementAgainstACardThatRefusesEverything)
{
    FakeCard card([](const std::string&) { return FakeReply{{"\r\nERROR\r\n"}}; });
    host.port = card.SlavePath();
    CModemInfo::Record().phsNo.Assign("070");
    EXPECT_EQ(RunMeasurement(), 6);
    EXPECT_EQ(host.done, 1);
    EXPECT_TRUE(CModemInfo::Record().HasNone());
    EXPECT_EQ(CModemInfo::Record().phsNo.View(), "");
    // The planted number is cleared, and ATE1 reaches the card three times.
    EXPECT_EQ(card.CountOf("ATE1"), 3u) << "the echo exchange is tried three times";
}

TEST_F(ModemInfo, CardThatDisappearsMidMeasurement)
{
    ScriptedCard script;
    // The card hangs up when ATI6 arrives, after ATE1 and ATI4 have been answered, so only the
    // model name is kept and every later item is unread and cleared.
    script.hangUpOn = "ATI6";
    FakeCard card([&](const std::string& c) { return script(c); });
    host.port = card.SlavePath();
    CModemInfo::Record().phsNo.Assign("old number");
    CModemInfo::Record().channel = 4;

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(RunMeasurement(), 6);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << "end of input fails at once";
    EXPECT_EQ(host.done, 1);
    EXPECT_EQ(CModemInfo::Record().modemName.View(), "KV-PHS100");
    EXPECT_EQ(CModemInfo::Record().unread, kItemsAll & ~kItemModelName);
    EXPECT_EQ(CModemInfo::Record().phsNo.View(), "");
    EXPECT_EQ(CModemInfo::Record().channel, 0);
}

TEST_F(ModemInfo, ASilentCardLeavesTheEventLoopServingEventsAndGivesTheSameResults)
{
    TempDir dir;
    const std::string log = dir / "commands";
    // The simulator answers nothing and logs each command it receives, one per line, to the file
    // that commands() reads.
    SimProcess sim({"--silent", "--log", log});
    ASSERT_FALSE(sim.Slave().empty());
    host.port = sim.Slave();
    CModemInfo::Record().modemName.Assign("earlier");
    CModemInfo::Record().channel = 2;
    CModemInfo::Record().intensity[0] = 4;

    auto commands = [&] {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileText(log));
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) lines.push_back(l);
        return lines;
    };
    // After each command reaches the card, a zero-delay timer; it must fire while that
    // exchange still waits for its answer.
    std::vector<bool> firedDuringExchange;
    size_t seen = 0;
    CModemInfo::GetInformation(&host);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    QTimer tick; // the loop sleeps between events; this wakes it to look at the log
    tick.start(20);
    // Each turn runs the idlers, waits for one event (the 20 ms tick at least) and checks the log;
    // a newly logged command posts a zero-delay timer recording whether it fired with the
    // measurement unfinished, no idler queued, so the exchange still waiting, and no further
    // command logged.
    while (host.done == 0 && std::chrono::steady_clock::now() < end) {
        KPeriodical::DevoteTimeToIdlers();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const size_t now = commands().size();
        if (now > seen) {
            seen = now;
            const size_t exchange = now;
            QTimer::singleShot(0, [&, exchange] {
                firedDuringExchange.push_back(host.done == 0 && KPeriodical::IdlerCount() == 0 &&
                                              commands().size() == exchange);
            });
        }
    }
    // Lets a timer posted in the last turn fire before the results are checked.
    WaitFor([] { return false; }, 0.05);
    ASSERT_EQ(host.done, 1);
    // A silent card gets ATE1 three times and then each query once: eight exchanges, each timer
    // firing during its own.
    EXPECT_EQ(commands(), (std::vector<std::string>{"ATE1", "ATE1", "ATE1", "ATI4", "ATI6", "ATI5", "AT@@LNK",
                                                    "AT@@LVL"}));
    EXPECT_EQ(firedDuringExchange, std::vector<bool>(8, true));
    // A measurement where nothing answers reads nothing: no earlier value is left in it.
    EXPECT_TRUE(CModemInfo::Record().HasNone());
    EXPECT_EQ(CModemInfo::Record().modemName.View(), "");
    EXPECT_EQ(CModemInfo::Record().channel, 0);
    EXPECT_EQ(CModemInfo::Record().intensity[0], 0);
    EXPECT_EQ(KPeriodical::IdlerCount(), 0u);
}

TEST_F(ModemInfo, LateAnswersToEarlierCommandsAreSkipped)
{
    // Before each answer the card sends one that belongs to an earlier command: a tail whose
    // echo was dropped with the input before the command, or a whole reply with its echo.
    struct {
        const char* name;
        bool echoFromTheStart;
        std::string late;
    } cases[] = {
        {"tail without its echo", true, "\r\nLATE\r\n\r\nOK\r\n"},
        {"reply of another command", false, "AT+GMI\r\r\nKavanti\r\n\r\nOK\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCard script;
        script.echo = c.echoFromTheStart;
        FakeCard card([&](const std::string& command) {
            FakeReply reply = script(command);
            // The late piece goes before every reply except the one to ATE1 when the card starts
            // without echo; each measured item must still be read.
            if (command != "ATE1" || c.echoFromTheStart) reply.pieces.insert(reply.pieces.begin(), c.late);
            return reply;
        });
        host = TestHost{};
        host.port = card.SlavePath();
        EXPECT_EQ(RunMeasurement(), 6);
        ASSERT_EQ(host.done, 1);
        const ModemInformation& info = CModemInfo::Record();
        EXPECT_TRUE(info.HasAll()) << int(info.unread);
        EXPECT_EQ(info.modemName.View(), "KV-PHS100");
        EXPECT_EQ(info.phsNo.View(), "07012345678");
        EXPECT_EQ(info.firmwareVersion.View(), "1.23");
        EXPECT_EQ(info.channel, 3);
        EXPECT_EQ(info.intensity[12], 5);
    }
}

TEST_F(ModemInfo, AMeasurementReplacesTheWholeReading)
{
    {
        ScriptedCard script;
        FakeCard card([&](const std::string& c) { return script(c); });
        host.port = card.SlavePath();
        EXPECT_EQ(RunMeasurement(), 6);
    }
    ASSERT_TRUE(CModemInfo::Record().HasAll());
    // takenAt is set by a measurement, so the second must not give an earlier time.
    const auto first = CModemInfo::Record().takenAt;
    EXPECT_NE(first, std::chrono::system_clock::time_point{});

    // Another card, which gives only its firmware version and a channel answer that is no count.
    ScriptedCard other;
    // Only ATI5 and AT@@LNK answer; the "9" is not taken as a channel, so channel ends 0 and the
    // firmware version is the one item read.
    other.texts = {{"ATI5", "2.00"}, {"AT@@LNK", "9"}};
    FakeCard card([&](const std::string& c) { return other(c); });
    host = TestHost{};
    host.port = card.SlavePath();
    EXPECT_EQ(RunMeasurement(), 6);
    const ModemInformation& info = CModemInfo::Record();
    EXPECT_EQ(info.unread, kItemsAll & ~kItemFirmwareVersion);
    EXPECT_EQ(info.firmwareVersion.View(), "2.00");
    EXPECT_EQ(info.modemName.View(), "");
    EXPECT_EQ(info.phsNo.View(), "");
    EXPECT_EQ(info.channel, 0);
    EXPECT_EQ(std::vector<int16_t>(info.intensity, info.intensity + 13), std::vector<int16_t>(13, 0));
    EXPECT_GE(info.takenAt, first);
}

TEST_F(ModemInfo, ADevicePathLongerThanATtyNameIsUsed)
{
    // As below a sandbox root or under /dev/serial/by-id/: far more than 35 characters.
    TempDir dir;
    // A directory name of 120 characters makes the path far longer than a terminal name; both the
    // blocking look-up and the measurement must reach the card through it.
    const std::string link = dir / (std::string(120, 'd') + "/usb-KAVANTI_PHS_Card_0123456789-if00-port0");
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    SimProcess sim({"--link", link});
    ASSERT_FALSE(sim.Slave().empty());
    host.port = link;
    Str255 name;
    EXPECT_TRUE(CModemInfo::GetModemNameGrobal(name));
    EXPECT_EQ(name.View(), "KV-PHS100");
    EXPECT_EQ(RunMeasurement(), 6);
    EXPECT_EQ(CModemInfo::Record().phsNo.View(), "07012345678");
}

// ---- the parsing rules, one exchange at a time ------------------------------------------

namespace {

// One exchange against a card that answers `raw` to anything (after the echo of the command).
struct OneReply {
    std::string raw;
    // The card's callback reads raw through this; raw is declared first, so it is set before the
    // card exists and destroyed after it.
    std::unique_ptr<FakeCard> card;
    TestHost host;
    explicit OneReply(std::string r, bool echo = true) : raw(std::move(r))
    {
        card = std::make_unique<FakeCard>([this, echo](const std::string& c) {
            // Every command gets its own echo plus a carriage return, then raw, which begins with
            // "\r\n", giving the "CMD\r\r\n" shape of a real echoed reply.
            return FakeReply{{(echo ? c + "\r" : std::string()) + raw}};
        });
        host.port = card->SlavePath();
        CModemInfo::SetHost(&host);
    }
    ~OneReply() { CModemInfo::SetHost(nullptr); }
};

struct LevelCase {
    const char* name;
    std::string reply; // after the echo
    bool ok;
    std::vector<int16_t> levels; // all 13
};
std::ostream& operator<<(std::ostream& os, const LevelCase& c) { return os << c.name; }
class Levels : public ::testing::TestWithParam<LevelCase> {};

std::vector<int16_t> Zero13() { return std::vector<int16_t>(13, 0); }

} // namespace

TEST_P(Levels, IntensityRule)
{
    const LevelCase& c = GetParam();
    OneReply card(c.reply);
    CModemInfo info;
    int16_t levels[13];
    // Prefilled with 9, which no case expects, so all 13 entries must be written; a failing read
    // leaves the whole row 0.
    std::fill(std::begin(levels), std::end(levels), 9);
    EXPECT_EQ(info.GetIntensity(levels), c.ok);
    EXPECT_EQ(std::vector<int16_t>(levels, levels + 13), c.levels);
}

// The count line must give 1 to 13, a leading blank allowed; digits above 5, spaces and letters
// read as 0; levels beyond the count are ignored, missing ones are 0, and levels may continue over
// lines.
INSTANTIATE_TEST_SUITE_P(
    Table, Levels,
    ::testing::Values(
        LevelCase{"ThirteenWithSixBecomingZero", "\r\n13\r\n0123450123456\r\n\r\nOK\r\n", true,
                  {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}},
        LevelCase{"ShortLevelLineFails", "\r\n3\r\n52\r\n\r\nOK\r\n", false, Zero13()},
        LevelCase{"CountZeroFails", "\r\n0\r\n\r\n\r\nOK\r\n", false, Zero13()},
        LevelCase{"CountFourteenFails", "\r\n14\r\n01234501234501\r\n\r\nOK\r\n", false, Zero13()},
        LevelCase{"NonNumericCountFails", "\r\nXY\r\n012\r\n\r\nOK\r\n", false, Zero13()},
        LevelCase{"SpacesAndLettersGiveZero", "\r\n 5\r\n1 3x4\r\n\r\nOK\r\n", true,
                  {1, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        LevelCase{"ExtraLevelsIgnored", "\r\n2\r\n55555\r\n\r\nOK\r\n", true,
                  {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        LevelCase{"LevelsSpreadOverLines", "\r\n4\r\n12\r\n34\r\n\r\nOK\r\n", true,
                  {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        LevelCase{"ErrorFails", "\r\nERROR\r\n", false, Zero13()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModemInfoRules, ChannelRule)
{
    struct {
        const char* answer;
        bool ok;
        bool read;
        int16_t channel; // starting from 7
    } cases[] = {
        {"3", true, true, 3},     {"0", true, true, 0},     {"12", true, true, 12},  {"4x", true, true, 4},
        {"5", true, false, 7},    {"X", true, false, 7},    {"", true, false, 7},    {"99", true, false, 7},
        {"-1", true, false, 7},   {"499999999", true, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        OneReply card(std::string("\r\n") + c.answer + "\r\n\r\nOK\r\n");
        CModemInfo info;
        // channel starts at 7 and read at the opposite of the expected value, so both must be
        // written. Every OK reply returns true; only 0, 3, 12 and the leading digit of "4x" are
        // taken, any other answer leaving 7.
        int16_t channel = 7;
        bool read = !c.read;
        EXPECT_EQ(info.GetChannel(&channel, &read), c.ok);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(channel, c.channel);
    }
    // An ERROR reply makes GetChannel fail and leaves the channel at 7.
    OneReply refusing("\r\nERROR\r\n");
    CModemInfo info;
    int16_t channel = 7;
    EXPECT_FALSE(info.GetChannel(&channel));
    EXPECT_EQ(channel, 7);
}

TEST(ModemInfoRules, TextItems)
{
    struct {
        const char* name;
        std::string reply;
        bool echo;
        bool ok;
        std::string text;
    } cases[] = {
        {"plain", "\r\nKV-PHS100\r\n\r\nOK\r\n", true, true, "KV-PHS100"},
        {"two lines joined", "\r\nLINE1\r\nLINE2\r\n\r\nOK\r\n", true, true, "LINE1LINE2"},
        {"high and control bytes dropped", "\r\nA\x85\tB\x01\r\n\r\nOK\r\n", true, true, "AB"},
        {"shorter than the echo", "\r\nOK\r\n", false, true, ""},
        {"no echo takes the answer whole", "\r\nKV-PHS100\r\n\r\nOK\r\n", false, true, "KV-PHS100"},
        {"long text cut to 255", "\r\n" + std::string(300, 'n') + "\r\n\r\nOK\r\n", true, true, std::string(248, 'n')},
        {"error keeps the old value", "\r\nERROR\r\n", true, false, "previous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneReply card(c.reply, c.echo);
        CModemInfo info;
        // dest starts as "previous"; only ERROR keeps it, any OK reply replaces it even with
        // nothing, and a 300-byte text comes back as 248 bytes.
        Str255 dest = Str255::From("previous");
        EXPECT_EQ(info.GetModemName(dest), c.ok);
        EXPECT_EQ(std::string(dest.View()), c.text);
    }
}

TEST(ModemInfoRules, ExtractInfoKeepsPrintableAsciiOnly)
{
    // Only bytes 0x20 to 0x7e stay, so CR, LF, DEL and high bytes are dropped; 5000 bytes of input
    // give 2047 characters.
    EXPECT_STREQ(CModemInfo::ExtractInfo("\r\n a~\x7f\x80\xff" "b\r\n"), " a~b");
    EXPECT_STREQ(CModemInfo::ExtractInfo(""), "");
    const std::string huge(5000, 'h');
    EXPECT_EQ(std::strlen(CModemInfo::ExtractInfo(huge.c_str())), 2047u);
}

TEST_F(ModemInfo, BlockingLookups)
{
    {
        ScriptedCard script;
        FakeCard card([&](const std::string& c) { return script(c); });
        host.port = card.SlavePath();
        Str255 name = Str255::From("stale"), number;
        EXPECT_TRUE(CModemInfo::GetModemNameGrobal(name));
        EXPECT_EQ(name.View(), "KV-PHS100");
        EXPECT_TRUE(CModemInfo::GetPHSNumberGrobal(number));
        EXPECT_EQ(number.View(), "07012345678");
    }
    {
        // Echo never turned on: 3 x 3 echo exchanges, and the item is never asked for.
        FakeCard card([](const std::string&) { return FakeReply{{"\r\nERROR\r\n"}}; });
        host.port = card.SlavePath();
        Str255 name = Str255::From("stale");
        EXPECT_FALSE(CModemInfo::GetModemNameGrobal(name));
        // A failed look-up empties the destination instead of leaving the stale name.
        EXPECT_EQ(name.Length(), 0);
        EXPECT_EQ(card.CountOf("ATE1"), 9u);
        EXPECT_EQ(card.CountOf("ATI4"), 0u);
    }
    {
        ScriptedCard script;
        // With ATI6 taken out of the script, the item is asked for three times and the stale
        // number is cleared.
        script.texts.erase("ATI6");
        FakeCard card([&](const std::string& c) { return script(c); });
        host.port = card.SlavePath();
        Str255 number = Str255::From("stale");
        EXPECT_FALSE(CModemInfo::GetPHSNumberGrobal(number));
        EXPECT_EQ(number.Length(), 0);
        EXPECT_EQ(card.CountOf("ATI6"), 3u);
    }
    // With no port name at all the look-up fails and still empties the name.
    host.port.clear();
    Str255 name = Str255::From("stale");
    EXPECT_FALSE(CModemInfo::GetModemNameGrobal(name));
    EXPECT_EQ(name.Length(), 0);
}
