/*
 * Parses the service's remaining-time reply. A reply longer than the 10-character layout is read
 * as a count of minutes after its first 8 characters; a shorter one is text, trimmed and decoded
 * to UTF-8. LimitTextForReply makes the shown text, LimitMinutesForReply the countdown's minutes,
 * and LimitMinutesForText reads "H:MM" back from a short or stored text.
 */
#include "app/core/CLimitReply.h"

#include "platform/cf/PText.h"

#include <climits>
#include <cstdio>

namespace {

constexpr std::string_view kLimitLayout = "--/--/--\r\n";
// Only 8 characters are skipped, so the layout's line end reaches the count and is trimmed away
// there.
constexpr size_t kLimitDropped = 8; // the length of "--/--/--"

bool IsBlank(char c)
{
    // The C locale's white-space characters, tested without depending on the current locale.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// An optional sign and the leading digits; 0 when there are none. nullopt beyond
// ±2147483647: a count like that is no count of minutes (and INT_MIN has no positive twin).
std::optional<int> LeadingInteger(std::string_view s)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Checked after each digit, so the long long never exceeds INT_MAX * 10 + 9: "2147483648"
        // gives nullopt.
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

std::optional<std::string> LimitTextDecoded(std::string_view text)
{
    // Any text not reported as invalid UTF-8 is kept byte for byte.
    if (PTextCheckUTF8(text) != PTextCheck::InvalidUTF8) return std::string(text);
    if (PRef<PString> s = PStringCreateWithBytes(text, PEncoding::ShiftJIS)) return s->UTF8();
    return std::nullopt;
}

bool LimitTextForReply(std::string_view reply, std::string& shown)
{
    if (reply.size() > kLimitLayout.size()) {
        // "--/--/--\r\n125" (13 characters) leaves "\r\n125", trimmed to "125", shown as "02:05".
        // No digits at all read as 0 and show "0".
        const std::optional<int> minutes = LeadingInteger(Trim(reply.substr(kLimitDropped)));
        if (!minutes) return false;
        if (*minutes == 0) {
            shown = "0";
        } else {
            char formatted[32];
            std::snprintf(formatted, sizeof formatted, "%02d:%02d", *minutes / 60, *minutes % 60);
            shown = formatted;
        }
        return true;
    }
    const std::optional<std::string> text = LimitTextDecoded(Trim(reply));
    if (!text) return false;
    shown = *text;
    return true;
}

std::optional<int> LimitMinutesForReply(std::string_view reply)
{
    if (reply.size() > kLimitLayout.size()) {
        std::string_view rest = Trim(reply.substr(kLimitDropped));
        if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
        // Unlike LeadingInteger, a missing digit or a minus sign gives nullopt, so a "0" made from
        // no digits or a negative count starts no countdown.
        if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
        return LeadingInteger(rest);
    }
    // Untrimmed here: LimitMinutesForText trims for itself.
    return LimitMinutesForText(reply);
}

std::optional<int> LimitMinutesForText(std::string_view shown)
{
    const std::string_view text = Trim(shown);
    const size_t colon = text.find(':');
    // At least one hour digit and exactly two characters after the colon: "1:05" passes, "12:3"
    // and ":05" do not.
    if (colon == std::string_view::npos || colon == 0 || text.size() - colon != 3) return std::nullopt;
    int hours = 0;
    for (char c : text.substr(0, colon)) {
        if (c < '0' || c > '9') return std::nullopt;
        hours = hours * 10 + (c - '0');
    }
    const char m1 = text[colon + 1], m2 = text[colon + 2];
    // A first minute digit of 0 to 5 keeps the minutes at 59 at most: "1:05" gives 65.
    if (m1 < '0' || m1 > '5' || m2 < '0' || m2 > '9') return std::nullopt;
    return hours * 60 + (m1 - '0') * 10 + (m2 - '0');
}
