#include "app/card/CardReply.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace CardReply {

namespace {

bool IsPrintable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The start of the last line when `text` ends with CR LF and that line is `word` alone.
bool StartsWithAT(std::string_view text)
{
    return text.size() >= 2 && (text[0] == 'A' || text[0] == 'a') && (text[1] == 'T' || text[1] == 't');
}

// The end of the first final result line ("OK" or "ERROR" alone on a line, closed by CR LF)
// that begins at `from` or later: one reply. False while there is none yet.
bool FirstFinalLine(std::string_view text, size_t* end, bool* ok, size_t from = 0)
{
    for (size_t i = from; i < text.size(); ++i) {
        if (i > 0 && !IsLineEnd(text[i - 1])) continue;
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("OK\r\n")) {
            *end = i + 4;
            *ok = true;
            return true;
        }
        if (rest.starts_with("ERROR\r\n")) {
            *end = i + 7;
            *ok = false;
            return true;
        }
    }
    return false;
}

bool LastLineIs(std::string_view text, std::string_view word, size_t* lineStart)
{
    if (text.size() < word.size() + 2 || !text.ends_with("\r\n")) return false;
    const size_t start = text.size() - 2 - word.size();
    if (text.substr(start, word.size()) != word) return false;
    if (start > 0 && !IsLineEnd(text[start - 1])) return false;
    if (lineStart) *lineStart = start;
    return true;
}

} // namespace

Verdict Classify(std::string_view received)
{
    if (LastLineIs(received, "OK", nullptr)) return Verdict::kOK;
    if (LastLineIs(received, "ERROR", nullptr)) return Verdict::kError;
    return received.size() >= kMaxReply ? Verdict::kFull : Verdict::kMore;
}

std::string_view Body(std::string_view received)
{
    size_t start = 0;
    if (!LastLineIs(received, "OK", &start) && !LastLineIs(received, "ERROR", &start)) return received;
    // The line end that opens the final line: CR LF as cards send it, or a lone CR or LF.
    if (start >= 2 && received.substr(start - 2, 2) == "\r\n") start -= 2;
    else if (start >= 1 && IsLineEnd(received[start - 1])) start -= 1;
    return received.substr(0, start);
}

std::string_view SkipEcho(std::string_view body, size_t echoLength)
{
    return body.size() < echoLength ? std::string_view() : body.substr(echoLength);
}

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (IsPrintable(static_cast<unsigned char>(c))) out.push_back(c);
    return out;
}

bool ReadChannel(std::string_view answer, int16_t* channel)
{
    const std::string text = Printable(answer);
    if (text.empty() || text[0] < '0' || text[0] > '4') return false;
    // A run of digits too long for a count is no channel count (a PHS number answered in its
    // place, for one); it is not wrapped or cut into a small number either.
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT16_MAX) return false;
    }
    if (channel) *channel = static_cast<int16_t>(value);
    return true;
}

bool ReadLevels(std::string_view answer, int16_t* levels)
{
    for (int i = 0; i < kLevelCount; ++i) levels[i] = 0;

    // The count line: the first run of printable characters.
    size_t p = 0;
    while (p < answer.size() && !IsPrintable(static_cast<unsigned char>(answer[p]))) ++p;
    const size_t runStart = p;
    while (p < answer.size() && IsPrintable(static_cast<unsigned char>(answer[p]))) ++p;
    const std::string countLine(answer.substr(runStart, p - runStart));
    const long count = std::strtol(countLine.c_str(), nullptr, 10);
    if (count < 1 || count > kLevelCount) return false;

    // The levels: the rest of the reply, printable characters only, one digit per level.
    const std::string digits = Printable(answer.substr(p));
    if (digits.size() < size_t(count)) return false;
    for (long i = 0; i < count; ++i) {
        const char c = digits[size_t(i)];
        const int v = (c >= '0' && c <= '9') ? c - '0' : 0;
        levels[i] = static_cast<int16_t>(v <= 5 ? v : 0);
    }
    return true;
}

Reader::Reader(std::string_view command, bool echoing) : mCommand(command), mEchoing(echoing)
{
    while (!mCommand.empty() && IsLineEnd(mCommand.back())) mCommand.pop_back();
}

Verdict Reader::Add(std::string_view bytes)
{
    if (mVerdict != Verdict::kMore) return mVerdict;
    mTotal += bytes.size();
    mPending.append(bytes);
    while (!mPending.empty()) {
        const std::string_view p = mPending;
        // The echo comes first, as the card reflected the command's characters.
        if (p.size() == 1 && (p[0] == 'A' || p[0] == 'a')) break; // cannot tell yet
        bool echoed = false;
        size_t echoLength = 0;
        bool ours;
        if (StartsWithAT(p)) {
            const size_t eol = p.find_first_of("\r\n");
            if (eol == std::string_view::npos) break; // the echo line is not complete yet
            echoed = mEchoSeen = true;
            echoLength = eol;
            ours = p.substr(0, eol) == mCommand;
        } else {
            // Without an echo: this command's answer only from a card that does not echo.
            ours = !mEchoing && !mEchoSeen;
        }
        size_t end = 0;
        bool ok = false;
        if (!FirstFinalLine(p, &end, &ok, mScanFrom)) {
            // The next search starts where a final line could still be completed.
            constexpr size_t kLongestFinalLine = 7; // "ERROR" CR LF
            mScanFrom = p.size() > kLongestFinalLine ? p.size() - kLongestFinalLine : 0;
            break;
        }
        mScanFrom = 0;
        if (ours) {
            mBody = std::string(Body(p.substr(0, end)));
            mEchoLength = echoed ? echoLength : 0;
            mEchoSeen = mEchoSeen || HoldsEcho(p.substr(end));
            mPending.clear();
            return mVerdict = ok ? Verdict::kOK : Verdict::kError;
        }
        ++mSkipped;
        mPending.erase(0, end);
    }
    if (mTotal >= kMaxReply) mVerdict = Verdict::kFull;
    return mVerdict;
}

std::string_view Reader::Answer() const
{
    const std::string_view body(mBody);
    return SkipEcho(body.substr(0, std::min(body.size(), kReplyRoom - 1)), mEchoLength);
}

bool HoldsEcho(std::string_view dropped)
{
    size_t pos = 0;
    while (pos < dropped.size()) {
        const std::string_view rest = dropped.substr(pos);
        if (StartsWithAT(rest)) return true;
        size_t end = 0;
        bool ok = false;
        if (!FirstFinalLine(rest, &end, &ok)) return false;
        pos += end;
    }
    return false;
}

} // namespace CardReply
