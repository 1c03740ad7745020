// kavanti-ctl history: the sessions of a month from the ledger, read only, with or without a
// running Kavanti.
#include "ctl/Commands.h"
#include "platform/shell/KSay.h"

#include "app/ledger/CLedger.h"
#include "app/ledger/EndCause.h"
#include "app/ledger/LedgerFormat.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char kUsage[] = "usage: kavanti-ctl history [--month YYYY-MM | --month all] [--csv | --json]";

const char kHelp[] =
    "Prints the dial attempts of one month from the session ledger, oldest first: start, time\n"
    "connected, bytes in and out, and how each ended; then the month's totals (time online,\n"
    "traffic, attempts, failures). Months are in local time; the default is the current month.\n"
    "\n"
    "  --month YYYY-MM   that month instead of the current one\n"
    "  --month all       every month in the ledger\n"
    "  --csv             the ledger's CSV: header line first, the columns start, end, seconds,\n"
    "                    bytes_in, bytes_out, cause, exit_status, remaining_before,\n"
    "                    remaining_after, access_point, remote_message; times as ISO 8601 local\n"
    "                    time with the offset; RFC 4180 (CR LF line ends, quoted where needed)\n"
    "  --json            one JSON document: month, sessions, totals\n"
    "\n"
    "The ledger is read only, never changed; a ledger that does not exist yet is an empty month.\n";

enum class Output { Text, Csv, Json };

// An absent value becomes null rather than being left out, so every row has the same keys.
nlohmann::ordered_json Optional(const std::optional<int32_t>& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

nlohmann::ordered_json JsonRow(const LedgerRow& r)
{
    nlohmann::ordered_json j;
    j["start"] = LedgerFormat::IsoLocal(r.start);
    // A row without an end time gets null for end.
    j["end"] = r.end ? nlohmann::ordered_json(LedgerFormat::IsoLocal(*r.end)) : nlohmann::ordered_json();
    j["seconds"] = r.seconds;
    j["bytes_in"] = r.bytesIn;
    j["bytes_out"] = r.bytesOut;
    // An empty cause gives null here, while cause_text is still whatever EndCauseWordsForName
    // returns for the empty name.
    j["cause"] = r.cause.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.cause);
    j["cause_text"] = EndCauseWordsForName(r.cause).toStdString();
    j["exit_status"] = r.exitStatus;
    j["remaining_before"] = Optional(r.remainingBefore);
    j["remaining_after"] = Optional(r.remainingAfter);
    j["access_point"] = r.accessPoint;
    j["remote_message"] = r.remoteMessage;
    return j;
}

std::string TextRow(const LedgerRow& r)
{
    // The column widths (16, then 9 each) match the header built in CtlHistory, so the rows line
    // up under it. snprintf cuts the text at 159 characters.
    char line[160];
    std::snprintf(line, sizeof line, "%-16s  %9s  %9s  %9s  ", LedgerFormat::ShortLocal(r.start).c_str(),
                  LedgerFormat::Duration(r.seconds).c_str(), LedgerFormat::Bytes(r.bytesIn).c_str(),
                  LedgerFormat::Bytes(r.bytesOut).c_str());
    return line + EndCauseWordsForName(r.cause).toStdString() + "\n";
}

// For example, Count(1, ...) gives "1 attempt" and Count(0, ...) gives "0 attempts".
std::string Count(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string TextTotals(const LedgerTotals& t)
{
    return "Total: " + Count(t.attempts, "attempt", "attempts") + ", " + Count(t.failures, "failure", "failures") +
           "; " + LedgerFormat::Duration(t.seconds) + " online; " + LedgerFormat::Bytes(t.bytesIn) + " in, " +
           LedgerFormat::Bytes(t.bytesOut) + " out\n";
}

// Writes all of `text`; false after a failed write (a reader that went away included).
bool Emit(const std::string& text)
{
    if (text.empty()) return true;
    // A short count from fwrite is the sign of failure, and the caller reads errno afterwards.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
    return true;
}

// A reader that went away (a pipe into head) needs no message.
int WriteFailed(int err)
{
    // A broken pipe is still status 1, just without a message.
    if (err != EPIPE) KLog::Say("history: cannot write the output: %s", std::strerror(err));
    return 1;
}

} // namespace

int CtlHistory(const std::vector<std::string>& args)
{
    Output output = Output::Text;
    bool formatGiven = false;
    std::string month;
    // When --month is given twice, the later one wins.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv" || a == "--json") {
            const Output o = a == "--csv" ? Output::Csv : Output::Json;
            // Repeating the same format is allowed; mixing the two gives status 2.
            if (formatGiven && o != output) {
                KLog::Say("history: --csv and --json exclude each other\n%s", kUsage);
                return 2;
            }
            output = o;
            formatGiven = true;
        } else if (a == "--month" && i + 1 < args.size()) {
            month = args[++i];
        } else if (a.rfind("--month=", 0) == 0) {
            month = a.substr(8);
        } else if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        } else {
            // Any other argument, including a --month with no value after it, prints only the
            // usage to stderr, with status 2.
            std::fprintf(stderr, "%s\n", kUsage);
            return 2;
        }
    }

    // "all" is matched literally before any parsing as a month.
    const bool all = month == "all";
    int year = 0, mon = 0;
    if (month.empty()) {
        LedgerFormat::MonthOf(static_cast<int64_t>(std::time(nullptr)), year, mon);
    } else if (!all && !LedgerFormat::ParseMonth(month, year, mon)) {
        KLog::Say("history: '%s' is not a month: give YYYY-MM (for example 2024-03) or all\n%s",
                  month.c_str(), kUsage);
        return 2;
    }
    // With all, the range covers every int64 value, so no row is excluded by its time.
    int64_t from = LLONG_MIN, to = LLONG_MAX;
    if (!all) LedgerFormat::MonthRange(year, mon, from, to);
    const std::string monthText = all ? std::string("all") : LedgerFormat::MonthText(year, mon);

    CLedger ledger(CLedger::Access::ReadOnly);
    LedgerTotals totals;
    std::string out;
    nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
    int writeError = 0; // errno of a failed write of the CSV as it streams
    // The header goes in first so that it is present even when the month has no rows.
    if (output == Output::Csv) out = LedgerFormat::CsvHeader();
    const bool ok = ledger.Read(from, to, [&](const LedgerRow& r) {
        totals.Add(r);
        switch (output) {
        case Output::Csv:
            // The CSV goes out as it is read: a whole ledger is never held twice.
            out += LedgerFormat::CsvRecord(r);
            // 1 << 16 is 65536 bytes. Once the buffer reaches that size it is written out and
            // cleared.
            if (out.size() >= 1 << 16) {
                // Only the first failure's errno is kept; after that, rows are still read and
                // totalled but no longer written. EIO is used when the failed write left errno at
                // 0.
                if (!writeError && !Emit(out)) writeError = errno ? errno : EIO;
                out.clear();
            }
            break;
        case Output::Json: sessions.push_back(JsonRow(r)); break;
        case Output::Text: out += TextRow(r); break;
        }
    });
    // A failed read reports the ledger's problem with status 1, even if part of the CSV has
    // already been written.
    if (!ok) {
        KLog::Say("history: %s", ledger.Problem().toStdString().c_str());
        return 1;
    }
    if (writeError) return WriteFailed(writeError);

    if (output == Output::Json) {
        nlohmann::ordered_json j;
        j["month"] = monthText;
        j["sessions"] = std::move(sessions);
        j["totals"] = {{"seconds", totals.seconds},   {"bytes_in", totals.bytesIn},
                       {"bytes_out", totals.bytesOut}, {"attempts", totals.attempts},
                       {"failures", totals.failures}};
        out = CtlDump(j) + "\n";
    } else if (output == Output::Text) {
        const std::string title = all ? std::string("all months") : monthText;
        std::string head;
        // Column headings are printed only when there are rows.
        if (totals.attempts == 0) {
            head = "No sessions in " + title + ".\n";
        } else {
            char columns[160];
            std::snprintf(columns, sizeof columns, "%-16s  %9s  %9s  %9s  %s\n", "Start", "Duration", "In", "Out",
                          "Cause");
            head = "Sessions in " + title + " (local time)\n" + columns;
        }
        // Text output is built in full and written once, with the heading before the rows and the
        // totals after them.
        out = head + out + TextTotals(totals);
    }
    // The final flush catches errors that buffered writes would otherwise hide, and errno comes
    // from whichever step failed.
    if (!Emit(out) || std::fflush(stdout) != 0) return WriteFailed(errno);
    return 0;
}
