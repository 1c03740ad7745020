// kavanti-ctl history on a sandboxed ledger of made-up rows: the CSV and JSON of a month in local
// time, the text for people, an empty or missing ledger, a damaged one, and usage errors.
#include "app/ledger/CLedger.h"

#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace {

// Prepends the staged kavanti-ctl binary and the history subcommand, so each test passes only the
// options it is checking.
RunResult History(std::vector<std::string> args)
{
    args.insert(args.begin(), {StageBin("kavanti-ctl"), "history"});
    return RunProgram(args);
}

// One made-up attempt: the ledger's values, and the CSV line and JSON object kavanti-ctl must give.
struct Made {
    int64_t start;
    // With no value the row stays in progress, as row 4 does: its CSV has an empty end and cause
    // and exit status -1, and its JSON has null for both.
    std::optional<CLedger::Ending> ending;
    // With no value, the CSV field stays blank and the JSON gives null, as in rows 3 and 5.
    std::optional<int32_t> remainingBefore;
    const char* accessPoint;
    // The expected CSV line without its CRLF terminator, which Csv() adds.
    const char* csv;
    // Compared as parsed JSON, so key order and the line breaks inside the raw string do not
    // matter.
    const char* json;
};

// Builds the aggregate in CLedger::Ending's field order, so the arguments must stay in that order.
// The seconds value is stored as given and is not derived from end minus start: row 1 spans 3723
// seconds but reports 3700.
CLedger::Ending End(int64_t end, EndCause cause, int status, int64_t seconds, uint64_t in, uint64_t out,
                    std::optional<int32_t> after, std::string message)
{
    return {end, cause, status, seconds, in, out, after, std::move(message)};
}

// Local midnight of 2024-03-01 in Tokyo is 2024-02-29T15:00:00Z.
constexpr int64_t kMarch1 = 1709218800;
// March has 31 days and the zone has no summer time, so local midnight of April 1 is exactly 31 ×
// 86400 seconds later.
constexpr int64_t kApril1 = kMarch1 + 31 * 86400;

// The rows sit on month edges: row 0 is the last second of February, row 1 the first second of
// March, row 4 the last second of March and still in progress, and row 5 the first second of
// April. Row 2's message needs CSV quoting with doubled quotes, and row 3 keeps its CR LF inside a
// quoted field.
const Made kRows[] = {
    {kMarch1 - 1, End(kMarch1 + 39, EndCause::DialFailed, 8, 0, 0, 0, {}, ""), 125, "0570999911##61",
     "2024-02-29T23:59:59+09:00,2024-03-01T00:00:39+09:00,0,0,0,dial-failed,8,125,,0570999911##61,",
     R"({"start":"2024-02-29T23:59:59+09:00","end":"2024-03-01T00:00:39+09:00","seconds":0,"bytes_in":0,
        "bytes_out":0,"cause":"dial-failed","cause_text":"the call did not go through","exit_status":8,
        "remaining_before":125,"remaining_after":null,"access_point":"0570999911##61","remote_message":""})"},
    {kMarch1, End(kMarch1 + 3723, EndCause::User, 5, 3700, 1234567, 89012, 63, ""), 125, "0570999911##61",
     "2024-03-01T00:00:00+09:00,2024-03-01T01:02:03+09:00,3700,1234567,89012,user,5,125,63,0570999911##61,",
     R"({"start":"2024-03-01T00:00:00+09:00","end":"2024-03-01T01:02:03+09:00","seconds":3700,"bytes_in":1234567,
        "bytes_out":89012,"cause":"user","cause_text":"disconnected by you","exit_status":5,
        "remaining_before":125,"remaining_after":63,"access_point":"0570999911##61","remote_message":""})"},
    {kMarch1 + 14 * 86400 + 43200,
     End(kMarch1 + 14 * 86400 + 43200 + 600, EndCause::LineDropped, 16, 590, 50000, 4000, 52,
         "Goodbye, \"friend\"; see you"),
     62, "0570999911##64",
     "2024-03-15T12:00:00+09:00,2024-03-15T12:10:00+09:00,590,50000,4000,line-dropped,16,62,52,0570999911##64,"
     "\"Goodbye, \"\"friend\"\"; see you\"",
     R"({"start":"2024-03-15T12:00:00+09:00","end":"2024-03-15T12:10:00+09:00","seconds":590,"bytes_in":50000,
        "bytes_out":4000,"cause":"line-dropped","cause_text":"the line dropped","exit_status":16,
        "remaining_before":62,"remaining_after":52,"access_point":"0570999911##64",
        "remote_message":"Goodbye, \"friend\"; see you"})"},
    {kMarch1 + 20 * 86400, End(kMarch1 + 20 * 86400 + 30, EndCause::AuthFailed, 19, 0, 0, 0, {}, "Login\r\nrefused"),
     std::nullopt, "0570999911##64",
     "2024-03-21T00:00:00+09:00,2024-03-21T00:00:30+09:00,0,0,0,auth-failed,19,,,0570999911##64,"
     "\"Login\r\nrefused\"",
     R"({"start":"2024-03-21T00:00:00+09:00","end":"2024-03-21T00:00:30+09:00","seconds":0,"bytes_in":0,
        "bytes_out":0,"cause":"auth-failed","cause_text":"authentication failed","exit_status":19,
        "remaining_before":null,"remaining_after":null,"access_point":"0570999911##64",
        "remote_message":"Login\r\nrefused"})"},
    {kApril1 - 1, std::nullopt, 50, "0570999911##61",
     "2024-03-31T23:59:59+09:00,,0,0,0,,-1,50,,0570999911##61,",
     R"({"start":"2024-03-31T23:59:59+09:00","end":null,"seconds":0,"bytes_in":0,"bytes_out":0,"cause":null,
        "cause_text":"in progress","exit_status":-1,"remaining_before":50,"remaining_after":null,
        "access_point":"0570999911##61","remote_message":""})"},
    {kApril1, End(kApril1 + 3, EndCause::SetupFailed, 4, 0, 0, 0, {}, ""), std::nullopt, "0570999911##61",
     "2024-04-01T00:00:00+09:00,2024-04-01T00:00:03+09:00,0,0,0,setup-failed,4,,,0570999911##61,",
     R"({"start":"2024-04-01T00:00:00+09:00","end":"2024-04-01T00:00:03+09:00","seconds":0,"bytes_in":0,
        "bytes_out":0,"cause":"setup-failed","cause_text":"the link could not be set up","exit_status":4,
        "remaining_before":null,"remaining_after":null,"access_point":"0570999911##61","remote_message":""})"},
};

// CSV lines end in CRLF, and the header is printed even when no row matches.
const char kHeader[] = "start,end,seconds,bytes_in,bytes_out,cause,exit_status,remaining_before,remaining_after,"
                       "access_point,remote_message\r\n";

class CtlHistory : public ::testing::Test {
protected:
    // Tokyo has no summer time: 2024-03 runs from 2024-02-29T15:00Z for exactly 31 days.
    CtlHistory() : mRoot("KAVANTI_ROOT", mTmp / "root"), mZone("TZ", "Asia/Tokyo") {}

    // Writes every kRows entry and ends the ones that have an ending. A failed assertion returns
    // from this helper only, so the calling test carries on with a partial ledger. The CLedger is
    // destroyed on return, before any kavanti-ctl run reads the file.
    void WriteRows()
    {
        CLedger ledger;
        for (const Made& m : kRows) {
            const int64_t row = ledger.Begin(m.start, m.accessPoint, m.remainingBefore);
            ASSERT_GT(row, 0);
            if (m.ending) {
                ASSERT_TRUE(ledger.End(row, *m.ending));
            }
        }
    }
    // The ledger file below the sandbox root; the damaged-ledger test writes it and reads it back
    // directly.
    std::string Ledger() const { return mTmp / "root/home/.local/share/kavanti/sessions.sqlite"; }

    // Must stay declared before mRoot, whose initializer builds its value from mTmp; members are
    // constructed in declaration order.
    TempDir mTmp;
    ScopedEnv mRoot;
    ScopedEnv mZone;
};

// Expected CSV for the given kRows indexes, in the order given: the header, then each row with its
// CRLF. An empty list yields only kHeader.
std::string Csv(std::initializer_list<size_t> rows)
{
    std::string csv = kHeader;
    for (size_t i : rows) csv += std::string(kRows[i].csv) + "\r\n";
    return csv;
}

TEST_F(CtlHistory, CsvOfAMonthInLocalTime)
{
    WriteRows();
    const RunResult march = History({"--month", "2024-03", "--csv"});
    ASSERT_EQ(march.status, 0) << march.err;
    EXPECT_EQ(march.out, Csv({1, 2, 3, 4})) << "the first second of March and the last belong to it";
    // The --month=VALUE form and either option order both work. February holds only row 0, one
    // second before local midnight.
    EXPECT_EQ(History({"--csv", "--month=2024-02"}).out, Csv({0}));
    EXPECT_EQ(History({"--month", "2024-04", "--csv"}).out, Csv({5}));
    // A month with no sessions still prints the header.
    EXPECT_EQ(History({"--month", "2024-05", "--csv"}).out, kHeader);
    EXPECT_EQ(History({"--month", "all", "--csv"}).out, Csv({0, 1, 2, 3, 4, 5}));

    // The same rows seen from another time zone fall into months by that zone's clock.
    ScopedEnv utc("TZ", "UTC");
    // Under UTC, rows 0 and 1 fall at 14:59:59 and 15:00:00 on February 29, so both move into
    // February. Matching after a CRLF pins each one to the start of a line.
    const std::string feb = History({"--month", "2024-02", "--csv"}).out;
    EXPECT_NE(feb.find("\r\n2024-02-29T14:59:59+00:00,"), std::string::npos) << feb;
    EXPECT_NE(feb.find("\r\n2024-02-29T15:00:00+00:00,"), std::string::npos) << feb;
}

TEST_F(CtlHistory, JsonOfAMonth)
{
    WriteRows();
    const RunResult r = History({"--month", "2024-03", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["month"], "2024-03");
    ASSERT_EQ(j["sessions"].size(), 4u);
    // The March sessions are kRows 1 to 4, hence the offset by one.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(j["sessions"][i], nlohmann::json::parse(kRows[i + 1].json)) << i;
    // Totals over the four March rows: seconds 3700 + 590 = 4290, bytes in 1234567 + 50000, bytes
    // out 89012 + 4000. The in-progress row counts as an attempt.
    const auto want = nlohmann::json::parse(
        R"({"seconds":4290,"bytes_in":1284567,"bytes_out":93012,"attempts":4,"failures":2})");
    EXPECT_EQ(j["totals"], want);

    const auto all = nlohmann::json::parse(History({"--json", "--month", "all"}).out);
    EXPECT_EQ(all["month"], "all");
    EXPECT_EQ(all["sessions"].size(), 6u);
    // Two failures in March plus rows 0 and 5 make four, so dial failures and setup failures both
    // count.
    EXPECT_EQ(all["totals"]["failures"], 4);
}

TEST_F(CtlHistory, TextForPeople)
{
    WriteRows();
    const RunResult r = History({"--month", "2024-03"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Durations come from the stored seconds as H:MM:SS (3700 → 1:01:40, total 4290 → 1:11:30).
    // Start times drop their seconds, so 23:59:59 shows as 23:59. Sizes use powers of 1000 with
    // one decimal (89012 → 89.0 kB, 1234567 → 1.2 MB).
    EXPECT_EQ(r.out,
              "Sessions in 2024-03 (local time)\n"
              "Start              Duration         In        Out  Cause\n"
              "2024-03-01 00:00    1:01:40     1.2 MB    89.0 kB  disconnected by you\n"
              "2024-03-15 12:00    0:09:50    50.0 kB     4.0 kB  the line dropped\n"
              "2024-03-21 00:00    0:00:00        0 B        0 B  authentication failed\n"
              "2024-03-31 23:59    0:00:00        0 B        0 B  in progress\n"
              "Total: 4 attempts, 2 failures; 1:11:30 online; 1.3 MB in, 93.0 kB out\n");
    // A single row uses the singular words "attempt" and "failure".
    EXPECT_EQ(History({"--month", "2024-04"}).out,
              "Sessions in 2024-04 (local time)\n"
              "Start              Duration         In        Out  Cause\n"
              "2024-04-01 00:00    0:00:00        0 B        0 B  the link could not be set up\n"
              "Total: 1 attempt, 1 failure; 0:00:00 online; 0 B in, 0 B out\n");
}

TEST_F(CtlHistory, TheCurrentMonthByDefault)
{
    {
        // Scoped so the ledger is closed before kavanti-ctl runs; the session begins now and stays
        // in progress.
        CLedger ledger;
        ledger.Begin(static_cast<int64_t>(std::time(nullptr)), "0570999911##61", std::nullopt);
    }
    // Without --month, history selects the current local month.
    const auto j = nlohmann::json::parse(History({"--json"}).out);
    EXPECT_EQ(j["sessions"].size(), 1u);
    char month[16];
    // The expected month is worked out in the test process under the fixture's Asia/Tokyo TZ.
    const time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(month, sizeof month, "%Y-%m", &tm);
    EXPECT_EQ(j["month"], month);
}

TEST_F(CtlHistory, AMissingLedgerIsAnEmptyMonthAndStaysMissing)
{
    // No ledger has been written in this test.
    const RunResult text = History({"--month", "2024-03"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "No sessions in 2024-03.\nTotal: 0 attempts, 0 failures; 0:00:00 online; 0 B in, 0 B out\n");
    EXPECT_EQ(History({"--csv"}).out, kHeader);
    const auto j = nlohmann::json::parse(History({"--json", "--month", "2024-03"}).out);
    EXPECT_TRUE(j["sessions"].empty());
    EXPECT_EQ(j["totals"]["attempts"], 0);
    // Reading must not create the ledger's directory.
    EXPECT_FALSE(std::filesystem::exists(mTmp / "root/home/.local/share/kavanti"));
}

TEST_F(CtlHistory, ADamagedLedgerIsAFailureAndIsLeftAlone)
{
    // A plain-text file sits where the database belongs.
    WriteFileText(Ledger(), "not a ledger");
    const RunResult r = History({"--month", "2024-03", "--csv"});
    // A damaged ledger gives status 1 and empty stdout, not the usage status 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The message names the ledger's directory, not the file itself.
    EXPECT_NE(r.err.find("kavanti-ctl: history: The session ledger in " + mTmp.path() +
                         "/root/home/.local/share/kavanti cannot be read: it is damaged or not a database"),
              std::string::npos)
        << r.err;
    // The damaged file is neither rewritten nor moved aside to a .corrupt copy.
    EXPECT_EQ(ReadFileText(Ledger()), "not a ledger");
    EXPECT_FALSE(std::filesystem::exists(Ledger() + ".corrupt"));
}

TEST_F(CtlHistory, UsageErrors)
{
    // Each case must exit 2 with the usage line on stderr and nothing on stdout: month 13, a
    // non-numeric month, --month with no value, --csv with --json in either order, an unknown
    // option, and a bare positional argument.
    const std::vector<std::vector<std::string>> bad = {
        {"--month", "2024-13"}, {"--month", "March"}, {"--month"}, {"--csv", "--json"}, {"--json", "--csv"},
        {"--bogus"},            {"2024-03"},
    };
    for (const auto& args : bad) {
        const RunResult r = History(args);
        // Only the first argument labels a failing case.
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage: kavanti-ctl history"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // --help is not an error: it exits 0 and prints to stdout.
    const RunResult help = History({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--month all"), std::string::npos);
}

} // namespace
