// Fuzzes the remaining-time reply rules: every input is a whole reply of the service.
#include "app/core/CLimitReply.h"

#include "platform/cf/PText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    // The countdown's minutes are never negative.
    if (const std::optional<int> minutes = LimitMinutesForReply(reply); minutes && *minutes < 0) std::abort();
    std::string shown;
    if (!LimitTextForReply(reply, shown)) return 0;
    // Whatever is shown is text the window can take: UTF-8, never a wrong encoding's bytes.
    if (PTextCheckUTF8(shown) == PTextCheck::InvalidUTF8) std::abort();
    if (size > 10) {
        // A count: "0", or hours and minutes from at most ten digits of minutes each side.
        if (shown != "0" && (shown.find(':') == std::string::npos || shown.size() > 20)) std::abort();
    } else if (shown.size() > 3 * size) {
        std::abort(); // a decoded short reply grows at most threefold (CP932 to UTF-8)
    }
    const std::optional<std::string> decoded = LimitTextDecoded(reply);
    if (decoded && PTextCheckUTF8(*decoded) == PTextCheck::InvalidUTF8) std::abort();
    return 0;
}
