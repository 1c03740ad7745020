/*
 * Converts Unix seconds to and from local calendar months, formats times, durations and byte
 * counts, and builds CSV lines. It also adds rows into LedgerTotals. MonthRange combines StepMonth
 * with MonthStart, which uses mktime, so month bounds follow the local zone and daylight saving,
 * and a month is the half-open span from one start to the next. When localtime_r fails, the time
 * formatters fall back to the raw seconds. CsvRecord writes fields in CsvHeader's column order,
 * quoting through CsvField.
 */
#include "app/ledger/LedgerFormat.h"

#include "app/ledger/EndCause.h"

#include <cstdio>
#include <iterator>

void LedgerTotals::Add(const LedgerRow& row)
{
    ++attempts;
    // Negative connected time adds nothing; attempts still count.
    seconds += row.seconds > 0 ? row.seconds : 0;
    bytesIn += row.bytesIn;
    bytesOut += row.bytesOut;
    // An empty cause (a row still open) or an unknown name never counts as a failure.
    if (const auto c = EndCauseFromName(row.cause); c && EndCauseIsFailure(*c)) ++failures;
}

namespace LedgerFormat {

namespace {

// Builds the decimal value digit by digit; an empty string or any non-digit gives false.
bool Digits(std::string_view s, int& value)
{
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return !s.empty();
}

// Local midnight of the first of a month; mktime moves a midnight that does not exist (a
// daylight-saving change at 00:00) to the first moment that does.
int64_t MonthStart(int year, int month)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = 1;
    // -1 lets mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

bool Local(int64_t t, std::tm& tm)
{
    const time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, &tm) != nullptr;
}

} // namespace

bool ParseMonth(std::string_view text, int& year, int& month)
{
    int y = 0, m = 0;
    // "2024-03" gives 2024 and 3; "2024-3" fails the length check, and "0000-05" fails the range
    // check below.
    if (text.size() != 7 || text[4] != '-' || !Digits(text.substr(0, 4), y) || !Digits(text.substr(5, 2), m))
        return false;
    if (y < 1 || m < 1 || m > 12) return false;
    year = y;
    month = m;
    return true;
}

std::string MonthText(int year, int month)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
    return buf;
}

void MonthOf(int64_t t, int& year, int& month)
{
    std::tm tm{};
    // If the conversion fails, the month falls back to January 1970.
    if (!Local(t, tm)) {
        year = 1970;
        month = 1;
        return;
    }
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
}

void MonthRange(int year, int month, int64_t& from, int64_t& to)
{
    int nextYear = year, nextMonth = month;
    StepMonth(nextYear, nextMonth, 1);
    from = MonthStart(year, month);
    to = MonthStart(nextYear, nextMonth);
}

void StepMonth(int& year, int& month, int delta)
{
    // Counts months from year 0. Example: 2024-01 with delta -1 gives index 24287, which is year
    // 2023 and month 11 + 1 = 12.
    const int index = year * 12 + (month - 1) + delta;
    year = index / 12;
    month = index % 12 + 1;
}

std::string IsoLocal(int64_t t)
{
    std::tm tm{};
    // A year outside 0 to 9999 cannot fit the four-digit template, so the raw seconds are returned
    // instead.
    if (!Local(t, tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999) return std::to_string(t);
    // Written by hand: a whole ledger's CSV makes two of these per row.
    char buf[26] = "0000-00-00T00:00:00+00:00";
    // Writes `value` right to left into exactly `width` digits, so leading zeros come from the
    // template.
    const auto put = [&buf](int at, int width, long value) {
        for (int i = at + width - 1; i >= at; --i, value /= 10) buf[i] = static_cast<char>('0' + value % 10);
    };
    // tm_gmtoff is seconds east of UTC; the template already holds '+', so only a negative offset
    // changes the sign.
    long off = tm.tm_gmtoff;
    if (off < 0) {
        buf[19] = '-';
        off = -off;
    }
    put(0, 4, tm.tm_year + 1900);
    put(5, 2, tm.tm_mon + 1);
    put(8, 2, tm.tm_mday);
    put(11, 2, tm.tm_hour);
    put(14, 2, tm.tm_min);
    put(17, 2, tm.tm_sec);
    // Example: an offset of 32400 writes 09:00; -12600 writes '-' and then 03:30.
    put(20, 2, off / 3600 % 100);
    put(23, 2, off % 3600 / 60);
    // 25 characters, leaving out the terminating NUL.
    return std::string(buf, 25);
}

std::string ShortLocal(int64_t t)
{
    std::tm tm{};
    if (!Local(t, tm)) return std::to_string(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
    return buf;
}

std::string Duration(int64_t seconds)
{
    // Example: 3723 gives "1:02:03"; a negative count shows as "0:00:00".
    if (seconds < 0) seconds = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    return buf;
}

std::string Bytes(uint64_t bytes)
{
    if (bytes < 1000) return std::to_string(bytes) + " B";
    // Whole tenths, rounded, without floating point or the locale's decimal sign.
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    unsigned __int128 unit = 1000;
    size_t u = 0;
    // 128 bits keep bytes * 10 from overflowing near UINT64_MAX. Adding half a unit rounds: 1234
    // bytes gives (12340 + 500) / 1000 = 12 tenths, which is "1.2 kB".
    unsigned __int128 tenths = (static_cast<unsigned __int128>(bytes) * 10 + unit / 2) / unit;
    // 10000 tenths is 1000.0 in the current unit, so move one unit up. Example: 34,500,000 bytes
    // is 345000 tenths of a kB, then 345 tenths of an MB, which is "34.5 MB". EB is the last unit.
    while (tenths >= 10000 && u + 1 < std::size(kUnits)) {
        unit *= 1000;
        ++u;
        tenths = (static_cast<unsigned __int128>(bytes) * 10 + unit / 2) / unit;
    }
    return std::to_string(static_cast<uint64_t>(tenths / 10)) + "." +
           std::to_string(static_cast<unsigned>(tenths % 10)) + " " + kUnits[u];
}

std::string CsvHeader()
{
    return "start,end,seconds,bytes_in,bytes_out,cause,exit_status,remaining_before,remaining_after,"
           "access_point,remote_message\r\n";
}

std::string CsvField(std::string_view text)
{
    // Only a field with a comma, quote, CR or LF is quoted; inside it each quote is doubled, so
    // a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string CsvRecord(const LedgerRow& r)
{
    // A missing value leaves its column empty.
    const auto optional = [](const auto& v) { return v ? std::to_string(*v) : std::string(); };
    std::string line;
    line.reserve(128 + r.accessPoint.size() + r.remoteMessage.size());
    line += IsoLocal(r.start);
    line += ',';
    // An open row has no end, so its end column stays empty.
    if (r.end) line += IsoLocal(*r.end);
    line += ',';
    line += std::to_string(r.seconds);
    line += ',';
    line += std::to_string(r.bytesIn);
    line += ',';
    line += std::to_string(r.bytesOut);
    line += ',';
    line += CsvField(r.cause);
    line += ',';
    line += std::to_string(r.exitStatus);
    line += ',';
    line += optional(r.remainingBefore);
    line += ',';
    line += optional(r.remainingAfter);
    line += ',';
    line += CsvField(r.accessPoint);
    line += ',';
    line += CsvField(r.remoteMessage);
    line += "\r\n";
    return line;
}

} // namespace LedgerFormat
