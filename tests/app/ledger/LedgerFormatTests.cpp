// Months in local time, durations and byte counts as the window and kavanti-ctl show them.
#include "app/ledger/EndCause.h"
#include "app/ledger/LedgerFormat.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace {

// Sets TZ for one test and makes the C library read it again.
class ScopedTimeZone {
public:
    // mEnv is built in the initialiser list, so TZ already holds zone when tzset runs and the C
    // library's local-time conversions follow it.
    explicit ScopedTimeZone(const char* zone) : mEnv("TZ", zone) { tzset(); }
    ~ScopedTimeZone() { tzset(); }

private:
    ScopedEnv mEnv;
};

TEST(LedgerFormat, MonthArguments)
{
    // Only YYYY-MM is accepted, with a four-digit year from 0001 and a two-digit month from 01 to
    // 12. Short fields, a slash, a trailing space, a sign and year 0000 are all refused.
    struct Case {
        const char* text;
        bool ok;
        int year, month;
    } cases[] = {
        {"2024-03", true, 2024, 3}, {"0001-12", true, 1, 12}, {"9999-01", true, 9999, 1},
        {"2024-13", false, 0, 0},   {"2024-00", false, 0, 0}, {"0000-05", false, 0, 0},
        {"24-03", false, 0, 0},     {"2024-3", false, 0, 0},  {"2024/03", false, 0, 0},
        {"2024-03 ", false, 0, 0},  {"+024-03", false, 0, 0}, {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        int y = 0, m = 0;
        EXPECT_EQ(LedgerFormat::ParseMonth(c.text, y, m), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(y, c.year) << c.text;
        EXPECT_EQ(m, c.month) << c.text;
        // Every accepted text reads back unchanged, so MonthText pads the year to four digits and
        // the month to two: 1 and 12 give "0001-12".
        EXPECT_EQ(LedgerFormat::MonthText(y, m), c.text);
    }
}

TEST(LedgerFormat, MonthsAreLocalTime)
{
    {
        ScopedTimeZone tokyo("Asia/Tokyo");
        int64_t from = 0, to = 0;
        // from is local midnight on the first of the month and to the first of the next. Tokyo
        // keeps no summer time, so March spans exactly 31 days.
        LedgerFormat::MonthRange(2024, 3, from, to);
        EXPECT_EQ(from, 1709218800); // 2024-02-29T15:00:00Z
        EXPECT_EQ(to - from, 31 * 86400);
        EXPECT_EQ(LedgerFormat::IsoLocal(from), "2024-03-01T00:00:00+09:00");
        EXPECT_EQ(LedgerFormat::IsoLocal(from - 1), "2024-02-29T23:59:59+09:00");
        int y = 0, m = 0;
        // One second before from falls in February, so MonthOf also works in local time.
        LedgerFormat::MonthOf(from - 1, y, m);
        EXPECT_EQ(m, 2);
        // For December, to is midnight on January 1st of the following year.
        LedgerFormat::MonthRange(2024, 12, from, to); // into the next year
        EXPECT_EQ(LedgerFormat::IsoLocal(to), "2025-01-01T00:00:00+09:00");
    }
    {
        // March loses an hour to summer time; the offset in the text follows the date.
        ScopedTimeZone london("Europe/London");
        int64_t from = 0, to = 0;
        LedgerFormat::MonthRange(2024, 3, from, to);
        EXPECT_EQ(to - from, 31 * 86400 - 3600);
        EXPECT_EQ(LedgerFormat::IsoLocal(from), "2024-03-01T00:00:00+00:00");
        EXPECT_EQ(LedgerFormat::IsoLocal(to), "2024-04-01T00:00:00+01:00");
        // ShortLocal drops the seconds and the offset, showing local time to the minute.
        EXPECT_EQ(LedgerFormat::ShortLocal(to), "2024-04-01 00:00");
    }
    {
        ScopedTimeZone newfoundland("America/St_Johns");
        // Half-hour offsets are kept: 15:00 UTC less 3 h 30 min gives 11:30 at -03:30.
        EXPECT_EQ(LedgerFormat::IsoLocal(1709218800), "2024-02-29T11:30:00-03:30");
    }
    int y = 2024, m = 1;
    // Stepping back from January wraps to December of the year before, and stepping forward again
    // returns to it.
    LedgerFormat::StepMonth(y, m, -1);
    EXPECT_EQ(LedgerFormat::MonthText(y, m), "2023-12");
    LedgerFormat::StepMonth(y, m, 1);
    EXPECT_EQ(LedgerFormat::MonthText(y, m), "2024-01");
}

TEST(LedgerFormat, DurationsAndByteCounts)
{
    EXPECT_EQ(LedgerFormat::Duration(0), "0:00:00");
    EXPECT_EQ(LedgerFormat::Duration(59), "0:00:59");
    // Hours are not folded into days: 90061 s is 25 h 1 min 1 s. Negative durations show as zero.
    EXPECT_EQ(LedgerFormat::Duration(90061), "25:01:01");
    EXPECT_EQ(LedgerFormat::Duration(-5), "0:00:00");

    // Units step by 1000, not 1024, with one decimal. 1049 bytes is 1.049 kB, shown as 1.0, while
    // 1050 gives 1.1. 999950 would round to 1000.0 kB and so moves up to 1.0 MB. UINT64_MAX, about
    // 1.84e19 bytes, is 18.4 EB.
    const std::pair<uint64_t, const char*> bytes[] = {
        {0, "0 B"},           {999, "999 B"},          {1000, "1.0 kB"},     {1049, "1.0 kB"},
        {1050, "1.1 kB"},     {999949, "999.9 kB"},    {999950, "1.0 MB"},   {34567890, "34.6 MB"},
        {1020000000, "1.0 GB"}, {UINT64_MAX, "18.4 EB"},
    };
    for (const auto& [n, text] : bytes) EXPECT_EQ(LedgerFormat::Bytes(n), text) << n;
}

TEST(EndCauses, NamesAreUniqueAndReadBack)
{
    std::set<std::string> names;
    // Each cause's name must be new, must map back to the same cause and must have words for
    // display.
    for (const EndCauseInfo& c : EndCauses()) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_EQ(EndCauseFromName(c.name), c.cause) << c.name;
        EXPECT_FALSE(EndCauseWords(c.cause).isEmpty()) << c.name;
    }
    EXPECT_EQ(names.size(), 13u);
    // Names are matched case by case, so a capitalised name finds no cause.
    EXPECT_FALSE(EndCauseFromName("Line-Dropped"));
    EXPECT_EQ(EndCauseWordsForName("line-dropped"), "the line dropped");
    // An empty name, as an unended row has, reads as in progress. A name no cause has is shown as
    // it stands.
    EXPECT_EQ(EndCauseWordsForName(""), "in progress");
    EXPECT_EQ(EndCauseWordsForName("from-a-newer-kavanti"), "from-a-newer-kavanti");
}

// pppd's exit statuses as causes: which end redials and which the ledger counts as a failure
// follow from these.
TEST(EndCauses, FromPppdExitStatuses)
{
    // The same status can mean two causes. 16, 15 and 0 are a dropped line once connected, but a
    // failed dial or negotiation while dialling. Unknown statuses such as 99 and -1 give
    // SetupFailed.
    struct Case {
        int status;
        bool connected;
        EndCause cause;
    } const cases[] = {
        {12, true, EndCause::Idle},
        {12, false, EndCause::Idle},
        {16, true, EndCause::LineDropped},
        {16, false, EndCause::DialFailed},
        {15, true, EndCause::LineDropped},
        {15, false, EndCause::NegotiationFailed},
        {0, true, EndCause::LineDropped},
        {0, false, EndCause::DialFailed},
        {5, true, EndCause::User},
        {6, false, EndCause::PortBusy},
        {7, false, EndCause::PortBusy},
        {8, false, EndCause::DialFailed},
        {18, false, EndCause::DialFailed},
        {10, false, EndCause::NegotiationFailed},
        {11, false, EndCause::AuthFailed},
        {19, false, EndCause::AuthFailed},
        {21, false, EndCause::AuthFailed},
        {13, true, EndCause::TimeLimit},
        {20, true, EndCause::TrafficLimit},
        {1, true, EndCause::SetupFailed},
        {2, false, EndCause::SetupFailed},
        {4, false, EndCause::SetupFailed},
        {9, false, EndCause::SetupFailed},
        {17, false, EndCause::SetupFailed},
        {99, true, EndCause::SetupFailed},
        {-1, false, EndCause::SetupFailed},
    };
    // Both sides are compared as the causes' names, so a mismatch prints readable words.
    for (const Case& c : cases)
        EXPECT_EQ(EndCauseName(EndCauseOfPppdExit(c.status, c.connected)), std::string(EndCauseName(c.cause)))
            << c.status << (c.connected ? " connected" : " dialling");
    // Status 12 while connected is Idle, and EndCauseRedials must be false for it.
    EXPECT_FALSE(EndCauseRedials(EndCauseOfPppdExit(12, true))) << "an idle line is not dialled again";
}

} // namespace
