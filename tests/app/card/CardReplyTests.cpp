// Reply reading without a port: captured replies of the six supported cards, and the rules on
// where a reply ends.
#include "app/card/CardReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using CardReply::Verdict;

namespace {

// What one card answers to the measurement, echo on, as it arrives on the line.
struct CardCase {
    // Raw replies as the card sends them to the five commands, and what reading them must give;
    // levels holds all 13 entries, so trailing zeros stand for levels the reply did not give.
    const char* name;
    std::string ati4, ati6, ati5, lnk, lvl;
    std::string model, number, firmware;
    int16_t channel;
    std::vector<int16_t> levels;
};
std::ostream& operator<<(std::ostream& os, const CardCase& c) { return os << c.name; }

// Builds an echoed reply from the command and its carriage return, the card's own line break, the
// text lines, a blank line and the final OK; Reply("ATI4", "KTR21-J") is
// "ATI4\r\r\nKTR21-J\r\n\r\nOK\r\n".
std::string Reply(const std::string& command, const std::string& lines)
{
    return command + "\r\r\n" + lines + "\r\n\r\nOK\r\n";
}

class Cards : public ::testing::TestWithParam<CardCase> {};

} // namespace

TEST_P(Cards, MeasurementRepliesReadBack)
{
    const CardCase& c = GetParam();
    // Each reply must first count as complete with OK; Body then drops the final OK line and
    // SkipEcho the echoed command, whose length is passed as echo (4 for "ATI4", 7 for "AT@@LNK").
    auto answer = [](const std::string& raw, size_t echo) {
        EXPECT_EQ(CardReply::Classify(raw), Verdict::kOK) << raw;
        return CardReply::SkipEcho(CardReply::Body(raw), echo);
    };
    // Printable joins the lines, so the two-line model reply of the KTR22J case reads back as
    // "KirodenkiKTR22-J".
    EXPECT_EQ(CardReply::Printable(answer(c.ati4, 4)), c.model);
    EXPECT_EQ(CardReply::Printable(answer(c.ati6, 4)), c.number);
    EXPECT_EQ(CardReply::Printable(answer(c.ati5, 4)), c.firmware);
    // Starts at -1, which no case expects, so a channel left unwritten fails the check.
    int16_t channel = -1;
    CardReply::ReadChannel(answer(c.lnk, 7), &channel);
    EXPECT_EQ(channel, c.channel);
    int16_t levels[CardReply::kLevelCount];
    // Digits above 5 read as 0 and entries past the count stay 0: the TksKSR23CJ line
    // "9876543210123" starts with four zeros, and the KTR22J count of 8 leaves the last five at 0.
    EXPECT_TRUE(CardReply::ReadLevels(answer(c.lvl, 7), levels));
    EXPECT_EQ(std::vector<int16_t>(levels, levels + CardReply::kLevelCount), c.levels);
}

INSTANTIATE_TEST_SUITE_P(
    Supported, Cards,
    ::testing::Values(
        CardCase{"KirodenkiKTR21J", Reply("ATI4", "KTR21-J"), Reply("ATI6", "07012345678"), Reply("ATI5", "Ver 1.02"),
                 Reply("AT@@LNK", "2"), Reply("AT@@LVL", "13\r\n3333444455555"), "KTR21-J", "07012345678", "Ver 1.02", 2,
                 {3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5}},
        CardCase{"KirodenkiKTR21CJ", Reply("ATI4", "KTR21C-J"), Reply("ATI6", "070-1111-2222"), Reply("ATI5", "2.10"),
                 Reply("AT@@LNK", "0"), Reply("AT@@LVL", "13\r\n0000000000000"), "KTR21C-J", "070-1111-2222", "2.10", 0,
                 std::vector<int16_t>(13, 0)},
        CardCase{"KirodenkiKTR22J", Reply("ATI4", "Kirodenki\r\nKTR22-J"), Reply("ATI6", "07033334444"),
                 Reply("ATI5", "V3.0"), Reply("AT@@LNK", "4"), Reply("AT@@LVL", "8\r\n54321012"), "KirodenkiKTR22-J",
                 "07033334444", "V3.0", 4, {5, 4, 3, 2, 1, 0, 1, 2, 0, 0, 0, 0, 0}},
        CardCase{"KirodenkiKTR22CJ", Reply("ATI4", "KTR22C-J"), Reply("ATI6", "07055556666"), Reply("ATI5", "3.01b"),
                 Reply("AT@@LNK", "1"), Reply("AT@@LVL", "13\r\n1234512345123"), "KTR22C-J", "07055556666", "3.01b", 1,
                 {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3}},
        CardCase{"SuntacSlipper", Reply("ATI4", "SUNTAC Slipper"), Reply("ATI6", "07077778888"), Reply("ATI5", "1.0"),
                 Reply("AT@@LNK", "3"), Reply("AT@@LVL", "13\r\n5555555555555"), "SUNTAC Slipper", "07077778888", "1.0", 3,
                 std::vector<int16_t>(13, 5)},
        CardCase{"TksKSR23CJ", Reply("ATI4", "TOKYO-PHS KSR23C-J"), Reply("ATI6", "07099990000"), Reply("ATI5", "OK-1.5"),
                 Reply("AT@@LNK", "2"), Reply("AT@@LVL", "13\r\n9876543210123"), "TOKYO-PHS KSR23C-J", "07099990000",
                 "OK-1.5", 2, {0, 0, 0, 0, 5, 4, 3, 2, 1, 0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply ends only when its last line is exactly OK or ERROR, closed by "\r\n" and starting the
// input or following a line feed; a blank before it, a longer word holding it or text after it
// keeps kMore. kFull needs kMaxReply bytes without such a line, yet kMaxReply - 6 bytes closed by
// the six bytes of "\r\nOK\r\n" still count as kOK.
TEST(CardReplyEnd, FinalResultLineOnly)
{
    struct {
        const char* name;
        std::string received;
        Verdict verdict;
        // Body drops the final line with the line break before it: "X\nOK\r\n" gives "X" and
        // "ATI6\r\r\nERROR\r\n" gives "ATI6\r".
        std::string body; // for OK and ERROR
    } cases[] = {
        {"echo text ok", "ATI4\r\r\nTEXT\r\n\r\nOK\r\n", Verdict::kOK, "ATI4\r\r\nTEXT\r\n"},
        {"bare ok line", "\r\nOK\r\n", Verdict::kOK, ""},
        {"ok at the very start", "OK\r\n", Verdict::kOK, ""},
        {"ok after a lone line feed", "X\nOK\r\n", Verdict::kOK, "X"},
        {"ok not yet closed", "\r\nOK", Verdict::kMore, ""},
        {"ok half closed", "\r\nOK\r", Verdict::kMore, ""},
        {"ok inside a word", "\r\nTOKYO\r\n", Verdict::kMore, ""},
        {"ok ending a word", "\r\nBOOK\r\n", Verdict::kMore, ""},
        {"ok with a blank before", "\r\n OK\r\n", Verdict::kMore, ""},
        {"error line", "ATI6\r\r\nERROR\r\n", Verdict::kError, "ATI6\r"},
        {"error inside the text", "\r\nNO ERRORS\r\n", Verdict::kMore, ""},
        {"error then more", "\r\nERROR\r\nX", Verdict::kMore, ""},
        {"nothing", "", Verdict::kMore, ""},
        {"full without a final line", std::string(CardReply::kMaxReply, 'n'), Verdict::kFull, ""},
        {"full but closed by ok", std::string(CardReply::kMaxReply - 6, 'n') + "\r\nOK\r\n", Verdict::kOK,
         std::string(CardReply::kMaxReply - 6, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CardReply::Classify(c.received), c.verdict);
        if (c.verdict == Verdict::kOK || c.verdict == Verdict::kError) {
            EXPECT_EQ(std::string(CardReply::Body(c.received)), c.body);
        }
    }
}

namespace {

// What arrives on the line while one command waits for its reply, and what the reader makes of it.
struct ReaderCase {
    // command carries its carriage return as sent; pieces reach the reader one Add at a time;
    // skipped counts replies set aside as not this command's, echoSeen whether any echo appeared.
    const char* name;
    const char* command;
    bool echoing; // the card was seen echoing before this command
    std::vector<std::string> pieces;
    Verdict verdict;
    std::string answer; // for kOK and kError
    bool echoSeen;
    int skipped;
};
std::ostream& operator<<(std::ostream& os, const ReaderCase& c) { return os << c.name; }
class ReplyBelongsToItsCommand : public ::testing::TestWithParam<ReaderCase> {};

} // namespace

TEST_P(ReplyBelongsToItsCommand, LateAndForeignRepliesAreSkipped)
{
    const ReaderCase& c = GetParam();
    // echoing tells the reader the card echoed before, so a reply lacking the command's echo
    // counts as a late one.
    CardReply::Reader reader(c.command, c.echoing);
    Verdict verdict = Verdict::kMore;
    for (const std::string& piece : c.pieces) verdict = reader.Add(piece);
    EXPECT_EQ(verdict, c.verdict);
    if (verdict == Verdict::kOK || verdict == Verdict::kError) {
        EXPECT_EQ(std::string(reader.Answer()), c.answer);
    }
    EXPECT_EQ(reader.EchoSeen(), c.echoSeen);
    EXPECT_EQ(reader.Skipped(), c.skipped);
    // A final verdict stays, whatever reply follows. A reader still waiting after skipping must
    // accept the command's own reply, and Answer then holds only that reply's text.
    if (verdict != Verdict::kMore) {
        EXPECT_EQ(reader.Add(std::string(c.command) + "\r\nLATER\r\n\r\nOK\r\n"), verdict) << "the verdict stays";
    } else if (c.skipped > 0) {
        EXPECT_EQ(reader.Add(std::string(c.command) + "\r\nOWN\r\n\r\nOK\r\n"), Verdict::kOK)
            << "the command's own reply still comes through";
        EXPECT_EQ(CardReply::Printable(reader.Answer()), "OWN");
    }
}

// A bare reply is skipped from an echoing card and taken whole otherwise; an echo of another
// command, lower case or longer ("ATI4X"), is skipped but sets echoSeen; skipped bytes count
// towards kMaxReply, so two 606-byte late replies end in kFull; a 300-byte answer keeps "\r\r\n"
// and 248 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyBelongsToItsCommand,
    ::testing::Values(
        ReaderCase{"OwnEchoedReply", "ATI4\r", true, {"ATI4\r\r\nKV\r\n\r\nOK\r\n"}, Verdict::kOK, "\r\r\nKV\r\n", true, 0},
        ReaderCase{"EchoArrivingInPieces", "ATI4\r", true, {"A", "TI", "4\r\r\nKV\r\n\r\nO", "K\r\n"}, Verdict::kOK,
                   "\r\r\nKV\r\n", true, 0},
        ReaderCase{"LateTailWithoutItsEchoSkipped", "ATI6\r", true,
                   {"\r\nKV-PHS100\r\n\r\nOK\r\n", "ATI6\r\r\n07012345678\r\n\r\nOK\r\n"}, Verdict::kOK,
                   "\r\r\n07012345678\r\n", true, 1},
        ReaderCase{"LateReplyAndOwnInOnePiece", "ATI6\r", false,
                   {"ATI4\r\r\nKV-PHS100\r\n\r\nOK\r\nATI6\r\r\n07012345678\r\n\r\nOK\r\n"}, Verdict::kOK,
                   "\r\r\n07012345678\r\n", true, 1},
        ReaderCase{"EchoOfAnotherCommandIsNotTheAnswer", "ATI4\r", false, {"ATI6\r\r\n07012345678\r\n\r\nOK\r\n"},
                   Verdict::kMore, "", true, 1},
        ReaderCase{"EchoInLowerCaseOfAnotherCommand", "ATI4\r", false, {"ati6\r\r\n070\r\n\r\nOK\r\n"}, Verdict::kMore,
                   "", true, 1},
        ReaderCase{"LongerEchoIsNotTheAnswer", "ATI4\r", false, {"ATI4X\r\r\nKV-PHS100\r\n\r\nOK\r\n"}, Verdict::kMore,
                   "", true, 1},
        ReaderCase{"BareReplyFromAnEchoingCardIsLate", "ATI4\r", true, {"\r\nKV-PHS100\r\n\r\nOK\r\n"}, Verdict::kMore,
                   "", false, 1},
        ReaderCase{"NoEchoTakenAsItStands", "ATI4\r", false, {"\r\nKV-PHS100\r\n\r\nOK\r\n"}, Verdict::kOK,
                   "\r\nKV-PHS100\r\n", false, 0},
        ReaderCase{"EchoComingOnAfterABareATE1", "AT@@LNK\r", false, {"AT@@LNK\r\r\n3\r\n\r\nOK\r\n"}, Verdict::kOK,
                   "\r\r\n3\r\n", true, 0},
        ReaderCase{"OwnErrorFails", "ATI5\r", true, {"ATI5\r\r\nERROR\r\n"}, Verdict::kError, "\r", true, 0},
        ReaderCase{"LateErrorSkipped", "ATI5\r", true, {"\r\nERROR\r\n", "ATI5\r\r\n1.00\r\n\r\nOK\r\n"}, Verdict::kOK,
                   "\r\r\n1.00\r\n", true, 1},
        ReaderCase{"EchoAfterTheAnswerIsNoticed", "ATE1\r", false, {"\r\nOK\r\nATE1\r"}, Verdict::kOK, "", true, 0},
        ReaderCase{"FloodWithoutAnAnswerFills", "ATI4\r", false, {std::string(CardReply::kMaxReply, 'x')},
                   Verdict::kFull, "", false, 0},
        ReaderCase{"LateRepliesCountTowardsTheLimit", "ATI4\r", true,
                   {std::string(600, 'x') + "\r\nOK\r\n", std::string(600, 'y') + "\r\nOK\r\n"}, Verdict::kFull, "",
                   false, 2},
        ReaderCase{"AnswerCutAsTheRoomHoldsIt", "ATI4\r", true,
                   {"ATI4\r\r\n" + std::string(300, 'n') + "\r\n\r\nOK\r\n"}, Verdict::kOK,
                   "\r\r\n" + std::string(248, 'n'), true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// HoldsEcho looks at input dropped before a command: "AT" in either case at the start of the input
// or of a line is an echo, one inside a line, as in "MODEL: AT-1", is not.
TEST(ReplyBelongsToItsCommand, EchoInDroppedInput)
{
    struct {
        std::string dropped;
        bool echo;
    } cases[] = {
        {"", false},
        {"\r\nOK\r\n", false},
        {"ATE1\r", true},
        {"\r\nOK\r\nATI4\r\r\nKV", true},
        {"\r\nKV-PHS100\r\n\r\nOK\r\n", false},
        {"\r\nMODEL: AT-1\r\n", false}, // "AT" inside a line, not at a reply's start
        {"x\r\nERROR\r\nat@@lvl\r", true},
    };
    for (const auto& c : cases) EXPECT_EQ(CardReply::HoldsEcho(c.dropped), c.echo) << c.dropped;
}
