/*
 * Runs the staged kavanti-ctl card-info command as a child process against simulated cards, each a
 * SimProcess whose Slave() path stands in for the card's port, and checks the exit status, the
 * JSON or text output and the error text. Ctl runs one command at a time; the hostile-card test
 * builds every command line first and runs them all together with RunPrograms. The port-holder
 * test uses PortHolderProcess and the simulator's log to show that no command reached a port it
 * may not use. The exit statuses checked are 0 for a whole reading, 1 for a failure with nothing
 * on stdout, 2 for usage errors and 3 for a partial reading.
 */
#include "support/SimProcess.h"
#include "support/PortHolderProcess.h"

#include <gtest/gtest.h>
#include <climits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A file that was never written reads as an empty string, because the failed insert leaves the
// stream empty; the log checks below then count it as nothing sent.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes args by value, so putting the binary path in front leaves the caller's vector as it was.
RunResult Ctl(std::vector<std::string> args)
{
    args.insert(args.begin(), StageBin("kavanti-ctl"));
    return RunProgram(args);
}

} // namespace

TEST(CtlCardInfo, MeasuresTheSimulatedCard)
{
    // The 13 level digits become the 13-entry intensity array checked below.
    SimProcess sim({"--model", "AH-K3001V", "--number", "07011112222", "--levels", "0123450123455",
                    "--channel", "4"});
    const RunResult r = Ctl({"card-info", "--port", sim.Slave(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["modemName"], "AH-K3001V");
    EXPECT_EQ(j["phsNo"], "07011112222");
    EXPECT_EQ(j["firmwareVersion"], "1.00");
    EXPECT_EQ(j["channel"], 4);
    EXPECT_EQ(j["intensity"], nlohmann::json::parse("[0,1,2,3,4,5,0,1,2,3,4,5,5]"));
    // Finds the position just after the first quote. For {"modemName":... the first quote is at 1
    // and modemName starts at 2, so the two match only when modemName is the first key.
    EXPECT_EQ(r.out.find("modemName"), r.out.find('"') + 1) << "keys in the documented order";

    const RunResult text = Ctl({"card-info", "--port", sim.Slave()});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("AH-K3001V"), std::string::npos);
    // The text form prints the levels separated by single spaces.
    EXPECT_NE(text.out.find("0 1 2 3 4 5 0 1 2 3 4 5 5"), std::string::npos) << text.out;
}

TEST(CtlCardInfo, FailuresAreExplained)
{
    struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"card-info", "--port", ""}, 1, "no card found"},
        {{"card-info", "--port", "/nonexistent/ttyKV0"}, 1, "no such device"},
        {{"card-info", "--port", "/dev/null"}, 1, "not a serial port"},
        {{"card-info", "--port", std::string(PATH_MAX, 'p')}, 1, "longer than"},
        {{"card-info", "--bogus"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        const RunResult r = Ctl(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A failure writes only to stderr, never to stdout.
        EXPECT_TRUE(r.out.empty());
    }

    // A card that refuses everything: the measurement completes, but says nothing.
    SimProcess sim({"--error-command", "AT*"});
    const RunResult r = Ctl({"card-info", "--port", sim.Slave()});
    // The run still ends with status 1, not 3, because no item was read at all.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("did not answer"), std::string::npos) << r.err;

    const RunResult help = Ctl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("card-info"), std::string::npos);
}

namespace {

// A hostile card (kavanti-cardsim's options) and what card-info must make of it.
struct HostileCard {
    // Used both as the SCOPED_TRACE label and as the key into the expected readings.
    const char* name;
    std::vector<std::string> options;
    // The exit status card-info must give for this card.
    int status;
};

// The levels a card reports when no --levels option is given, since the well-behaved card's
// expected reading uses them.
const char* const kLevels = R"([3,3,3,3,4,4,4,4,5,5,5,5,5])";

// Each argument is already a JSON literal: strings carry their own quotes, and "null" marks an
// item the card did not give.
std::string Reading(const char* model, const char* number, const char* firmware, const char* channel,
                    const char* levels)
{
    return std::string(R"({"modemName":)") + model + R"(,"phsNo":)" + number + R"(,"firmwareVersion":)" + firmware +
           R"(,"channel":)" + channel + R"(,"intensity":)" + levels + "}";
}

} // namespace

// Each card answers as the option says; the limit is 5 s per exchange, so the cases run side by
// side and the test takes about as long as its slowest card.
TEST(CtlCardInfo, HostileCardsGiveNoWrongItemAndTheExitStatusSaysHowMuchWasRead)
{
    const std::string good = Reading(R"("KV-PHS100")", R"("07012345678")", R"("1.00")", "3", kLevels);
    // Delays of 7000 ms run past the 5 s limit per exchange and give status 1. Answers that are
    // wrong or malformed give status 3, with only the affected items null.
    const std::vector<HostileCard> cards = {
        {"well-behaved", {}, 0},
        {"echo from the start", {"--echo"}, 0},
        {"never echoes", {"--no-echo"}, 0},
        {"late reply (7 s, the limit is 5 s)", {"--delay", "7000"}, 1},
        {"late reply, echo from the start", {"--echo", "--delay", "7000"}, 1},
        {"late reply with its echo", {"--echo", "--late-echo", "--delay", "7000"}, 1},
        {"late replies overlapping the next commands", {"--echo", "--late-echo", "--overlap", "--delay", "7000"}, 1},
        {"echo of another command", {"--answer-as", "ATI4=ATI6", "--answer-as", "ATI6=ATI5"}, 3},
        {"longer echo", {"--echo-extra", "X"}, 1},
        {"answers every second command", {"--answer-every", "2"}, 3},
        {"level line with too few digits", {"--level-count", "13", "--levels", "333"}, 3},
        {"level line with too many digits", {"--levels", "33334444555551"}, 3},
        {"level count in letters", {"--level-count", "XIII"}, 3},
        {"channel 99", {"--channel", "99"}, 3},
        {"channel -1", {"--channel", "-1"}, 3},
        {"channel in letters", {"--channel", "AB"}, 3},
        {"empty model name", {"--model", ""}, 3},
        {"firmware refused", {"--error-command", "ATI5"}, 3},
    };
    // Only cards expected to end with status 0 or 3 have an entry here. The status-1 cases skip
    // the lookup, because nothing is printed for them.
    const std::map<std::string, std::string> expected = {
        {"well-behaved", good},
        {"echo from the start", good},
        {"never echoes", good},
        {"echo of another command", Reading("null", "null", R"("1.00")", "3", kLevels)},
        {"answers every second command", Reading("null", R"("07012345678")", "null", "3", "null")},
        {"level line with too few digits", Reading(R"("KV-PHS100")", R"("07012345678")", R"("1.00")", "3", "null")},
        {"level line with too many digits", Reading(R"("KV-PHS100")", R"("07012345678")", R"("1.00")", "3", "null")},
        {"level count in letters", Reading(R"("KV-PHS100")", R"("07012345678")", R"("1.00")", "3", "null")},
        {"channel 99", Reading(R"("KV-PHS100")", R"("07012345678")", R"("1.00")", "null", kLevels)},
        {"channel -1", Reading(R"("KV-PHS100")", R"("07012345678")", R"("1.00")", "null", kLevels)},
        {"channel in letters", Reading(R"("KV-PHS100")", R"("07012345678")", R"("1.00")", "null", kLevels)},
        {"empty model name", Reading("null", R"("07012345678")", R"("1.00")", "3", kLevels)},
        {"firmware refused", Reading(R"("KV-PHS100")", R"("07012345678")", "null", "3", kLevels)},
    };

    // Every simulator has to stay alive until all the runs are done, so they are kept here for the
    // whole test.
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::vector<std::string>> commands;
    for (const HostileCard& c : cards) {
        sims.push_back(std::make_unique<SimProcess>(c.options));
        ASSERT_FALSE(sims.back()->Slave().empty()) << c.name;
        commands.push_back({StageBin("kavanti-ctl"), "card-info", "--port", sims.back()->Slave(), "--json"});
    }
    // Results are read back by index, in the same order as the commands.
    const std::vector<RunResult> results = RunPrograms(commands, 120000);
    for (size_t i = 0; i < cards.size(); ++i) {
        const HostileCard& c = cards[i];
        const RunResult& r = results[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 1) {
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_NE(r.err.find("did not answer"), std::string::npos) << r.err;
            continue;
        }
        ASSERT_TRUE(expected.count(c.name));
        // Parsing without exceptions turns bad output into a discarded value that compares
        // unequal, instead of throwing. Both sides are parsed, so key order and spacing do not
        // matter.
        EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false), nlohmann::json::parse(expected.at(c.name))) << r.out;
        // The "did not give" note appears exactly when the reading was partial.
        EXPECT_EQ(r.err.find("did not give") != std::string::npos, c.status == 3) << r.err;
    }
}

TEST(CtlCardInfo, TextNamesWhatIsUnknown)
{
    // A refused ATI6 and a channel that is not a number leave the PHS number and the channel
    // unknown, and the other items are still printed.
    SimProcess sim({"--error-command", "ATI6", "--channel", "X"});
    const RunResult r = Ctl({"card-info", "--port", sim.Slave()});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Model name:       KV-PHS100\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PHS number:       unknown\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Channel:          unknown\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Intensity:        3 3 3 3 4 4 4 4 5 5 5 5 5\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("did not give: PHS number, channel"), std::string::npos) << r.err;

    const RunResult help = Ctl({"card-info", "--help"});
    // The command's own help has to explain what status 3 means.
    EXPECT_NE(help.out.find("3 only some were"), std::string::npos) << help.out;
}

// card-info sends nothing into a port another program holds (root passes the open test, so the
// holder is looked for first) and says who holds it; a port this user may not open names the
// group to join.
TEST(CtlCardInfo, APortSomeoneHoldsOrThatMayNotBeOpenedGetsNoCommand)
{
    // The simulator logs everything it receives. Removing a log left by an earlier run makes the
    // "AT" checks see only this run.
    const std::string log = testing::TempDir() + "/card-info-held.log";
    std::remove(log.c_str());
    SimProcess sim({"--log", log});
    ASSERT_FALSE(sim.Slave().empty());

    // Another program with the port open: a shell under minicom's name reading it.
    PortHolderProcess holder("minicom", {}, sim.Slave());
    ASSERT_GT(holder.Pid(), 0) << std::strerror(holder.OpenError());

    const RunResult r = Ctl({"card-info", "--port", sim.Slave()});
    // The pid is read before Stop, because the holder is stopped as soon as card-info has run.
    const pid_t holderPid = holder.Pid();
    holder.Stop();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("another program holds the card's port"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("minicom (pid " + std::to_string(holderPid) + ")"), std::string::npos) << r.err;
    // Any "AT" in the log would mean a command was sent into the held port.
    EXPECT_EQ(ReadText(log).find("AT"), std::string::npos) << "a held port was sent: " << ReadText(log);

    // Only root's: nobody may not open it, and is told which group may.
    if (getuid() == 0) {
        const passwd* pw = getpwnam("nobody");
        const group* dialout = getgrnam("dialout");
        ASSERT_TRUE(pw && dialout);
        // With the port owned by root, in group dialout, at mode 0660, the user nobody can neither
        // open it as owner nor as a group member.
        ASSERT_EQ(chown(sim.Slave().c_str(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(sim.Slave().c_str(), 0660), 0);
        // The child drops root and runs card-info as nobody. setgroups and setgid need root, so
        // they must come before setuid. _exit(3) marks a failed drop, and _exit keeps the child
        // from running the test framework's exit handlers.
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(3);
            const RunResult denied = Ctl({"card-info", "--port", sim.Slave()});
            const bool ok = denied.status == 1 &&
                            denied.err.find("Kavanti may not open the card's port") != std::string::npos &&
                            denied.err.find("sudo adduser $USER dialout") != std::string::npos;
            // The child's outcome reaches the parent only through its exit code, so the details
            // are printed here instead.
            if (!ok) std::fprintf(stderr, "%d %s", denied.status, denied.err.c_str());
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as nobody";
        // The denied run must not have written to the port either.
        EXPECT_EQ(ReadText(log).find("AT"), std::string::npos);
    }
}
