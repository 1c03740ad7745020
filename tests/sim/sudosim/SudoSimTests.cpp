// kavanti-sudosim as the programs that use it see it: the two command lines, one line of
// standard input per attempt and not a byte more, sudo's answers.
#include "support/SudoSandbox.h"
#include "support/TempDir.h"
#include "support/ToolProcess.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// The validate-only command line: read the password from standard input, ignore cached
// credentials, use an empty prompt, validate.
const std::vector<std::string> kCheck = {"-S", "-k", "-p", "", "-v"};

// The run command line is the same prefix, then "--", then the program and its arguments. These
// two shapes are the only ones the simulator takes.
std::vector<std::string> RunArgs(std::vector<std::string> program)
{
    std::vector<std::string> a = {"-S", "-k", "-p", "", "--"};
    a.insert(a.end(), program.begin(), program.end());
    return a;
}

// Each test gets a fresh SudoSandbox, and the tests take its administrator password to be
// "admin-pw".
class SudoSim : public ::testing::Test {
protected:
    SudoSandbox sandbox;
    const std::string sim = StageBin("kavanti-sudosim");
};

// The simulator allows three attempts: in "a\nb\nc\nadmin-pw\n" the right password comes fourth
// and is never read. A trailing space is part of the attempt.
TEST_F(SudoSim, Check)
{
    struct Case {
        const char* input;
        int status;
        const char* err; // expected in standard error ("" for nothing)
    } cases[] = {
        {"admin-pw\n", 0, ""},
        {"admin-pw", 0, ""},                    // the end of input ends the line
        {"admin-pw\rrest", 0, ""},              // so does "\r"
        {"wrong\nadmin-pw\n", 0, "Sorry, try again.\n"},
        {"wrong\n", 1, "kavanti-sudosim: 1 incorrect password attempt\n"},
        {"a\nb\nc\nadmin-pw\n", 1, "kavanti-sudosim: 3 incorrect password attempts\n"},
        {"", 1, "no password was provided"},
        {"admin-pw \n", 1, "incorrect password attempt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const ProcessResult r = RunProcess(sim, kCheck, c.input);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // With the empty prompt, a successful check writes nothing at all to standard error.
        if (c.status == 0 && !*c.err) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(SudoSim, RunLeavesTheRestOfTheInputToTheProgram)
{
    // The simulator reads only its password line, so cat gets the rest of the input.
    const ProcessResult r = RunProcess(sim, RunArgs({"/bin/cat"}), "admin-pw\nfor the program\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "for the program\n");

    // The program's own exit status, arguments and process.
    const std::string script = sandbox.Script("bin/args", "printf '%s|' \"$@\"\nexit 9\n");
    // "-n", an empty argument and one holding a space reach the program unchanged, and its exit
    // status 9 becomes the simulator's.
    const ProcessResult s = RunProcess(sim, RunArgs({script, "-n", "", "a b"}), "admin-pw\n");
    EXPECT_EQ(s.exitStatus, 9);
    EXPECT_EQ(s.out, "-n||a b|");
}

// As sudo does, the program is told whom it runs for (KavantiTool gives the store that user's
// group), whatever the caller's environment said.
TEST_F(SudoSim, RunTellsTheProgramWhomItRunsFor)
{
    // The forged values must be replaced by the real user, uid and gid that getpwuid and getuid
    // report.
    ScopedEnv forgedUser("SUDO_USER", "forged"), forgedUid("SUDO_UID", "99999"), forgedGid("SUDO_GID", "99999");
    const std::string script = sandbox.Script("bin/who", "printf '%s|%s|%s' \"$SUDO_USER\" \"$SUDO_UID\" \"$SUDO_GID\"\n");
    const ProcessResult r = RunProcess(sim, RunArgs({script}), "admin-pw\n");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(r.out, std::string(pw->pw_name) + "|" + std::to_string(getuid()) + "|" + std::to_string(getgid()));
}

TEST_F(SudoSim, RefusedRunStartsNothing)
{
    const std::string marker = sandbox.Root() + "/ran";
    const std::string script = sandbox.Script("bin/touch", "touch '" + marker + "'\n");
    // A wrong password runs nothing, so the marker file is never created.
    const ProcessResult r = RunProcess(sim, RunArgs({script}), "wrong\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // A missing program is refused with exit status 1 and "command not found", after a correct
    // password.
    const ProcessResult missing = RunProcess(sim, RunArgs({sandbox.Root() + "/nothing-here"}), "admin-pw\n");
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("command not found"), std::string::npos) << missing.err;
}

TEST_F(SudoSim, RefusesWhatSudoWouldNotBeGiven)
{
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"-v"}},
        {{"-S", "-k", "-p", "x", "-v"}},
        {{"-S", "-k", "-p", "", "-v", "extra"}},
        {{"-S", "-k", "-p", "", "--"}},
        {{"-S", "-p", "", "-k", "-v"}},
        {{"-S", "-k", "-p", "", "/bin/cat"}},
    };
    for (const auto& c : cases) {
        const ProcessResult r = RunProcess(sim, c.args, "admin-pw\n");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
    }
}

TEST_F(SudoSim, NeedsASandboxWithAnAdministrator)
{
    // Without the password file the check fails, naming the path it looked for.
    std::filesystem::remove(sandbox.Root() + "/etc/kavanti-sudosim/password");
    ProcessResult r = RunProcess(sim, kCheck, "admin-pw\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("etc/kavanti-sudosim/password"), std::string::npos) << r.err;

    sandbox.SetAdminPassword("admin-pw");
    const std::string root = std::getenv("KAVANTI_ROOT");
    // KAVANTI_ROOT is restored right after the run, before any check, so later tests see it again.
    unsetenv("KAVANTI_ROOT");
    r = RunProcess(sim, RunArgs({"/bin/cat"}), "admin-pw\nx\n");
    setenv("KAVANTI_ROOT", root.c_str(), 1);
    EXPECT_EQ(r.exitStatus, 1);
    // Refused before reading on: "x" never reaches cat.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("KAVANTI_ROOT"), std::string::npos) << r.err;

    const ProcessResult help = RunProcess(sim, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("$KAVANTI_ROOT/etc/kavanti-sudosim/password"), std::string::npos);
}

} // namespace
