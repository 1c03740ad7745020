/*
 * Tests a card simulator run as a child process (SimProcess) in four ways: through the real
 * CModemInfo measurement, through raw AT exchanges on a RawLine, through CSerialPort directly, and
 * by running the binary with RunProgram to check exit statuses and messages. CModemInfo::Record()
 * is shared static state, so each measurement first resets it, then calls GetInformation with a
 * Host, then pumps idlers until the Host's MeasurementDone count rises. The Host hands the
 * simulator's Slave() path to the code under test as the card's port name.
 */
#include "app/card/CModemInfo.h"
#include "app/card/CSerialPort.h"
#include "platform/shell/KPeriodical.h"
#include "support/SimProcess.h"
#include "support/QtLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

// Test host. It answers port-name requests from a fixed string and counts completed measurements,
// so a test can check that exactly one finished.
struct Host : CModemInfoHost {
    std::string port;
    int done = 0;
    bool CardPortName(char* dest, size_t size) override
    {
        // Fails on an empty name, or when the name plus its terminator would not fit: with size 8,
        // a 7-character name fits and an 8-character name is refused.
        if (port.empty() || port.size() >= size) return false;
        std::memcpy(dest, port.c_str(), port.size() + 1);
        return true;
    }
    void MeasurementDone(ModemInformation*) override { ++done; }
};

// The process id in the name keeps concurrent runs of this test binary from sharing temporary
// files.
std::string TempPath(const std::string& name)
{
    return std::string(::testing::TempDir()) + "cardsim-" + std::to_string(getpid()) + "-" + name;
}

// The measurement's steps start on idle passes and their exchanges run on the event loop.
void RunMeasurement(Host& host)
{
    // Each poll gives the idlers one turn and stops once a MeasurementDone has arrived; 30 is
    // WaitFor's limit.
    WaitFor([&] {
        KPeriodical::DevoteTimeToIdlers();
        return host.done != 0;
    }, 30);
}

void Measure(Host& host)
{
    // Resets the shared record so values left by an earlier test cannot satisfy this test's
    // expectations.
    CModemInfo::Record() = ModemInformation{};
    CModemInfo::GetInformation(&host);
    RunMeasurement(host);
}

} // namespace

TEST(CardSim, MeasuredThroughTheRealQueryWithSettingsFromAConfigFile)
{
    const std::string cfg = TempPath("card.conf");
    std::ofstream(cfg) << "# a test card\n"
                          "model = AH-TEST9\n"
                          "number = 07098765432\n"
                          "firmware = 2.5b\n"
                          "channel = 2\n"
                          "levels = 5432101234567\n";
    // The command line overrides the file.
    SimProcess sim({"--config", cfg, "--firmware", "2.6"});
    // An empty slave path means the simulator never came up, so nothing after this could run.
    ASSERT_FALSE(sim.Slave().empty());

    Host host;
    host.port = sim.Slave();
    Measure(host);
    ASSERT_EQ(host.done, 1);
    const ModemInformation& info = CModemInfo::Record();
    EXPECT_EQ(info.modemName.View(), "AH-TEST9");
    EXPECT_EQ(info.phsNo.View(), "07098765432");
    EXPECT_EQ(info.firmwareVersion.View(), "2.6");
    EXPECT_EQ(info.channel, 2);
    // The thirteen configured digits map one to one for the first eleven entries, and the last two
    // entries stay zero.
    const int16_t want[13] = {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 0, 0};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(info.intensity[i], want[i]) << i;
    // After the measurement the port must no longer be marked in use, so a later user can open it.
    EXPECT_FALSE(CSerialPort::PortUsed(sim.Slave().c_str()));
    unlink(cfg.c_str());
}

TEST(CardSim, EchoLayoutsAndChosenFailures)
{
    SimProcess sim({"--error-command", "ATI6", "--silent-command", "ATI5", "--level-count", "3",
                    "--levels", "52"});
    RawLine line(sim.Slave());
    ASSERT_TRUE(line.IsOpen());
    // Without echo, each reply is framed by a leading CR LF and each line ends in CR LF.
    EXPECT_EQ(line.Ask("ATI4", "OK\r\n"), "\r\nKV-PHS100\r\n\r\nOK\r\n") << "echo is off at first";
    EXPECT_EQ(line.Ask("ATE1", "OK\r\n"), "\r\nOK\r\n");
    // With echo on, the command comes back followed by its own CR before the reply's CR LF.
    EXPECT_EQ(line.Ask("ATI4", "OK\r\n"), "ATI4\r\r\nKV-PHS100\r\n\r\nOK\r\n");
    // --level-count and --levels give the two information lines, in that order.
    EXPECT_EQ(line.Ask("AT@@LVL", "OK\r\n"), "AT@@LVL\r\r\n3\r\n52\r\n\r\nOK\r\n");
    EXPECT_EQ(line.Ask("ATI6", "ERROR\r\n"), "ATI6\r\r\nERROR\r\n");
    // The silent command gets no bytes at all within the shorter wait.
    EXPECT_EQ(line.Ask("ATI5", "\n", 300), "") << "silence";
    EXPECT_EQ(line.Ask("AT+WHAT", "ERROR\r\n"), "AT+WHAT\r\r\nERROR\r\n");
    // ATE0 is still echoed because echo was on when it arrived; the echo follows the state before
    // the command runs.
    EXPECT_EQ(line.Ask("ATE0", "OK\r\n"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(line.Ask("ATE1", "OK\r\n"), "\r\nOK\r\n");
    // ATZ is echoed under the old state, and the unechoed reply to the next command shows the
    // reset restored the echo-off start.
    EXPECT_EQ(line.Ask("ATZ", "OK\r\n"), "ATZ\r\r\nOK\r\n");
    EXPECT_EQ(line.Ask("ATQ0V1E0S0=0&C1&D2+FCLASS=0", "OK\r\n"), "\r\nOK\r\n") << "a chat init string";
    // An S-register query answers with three digits.
    EXPECT_EQ(line.Ask("AT S7=45 S0?", "OK\r\n"), "\r\n000\r\n\r\nOK\r\n");
    // In numeric mode the result is a bare digit ending in CR, so the wait stops at CR.
    EXPECT_EQ(line.Ask("ATV0", "\r", 500), "0\r") << "numeric result codes";
}

TEST(CardSim, RepliesInPiecesAfterADelayMakeOneExchange)
{
    SimProcess sim({"--piece-size", "1", "--piece-gap", "2", "--delay", "100", "--echo"});
    int32_t err = 1;
    // err starts non-zero, so the check below passes only if the constructor writes 0.
    CSerialPort port(sim.Slave().c_str(), &err);
    ASSERT_EQ(err, 0);
    char reply[256] = {0};
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.SendPort("ATI6\r"));
    EXPECT_TRUE(port.RecvPort(reply, sizeof reply, 300));
    // The reply cannot arrive before the configured 100 delay has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    // The exchange ends as soon as "OK" is in, perhaps before the closing CR LF arrived: then
    // the six characters cut from the end take the information line's own CR LF.
    const std::string got = reply;
    EXPECT_TRUE(got == "ATI6\r\r\n07012345678" || got == "ATI6\r\r\n07012345678\r" ||
                got == "ATI6\r\r\n07012345678\r\n")
        << got;
}

TEST(CardSim, EchoNeverTurnsOnWithNoEcho)
{
    SimProcess sim({"--no-echo"});
    RawLine line(sim.Slave());
    // --no-echo keeps echo off even after ATE1.
    EXPECT_EQ(line.Ask("ATE1", "OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(line.Ask("ATI6", "OK\r\n"), "\r\n07012345678\r\n\r\nOK\r\n");
}

TEST(CardSim, HostileModes)
{
    {
        // --answer-as replies to ATI4 with ATI6's echo and answer, --echo-extra appends "+" to
        // each echo, and --answer-every 2 leaves the second of these three commands unanswered.
        SimProcess sim({"--echo", "--answer-as", "ATI4=ATI6", "--echo-extra", "+", "--answer-every", "2"});
        RawLine line(sim.Slave());
        EXPECT_EQ(line.Ask("ATI4", "OK\r\n"), "ATI6+\r\r\n07012345678\r\n\r\nOK\r\n") << "answered as ATI6";
        EXPECT_EQ(line.Ask("ATI5", "\n", 300), "") << "the second command goes unanswered";
        EXPECT_EQ(line.Ask("ATI5", "OK\r\n"), "ATI5+\r\r\n1.00\r\n\r\nOK\r\n");
    }
    {
        // The whole line late, and the replies due by each command's own arrival.
        SimProcess sim({"--echo", "--late-echo", "--overlap", "--delay", "300"});
        RawLine line(sim.Slave());
        line.Write("ATI4\r");
        // With --late-echo and a 300 delay, nothing arrives within 150, not even the echo.
        EXPECT_EQ(line.ReadUntil("\r", 150), "") << "not even the echo at once";
        line.Write("ATI5\r");
        // Both replies come back whole and in order, although the second command was sent before
        // the first was answered.
        EXPECT_EQ(line.ReadUntil("OK\r\n", 2000), "ATI4\r\r\nKV-PHS100\r\n\r\nOK\r\n");
        EXPECT_EQ(line.ReadUntil("OK\r\n", 2000), "ATI5\r\r\n1.00\r\n\r\nOK\r\n");
    }
    // An --answer-as value without '=' is a usage error: status 2 and a message naming the
    // COMMAND=OTHER form.
    const RunResult bad = RunProgram({StageBin("kavanti-cardsim"), "--answer-as", "ATI4"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("COMMAND=OTHER"), std::string::npos) << bad.err;
}

namespace {

struct DialCase {
    const char* name;
    std::vector<std::string> options;
    std::string number;
    // The reply line is the one Ask waits for; the test expects exactly that line with its CR LF
    // framing and no echo, since echo starts off.
    std::string result; // the line the card answers
};
std::ostream& operator<<(std::ostream& os, const DialCase& c) { return os << c.name; }
class Dialling : public ::testing::TestWithParam<DialCase> {};

} // namespace

TEST_P(Dialling, AnswersTheDialAsConfigured)
{
    const DialCase& c = GetParam();
    // A zero connect delay puts each case's own options after it, so a result arrives without
    // waiting.
    std::vector<std::string> options = {"--connect-delay", "0"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    SimProcess sim(options);
    RawLine line(sim.Slave());
    const std::string got = line.Ask("ATD" + c.number, "\r\n" + c.result + "\r\n");
    EXPECT_EQ(got, "\r\n" + c.result + "\r\n");
}

// The dial suffix picks the speed (##64 gives 64000, ##61 gives 32000); with no suffix the reply
// is a bare CONNECT, and a leading T is accepted. --modes 64 refuses ##61, --dial-result forces
// BUSY or NO CARRIER, and --connect-text replaces the whole line.
INSTANTIATE_TEST_SUITE_P(
    Table, Dialling,
    ::testing::Values(
        DialCase{"Mode64", {}, "0570570711##64", "CONNECT 64000"},
        DialCase{"Mode61", {}, "T0570570711##61", "CONNECT 32000"},
        DialCase{"NoMode", {}, "0570570711", "CONNECT"},
        DialCase{"RefusedMode", {"--modes", "64"}, "0570570711##61", "NO CARRIER"},
        DialCase{"Busy", {"--dial-result", "busy"}, "0570570711##64", "BUSY"},
        DialCase{"NoCarrier", {"--dial-result", "no-carrier"}, "0570570711##64", "NO CARRIER"},
        DialCase{"OwnConnectText", {"--connect-text", "CONNECT 128000/PIAFS"}, "1##64", "CONNECT 128000/PIAFS"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardSim, DataModeEscapeAuthAndHangUps)
{
    const std::string log = TempPath("dial.log");
    unlink(log.c_str());
    SimProcess sim({"--connect-delay", "0", "--user", "u1", "--password", "p w", "--log", log});
    {
        RawLine line(sim.Slave());
        EXPECT_NE(line.Ask("ATD0570##64", "CONNECT 64000\r\n").find("CONNECT 64000"), std::string::npos);
        // In data mode AUTH lines are answered without the leading CR LF that command replies
        // carry.
        EXPECT_EQ(line.Ask("AUTH u1 p w", "\r\n"), "AUTH OK\r\n");
        EXPECT_EQ(line.Ask("AUTH u1 wrong", "\r\n"), "AUTH FAILED\r\n");
        // Once connected, AT commands are passed as data and get no reply.
        EXPECT_EQ(line.Ask("ATI4", "\r\n", 200), "") << "no commands in data mode";
        // The escape returns to command mode but keeps the call, which is why the dial below is
        // refused and ATO can resume.
        line.Write("+++");
        EXPECT_EQ(line.ReadUntil("OK\r\n"), "\r\nOK\r\n");
        EXPECT_EQ(line.Ask("ATD1", "ERROR\r\n"), "\r\nERROR\r\n") << "the call is still up";
        EXPECT_EQ(line.Ask("ATO", "64000\r\n"), "\r\nCONNECT 64000\r\n");
        line.Write("+++");
        line.ReadUntil("OK\r\n");
        EXPECT_EQ(line.Ask("ATH", "OK\r\n"), "\r\nOK\r\n");
        // After ATH there is no call to return to, so ATO reports NO CARRIER.
        EXPECT_EQ(line.Ask("ATO", "CARRIER\r\n"), "\r\nNO CARRIER\r\n");
        // This call is left up on purpose; closing the line at the end of the block must hang it
        // up.
        EXPECT_NE(line.Ask("ATD0570##61", "32000\r\n").find("CONNECT 32000"), std::string::npos);
    }
    // Closing the line hangs up: the next user finds no call.
    usleep(50000);
    RawLine again(sim.Slave());
    EXPECT_EQ(again.Ask("ATO", "CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    // Stop returns the simulator's exit status, and a clean run exits with 0.
    EXPECT_EQ(sim.Stop(), 0);

    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The log records each command line, then "--" event lines for the dial, its mode and the
    // connection.
    EXPECT_NE(text.find("ATD0570##64\n-- dial 0570##64 mode 64\n-- connected\n"), std::string::npos) << text;
    EXPECT_NE(text.find("-- hang-up (ATH)"), std::string::npos);
    EXPECT_NE(text.find("-- hang-up (line closed)"), std::string::npos);
    unlink(log.c_str());
}

TEST(CardSim, CardPulledMidMeasurement)
{
    SimProcess sim({"--vanish-after", "3"}); // answers ATE1 and ATI4, vanishes on ATI6
    Host host;
    host.port = sim.Slave();
    CModemInfo::Record() = ModemInformation{};
    // A value planted before the measurement must be cleared when the card vanishes before the
    // number is read.
    CModemInfo::Record().phsNo.Assign("kept");
    CModemInfo::GetInformation(&host);
    RunMeasurement(host);
    EXPECT_EQ(host.done, 1);
    EXPECT_EQ(CModemInfo::Record().modemName.View(), "KV-PHS100");
    EXPECT_FALSE(CModemInfo::Record().Has(kItemPHSNumber));
    EXPECT_EQ(CModemInfo::Record().phsNo.View(), "") << "nothing earlier passes for this card's number";
    // Vanishing ends the simulator with status 0.
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(CardSim, SymlinkMadeAndRemoved)
{
    const std::string link = TempPath("ttyUSB0");
    unlink(link.c_str());
    SimProcess sim({"--link", link});
    char target[256] = {0};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.Slave());
    Str255 name;
    struct OneHost : Host {} host;
    host.port = link;
    // The host is a local object, so it is detached again below before it goes out of scope.
    CModemInfo::SetHost(&host);
    EXPECT_TRUE(CModemInfo::GetModemNameGrobal(name));
    CModemInfo::SetHost(nullptr);
    EXPECT_EQ(name.View(), "KV-PHS100");
    EXPECT_EQ(sim.Stop(), 0);
    struct stat st{};
    // Once the simulator has exited, the link itself is gone, not just its target.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the symlink is removed on exit";
}

TEST(CardSim, CommandLine)
{
    const std::string bin = StageBin("kavanti-cardsim");
    RunResult help = RunProgram({bin, "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* opt : {"--config", "--link", "--model", "--levels", "--delay", "--piece-size", "--no-echo",
                            "--silent-command", "--error-command", "--dial-result", "--modes", "--user",
                            "--password", "--vanish-after"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;

    // Usage errors name the problem and give the usage line; an unknown option is unknown
    // whether or not a value follows.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each usage error exits with status 2, names the problem and prints the usage line.
    const Case usageErrors[] = {
        {{"--colour", "red"}, "unknown setting 'colour'"},
        {{"--bogus"}, "unknown setting 'bogus'"},
        {{"--bogus=1"}, "unknown setting 'bogus'"},
        {{"--delay", "soon"}, "needs a whole number"},
        {{"--model"}, "'--model' needs a value"},
        {{"stray"}, "unexpected argument 'stray'"},
    };
    for (const auto& c : usageErrors) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), bin);
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: kavanti-cardsim [OPTIONS]"), std::string::npos) << r.err;
    }

    const std::string cfg = TempPath("bad.conf");
    std::ofstream(cfg) << "model = A\nthis line is wrong\n";
    RunResult bad = RunProgram({bin, "--config", cfg});
    // A malformed config line exits with status 1 and reports its line number as ":2:".
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(":2:"), std::string::npos) << bad.err;
    EXPECT_EQ(RunProgram({bin, "--config", "/nonexistent/card.conf"}).status, 1);

    // Reopening the stream truncates the file. A bare key means yes, and a repeated error-command
    // keeps both entries.
    std::ofstream(cfg) << "silent\nerror-command = ATI6\nerror-command = ATD*\nmodes = 64\n";
    // --dump-config prints the merged settings, so the command-line --no-echo appears alongside
    // the file's keys.
    RunResult dump = RunProgram({bin, "--config", cfg, "--dump-config", "--no-echo"});
    EXPECT_EQ(dump.status, 0);
    for (const char* line : {"silent = yes\n", "no-echo = yes\n", "error-command = ATI6\n", "error-command = ATD*\n",
                             "modes = 64\n"})
        EXPECT_NE(dump.out.find(line), std::string::npos) << line << dump.out;
    unlink(cfg.c_str());
}
