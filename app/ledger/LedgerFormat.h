// Texts made from the ledger, shared by the history window and kavanti-ctl so that both show
// and export the same: months in local time, the CSV, durations and byte counts.
#pragma once

#include "app/ledger/LedgerRow.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace LedgerFormat {

// "YYYY-MM" (four digits, a dash, two digits, month 01 to 12, year 0001 to 9999).
bool ParseMonth(std::string_view text, int& year, int& month);
std::string MonthText(int year, int month);
// The month holding `t` in local time.
void MonthOf(int64_t t, int& year, int& month);
// The first second of the month and of the next one, in local time: a row belongs to the month
// when from <= start < to.
void MonthRange(int year, int month, int64_t& from, int64_t& to);
// One month earlier (delta -1) or later (+1).
void StepMonth(int& year, int& month, int delta);

// "2024-03-01T09:05:00+09:00": local time with its offset.
std::string IsoLocal(int64_t t);
// "2024-03-01 09:05": local time for people.
std::string ShortLocal(int64_t t);
// "1:02:03" (hours may pass 24).
std::string Duration(int64_t seconds);
// "0 B", "950 B", "1.2 kB", "34.5 MB", "1.02 GB" (powers of 1000).
std::string Bytes(uint64_t bytes);

// The CSV of the ledger (RFC 4180): the columns in the table's order, header line first,
// records ended by CR LF, a field quoted when it holds a comma, a quote, CR or LF.
std::string CsvHeader();
std::string CsvRecord(const LedgerRow& row);
std::string CsvField(std::string_view text);

} // namespace LedgerFormat
