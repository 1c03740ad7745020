// kavanti-servicesim: the prepaid service's remaining-time page on 127.0.0.1, for tests and the
// demo. It answers "GET <path><PHS number>" from a table of numbers and minutes, in the
// service's reply layout, and can misbehave on purpose.
#include "platform/paths/KPaths.h"
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Simulates the prepaid service's remaining-time page as a small HTTP server on the loopback
// address. main parses the options into globals: the number-to-body table, the path prefix, the
// behaviour plan and its fallback, and the log path. It then binds, prints the chosen port and
// polls the listener, starting one thread per accepted connection. Each thread runs Serve, which
// reads the request head, takes the next plan entry under gMutex, works out the normal reply and
// then sends, distorts or withholds it. The signal handler sets gStop, which ends the accept loop
// and every polling or trickling loop, and main then joins all workers.
const char* kHelp = R"(Usage: kavanti-servicesim [OPTION]...
The prepaid service's remaining-time page, on 127.0.0.1, for tests and the demo.

It answers "GET <PATH><PHS number>" with the number's remaining minutes in the
service's layout: "--/--/--" followed by the minutes and CR LF, for example
"--/--/--125\r\n" for 125 minutes (2 hours 5 minutes). A number that is not in
the table gets "404 Not Found".

The first line on standard output is the port it listens on, then it serves
until SIGTERM or SIGINT.

Options:
  --port N             listen on port N (default 0: any free port)
  --path PATH          the page's path before the number (default "/remaining/")
  --number PHS=MIN     the number PHS has MIN minutes left (repeatable)
  --reply PHS=TEXT     answer PHS with TEXT exactly instead of the layout; the
                       escapes \r, \n, \t and \\ are understood (repeatable)
  --table FILE         read numbers from FILE: one "PHS MIN" or "PHS=MIN" a line,
                       "#" starts a comment
  --plan LIST          how to answer the requests, in the order they come: a
                       comma-separated list of the behaviours below; each request
                       takes the next one, and once the list is used up every
                       request is answered with the --then behaviour
  --then BEHAVIOUR     the behaviour after the plan (default "ok")
  --log FILE           append every request line ("GET /remaining/070... HTTP/1.1")
                       to FILE as it arrives
  --help               show this text and exit

Behaviours:
  ok                   the reply at once
  delay=MS             the reply after MS milliseconds
  hang                 no reply at all; the connection stays open until the client
                       closes it
  close                close the connection at once, without a reply
  status=CODE          an HTTP error CODE (e.g. 500 or 404) with a short body
  redirect             "302 Found" to /moved<the same path>; the request that follows
                       the redirect is answered "ok" without taking a plan entry
  split=N:MS           the reply's body in N pieces, MS milliseconds apart
  empty                "200 OK" with an empty body
  badchunk             "200 OK" with a chunked body whose chunk size is not a number
  hugeheader=BYTES     "200 OK", then one header line of BYTES bytes that never ends;
                       the connection stays open until the client closes it
  trickle=MS           the reply with its body one byte every MS milliseconds

Exit status: 0 after SIGTERM/SIGINT, 2 on a usage error, 1 when it cannot listen.
)";

struct Behaviour {
    // Defaults to Ok, so a default-constructed Behaviour answers normally; this covers gThen
    // without --then and the request that follows a redirect.
    enum Kind { Ok, Delay, Hang, Close, Status, Redirect, Split, Empty, BadChunk, HugeHeader, Trickle } kind = Ok;
    int a = 0; // delay ms, status code, pieces, header bytes, ms per byte
    int b = 0; // pause ms
};

// Keys are the exact text after gPath, and values are complete bodies ready to send. A later
// --number, --reply or table entry for the same key overwrites the earlier one. The table is only
// written before the accept loop starts, so worker threads read it without the lock.
std::map<std::string, std::string> gBodies; // number -> body
std::string gPath = "/remaining/";
std::vector<Behaviour> gPlan;
Behaviour gThen;
// Index of the next unused gPlan entry. It only advances under gMutex, so concurrent requests each
// take a distinct entry in the order they reach the lock.
size_t gNext = 0;
std::mutex gMutex;
std::string gLogPath;
// Set by OnSignal; the accept loop, WaitForClose, hugeheader and trickle all check it.
std::atomic<bool> gStop{false};

// Keywords without an argument match exactly; the others are prefix tests (rfind at position 0)
// followed by a digits-only number, so signs are rejected. out.kind is set before the argument is
// validated, so on false out may be partly written, and callers then abandon it. Example:
// "split=3:50" gives a=3 and b=50, while "status=99" fails the range check.
bool ParseBehaviour(const std::string& s, Behaviour& out)
{
    auto number = [](const std::string& t, int& v) {
        if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
        v = std::atoi(t.c_str());
        return true;
    };
    if (s == "ok") { out.kind = Behaviour::Ok; return true; }
    if (s == "hang") { out.kind = Behaviour::Hang; return true; }
    if (s == "close") { out.kind = Behaviour::Close; return true; }
    if (s == "redirect") { out.kind = Behaviour::Redirect; return true; }
    if (s == "empty") { out.kind = Behaviour::Empty; return true; }
    if (s == "badchunk") { out.kind = Behaviour::BadChunk; return true; }
    if (s.rfind("hugeheader=", 0) == 0) {
        out.kind = Behaviour::HugeHeader;
        // 11 is the length of "hugeheader="; the size must be between 1 byte and 64 MiB.
        return number(s.substr(11), out.a) && out.a >= 1 && out.a <= 64 * 1024 * 1024;
    }
    if (s.rfind("trickle=", 0) == 0) { out.kind = Behaviour::Trickle; return number(s.substr(8), out.a); }
    if (s.rfind("delay=", 0) == 0) { out.kind = Behaviour::Delay; return number(s.substr(6), out.a); }
    if (s.rfind("status=", 0) == 0) {
        out.kind = Behaviour::Status;
        return number(s.substr(7), out.a) && out.a >= 100 && out.a <= 599;
    }
    if (s.rfind("split=", 0) == 0) {
        const std::string rest = s.substr(6);
        const size_t colon = rest.find(':');
        out.kind = Behaviour::Split;
        // At least one piece is required because Serve divides by the piece count; the pause may
        // be 0.
        return colon != std::string::npos && number(rest.substr(0, colon), out.a) && out.a >= 1 &&
               number(rest.substr(colon + 1), out.b);
    }
    return false;
}

// A backslash followed by any character yields that character, unless it is r, n or t. So "\\\\"
// becomes one backslash, and a lone trailing backslash is kept as is. Example: "a\\nb" becomes a,
// newline, b.
std::string Unescape(const std::string& s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            r += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            r += s[i];
        }
    }
    return r;
}

// Splits at the first '=', so numbers cannot contain '=' while reply text can. An empty number is
// rejected. Minutes may be any mix of digits and '-' and are pasted verbatim: "0701=125" stores
// "--/--/--125\r\n".
bool AddNumber(const std::string& entry, bool raw)
{
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const std::string number = entry.substr(0, eq), value = entry.substr(eq + 1);
    if (raw) {
        gBodies[number] = Unescape(value);
        return true;
    }
    if (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos) return false;
    gBodies[number] = "--/--/--" + value + "\r\n";
    return true;
}

// For each line, everything from '#' is dropped and the first two whitespace-separated words are
// taken; further words are ignored. A single word is passed on as "PHS=MIN" itself, and blank
// lines are skipped. The error names the 1-based line number of the first bad line and stops
// there.
bool ReadTable(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string a, b;
        words >> a >> b;
        if (a.empty()) continue;
        if (!AddNumber(b.empty() ? a : a + "=" + b, false)) {
            error = path + ":" + std::to_string(n) + ": expected \"PHS MINUTES\"";
            return false;
        }
    }
    return true;
}

// Loops over partial sends and retries after EINTR. MSG_NOSIGNAL makes a closed peer produce an
// error instead of SIGPIPE. Returns false on any error or zero-byte send.
bool SendAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// extra must carry its own trailing CRLF. Every reply built here has Content-Length and
// Connection: close.
std::string Head(int code, const char* reason, size_t length, const std::string& extra = "")
{
    return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(length) + "\r\n" + extra + "Connection: close\r\n\r\n";
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until the client closes its side (or the server stops).
void WaitForClose(int fd)
{
    // Incoming data is read and discarded. The 200 ms poll timeout lets gStop end the wait, and a
    // recv of 0 or less means the client closed or failed.
    char buf[256];
    while (!gStop.load()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

void Serve(int fd)
{
    std::string request;
    char buf[1024];
    // Reads until the blank line ending the head or until 16 KiB; any body is ignored, and a
    // longer head is cut.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close(fd);
            return;
        }
        request.append(buf, size_t(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    if (!gLogPath.empty()) {
        std::lock_guard<std::mutex> lock(gMutex);
        // The file is reopened in append mode per line and held under the lock, so lines from
        // concurrent threads do not interleave.
        std::ofstream(gLogPath, std::ios::app) << line << "\n";
    }
    std::string method, target;
    std::istringstream(line) >> method >> target;
    // A follow-up to a redirect, like "/moved/remaining/0701", is served as "/remaining/0701" and
    // keeps the default Ok behaviour without consuming a plan entry.
    const bool moved = target.rfind("/moved", 0) == 0;
    if (moved) target.erase(0, 6);

    Behaviour how;
    if (!moved) {
        std::lock_guard<std::mutex> lock(gMutex);
        how = gNext < gPlan.size() ? gPlan[gNext++] : gThen;
    }

    std::string body;
    int code = 200;
    const char* reason = "OK";
    // The normal reply is worked out for every request. The method is checked before the path, and
    // the status, redirect, empty, badchunk and hugeheader behaviours ignore the result.
    if (method != "GET") {
        code = 405, reason = "Method Not Allowed", body = "only GET\n";
    } else if (target.rfind(gPath, 0) != 0 || !gBodies.count(target.substr(gPath.size()))) {
        code = 404, reason = "Not Found", body = "no such number\n";
    } else {
        body = gBodies[target.substr(gPath.size())];
    }

    switch (how.kind) {
    case Behaviour::Hang:
        WaitForClose(fd);
        break;
    case Behaviour::Close:
        break;
    case Behaviour::Status:
        // The length 6 matches "error\n".
        SendAll(fd, Head(how.a, "Error", 6) + "error\n");
        break;
    case Behaviour::Redirect:
        // Location is "/moved" plus the already stripped target, for example
        // "/moved/remaining/0701".
        SendAll(fd, Head(302, "Found", 0, "Location: /moved" + target + "\r\n"));
        break;
    case Behaviour::Split: {
        if (!SendAll(fd, Head(code, reason, body.size()))) break;
        const size_t pieces = size_t(how.a);
        // Ceiling division: a 13-byte body in 3 pieces gives size 5 and pieces of 5, 5 and 3. When
        // there are more pieces than bytes, size becomes 1 and fewer pieces go out.
        const size_t size = (body.size() + pieces - 1) / pieces;
        for (size_t i = 0; i < body.size(); i += size) {
            if (i > 0) Sleep(how.b);
            if (!SendAll(fd, body.substr(i, size))) break;
        }
        break;
    }
    case Behaviour::Empty:
        SendAll(fd, Head(200, "OK", 0));
        break;
    case Behaviour::BadChunk:
        // "zz" is not a hexadecimal chunk size, so a chunked decoder cannot parse the body.
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                    "Connection: close\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n");
        break;
    case Behaviour::HugeHeader: {
        // The header line never gets its CRLF, so the head never ends.
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nX-Filler: ")) break;
        const std::string block(4096, 'x');
        // Sends in 4096-byte blocks with a shorter last block: 10000 bytes go as 4096, 4096 and
        // 1808. It then waits for the client instead of closing.
        for (int left = how.a; left > 0 && !gStop.load(); left -= int(block.size()))
            if (!SendAll(fd, block.substr(0, size_t(std::min<int>(left, int(block.size())))))) break;
        WaitForClose(fd);
        break;
    }
    case Behaviour::Trickle:
        if (!SendAll(fd, Head(code, reason, body.size()))) break;
        for (size_t i = 0; i < body.size() && !gStop.load(); ++i) {
            // The sleep comes before each byte, including the first, so an N-byte body takes about
            // N times MS.
            Sleep(how.a);
            if (!SendAll(fd, body.substr(i, 1))) break;
        }
        break;
    case Behaviour::Delay:
        Sleep(how.a);
        [[fallthrough]];
    case Behaviour::Ok:
        SendAll(fd, Head(code, reason, body.size()) + body);
        break;
    }
    // Shutting down the write side first gives the client end-of-stream after whatever was sent;
    // for close, that is nothing at all.
    shutdown(fd, SHUT_WR);
    close(fd);
}

void OnSignal(int) { gStop.store(true); }

} // namespace

int main(int argc, char** argv)
{
    KPaths::EnterSandboxEnvironment();
    signal(SIGPIPE, SIG_IGN);
    int port = 0;
    auto usage = [](const std::string& message) {
        std::fprintf(stderr, "kavanti-servicesim: %s\nTry 'kavanti-servicesim --help'.\n", message.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // Every option except help takes a value. Later --path, --port and --then override earlier
        // ones, while each --plan appends to the plan.
        if (i + 1 >= argc) return usage("option " + opt + " needs a value");
        const std::string value = argv[++i];
        std::string error;
        if (opt == "--port") {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || std::atoi(value.c_str()) > 65535)
                return usage("bad port: " + value);
            port = std::atoi(value.c_str());
        } else if (opt == "--path") {
            gPath = value;
        } else if (opt == "--number") {
            if (!AddNumber(value, false)) return usage("expected --number PHS=MINUTES, got " + value);
        } else if (opt == "--reply") {
            if (!AddNumber(value, true)) return usage("expected --reply PHS=TEXT, got " + value);
        } else if (opt == "--table") {
            if (!ReadTable(value, error)) return usage(error);
        } else if (opt == "--plan") {
            std::istringstream items(value);
            std::string item;
            while (std::getline(items, item, ',')) {
                Behaviour b;
                if (!ParseBehaviour(item, b)) return usage("unknown behaviour in --plan: " + item);
                gPlan.push_back(b);
            }
        } else if (opt == "--then") {
            if (!ParseBehaviour(value, gThen)) return usage("unknown behaviour: " + value);
        } else if (opt == "--log") {
            gLogPath = value;
        } else {
            return usage("unknown option " + opt);
        }
    }

    // A socket failure is caught by the combined check below.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // getsockname reads back the port the kernel picked when --port is 0.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "kavanti-servicesim: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        return 1;
    }
    std::printf("%d\n", ntohs(addr.sin_port));
    // Flushed so a parent reading the pipe sees the port at once.
    std::fflush(stdout);

    // The handlers are installed only after the port is printed; until then SIGTERM and SIGINT
    // keep their default action.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::vector<std::thread> workers;
    while (!gStop.load()) {
        pollfd p{listener, POLLIN, 0};
        // The 200 ms timeout lets the loop notice gStop between connections.
        if (poll(&p, 1, 200) <= 0) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) workers.emplace_back(Serve, fd);
    }
    close(listener);
    // Waits for every connection thread. Hang, hugeheader and trickle stop on gStop, while delay
    // and split pauses run to completion.
    for (auto& w : workers) w.join();
    return 0;
}
