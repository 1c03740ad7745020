// The ledger's CSV and the month argument: any text put in a record's fields reads back the same
// through an RFC 4180 reader, with exactly the table's eleven columns; a month argument is either
// refused or names a month that reads back as the same text.
#include "app/ledger/LedgerFormat.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ledger_csv: %s\n", what);
    std::abort();
}

// One record of RFC 4180 text ending in CR LF; false when it is not one.
bool ReadRecord(const std::string& text, std::vector<std::string>& fields)
{
    fields.assign(1, std::string());
    size_t i = 0;
    bool quoted = false, wasQuoted = false;
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    fields.back() += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                fields.back() += c;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            if (!fields.back().empty() || wasQuoted) return false;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '\r') {
            return i + 2 == text.size() && text[i + 1] == '\n';
        } else if (c == '\n') {
            return false;
        } else {
            if (wasQuoted) return false;
            fields.back() += c;
        }
        ++i;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    LedgerRow row;
    row.start = 1709218800;
    row.remoteMessage = text;
    row.accessPoint = std::string(text.rbegin(), text.rend());
    row.cause = text.substr(0, text.size() / 2);
    std::vector<std::string> fields;
    if (!ReadRecord(LedgerFormat::CsvRecord(row), fields)) Fail("a record is not RFC 4180");
    if (fields.size() != 11) Fail("a record does not have eleven fields");
    if (fields[10] != row.remoteMessage || fields[9] != row.accessPoint || fields[5] != row.cause)
        Fail("a field does not read back as written");

    int year = 0, month = 0;
    if (LedgerFormat::ParseMonth(text, year, month)) {
        if (LedgerFormat::MonthText(year, month) != text) Fail("an accepted month does not read back");
        if (month < 1 || month > 12) Fail("an accepted month is out of range");
    }
    return 0;
}
