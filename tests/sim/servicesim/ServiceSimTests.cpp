// kavanti-servicesim as a client sees it: the reply layout, the table of numbers, and each
// kind of misbehaviour it offers.
#include "support/ServiceSim.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Holds one exchange as the client saw it. `closed` tells a server that ended the connection apart
// from one still holding it open when the wait ran out.
struct Reply {
    std::string text;            // everything received
    bool closed = false;         // the server closed the connection
    // Measured between recv calls, so a body that arrives in a single recv reads 0 even when it is
    // long.
    long bodySpanMs = 0;         // from the first byte of the body to its last
};

// One raw HTTP/1.1 GET; waits at most `ms` for the server to finish.
Reply Get(int port, const std::string& target, int ms = 3000)
{
    // On a failed connect this empty Reply is returned: no text and not closed, the same as what a
    // hang gives.
    Reply r;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return r;
    }
    // The request sends no Connection header, so `closed` turns true only when the server itself
    // closes.
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    // One deadline for the whole exchange, not for each read.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::chrono::steady_clock::time_point bodyStart{};
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The short poll keeps the deadline checked every 20 ms. A timeout or a poll error just
        // loops again.
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // An orderly close (0) and a receive error (negative) both count as closed and end the
        // wait.
        if (n <= 0) {
            r.closed = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        r.text.append(buf, size_t(n));
        const size_t head = r.text.find("\r\n\r\n");
        // The body has started only once bytes lie past the blank line. A reply that has sent only
        // its header leaves bodyStart unset.
        if (head != std::string::npos && r.text.size() > head + 4) {
            // A default time_point stands for "no body byte yet"; the first recv that carries body
            // bytes sets it.
            if (bodyStart == std::chrono::steady_clock::time_point{}) bodyStart = now;
            r.bodySpanMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - bodyStart).count();
        }
    }
    close(fd);
    return r;
}

// Returns the raw bytes after the first blank line, with chunk sizes left in place. Returns ""
// when the header never ends, as with hugeheader.
std::string Body(const Reply& r)
{
    const size_t at = r.text.find("\r\n\r\n");
    return at == std::string::npos ? "" : r.text.substr(at + 4);
}

} // namespace

TEST(ServiceSim, AnswersTheTableInTheServiceLayout)
{
    TempDir dir;
    // The table exercises "#" comments, a space or "=" between number and minutes, a trailing
    // comment and a blank line.
    WriteFileText(dir / "table", "# number minutes\n07011110000 125\n07022220000=0   # none left\n\n");
    // Table and --number entries get the minutes appended to the "--/--/--" prefix. A --reply
    // entry replaces the whole body, so the fourth case has no minutes.
    ServiceSim sim({"--table", dir / "table", "--number", "07033330000=6000", "--reply", "07044440000=--/--/--\\r\\n"});
    ASSERT_GT(sim.Port(), 0);
    struct Case {
        const char* target;
        const char* status;
        const char* body;
    };
    const Case cases[] = {
        {"/remaining/07011110000", "HTTP/1.1 200 OK", "--/--/--125\r\n"},
        {"/remaining/07022220000", "HTTP/1.1 200 OK", "--/--/--0\r\n"},
        {"/remaining/07033330000", "HTTP/1.1 200 OK", "--/--/--6000\r\n"},
        {"/remaining/07044440000", "HTTP/1.1 200 OK", "--/--/--\r\n"},
        {"/remaining/07099990000", "HTTP/1.1 404 Not Found", "no such number\n"},
        {"/elsewhere/07011110000", "HTTP/1.1 404 Not Found", "no such number\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply r = Get(sim.Port(), c.target);
        // rfind at position 0 is a starts-with check on the status line.
        EXPECT_EQ(r.text.rfind(c.status, 0), 0u) << r.text;
        EXPECT_EQ(Body(r), c.body);
        EXPECT_TRUE(r.closed);
    }
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(ServiceSim, PlanOfMisbehaviours)
{
    TempDir dir;
    // Each request takes the next plan entry in order, and once the plan is used up every request
    // gets --then.
    ServiceSim sim({"--number", "070=125", "--path", "/r/", "--log", dir / "log", "--plan",
                    "close,status=503,redirect,split=3:150,delay=300,hang", "--then", "ok"});
    Reply r = Get(sim.Port(), "/r/070");
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.text, "") << "closed without a reply";

    r = Get(sim.Port(), "/r/070");
    EXPECT_EQ(r.text.rfind("HTTP/1.1 503", 0), 0u) << r.text;

    r = Get(sim.Port(), "/r/070");
    EXPECT_EQ(r.text.rfind("HTTP/1.1 302", 0), 0u) << r.text;
    EXPECT_NE(r.text.find("Location: /moved/r/070\r\n"), std::string::npos) << r.text;
    // Following it takes no plan entry.
    r = Get(sim.Port(), "/moved/r/070");
    EXPECT_EQ(Body(r), "--/--/--125\r\n");

    r = Get(sim.Port(), "/r/070");
    EXPECT_EQ(Body(r), "--/--/--125\r\n");
    // Three pieces mean two gaps of 150 ms, 300 ms in all, and the check asks for at least 250.
    EXPECT_GE(r.bodySpanMs, 250) << "three pieces, 150 ms apart";

    const auto start = std::chrono::steady_clock::now();
    r = Get(sim.Port(), "/r/070");
    // Timed from before the request, so the 300 ms delay counts from connect and send.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(Body(r), "--/--/--125\r\n");

    // A short wait, since a hang would otherwise use the full default 3 s.
    r = Get(sim.Port(), "/r/070", 700);
    EXPECT_FALSE(r.closed) << "a hang keeps the connection open without a reply";
    EXPECT_EQ(r.text, "");

    r = Get(sim.Port(), "/r/070");
    EXPECT_EQ(Body(r), "--/--/--125\r\n") << "after the plan: --then";
    EXPECT_EQ(sim.Stop(), 0);
    // The first 23 characters are the 20 of "GET /r/070 HTTP/1.1\n" and then the next "GET": one
    // line per request, holding only its request line.
    EXPECT_EQ(ReadFileText(dir / "log").substr(0, 23), "GET /r/070 HTTP/1.1\nGET");
}

// The broken replies a remaining-time fetch must count as failures.
TEST(ServiceSim, BrokenReplies)
{
    ServiceSim sim({"--number", "070=125", "--path", "/r/", "--plan", "empty,badchunk,hugeheader=200000,trickle=100"});
    Reply r = Get(sim.Port(), "/r/070");
    EXPECT_EQ(r.text.rfind("HTTP/1.1 200 OK", 0), 0u) << r.text;
    EXPECT_NE(r.text.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(Body(r), "");

    r = Get(sim.Port(), "/r/070");
    EXPECT_NE(r.text.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << r.text;
    EXPECT_EQ(Body(r).rfind("zz\r\n", 0), 0u) << "a chunk size that is no number";

    r = Get(sim.Port(), "/r/070", 1500);
    EXPECT_FALSE(r.closed) << "the header line never ends, nor does the connection";
    // The header prefix plus exactly 200000 filler bytes and nothing more arrived within 1.5 s.
    EXPECT_EQ(r.text.size(), std::string("HTTP/1.1 200 OK\r\nX-Filler: ").size() + 200000);
    EXPECT_EQ(r.text.find("\r\n\r\n"), std::string::npos);

    r = Get(sim.Port(), "/r/070");
    EXPECT_EQ(Body(r), "--/--/--125\r\n");
    // "--/--/--125\r\n" is 13 bytes, so there are 12 gaps of 100 ms, 1200 ms in all, and the check
    // asks for 1000.
    EXPECT_GE(r.bodySpanMs, 1000) << "13 bytes, one each 100 ms";
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(ServiceSim, HelpAndUsageErrors)
{
    const std::string prog = StageBin("kavanti-servicesim");
    RunResult help = RunProgram({prog, "--help"});
    EXPECT_EQ(help.status, 0);
    // The help must name every option and every plan behaviour, with its argument form.
    for (const char* word : {"--port", "--path", "--number", "--reply", "--table", "--plan", "--then", "--log", "hang",
                             "close", "status=CODE", "redirect", "split=N:MS", "delay=MS", "empty", "badchunk", "hugeheader=BYTES",
                             "trickle=MS", "--/--/--"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--plan", "explode"}, "unknown behaviour"},
        {{"--number", "070"}, "PHS=MINUTES"},
        {{"--port", "70000"}, "bad port"},
        {{"--table", "/nonexistent/table"}, "cannot read"},
        {{"--bogus", "1"}, "unknown option"},
        {{"--port"}, "needs a value"},
    };
    // Each usage error exits with 2, names its cause on standard error and writes nothing to
    // standard output.
    for (const Case& c : cases) {
        std::vector<std::string> args = {prog};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunProgram(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}
