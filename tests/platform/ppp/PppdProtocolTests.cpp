// What pppd is told and what its lines mean, without a process: the plugin's lines parsed back,
// their translation into the endpoint's events, the exit statuses in words, the option records
// and the argument list.
#include "platform/ppp/KPPPPppdProtocol.h"
#include "platform/ppp/pppd-plugin/KavantiEventLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

using namespace KPPP;

// ---- the plugin's line format, as the backend parses it -----------------------------------

struct LineCase {
    // The event name handed to kv_event_format.
    const char* name;
    // Nonzero makes kv_event_format append the value after one space, as in "phase 2"; zero writes
    // the bare name.
    int hasValue;
    int value;
    const char* text;
    // What ParseEventLine must make of the formatted text.
    EventLine::Kind kind;
};

TEST(EventLines, PluginFormatParsesBack)
{
    const LineCase cases[] = {
        {KV_EVENT_PHASE, 1, 2, "phase 2\n", EventLine::kPhase},
        {KV_EVENT_PHASE, 1, 12, "phase 12\n", EventLine::kPhase},
        {KV_EVENT_AUTH_UP, 0, 0, "auth-up\n", EventLine::kAuthUp},
        {KV_EVENT_IP_UP, 0, 0, "ip-up\n", EventLine::kIPUp},
        {KV_EVENT_LINK_DOWN, 0, 0, "link-down\n", EventLine::kLinkDown},
        {KV_EVENT_EXIT, 1, 16, "exit 16\n", EventLine::kExit},
        {KV_EVENT_EXIT, 1, -1, "exit -1\n", EventLine::kExit},
    };
    for (const LineCase& c : cases) {
        char buf[KV_EVENT_LINE_MAX];
        // The result is the length written without the terminator but with the newline: "phase
        // 12\n" gives 9.
        const int n = kv_event_format(buf, sizeof buf, c.name, c.hasValue, c.value);
        ASSERT_EQ(n, static_cast<int>(strlen(c.text))) << c.text;
        EXPECT_STREQ(buf, c.text);
        EventLine line;
        // The parser gets the line without its newline (n - 1), as a line reader hands it over;
        // for "exit -1\n" that is "exit -1", so a negative value must parse.
        ASSERT_TRUE(ParseEventLine(std::string_view(buf, n - 1), line)) << c.text;
        EXPECT_EQ(line.kind, c.kind) << c.text;
        // A line written without a value is parsed with the value 0.
        EXPECT_EQ(line.value, c.hasValue ? c.value : 0) << c.text;
    }
}

TEST(EventLines, FormatRefusesWhatWouldBreakTheProtocol)
{
    char buf[KV_EVENT_LINE_MAX];
    // An empty name, a name with a space and a name with a line break each return -1, since any of
    // them would merge or split lines on the reading side.
    EXPECT_EQ(kv_event_format(buf, sizeof buf, "", 0, 0), -1);
    EXPECT_EQ(kv_event_format(buf, sizeof buf, "two words", 0, 0), -1);
    EXPECT_EQ(kv_event_format(buf, sizeof buf, "line\nbreak", 0, 0), -1);
    // "phase 123456\n" needs 13 bytes plus the terminator, more than 8; the formatter returns -1
    // and leaves buf an empty string, never a cut line, which the next check depends on.
    EXPECT_EQ(kv_event_format(buf, 8, "phase", 1, 123456), -1) << "cut lines are never written";
    EXPECT_STREQ(buf, "");
    // A null buffer is refused as well.
    EXPECT_EQ(kv_event_format(nullptr, 8, "phase", 0, 0), -1);
}

TEST(EventLines, ParserRefusesOtherLines)
{
    // Only the exact lower-case names pass, with one decimal value for phase and exit and none for
    // the others; a missing value, a second value, trailing letters, an unknown word and a leading
    // space are all refused.
    for (const char* bad : {"", "phase", "phase x", "phase 2 3", "phase 2x", "ip-up 1", "hello", "exit", "PHASE 2", " phase 2"}) {
        EventLine line;
        EXPECT_FALSE(ParseEventLine(bad, line)) << '"' << bad << '"';
    }
    EventLine line;
    // One trailing carriage return is dropped before the line is judged.
    EXPECT_TRUE(ParseEventLine("ip-up\r", line)) << "a carriage return is tolerated";
}

// The link's own report: its interface at ip-up and its totals at ip-down. Each line is what
// the parser must make of it; nullopt for a line it must refuse.
TEST(EventLines, InterfaceAndTotals)
{
    // An empty want means the parser must refuse the line.
    struct Case {
        const char* text;
        std::optional<EventLine> want;
    };
    // Builds the expected ifname event; every other field keeps EventLine's default, which the
    // field-by-field comparison below relies on.
    auto ifname = [](const char* name) {
        EventLine e;
        e.kind = EventLine::kIfName;
        e.ifname = name;
        return e;
    };
    auto stats = [](uint64_t in, uint64_t out, int64_t seconds) {
        EventLine e;
        e.kind = EventLine::kStats;
        e.bytesIn = in;
        e.bytesOut = out;
        e.seconds = seconds;
        return e;
    };
    // A name passes with 1 to 15 bytes and no whitespace, slash or control character (DEL
    // included), and is neither "." nor ".."; totals are three unsigned decimals split by single
    // spaces, the two byte counts up to UINT64_MAX and the seconds up to INT64_MAX, with no sign
    // and nothing after them.
    const Case cases[] = {
        {"ifname ppp0", ifname("ppp0")},
        {"ifname ppp0\r", ifname("ppp0")},
        {"ifname abcdefghijklmno", ifname("abcdefghijklmno")}, // 15, the kernel's longest
        {"ifname abcdefghijklmnop", std::nullopt},
        {"ifname", std::nullopt},
        {"ifname ", std::nullopt},
        {"ifname ppp0 ppp1", std::nullopt},
        {"ifname ../etc", std::nullopt},
        {"ifname ..", std::nullopt},
        {"ifname .", std::nullopt},
        {"ifname a/b", std::nullopt},
        {"ifname a\tb", std::nullopt},
        {"ifname \x7f", std::nullopt},
        {"stats 0 0 0", stats(0, 0, 0)},
        {"stats 1200 34000 61", stats(1200, 34000, 61)},
        // Past 32 bits: pppd 2.5 counts in 64.
        {"stats 18446744073709551615 4294967296 9223372036854775807",
         stats(UINT64_MAX, 4294967296ull, INT64_MAX)},
        {"stats 18446744073709551616 0 0", std::nullopt},
        {"stats 0 0 9223372036854775808", std::nullopt},
        {"stats 99999999999999999999999999 0 0", std::nullopt},
        {"stats -1 0 0", std::nullopt},
        {"stats +1 0 0", std::nullopt},
        {"stats 1 2", std::nullopt},
        {"stats 1 2 3 4", std::nullopt},
        {"stats 1  2 3", std::nullopt},
        {"stats 1 2 3 ", std::nullopt},
        {"stats 1 2 x", std::nullopt},
        {"stats", std::nullopt},
        {"STATS 1 2 3", std::nullopt},
    };
    EventLine nul;
    // The explicit length of 12 carries the NUL into the parser; as a C string the text would end
    // at "ifname ppp".
    EXPECT_FALSE(ParseEventLine(std::string_view("ifname ppp\0x", 12), nul)) << "a NUL inside the name";
    for (const Case& c : cases) {
        EventLine got;
        // Sentinel: a refused line must not leave even part of a result in the output.
        got.ifname = "untouched";
        const bool ok = ParseEventLine(c.text, got);
        // ASSERT stops the test on a mismatch, so want is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(ok, c.want.has_value()) << '"' << c.text << '"';
        if (!ok) {
            EXPECT_EQ(got.ifname, "untouched") << "a refused line leaves the output alone: " << c.text;
            continue;
        }
        // Each field is compared, so an ifname line must leave the totals at their defaults and a
        // stats line must leave the name.
        EXPECT_EQ(got.kind, c.want->kind) << c.text;
        EXPECT_EQ(got.ifname, c.want->ifname) << c.text;
        EXPECT_EQ(got.bytesIn, c.want->bytesIn) << c.text;
        EXPECT_EQ(got.bytesOut, c.want->bytesOut) << c.text;
        EXPECT_EQ(got.seconds, c.want->seconds) << c.text;
    }
}

TEST(EventLines, InterfaceAndTotalsFormatParsesBack)
{
    char buf[KV_EVENT_LINE_MAX];
    int n = kv_event_format_ifname(buf, sizeof buf, "ppp12");
    ASSERT_GT(n, 0);
    EXPECT_STREQ(buf, "ifname ppp12\n");
    // Three values of 20 digits each, with "stats", the spaces and the newline, make 69 characters
    // plus the terminator, which must fit in KV_EVENT_LINE_MAX.
    n = kv_event_format_stats(buf, sizeof buf, UINT64_MAX, UINT64_MAX, UINT64_MAX);
    ASSERT_GT(n, 0) << "the longest stats line fits a line";
    EXPECT_STREQ(buf, "stats 18446744073709551615 18446744073709551615 18446744073709551615\n");
    n = kv_event_format_stats(buf, sizeof buf, 1200, 34000, 61);
    EventLine line;
    // size_t(n) - 1 drops the newline, as in the round trip above.
    ASSERT_TRUE(ParseEventLine(std::string_view(buf, size_t(n) - 1), line));
    EXPECT_EQ(line.kind, EventLine::kStats);
    EXPECT_EQ(line.bytesOut, 34000u);
    // What the plugin would have to cut or quote is not written at all.
    for (const char* bad : {"", "a b", "../x", "..", "abcdefghijklmnop", "a\nb"})
        EXPECT_EQ(kv_event_format_ifname(buf, sizeof buf, bad), -1) << bad;
    // A null name is refused like the bad names above.
    EXPECT_EQ(kv_event_format_ifname(buf, sizeof buf, nullptr), -1);
    // "stats 1 2 3\n" is 12 characters and needs a 13th byte for the terminator, so 12 bytes are
    // refused and buf is left empty.
    EXPECT_EQ(kv_event_format_stats(buf, 12, 1, 2, 3), -1) << "cut lines are never written";
    EXPECT_STREQ(buf, "");
}

// ---- translation into the endpoint's events -------------------------------------------------

namespace {
// One input to the translator and the exact events it must return for it, in order.
struct Step {
    std::string line; // a plugin line, or "EXIT n" / "EXIT n hangup" for the end of the program
    std::vector<Event> events;
};

// The middle field is always 0 here; the cookie carries the exit status where one is reported.
Event E(uint32_t code, uint32_t cookie = 0) { return {code, 0, cookie}; }

// One PppdTranslator takes every step in turn, so each expected list depends on the state the
// earlier steps left.
void RunSteps(const char* what, const std::vector<Step>& steps)
{
    PppdTranslator t;
    for (const Step& s : steps) {
        std::vector<Event> got;
        // "EXIT " lines are not plugin lines but stand for the end of the process: the number is
        // the status, and "hangup" anywhere in the line marks the end as one asked for.
        if (s.line.rfind("EXIT ", 0) == 0) {
            // stoi stops at the first non-digit, so "5 hangup" gives 5.
            const int status = std::stoi(s.line.substr(5));
            got = t.OnExit(status, s.line.find("hangup") != std::string::npos);
        } else {
            EventLine line;
            // This ASSERT returns only from RunSteps, skipping the rest of that table.
            ASSERT_TRUE(ParseEventLine(s.line, line)) << what << ": " << s.line;
            got = t.OnLine(line);
        }
        EXPECT_EQ(got, s.events) << what << " at \"" << s.line << '"';
    }
}
} // namespace

TEST(Translator, Table)
{
    // Phase 4 reports the modem ready, 5 the start of authentication, 7 both the end of
    // authentication and the connect, 9 the disconnect; the plugin's own "exit 5" line yields
    // nothing, and only the end of the process, asked for, reports LCP down with cookie 0 rather
    // than 5.
    RunSteps("dial, connect, hang-up asked for",
             {{"phase 1", {}},
              {"phase 2", {}},
              {"phase 4", {E(kEventModemInitFinished)}},
              {"phase 5", {E(kEventAuthStarted)}},
              {"phase 7", {E(kEventAuthFinished), E(kEventConnectComplete)}},
              {"phase 8", {}},
              {"ip-up", {E(kEventIPCPUp)}},
              {"phase 9", {E(kEventDisconnectComplete)}},
              {"link-down", {}},
              {"phase 10", {}},
              {"exit 5", {}},
              {"EXIT 5 hangup", {E(kEventLCPDown, 0)}}});
    // auth-up counts as the end of authentication, so the later phase 7 must not report the
    // connect a second time.
    RunSteps("peer authenticated us (auth-up) before the network phase",
             {{"phase 2", {}},
              {"phase 4", {E(kEventModemInitFinished)}},
              {"auth-up", {E(kEventAuthFinished), E(kEventConnectComplete)}},
              {"phase 7", {}}});
    // With no authentication phase, phase 7 still reports its end along with the connect.
    RunSteps("no authentication asked for",
             {{"phase 2", {}}, {"phase 4", {E(kEventModemInitFinished)}}, {"phase 7", {E(kEventAuthFinished), E(kEventConnectComplete)}}});
    // Ending before any connect reports a failed connect with pppd's status as the cookie, 8 here.
    RunSteps("connect script failed",
             {{"phase 2", {}}, {"phase 10", {}}, {"phase 0", {}}, {"EXIT 8", {E(kEventConnectComplete, 8)}}});
    // Phase 9 before the network phase reports no disconnect since nothing was connected; the
    // refusal arrives only as exit status 19.
    RunSteps("authentication refused",
             {{"phase 2", {}},
              {"phase 4", {E(kEventModemInitFinished)}},
              {"phase 5", {E(kEventAuthStarted)}},
              {"phase 9", {}},
              {"EXIT 19", {E(kEventConnectComplete, 19)}}});
    // After a connect, link-down reports the disconnect, later phases report nothing, and the
    // unrequested end reports LCP down carrying status 16.
    RunSteps("card hangs up on a running link",
             {{"phase 2", {}},
              {"phase 4", {E(kEventModemInitFinished)}},
              {"phase 7", {E(kEventAuthFinished), E(kEventConnectComplete)}},
              {"ip-up", {E(kEventIPCPUp)}},
              {"link-down", {E(kEventDisconnectComplete)}},
              {"phase 4", {}},
              {"phase 10", {}},
              {"EXIT 16", {E(kEventLCPDown, 16)}}});
    // Status 0 before a connect would read as success, so the failed connect carries 1 instead.
    RunSteps("ended with 0 before connecting still fails", {{"phase 2", {}}, {"EXIT 0", {E(kEventConnectComplete, 1)}}});
    // A fresh translator has not connected, so ip-up yields nothing.
    RunSteps("ip-up before connect complete is not passed on", {{"ip-up", {}}});
}

// The interface is known from ip-up on; the totals, once ip-down's line came, outlast the exit
// that follows them, and a new dial starts without either.
TEST(Translator, KeepsWhatTheLinkReported)
{
    PppdTranslator t;
    // The events are thrown away; only the kept counters are checked.
    auto feed = [&](const char* text) {
        EventLine line;
        ASSERT_TRUE(ParseEventLine(text, line)) << text;
        t.OnLine(line);
    };
    for (const char* text : {"phase 2", "phase 4", "phase 7", "ifname ppp3", "ip-up"})
        feed(text);
    // After ip-up the name is kept while the totals are not yet valid: the fields are name, valid
    // flag, bytes in, bytes out, seconds.
    EXPECT_EQ(t.Counters(), (LinkCounters{"ppp3", false, 0, 0, 0}));
    feed("phase 9");
    feed("stats 5000 700 42");
    // The stats line sets the valid flag and all three totals.
    const LinkCounters ended{"ppp3", true, 5000, 700, 42};
    EXPECT_EQ(t.Counters(), ended);
    EXPECT_EQ(t.OnExit(5, true), (std::vector<Event>{E(kEventLCPDown, 0)}));
    EXPECT_EQ(t.Counters(), ended) << "the totals outlast the end";
    // Only a new translator clears them, and adopting a running link starts from nothing reported
    // too.
    t = PppdTranslator();
    EXPECT_EQ(t.Counters(), LinkCounters{});
    t.AdoptRunningLink();
    EXPECT_EQ(t.Counters(), LinkCounters{}) << "a link taken over has reported nothing yet";
}

TEST(Translator, ExitStatusFromWaitStatus)
{
    // 8 << 8 is the wait status of a normal exit with 8 and gives 8; a bare signal number is a
    // death by that signal, which counts as a user request when the stop was asked for and as
    // fatal otherwise.
    EXPECT_EQ(PppdExitStatus(8 << 8, false), 8);
    EXPECT_EQ(PppdExitStatus(SIGKILL, true), kPppdExitUserRequest);
    EXPECT_EQ(PppdExitStatus(SIGSEGV, false), kPppdExitFatal);
}

// ---- the argument list -------------------------------------------------------------------

TEST(ExitStatus, InWords)
{
    // Statuses 0, 8, 16, 19, 20 and 21 have words of their own; anything else, negative values
    // included, falls back to "pppd ended with status N".
    const std::pair<int, const char*> cases[] = {
        {0, "the link ended normally"}, {8, "the dialling script failed"}, {16, "the modem hung up"},
        {19, "authentication failed"},  {20, "the traffic limit was reached"},
        {21, "the caller's number is not among the allowed numbers"},
        {22, "pppd ended with status 22"},  {-1, "pppd ended with status -1"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(ExitStatusText(status), text) << status;
    // Every status from 0 through 21 must have its own words, not only the ones listed above.
    for (int status = 0; status <= 21; ++status)
        EXPECT_EQ(ExitStatusText(status).find("pppd ended with status"), std::string::npos) << status << " has words";
}

TEST(Arguments, OnlyUnprivilegedOptionsAndNeverThePassword)
{
    // With an account the number reaches the peer file through pppd's "set KAVANTI_NUMBER=..." and
    // the name through "user"; the password appears nowhere, only "passwordfd 3", and the event
    // descriptor is 4 in each case here.
    PppdDialSettings s{true, "0570570711##64", "user@isp"};
    EXPECT_EQ(PppdArguments("/usr/sbin/pppd", s),
              (std::vector<std::string>{"/usr/sbin/pppd", "call", "kavanti", "nodetach", "ipparam", "kavanti", "user", "user@isp", "set",
                                        "KAVANTI_NUMBER=0570570711##64", "passwordfd", "3", "kavanti-events-fd", "4"}));
    // With the first field false, neither user, number nor password options are added.
    PppdDialSettings none{false, "", ""};
    EXPECT_EQ(PppdArguments("pppd", none),
              (std::vector<std::string>{"pppd", "call", "kavanti", "nodetach", "ipparam", "kavanti", "kavanti-events-fd", "4"}))
        << "an empty access point leaves the peer file's number and account";
    // A nonzero fourth field adds "idle" with its seconds ahead of the event descriptor option.
    PppdDialSettings idle{false, "", "", 600};
    EXPECT_EQ(PppdArguments("pppd", idle),
              (std::vector<std::string>{"pppd", "call", "kavanti", "nodetach", "ipparam", "kavanti", "idle", "600",
                                        "kavanti-events-fd", "4"}))
        << "the idle hang-up with or without an account";
}

// ---- the option records of a dial ----------------------------------------------------------

namespace {
// One option record: header, then the value (cut or padded to `field` bytes).
std::vector<uint8_t> Record(uint32_t level, uint32_t name, const std::string& value, size_t field)
{
    // One header plus the field, zero-filled, so a value shorter than the field ends in a NUL and
    // a longer one is cut at the field's end.
    std::vector<uint8_t> buffer(kOptionHeaderSize + field, 0);
    // The header's length covers the whole record; its status starts at 0 and is where ApplyOption
    // writes its verdict.
    OptionHeader header{uint32_t(buffer.size()), level, name, 0};
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + kOptionHeaderSize, value.data(), std::min(value.size(), field));
    return buffer;
}
// Copies the header out of the bytes rather than casting them, then returns the verdict
// ApplyOption left.
uint32_t Verdict(const std::vector<uint8_t>& buffer)
{
    OptionHeader header;
    std::memcpy(&header, buffer.data(), sizeof header);
    return header.status;
}
} // namespace

TEST(Options, EachRecordIsReadIntoTheAccountAndAnswered)
{
    struct Case {
        const char* what;
        uint32_t level, name;
        std::string value;
        size_t field;
        uint32_t verdict;
        const char* accessPoint; // what the account holds afterwards
        const char* userName;
        const char* password;
    };
    // Text options fill their account field; "abcdefgh" in a 4-byte field gives "abcd". Alerts and
    // idle seconds need a 4-byte value and fail with less; an unknown name or level answers not
    // supported.
    const Case cases[] = {
        {"access point", kOptionLevelPPP, kOptionAccessPoint, "0570570711##64", 127, kOptionSuccess, "0570570711##64", "", ""},
        {"user name", kOptionLevelPPP, kOptionUserName, "user@isp", 255, kOptionSuccess, "", "user@isp", ""},
        {"password", kOptionLevelPPP, kOptionPassword, "pw", 255, kOptionSuccess, "", "", "pw"},
        {"a value filling its field without a terminator ends at the field", kOptionLevelPPP, kOptionUserName,
         "abcdefgh", 4, kOptionSuccess, "", "abcd", ""},
        {"alerts off", kOptionLevelPPP, kOptionAlerts, std::string(4, '\0'), 4, kOptionSuccess, "", "", ""},
        {"alerts without a 32-bit value", kOptionLevelPPP, kOptionAlerts, "", 2, kOptionFailure, "", "", ""},
        {"idle seconds", kOptionLevelPPP, kOptionIdleSeconds, std::string("\x58\x02\0\0", 4), 4, kOptionSuccess, "", "", ""},
        {"idle seconds without a 32-bit value", kOptionLevelPPP, kOptionIdleSeconds, "", 3, kOptionFailure, "", "", ""},
        {"an option pppd has no use for", kOptionLevelPPP, 0x7777, "x", 4, kOptionNotSupported, "", "", ""},
        {"another level", 0x54435020, kOptionUserName, "user", 8, kOptionNotSupported, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PppdAccount account;
        std::vector<uint8_t> buffer = Record(c.level, c.name, c.value, c.field);
        // The fields are the buffer's size, the request's length, the buffer and the mode; both
        // sizes equal the record's length here.
        OptionRequest request{uint32_t(buffer.size()), uint32_t(buffer.size()), buffer.data(), kOptionNegotiate};
        // The call succeeds for every well-formed request; the option's own verdict goes into the
        // record's status field.
        ASSERT_EQ(ApplyOption(request, account), kStatusOK);
        EXPECT_EQ(Verdict(buffer), c.verdict);
        EXPECT_EQ(account.accessPoint, c.accessPoint);
        EXPECT_EQ(account.userName, c.userName);
        EXPECT_EQ(account.password, c.password);
        // The seconds reach the dial's arguments; 600 only from the record that carries them.
        const bool idle = c.name == kOptionIdleSeconds && c.verdict == kOptionSuccess;
        // Only the idle record whose bytes 58 02 00 00 read as 0x0258 = 600 sets idleSeconds;
        // every other record leaves it 0.
        EXPECT_EQ(DialSettings(account).idleSeconds, idle ? 600u : 0u);
    }
}

TEST(Options, ARequestThatDoesNotHoldTogetherIsRefusedUntouched)
{
    std::vector<uint8_t> buffer = Record(kOptionLevelPPP, kOptionUserName, "user", 8);
    // A copy to show afterwards that no byte was written, the status field included.
    const std::vector<uint8_t> before = buffer;
    const uint32_t size = uint32_t(buffer.size());
    struct Case {
        const char* what;
        OptionRequest request;
    };
    // A null buffer, a length below the header size, a length beyond the buffer's size, and a
    // length (size + 4) that differs from the header's own length (size) are each refused.
    const Case cases[] = {
        {"no buffer", {size, size, nullptr, kOptionNegotiate}},
        {"shorter than a header", {size, kOptionHeaderSize - 1, buffer.data(), kOptionNegotiate}},
        {"longer than the buffer", {size - 1, size, buffer.data(), kOptionNegotiate}},
        {"the record's own length disagrees", {size + 4, size + 4, buffer.data(), kOptionNegotiate}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        PppdAccount account;
        // A refused request changes neither the account nor the buffer, so no verdict is written
        // into it.
        EXPECT_EQ(ApplyOption(c.request, account), kStatusBadParam);
        EXPECT_EQ(account.userName, "");
        EXPECT_EQ(buffer, before);
    }
}
