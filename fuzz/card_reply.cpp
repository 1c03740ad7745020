// Fuzzes the card reply reading: every input is a reply as it might arrive on the line, and
// (after two bytes that choose the command, the echo state and where the line cuts the bytes
// into pieces) what the card sends while one command waits for its reply.
#include "app/card/CardReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void CheckAnswerRules(std::string_view answer)
{
    for (char c : CardReply::Printable(answer))
        if (c < 0x20 || c > 0x7E) std::abort();
    int16_t channel = -1;
    const bool read = CardReply::ReadChannel(answer, &channel);
    if (read ? channel < 0 : channel != -1) std::abort();
    int16_t levels[CardReply::kLevelCount];
    CardReply::ReadLevels(answer, levels);
    for (int16_t level : levels)
        if (level < 0 || level > 5) std::abort();
}

// The reader's verdict and answer for `bytes` arriving in pieces of `piece` bytes (0: at once).
CardReply::Verdict Read(std::string_view command, bool echoing, std::string_view bytes, size_t piece,
                        std::string& answer, bool& echoSeen)
{
    CardReply::Reader reader(command, echoing);
    CardReply::Verdict verdict = CardReply::Verdict::kMore;
    if (piece == 0) piece = bytes.size() ? bytes.size() : 1;
    for (size_t at = 0; at < bytes.size(); at += piece) verdict = reader.Add(bytes.substr(at, piece));
    answer = std::string(reader.Answer());
    echoSeen = reader.EchoSeen();
    if (reader.Skipped() < 0) std::abort();
    return verdict;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const CardReply::Verdict verdict = CardReply::Classify(received);
    const std::string_view body = CardReply::Body(received);
    // The body is a prefix of what was received, and shorter when a final line was found.
    if (body.size() > received.size() || received.substr(0, body.size()) != body) std::abort();
    if ((verdict == CardReply::Verdict::kOK || verdict == CardReply::Verdict::kError) && body.size() >= received.size())
        std::abort();
    if (verdict == CardReply::Verdict::kFull && size < CardReply::kMaxReply) std::abort();
    for (size_t echo : {size_t(0), size_t(4), size_t(7)}) CheckAnswerRules(CardReply::SkipEcho(body, echo));
    (void)CardReply::HoldsEcho(received);

    if (size < 2) return 0;
    static const char* const kCommands[] = {"ATE1\r", "ATI4\r", "ATI6\r", "ATI5\r", "AT@@LNK\r", "AT@@LVL\r", "AT\r"};
    const std::string_view command = kCommands[(data[0] >> 1) % 7];
    const bool echoing = data[0] & 1;
    const size_t piece = data[1] % 17;
    const std::string_view line = received.substr(2);

    std::string whole, cut;
    bool echoWhole = false, echoCut = false;
    const CardReply::Verdict once = Read(command, echoing, line, 0, whole, echoWhole);
    const CardReply::Verdict pieces = Read(command, echoing, line, piece, cut, echoCut);
    CheckAnswerRules(whole);
    if (once == CardReply::Verdict::kFull && line.size() < CardReply::kMaxReply) std::abort();
    if (once == CardReply::Verdict::kOK || once == CardReply::Verdict::kError) {
        // The answer is text the card sent, and from a card known to echo it followed the
        // command's own echo.
        if (line.find(whole) == std::string_view::npos) std::abort();
        if (echoing && !echoWhole) std::abort();
    }
    // How the line cuts the bytes into pieces does not change whose reply is taken (below the
    // limit, which counts bytes as they come).
    if (line.size() < CardReply::kMaxReply && (once != pieces || whole != cut)) std::abort();
    return 0;
}
