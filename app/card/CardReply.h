// The card's replies, read apart from any I/O: where a reply ends, what its text is, and the
// channel and level answers. Pure functions over the bytes received, so captured replies can
// be checked without a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace CardReply {

constexpr int kLevelCount = 13;
// Characters an exchange collects at most; a reply still open then has failed.
constexpr size_t kMaxReply = 1023;
// The room the query gives a reply: 255 characters (echo included) and the closing NUL.
constexpr size_t kReplyRoom = 256;

enum class Verdict {
    kMore,  // no final result line yet: keep reading
    kOK,    // the last line is "OK"
    kError, // the last line is "ERROR"
    kFull,  // kMaxReply characters and still no final result line
};

// Classifies everything received so far. A reply ends only at a final result line: "OK" or
// "ERROR" alone on the last line, closed by CR LF and preceded by a line end or nothing. An
// "OK" inside the information ("TOKYO-PHS", "BOOKS") does not end it.
Verdict Classify(std::string_view received);

// The reply without its final result line and the line end before it: "ATI4\r\r\nX\r\n\r\nOK\r\n"
// gives "ATI4\r\r\nX\r\n". Only meaningful when Classify gave kOK or kError.
std::string_view Body(std::string_view received);

// The text after the echoed command of `echoLength` characters; empty when shorter.
std::string_view SkipEcho(std::string_view body, size_t echoLength);

// The printable ASCII bytes (0x20 to 0x7E) of `text`, everything else dropped: lines are joined
// without a separator.
std::string Printable(std::string_view text);

// The channel answer (after the echo): when its printable text starts with '0' to '4', its
// leading digits into *channel and true. Otherwise (another first character, nothing, or a
// number too large for a channel count) false and *channel is left alone.
bool ReadChannel(std::string_view answer, int16_t* channel);

// The level answer (after the echo): a count line of 1 to 13, then that many digits over the
// following lines. False for a bad count or too few digits; `levels` (13 entries) is cleared
// first, a non-digit or a digit above 5 gives 0.
bool ReadLevels(std::string_view answer, int16_t* levels);

// Collects the reply to one command out of what the card sends, reply by reply. A reply that
// begins with the echo of another command, or (from a card that echoes) with no echo at all,
// is a late answer to an earlier command: it is skipped and reading goes on. A card that
// echoes shows it by echoing; a card that never does has its replies taken as they stand.
class Reader {
public:
    // `command` as sent (its closing CR may be included). `echoing`: the card has been seen to
    // echo on this line before.
    Reader(std::string_view command, bool echoing);

    // Takes the next bytes received; kMore until this command's reply is complete (kOK or
    // kError), or kFull once kMaxReply characters have come without it. The verdict stays.
    Verdict Add(std::string_view bytes);

    // After kOK or kError: the reply without its final line and without its echo, from the
    // reply as kReplyRoom holds it.
    std::string_view Answer() const;
    // An echo (of this command or another) came among the bytes added.
    bool EchoSeen() const { return mEchoSeen; }
    // Replies skipped as not this command's.
    int Skipped() const { return mSkipped; }

private:
    std::string mCommand;
    std::string mPending; // received and not yet judged
    size_t mScanFrom = 0; // in mPending, where the search for its final line goes on
    std::string mBody; // the command's reply without its final line
    size_t mEchoLength = 0;
    size_t mTotal = 0;
    int mSkipped = 0;
    bool mEchoing;
    bool mEchoSeen = false;
    Verdict mVerdict = Verdict::kMore;
};

// True when `dropped` (input no exchange read, dropped before a command) holds an echo at the
// start of one of its replies: the card echoes.
bool HoldsEcho(std::string_view dropped);

} // namespace CardReply
