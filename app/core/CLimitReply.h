// The service's remaining-time reply turned into the text the window shows. Kept apart from
// the request so that the rules can be checked (and fuzzed) on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text shown for one whole reply of the service: past the layout's 10 characters the
// minutes after the first 8 as "%02d:%02d" (or "0"), else the reply trimmed. False when the
// reply counts as a failure: a count of minutes beyond ±2147483647, or a text in no encoding
// Kavanti can read.
bool LimitTextForReply(std::string_view reply, std::string& shown);

// A text as the window shows it, in UTF-8: kept when it is UTF-8 (ASCII included), else
// decoded from Shift-JIS (CP932); nullopt when it is neither, rather than shown in the wrong
// encoding.
std::optional<std::string> LimitTextDecoded(std::string_view text);

// The minutes a whole reply tells, for the countdown: the count past the layout's first 8
// characters, or a short reply that reads "H:MM". nullopt when the reply tells no count (no
// digits where the count should be, a negative one, a short text that is no time): the "0"
// such a reply shows is no count of minutes.
std::optional<int> LimitMinutesForReply(std::string_view reply);
// The minutes a shown or stored text tells when it reads "H:MM"; nullopt for any other text.
std::optional<int> LimitMinutesForText(std::string_view shown);
