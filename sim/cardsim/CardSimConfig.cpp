/*
 * Turns settings, each a key with a text value, into fields of CardSimConfig, and turns those
 * fields back into text. CardSimSet is the one place that knows every key: it picks the field,
 * checks the value with the parsers below and words the error. CardSimIsSetting probes it on a
 * scratch config. CardSimParseConfig feeds it one trimmed "key = value" line at a time, from text
 * that CardSimReadConfig loads. CardSimDumpConfig prints the fields again in that same form.
 */
#include "sim/cardsim/CardSimConfig.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Accepts only a decimal whole number from 0 to 1000000, so "5ms", "5 " and "-1" all fail, and on
// failure `out` keeps its old value. errno is cleared first because strtol sets it only on
// overflow.
bool ParseInt(const std::string& s, int& out)
{
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // `*end` catches trailing text, and also a string with no digits at all, where strtol leaves
    // `end` at the start.
    if (errno || *end || v < 0 || v > 1000000) return false;
    out = int(v);
    return true;
}

// An empty value means yes, which is how a bare flag turns on. Words match exactly, so "Yes" or
// "TRUE" is an error and leaves `out` unchanged.
bool ParseBool(const std::string& s, bool& out)
{
    if (s.empty() || s == "1" || s == "yes" || s == "true" || s == "on") return out = true, true;
    if (s == "0" || s == "no" || s == "false" || s == "off") return out = false, true;
    return false;
}

// " a b \r" gives "a b", an all-blank string gives "", and the CR left at the end of each line of
// a CRLF file goes too.
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// "61, 64" is two items: blanks around an item are not part of it, empty items are dropped.
std::vector<std::string> SplitList(const std::string& s)
{
    // A blank list yields no items, so "modes =" makes every dial that carries a link-mode suffix
    // fail.
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// These are the keys whose value may be left out; all six are yes/no settings in CardSimSet, so a
// missing value reads as yes.
const char* const kFlags[] = {"echo", "no-echo", "silent", "late-echo", "overlap", "data-echo"};

} // namespace

bool CardSimIsFlag(const std::string& key)
{
    for (const char* f : kFlags)
        if (key == f) return true;
    return false;
}

// Keys match exactly and case-sensitively. A rejected value leaves the field as it was, while
// plain text keys take anything, even an empty value. List keys append on each use and all other
// keys overwrite, so the last value given wins.
bool CardSimSet(CardSimConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    auto text = [&](std::string& field) { field = value; return true; };
    auto number = [&](int& field) {
        if (ParseInt(value, field)) return true;
        error = "'" + key + "' needs a whole number from 0 to 1000000, not '" + value + "'";
        return false;
    };
    auto flag = [&](bool& field) {
        if (ParseBool(value, field)) return true;
        error = "'" + key + "' needs yes or no, not '" + value + "'";
        return false;
    };

    if (key == "model") return text(c.model);
    if (key == "number") return text(c.number);
    if (key == "firmware") return text(c.firmware);
    if (key == "maker") return text(c.maker);
    if (key == "channel") return text(c.channel);
    if (key == "levels") return text(c.levels);
    if (key == "level-count") return text(c.levelCount);
    if (key == "delay") return number(c.delayMs);
    if (key == "piece-size") return number(c.pieceSize);
    if (key == "piece-gap") return number(c.pieceGapMs);
    if (key == "echo") return flag(c.echo);
    if (key == "no-echo") return flag(c.noEcho);
    if (key == "silent") return flag(c.silent);
    // The raw value is stored as given, even when empty; the simulator matches these ignoring
    // case, with a trailing '*' matching any rest of the line.
    if (key == "silent-command") return c.silentCommands.push_back(value), true;
    if (key == "error-command") return c.errorCommands.push_back(value), true;
    if (key == "vanish-after") return number(c.vanishAfter);
    // The value is split at its first '=', so " ATI4 = ATI6 " is stored as "ATI4=ATI6" and
    // "ATX=ATS0=1" maps ATX to "ATS0=1".
    if (key == "answer-as") {
        const auto eq = value.find('=');
        if (eq == std::string::npos || Trim(value.substr(0, eq)).empty() || Trim(value.substr(eq + 1)).empty()) {
            error = "'answer-as' needs COMMAND=OTHER, not '" + value + "'";
            return false;
        }
        return c.answerAs.push_back(Trim(value.substr(0, eq)) + "=" + Trim(value.substr(eq + 1))), true;
    }
    if (key == "echo-extra") {
        // CardSimDumpConfig writes this value on one line and the parser splits its input at line
        // ends, so a CR or LF here could not be read back.
        if (value.find_first_of("\r\n") != std::string::npos) {
            error = "'echo-extra' cannot hold a line end";
            return false;
        }
        return text(c.echoExtra);
    }
    if (key == "answer-every") return number(c.answerEvery);
    if (key == "late-echo") return flag(c.lateEcho);
    if (key == "data-echo") return flag(c.dataEcho);
    if (key == "overlap") return flag(c.overlap);
    if (key == "dial-result") {
        for (const char* r : {"connect", "busy", "no-carrier", "no-answer", "no-dialtone", "error"})
            if (value == r) return text(c.dialResult);
        error = "'dial-result' is one of connect, busy, no-carrier, no-answer, no-dialtone, error; not '" + value + "'";
        return false;
    }
    if (key == "connect-delay") return number(c.connectDelayMs);
    // Replaces the whole list instead of appending to it.
    if (key == "modes") return c.modes = SplitList(value), true;
    if (key == "connect-text") return text(c.connectText);
    if (key == "user") return text(c.user);
    if (key == "password") return text(c.password);
    if (key == "link") return text(c.link);
    if (key == "log") return text(c.log);
    // CardSimIsSetting relies on this message starting with "unknown setting".
    error = "unknown setting '" + key + "'";
    return false;
}

// A known key given an empty value either succeeds or fails on the value, as "delay" does, so only
// the unknown-key error means the name is not a setting. rfind at position 0 works as a
// starts-with test.
bool CardSimIsSetting(const std::string& key)
{
    CardSimConfig scratch;
    std::string error;
    return CardSimSet(scratch, key, "", error) || error.rfind("unknown setting", 0) != 0;
}

// The whole file is read before anything is parsed, so an unreadable file changes no field; an
// empty file reads as empty text and applies nothing.
bool CardSimReadConfig(CardSimConfig& cfg, const std::string& path, std::string& error)
{
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        error = "cannot read the config file '" + path + "'";
        return false;
    }
    return CardSimParseConfig(cfg, text.str(), path, error);
}

// Each line applies as soon as it is read, and parsing stops at the first bad one, which leaves
// `cfg` holding the settings from the earlier lines. Errors read "name:N: why", and the count N
// includes blank and comment lines.
bool CardSimParseConfig(CardSimConfig& cfg, const std::string& text, const std::string& name, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string t = Trim(line);
        // Only a whole line can be a comment, so "model = X # old" sets the model to "X # old".
        if (t.empty() || t[0] == '#') continue;
        // Splitting at the first '=' lets a value hold '=' itself, as in "answer-as = ATI4=ATI6".
        const auto eq = t.find('=');
        const std::string key = Trim(t.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : Trim(t.substr(eq + 1));
        // Only a flag may stand alone on a line; it then takes the empty value, which ParseBool
        // reads as yes. A line holding only "delay" is rejected here.
        if (eq == std::string::npos && !CardSimIsFlag(key)) {
            error = name + ":" + std::to_string(lineNo) + ": expected 'key = value'";
            return false;
        }
        std::string why;
        if (!CardSimSet(cfg, key, value, why)) {
            error = name + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    return true;
}

// Flags come out as "yes"/"no" and each list entry goes on its own line, both forms the parser
// accepts. Fields whose empty value means "derive it" or "none" are written only when they are
// set.
std::string CardSimDumpConfig(const CardSimConfig& c)
{
    std::ostringstream o;
    auto yn = [](bool b) { return b ? "yes" : "no"; };
    o << "model = " << c.model << "\n"
      << "number = " << c.number << "\n"
      << "firmware = " << c.firmware << "\n"
      << "maker = " << c.maker << "\n"
      << "channel = " << c.channel << "\n"
      << "levels = " << c.levels << "\n";
    if (!c.levelCount.empty()) o << "level-count = " << c.levelCount << "\n";
    o << "delay = " << c.delayMs << "\n"
      << "piece-size = " << c.pieceSize << "\n"
      << "piece-gap = " << c.pieceGapMs << "\n"
      << "echo = " << yn(c.echo) << "\n"
      << "no-echo = " << yn(c.noEcho) << "\n"
      << "silent = " << yn(c.silent) << "\n";
    for (const auto& s : c.silentCommands) o << "silent-command = " << s << "\n";
    for (const auto& s : c.errorCommands) o << "error-command = " << s << "\n";
    for (const auto& s : c.answerAs) o << "answer-as = " << s << "\n";
    if (!c.echoExtra.empty()) o << "echo-extra = " << c.echoExtra << "\n";
    o << "late-echo = " << yn(c.lateEcho) << "\n";
    o << "data-echo = " << yn(c.dataEcho) << "\n";
    o << "overlap = " << yn(c.overlap) << "\n";
    o << "answer-every = " << c.answerEvery << "\n";
    o << "vanish-after = " << c.vanishAfter << "\n"
      << "dial-result = " << c.dialResult << "\n"
      << "connect-delay = " << c.connectDelayMs << "\n"
      << "modes = ";
    // The items are joined with bare commas, the form SplitList splits again.
    for (size_t i = 0; i < c.modes.size(); ++i) o << (i ? "," : "") << c.modes[i];
    o << "\n";
    if (!c.connectText.empty()) o << "connect-text = " << c.connectText << "\n";
    o << "user = " << c.user << "\n"
      << "password = " << c.password << "\n";
    if (!c.link.empty()) o << "link = " << c.link << "\n";
    if (!c.log.empty()) o << "log = " << c.log << "\n";
    return o.str();
}

// The defaults shown in brackets in this text repeat the member initializers of CardSimConfig.
const char* CardSimHelp()
{
    return R"(Usage: kavanti-cardsim [OPTIONS]
Simulates a PHS data card on a pseudo-terminal. The first line on standard output is the
slave device path; open it like the card's serial port. Runs until SIGTERM or SIGINT.

Every setting can be given as --KEY VALUE (or --KEY=VALUE) or as a line "KEY = VALUE" in a
config file (--config FILE, read first; the command line wins). Flags take no value on the
command line and "yes"/"no" in a file. Repeatable settings may be given several times.

Plumbing:
  --config FILE          read settings from FILE ('#' starts a comment)
  --link PATH            also make a symlink PATH to the slave (replaces an old symlink;
                         removed on exit)
  --log FILE             append every command line received (and hang-ups) to FILE
  --dump-config          print the effective settings as a config file and exit
  --help                 this text

What the card answers:
  --model TEXT           "ATI4" (also "ATI", "ATI0", "AT+GMM")      [KV-PHS100]
  --number TEXT          "ATI6", the PHS number                     [07012345678]
  --firmware TEXT        "ATI5" (also "AT+GMR")                     [1.00]
  --maker TEXT           "AT+GMI"                                   [Kavanti]
  --channel TEXT         "AT@@LNK"                                  [3]
  --levels DIGITS        "AT@@LVL" level line                       [3333444455555]
  --level-count TEXT     "AT@@LVL" count line            [the number of levels]
  Replies have the layout: echo (when on), CR LF, text, CR LF, CR LF, "OK", CR LF.
  Unknown commands get "ERROR". Lines that do not start with "AT" are ignored.

How it answers:
  --delay MS             wait before each reply (after the echo)    [0]
  --piece-size N         send replies in pieces of N bytes (0: whole) [0]
  --piece-gap MS         pause between pieces                       [5]
  --echo                 echo on from the start (and after ATZ, AT&F); normally it is off
                         until "ATE1"
  --no-echo              accept "ATE1" but never echo
  --silent               never answer anything
  --silent-command CMD   no answer at all to the command line CMD (repeatable; a
                         trailing '*' matches any rest, e.g. "ATD*")
  --error-command CMD    answer "ERROR" to CMD (repeatable; '*' as above)
  --vanish-after N       after N command lines the card is pulled: the simulator closes
                         the line and exits                          [0: never]

Misbehaving (hostile cards, for tests):
  --answer-as CMD=OTHER  answer the command line CMD as if OTHER had come, its echo
                         included (repeatable), e.g. "ATI4=ATI6"
  --echo-extra TEXT      the echo carries TEXT after the command line
  --late-echo            the echo comes with the reply, after --delay, not at once: the
                         whole line of a late answer arrives late
  --overlap              each reply is due --delay after its own command came, while the
                         card takes the next commands: late replies overlap them
  --answer-every N       answer only the 1st, (N+1)th, (2N+1)th ... command line; the
                         others get no answer at all, not even their echo [0: all]
  A late answer: --delay above the query's 5-second limit (e.g. 5300).

Dialling ("ATD<number>", optional link-mode suffix "##61" or "##64"):
  --dial-result R        connect, busy, no-carrier, no-answer, no-dialtone or error
                                                                    [connect]
  --connect-delay MS     wait before the dial result                [200]
  --modes LIST           accepted link-mode suffixes; a call with another suffix gets
                         "NO CARRIER"                               [61,64]
  --connect-text TEXT    the connect line                [CONNECT 64000 for ##64,
                                               CONNECT 32000 for ##61, else CONNECT]
  Once connected the line is in data mode: "+++" returns to command mode ("OK"), "ATO"
  goes back on line, "ATH" hangs up; closing the slave side hangs up too.
  --data-echo            in data mode, send every byte back as it comes (the far end of a
                         link that answers each packet), except the AUTH lines below

Account (for the PPP simulator):
  --user NAME            the account user name                      [kavanti@example.jp]
  --password TEXT        its password                               [secret]
  In data mode the line "AUTH <user> <password>" CR is answered "AUTH OK" or
  "AUTH FAILED" (CR LF each).
)";
}
