// kavanti-cardsim: a PHS data card answering AT commands on a pseudo-terminal.
#include "platform/paths/KPaths.h"
#include "sim/cardsim/CardSimConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// OnSignal sets this for SIGTERM or SIGINT, and the top of Run's loop checks it. A signal that
// interrupts poll makes poll fail with EINTR, so the loop sees the flag at once.
volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// The cast keeps bytes above 127 from reaching toupper as negative values.
std::string Upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Matching ignores case. A pattern that ends in '*' matches any line starting with the rest of the
// pattern, so "atd*" matches "ATDT0701##64" but not "AT", and "*" alone matches every line.
bool Matches(const std::vector<std::string>& patterns, const std::string& line)
{
    const std::string u = Upper(line);
    for (const auto& p : patterns) {
        const std::string up = Upper(p);
        if (!up.empty() && up.back() == '*') {
            if (u.compare(0, up.size() - 1, up, 0, up.size() - 1) == 0) return true;
        } else if (u == up) {
            return true;
        }
    }
    return false;
}

// Plays the card on the master side of the pseudo-terminal, all on one thread. Run feeds each byte
// to Input. In command mode Input builds lines for Command and Execute; in data mode it hands the
// bytes to DataByte. Replies go out through Send after a Pause, or, with overlap, wait in mOutbox.
// Every pause blocks reading, so input that arrives in the meantime waits in the pseudo-terminal.
class CardSim {
public:
    CardSim(CardSimConfig cfg, int master) : mCfg(std::move(cfg)), mMaster(master) { Reset(); }

    // Runs until a signal or the card vanishes.
    void Run()
    {
        while (!gStop) {
            // Queued replies that are due go out before the wait. PollWait caps the wait at the
            // next due time, so overlap replies go out about on time and gStop is seen within 200
            // ms.
            SendDue();
            pollfd p{mMaster, POLLIN, 0};
            const int r = poll(&p, 1, PollWait());
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) continue;
            if (p.revents & POLLHUP) {
                // Nobody has the slave open: no event tells us when someone opens it, so
                // look again shortly.
                if (mSlaveOpen) SlaveClosed();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            mSlaveOpen = true;
            char buf[512];
            const ssize_t n = read(mMaster, buf, sizeof buf);
            if (n < 0) {
                // EIO on the master is handled like the hang-up above; any other read error is
                // simply tried again on the next turn.
                if (errno == EIO) {
                    if (mSlaveOpen) SlaveClosed();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                continue;
            }
            // Bytes after the one that made the card vanish are dropped, and returning from Run
            // lets Main close the master.
            for (ssize_t i = 0; i < n && !mGone; ++i) Input(buf[i]);
            if (mGone) return;
        }
    }

private:
    // Runs at start and for ATZ and AT&F. Echo comes from the config, with no-echo overriding it;
    // result words turn verbose again, quiet mode ends and the S registers are emptied. The call
    // state is left as it is.
    void Reset()
    {
        mEcho = mCfg.echo && !mCfg.noEcho;
        mVerbose = true;
        mQuiet = false;
        mRegs.clear();
    }

    // Opens the file in append mode for every entry; if the file cannot be opened, the entry is
    // dropped and the card carries on.
    void Log(const std::string& s)
    {
        if (mCfg.log.empty()) return;
        if (FILE* f = std::fopen(mCfg.log.c_str(), "a")) {
            std::fprintf(f, "%s\n", s.c_str());
            std::fclose(f);
        }
    }

    // The next process to open the slave starts without a half-typed line or a pending "+" count,
    // and any call still up is ended.
    void SlaveClosed()
    {
        mSlaveOpen = false;
        mLine.clear();
        mPlus = 0;
        if (mCallUp) {
            mCallUp = false;
            mOnline = false;
            Log("-- hang-up (line closed)");
        }
    }

    // With a piece-size of 4, a 10-byte reply goes out as 4, 4 and 2 bytes, with a piece-gap sleep
    // between each pair of pieces. The inner loop repeats short writes until each piece is fully
    // written.
    void Send(const std::string& s)
    {
        if (s.empty()) return;
        const size_t piece = mCfg.pieceSize > 0 ? size_t(mCfg.pieceSize) : s.size();
        for (size_t off = 0; off < s.size(); off += piece) {
            if (off > 0 && mCfg.pieceGapMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(mCfg.pieceGapMs));
            const std::string part = s.substr(off, piece);
            size_t done = 0;
            while (done < part.size()) {
                const ssize_t w = write(mMaster, part.data() + done, part.size() - done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return; // the slave went away; the reply is lost as on a real line
                }
                done += size_t(w);
            }
        }
    }

    // Replies of an overlapping card whose time has come.
    void SendDue()
    {
        const auto now = std::chrono::steady_clock::now();
        // Every entry is due delayMs after its command, and mCfg never changes, so due times rise
        // in queue order and only the front entry needs checking.
        while (!mOutbox.empty() && mOutbox.front().due <= now) {
            Send(mOutbox.front().text);
            mOutbox.pop_front();
        }
    }
    // Waits 200 ms when nothing is queued. Otherwise it waits the milliseconds left until the
    // front entry plus one, because duration_cast truncates: 37.6 ms left gives 37 + 1 = 38. An
    // overdue entry gives 0.
    int PollWait() const
    {
        if (mOutbox.empty()) return 200;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(mOutbox.front().due -
                                                                               std::chrono::steady_clock::now());
        return int(std::clamp<long long>(left.count() + 1, 0, 200));
    }

    void Pause(int ms)
    {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    // Formats the final result as ATQ and ATV have set it: nothing when quiet; under V0 the
    // numeric code and a CR, so ERROR gives "4\r"; otherwise the word between CR LF pairs.
    std::string Result(const char* word, int code)
    {
        if (mQuiet) return "";
        if (!mVerbose) return std::to_string(code) + "\r";
        return std::string("\r\n") + word + "\r\n";
    }

    // In command mode LF is ignored and CR ends a line; characters past 1024 are dropped. An empty
    // line still reaches Command, which ignores it.
    void Input(char c)
    {
        if (mOnline) {
            DataByte(c);
            return;
        }
        if (c == '\n') return;
        if (c != '\r') {
            if (mLine.size() < 1024) mLine += c;
            return;
        }
        std::string line = mLine;
        mLine.clear();
        Command(line);
    }

    // In data mode: "+++" leaves it; an AUTH line checks the account; the rest is dropped.
    void DataByte(char c)
    {
        if (mCfg.dataEcho && c != '\r' && c != '\n') {
            // The account check keeps its own exchange: no echo for a line that may be one.
            static const std::string kAuth = "AUTH ";
            // For "AUTH u p" nothing at all is echoed. For "AX" only the X comes back, because the
            // A was held while it could still begin "AUTH ".
            const std::string sofar = mLine + c;
            const size_t n = std::min(sofar.size(), kAuth.size());
            if (sofar.compare(0, n, kAuth, 0, n) != 0) Send(std::string(1, c));
        }
        // Three '+' in a row leave data mode whatever bytes surround them, and with data-echo
        // those pluses have already been sent back. The call stays up, so ATO can go back on line.
        mPlus = (c == '+') ? mPlus + 1 : 0;
        if (mPlus == 3) {
            mPlus = 0;
            mOnline = false;
            mLine.clear();
            Log("-- +++");
            Send(Result("OK", 0));
            return;
        }
        // A line end closes the line. Only an AUTH line gets an answer and anything else is
        // dropped; the LF of a CR LF pair makes a second, empty line, which is ignored.
        if (c == '\r' || c == '\n') {
            const std::string line = mLine;
            mLine.clear();
            if (line.rfind("AUTH ", 0) == 0) {
                const std::string rest = line.substr(5);
                const auto sp = rest.find(' ');
                // The user runs up to the first space and the password is all the rest, so "AUTH a
                // b c" checks user "a" against password "b c".
                const bool ok = sp != std::string::npos && rest.substr(0, sp) == mCfg.user &&
                                rest.substr(sp + 1) == mCfg.password;
                Log("-- AUTH " + std::string(ok ? "OK" : "FAILED"));
                Send(ok ? "AUTH OK\r\n" : "AUTH FAILED\r\n");
            }
            return;
        }
        if (mLine.size() < 1024) mLine += c;
    }

    // The order of checks matters here. Each AT line is counted before silence and answer-every
    // apply, so silenced and skipped lines count toward vanish-after and answer-every.
    void Command(const std::string& raw)
    {
        // Trim spaces; lines that are not AT commands are noise on the line.
        std::string line = raw;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        line = start == std::string::npos ? "" : line.substr(start);
        if (line.size() < 2 || Upper(line.substr(0, 2)) != "AT") return;

        Log(line);
        ++mCommandCount;
        // With vanish-after 3, the third AT line is logged and gets no answer, and Run then stops
        // reading input and returns.
        if (mCfg.vanishAfter > 0 && mCommandCount >= mCfg.vanishAfter) {
            Log("-- vanished");
            mGone = true;
            return;
        }
        if (mCfg.silent || Matches(mCfg.silentCommands, line)) return;
        if (mCfg.answerEvery > 0 && (mCommandCount - 1) % mCfg.answerEvery != 0) return;
        // A card that mixes its commands up answers another one, echo and all.
        for (const auto& pair : mCfg.answerAs) {
            const auto eq = pair.find('=');
            if (eq != std::string::npos && Matches({pair.substr(0, eq)}, line)) {
                line = pair.substr(eq + 1);
                break;
            }
        }

        // Echo as the card would have echoed the characters while they arrived, or, from a
        // card that holds the whole line back, together with the late reply.
        const std::string echo = mEcho ? line + mCfg.echoExtra + "\r" : "";
        if (!mCfg.lateEcho) Send(echo);
        const std::string held = mCfg.lateEcho ? echo : "";
        std::string reply;
        // A forced ERROR skips Execute, so the command has no effect at all, not even a dial.
        if (Matches(mCfg.errorCommands, line)) {
            reply = held + Result("ERROR", 4);
        } else {
            std::string body;
            const std::string result = Execute(line, body);
            reply = held + body + result;
        }
        // Execute has already run at this point, so its effects and any connect-delay pause happen
        // now; only the reply waits in the queue.
        if (mCfg.overlap) {
            // Due the delay after this command came, while the card takes the next ones.
            mOutbox.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(mCfg.delayMs), reply});
            return;
        }
        Pause(mCfg.delayMs);
        Send(reply);
    }

    // Carries out a command line; `body` receives the information lines. Returns the final
    // result (already formatted).
    std::string Execute(const std::string& line, std::string& body)
    {
        // The upper-case copy has the same length as the line, so positions in `u` also index
        // `line`, which Dial receives in its original case.
        const std::string u = Upper(line);
        auto info = [&](const std::string& text) {
            if (mQuiet) return;
            body += "\r\n" + text + "\r\n";
        };
        if (u == "AT@@LNK") {
            info(mCfg.channel);
            return Result("OK", 0);
        }
        if (u == "AT@@LVL") {
            // Without a level-count, the count line is the number of characters in levels:
            // "3333444455555" gives "13".
            const std::string count =
                mCfg.levelCount.empty() ? std::to_string(mCfg.levels.size()) : mCfg.levelCount;
            info(count + "\r\n" + mCfg.levels);
            return Result("OK", 0);
        }

        size_t i = 2;
        // Reads a run of digits at `i` and moves past it, or returns `dflt` without moving when no
        // digit is there.
        auto digits = [&](int dflt) {
            if (i >= u.size() || !std::isdigit(static_cast<unsigned char>(u[i]))) return dflt;
            int v = 0;
            while (i < u.size() && std::isdigit(static_cast<unsigned char>(u[i]))) v = v * 10 + (u[i++] - '0');
            return v;
        };
        // Chained commands run left to right. The first error returns at once, with the earlier
        // commands already applied, so "ATE1K" turns echo on and answers ERROR.
        while (i < u.size()) {
            const char c = u[i++];
            switch (c) {
            case ' ': break;
            case 'E': {
                const int v = digits(0);
                if (v > 1) return Result("ERROR", 4);
                mEcho = v == 1 && !mCfg.noEcho;
                break;
            }
            case 'V': mVerbose = digits(0) == 1; break;
            case 'Q': mQuiet = digits(0) == 1; break;
            case 'X': case 'M': case 'L': case 'B': case 'N': case 'W': case 'Y': case 'P': case 'T':
                digits(0);
                break;
            case 'Z': digits(0); Reset(); break;
            case 'H':
                digits(0);
                if (mCallUp) Log("-- hang-up (ATH)");
                mCallUp = false;
                mOnline = false;
                break;
            // ATO returns straight away, so anything after it on the line is ignored; with no call
            // up it answers NO CARRIER.
            case 'O':
                digits(0);
                if (!mCallUp) return Result("NO CARRIER", 3);
                mOnline = true;
                return ConnectLine();
            case 'I': {
                const int v = digits(0);
                if (v == 0 || v == 4) info(mCfg.model);
                else if (v == 5) info(mCfg.firmware);
                else if (v == 6) info(mCfg.number);
                else if (v >= 1 && v <= 3) info(mCfg.maker + " " + mCfg.model);
                else return Result("ERROR", 4);
                break;
            }
            // "ATS7=30" stores 30 and "ATS7?" answers "030", always three digits, with an unset
            // register reading 0. A bare "ATS7" or a register above 255 is an error, and "ATS7="
            // stores 0.
            case 'S': {
                const int reg = digits(-1);
                if (reg < 0 || reg > 255 || i >= u.size()) return Result("ERROR", 4);
                if (u[i] == '=') {
                    ++i;
                    mRegs[reg] = digits(0);
                } else if (u[i] == '?') {
                    ++i;
                    char v[8];
                    std::snprintf(v, sizeof v, "%03d", mRegs.count(reg) ? mRegs[reg] : 0);
                    info(v);
                } else {
                    return Result("ERROR", 4);
                }
                break;
            }
            // Takes one letter and an optional number; of all these commands only AT&F has any
            // effect.
            case '&': case '\\': case '%': {
                if (i >= u.size() || !std::isalpha(static_cast<unsigned char>(u[i]))) return Result("ERROR", 4);
                const char what = u[i++];
                digits(0);
                if (c == '&' && what == 'F') Reset();
                break;
            }
            // An extended command runs to the next ';' or to the line end, so "AT+GMI;+GMM"
            // answers both; its name is the part before any '=' or '?'.
            case '+': {
                size_t end = u.find(';', i);
                if (end == std::string::npos) end = u.size();
                const std::string ext = u.substr(i, end - i);
                i = end < u.size() ? end + 1 : end;
                const std::string name = ext.substr(0, ext.find_first_of("=?"));
                // Both queries answer class 0, and "+FCLASS=0" is the only setting accepted.
                if (name == "FCLASS") {
                    if (ext == "FCLASS=?") info("0");
                    else if (ext == "FCLASS?") info("0");
                    else if (ext != "FCLASS=0") return Result("ERROR", 4);
                } else if (name == "GCAP") {
                    info("+GCAP: +FCLASS");
                } else if (name == "GMI" || name == "CGMI") {
                    info(mCfg.maker);
                } else if (name == "GMM" || name == "CGMM") {
                    info(mCfg.model);
                } else if (name == "GMR" || name == "CGMR") {
                    info(mCfg.firmware);
                } else {
                    return Result("ERROR", 4);
                }
                break;
            }
            // Dial takes the rest of the line, so D always ends a chain.
            case 'D': return Dial(line.substr(i));
            default: return Result("ERROR", 4);
            }
        }
        return Result("OK", 0);
    }

    std::string ConnectLine()
    {
        // A connect-text is sent as it stands even under V0, and only quiet mode holds it back;
        // without one, the mode of the call picks the speed.
        if (!mCfg.connectText.empty()) return mQuiet ? "" : "\r\n" + mCfg.connectText + "\r\n";
        if (mMode == "64") return Result("CONNECT 64000", 1);
        if (mMode == "61") return Result("CONNECT 32000", 1);
        return Result("CONNECT", 1);
    }

    // "ATDT 0701##64" arrives here as "T 0701##64" and becomes the number "0701##64" with mode
    // "64".
    std::string Dial(std::string number)
    {
        // "T" or "P" in front of the number only say how to dial.
        number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
        if (!number.empty() && (std::toupper(static_cast<unsigned char>(number[0])) == 'T' ||
                                std::toupper(static_cast<unsigned char>(number[0])) == 'P'))
            number.erase(0, 1);
        // A second dial while a call is up fails, even in command mode after "+++".
        if (mCallUp) return Result("ERROR", 4);
        std::string mode;
        if (const auto hash = number.find("##"); hash != std::string::npos) mode = number.substr(hash + 2);
        Log("-- dial " + number + (mode.empty() ? "" : " mode " + mode));
        if (number.empty()) return Result("ERROR", 4);
        Pause(mCfg.connectDelayMs);
        // A suffix missing from modes fails before dial-result is looked at, while a dial with no
        // suffix always passes this test.
        if (!mode.empty() && std::find(mCfg.modes.begin(), mCfg.modes.end(), mode) == mCfg.modes.end())
            return Result("NO CARRIER", 3);
        const std::string& r = mCfg.dialResult;
        if (r == "busy") return Result("BUSY", 7);
        if (r == "no-carrier") return Result("NO CARRIER", 3);
        if (r == "no-answer") return Result("NO ANSWER", 8);
        if (r == "no-dialtone") return Result("NO DIALTONE", 6);
        if (r == "error") return Result("ERROR", 4);
        // The call state changes only on a connect. The "+" count restarts so that pluses sent
        // before the call cannot complete an escape.
        mMode = mode;
        mCallUp = true;
        mOnline = true;
        mPlus = 0;
        Log("-- connected");
        return ConnectLine();
    }

    CardSimConfig mCfg;
    int mMaster;
    bool mSlaveOpen = false;
    bool mEcho = false, mVerbose = true, mQuiet = false;
    bool mCallUp = false, mOnline = false, mGone = false;
    int mPlus = 0;
    int mCommandCount = 0;
    std::string mMode;
    // Shared by command and data mode, and cleared on every switch between them.
    std::string mLine;
    struct Due {
        std::chrono::steady_clock::time_point due;
        std::string text;
    };
    std::deque<Due> mOutbox;
    std::map<int, int> mRegs;
};

// Exit code 2 marks a bad command line, set apart from 1 for failures at run time.
int Usage(const std::string& why)
{
    std::fprintf(stderr, "kavanti-cardsim: %s\nUsage: kavanti-cardsim [OPTIONS] (see kavanti-cardsim --help)\n",
                 why.c_str());
    return 2;
}

} // namespace

// Arguments take two passes. The first applies each --config file in order; the second applies
// everything else on top, so the command line wins wherever a setting appears.
int Main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN); // a reader that went away is an EPIPE to handle, not our death
    CardSimConfig cfg;
    std::string error;
    bool dump = false;

    // The config file first, so the command line can override any of it.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string path;
        // A "--config" with no path after it is skipped here, and the second pass reports that it
        // needs a value.
        if (a == "--config" && i + 1 < argc) path = argv[i + 1];
        else if (a.rfind("--config=", 0) == 0) path = a.substr(9);
        else continue;
        if (!CardSimReadConfig(cfg, path, error)) {
            std::fprintf(stderr, "kavanti-cardsim: %s\n", error.c_str());
            return 1;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(CardSimHelp(), stdout);
            return 0;
        }
        if (a == "--dump-config") {
            dump = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) return Usage("unexpected argument '" + a + "'");
        std::string key = a.substr(2), value;
        const auto eq = key.find('=');
        const bool hasValue = eq != std::string::npos;
        if (hasValue) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        }
        // "config" is accepted here only so that its path gets consumed; it is skipped below,
        // since the first pass already applied it.
        if (key != "config" && !CardSimIsSetting(key)) return Usage("unknown setting '" + key + "'");
        // Flags never take the next argument: "--silent" alone means yes and "--silent=no" turns
        // it off, while "--delay 300" takes "300" as its value.
        if (!hasValue && !CardSimIsFlag(key)) {
            if (i + 1 >= argc) return Usage("'--" + key + "' needs a value");
            value = argv[++i];
        }
        if (key == "config") continue;
        if (!CardSimSet(cfg, key, value, error)) return Usage(error);
    }
    // The dump waits until every argument has been applied, shows the merged result and makes no
    // pseudo-terminal.
    if (dump) {
        std::fputs(CardSimDumpConfig(cfg).c_str(), stdout);
        return 0;
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "kavanti-cardsim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string slave = ptsname(master);
    {
        // A fresh pseudo-terminal cooks its input and echoes it back to us; a card's line is
        // raw. Its users set their own modes, but a plain `chat` on the slave does not.
        const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (fd >= 0 && tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            cfsetspeed(&t, B115200);
            tcsetattr(fd, TCSANOW, &t);
        }
        if (fd >= 0) close(fd);
    }
    // An existing symlink is replaced, but anything else at the path stops the start instead of
    // being deleted.
    if (!cfg.link.empty()) {
        struct stat st{};
        if (lstat(cfg.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "kavanti-cardsim: '%s' exists and is not a symlink; not replacing it\n",
                             cfg.link.c_str());
                return 1;
            }
            unlink(cfg.link.c_str());
        }
        if (symlink(slave.c_str(), cfg.link.c_str()) != 0) {
            std::fprintf(stderr, "kavanti-cardsim: cannot make the symlink '%s': %s\n", cfg.link.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    // SIGTERM and SIGINT only set gStop, so Run returns and the cleanup below still runs.
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    // The path is printed and flushed before Run, so a parent reading standard output learns it at
    // once.
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);

    CardSim sim(cfg, master);
    sim.Run();

    close(master);
    if (!cfg.link.empty()) {
        // Only our own link: someone may have replaced it meanwhile.
        char target[4096];
        // readlink does not end the text with a NUL, so exactly n bytes are compared.
        const ssize_t n = readlink(cfg.link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == slave) unlink(cfg.link.c_str());
    }
    return 0;
}

int main(int argc, char** argv)
{
    KPaths::EnterSandboxEnvironment();
    // Whatever fails, the simulator ends with a message, never on an exception.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavanti-cardsim: internal error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kavanti-cardsim: internal error\n");
    }
    return 1;
}
