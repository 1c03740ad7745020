// The start-at-login entry in a sandbox home: what the desktop reads from it, and an Exec key
// that starts the program whatever its path holds.
#include "platform/launch/KAutostart.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class AutostartTest : public ::testing::Test {
protected:
    // The entry's path under the sandbox home; the first test checks that EntryPath yields this
    // same path once KAVANTI_ROOT points at the temporary folder.
    std::string Entry() const { return dir / "home/.config/autostart/kavanti.desktop"; }
    TempDir dir;
    // Declared after dir, since members are built in order: the folder exists before KAVANTI_ROOT
    // names it.
    ScopedEnv root{"KAVANTI_ROOT", dir.path()};
};

TEST_F(AutostartTest, TheEntryStartsTheProgramHiddenAndGoesAgain)
{
    EXPECT_EQ(KAutostart::EntryPath(), Entry());
    EXPECT_FALSE(KAutostart::IsOn());
    ASSERT_EQ(KAutostart::Set(true, "/usr/bin/kavanti"), 0);
    EXPECT_TRUE(KAutostart::IsOn());
    const std::string text = ReadFileText(Entry());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=/usr/bin/kavanti --autostart\n"), std::string::npos) << text;
    // Masking with perms::all keeps only the nine read, write and execute bits, so the file must
    // be exactly 0644: written by its owner, readable by everyone.
    EXPECT_EQ(fs::status(Entry()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(KAutostart::Set(false, "/usr/bin/kavanti"), 0);
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_EQ(KAutostart::Set(false, "/usr/bin/kavanti"), 0) << "removing what is not there is no failure";
}

// An entry the user switched off in the desktop's own settings is off here too.
TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopIsOff)
{
    struct Case {
        const char* text;
        bool on;
    } const cases[] = {
        {"[Desktop Entry]\nExec=kavanti --autostart\n", true},
        {"[Desktop Entry]\nExec=kavanti --autostart\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=kavanti --autostart\nHidden = true\r\n", false},
        {"[Desktop Entry]\nExec=kavanti --autostart\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
    };
    // Each case overwrites the same entry. The third case shows that spaces around the equals sign
    // and a CRLF ending still read as Hidden=true. An entry with Exec but no switch key counts as
    // on.
    for (const Case& c : cases) {
        WriteFileText(Entry(), c.text);
        EXPECT_EQ(KAutostart::IsOn(), c.on) << c.text;
    }
    fs::remove(Entry());
    // create_directories leaves a folder at the exact entry path, which IsOn must not take for the
    // entry.
    fs::create_directories(Entry());
    EXPECT_FALSE(KAutostart::IsOn()) << "a folder where the entry goes is no entry";
}

TEST_F(AutostartTest, TheExecKeyQuotesWhatAPathMayHold)
{
    struct Case {
        const char* program;
        const char* exec;
    } const cases[] = {
        {"/usr/bin/kavanti", "/usr/bin/kavanti"},
        {"/opt/kavanti-1.0/bin/kavanti", "/opt/kavanti-1.0/bin/kavanti"},
        {"/home/a b/kavanti", "\"/home/a b/kavanti\""},
        {"/home/$x/kavanti", "\"/home/\\\\$x/kavanti\""},
        {"/home/q\"/kavanti", "\"/home/q\\\\\"/kavanti\""},
        {"/home/back\\slash/kavanti", "\"/home/back\\\\\\\\slash/kavanti\""},
    };
    // A path holding a space, $, quote or backslash is put in double quotes, and its $, quote or
    // backslash gets a backslash. Every backslash is then doubled again, because desktop-entry
    // strings are unescaped twice. So $ becomes \\$ inside the quotes, and one backslash becomes
    // four. Dashes and dots alone need no quotes.
    for (const Case& c : cases) EXPECT_EQ(KAutostart::ExecValue(c.program), c.exec) << c.program;
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsAnError)
{
    WriteFileText(dir / "home/.config/autostart", "a file where the folder goes");
    // A plain file where the autostart folder goes means the folder cannot be made. Set returns
    // that errno, ENOTDIR, instead of 0, and no entry appears.
    EXPECT_EQ(KAutostart::Set(true, "/usr/bin/kavanti"), ENOTDIR);
    EXPECT_FALSE(KAutostart::IsOn());
}

} // namespace
