/*
 * Checks how KPaths derives its files and folders from the environment. When KAVANTI_ROOT names a
 * sandbox, every system path and the home folder move under it, and the real user's XDG variables
 * are ignored. Without a sandbox, HOME and absolute XDG folders are used. Further tests cover the
 * resources folder, atomic writes with a set mode, folder-creation errors, and rewriting HOME and
 * the XDG variables so that other libraries find the same folders as KPaths.
 */
#include "platform/paths/KPaths.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

TEST(KPaths, SandboxMovesSystemPathsAndTheHome)
{
    // The trailing slash does not double: the root joins its paths with a single slash.
    ScopedEnv root("KAVANTI_ROOT", "/tmp/sandbox/");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/real/user/config"); // names the real user's folder: ignored
    EXPECT_EQ(KPaths::StorePath(), "/tmp/sandbox/var/lib/kavanti/preferences.plist");
    EXPECT_EQ(KPaths::PeerFilePath(), "/tmp/sandbox/etc/ppp/peers/kavanti");
    EXPECT_EQ(KPaths::DevicePath("ttyUSB0"), "/tmp/sandbox/dev/ttyUSB0");
    EXPECT_EQ(KPaths::SysfsRoot(), "/tmp/sandbox/sys");
    // In a sandbox the home folder is the root plus "home", with the usual .config and
    // .local/share below it.
    EXPECT_EQ(KPaths::PreferencesFile(), "/tmp/sandbox/home/.config/kavanti/Kavanti.plist");
    EXPECT_EQ(KPaths::LedgerFile(), "/tmp/sandbox/home/.local/share/kavanti/sessions.sqlite");
    const auto scripts = KPaths::ModemScriptFolders();
    // The fourth folder comes from the resources folder and is checked in
    // ResourcesFolderFromTheEnvironment.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], "/tmp/sandbox/home/.local/share/kavanti/modem-scripts");
    EXPECT_EQ(scripts[1], "/tmp/sandbox/etc/kavanti/modem-scripts");
    EXPECT_EQ(scripts[2], "/tmp/sandbox/usr/local/share/kavanti/modem-scripts");
}

TEST(KPaths, WithoutASandboxXdgFoldersAreHonoured)
{
    unsetenv("KAVANTI_ROOT");
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/elsewhere/config");
    // A relative XDG_DATA_HOME is dropped, so data falls back to HOME/.local/share, as the ledger
    // and first script folder show.
    ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(KPaths::StorePath(), "/var/lib/kavanti/preferences.plist");
    EXPECT_EQ(KPaths::PreferencesFile(), "/elsewhere/config/kavanti/Kavanti.plist");
    EXPECT_EQ(KPaths::ModemScriptFolders()[0], "/home/someone/.local/share/kavanti/modem-scripts");
    EXPECT_EQ(KPaths::LedgerFile(), "/home/someone/.local/share/kavanti/sessions.sqlite");
}

TEST(KPaths, ResourcesFolderFromTheEnvironment)
{
    ScopedEnv res("KAVANTI_RESOURCES", "/opt/res/");
    // The trailing slash is trimmed, so "/opt/res/" gives "/opt/res".
    EXPECT_EQ(KPaths::ResourcesFolder(), "/opt/res");
    EXPECT_EQ(KPaths::ModemScriptFolders()[3], "/opt/res/modem-scripts");
}

TEST(KPaths, AtomicWriteReplacesWholeAndSetsTheMode)
{
    TempDir tmp;
    const std::string file = tmp / "a/b/file";
    ASSERT_EQ(KPaths::MakeFolders(tmp / "a/b"), 0);
    WriteFileText(file, "old");
    ASSERT_EQ(KPaths::WriteFileAtomically(file, "new contents", 0600), 0);
    EXPECT_EQ(ReadFileText(file), "new contents");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A missing parent folder makes the write fail, so WriteFileAtomically does not create folders
    // itself.
    EXPECT_NE(KPaths::WriteFileAtomically(tmp / "missing/dir/file", "x", 0600), 0);
    // The result is an errno value: a path through an existing file gives ENOTDIR.
    EXPECT_EQ(KPaths::MakeFolders(file), ENOTDIR);
}

// Libraries such as GIO read HOME and the XDG variables themselves: in a sandbox they must name
// the same folders as KPaths, and outside one they must stay as the user set them.
TEST(KPaths, EnteringTheSandboxEnvironmentPointsHomeAndXdgAtTheSandbox)
{
    const char* vars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    const char* real[] = {"/home/someone", "/home/someone/cfg", "/home/someone/data", "/home/someone/cache",
                          "/home/someone/state"};
    struct Case {
        const char* root;
        // Expected values in the order of vars.
        const char* expected[5];
    } cases[] = {
        {"/tmp/sandbox/",
         {"/tmp/sandbox/home", "/tmp/sandbox/home/.config", "/tmp/sandbox/home/.local/share",
          "/tmp/sandbox/home/.cache", "/tmp/sandbox/home/.local/state"}},
        {nullptr, {real[0], real[1], real[2], real[3], real[4]}},
        {"/", {real[0], real[1], real[2], real[3], real[4]}}, // "/" is no sandbox
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root ? c.root : "(no sandbox)");
        std::vector<std::unique_ptr<ScopedEnv>> env;
        // Every case starts from the same real values, since entering a sandbox rewrites them.
        for (int i = 0; i < 5; ++i) env.push_back(std::make_unique<ScopedEnv>(vars[i], real[i]));
        if (c.root) env.push_back(std::make_unique<ScopedEnv>("KAVANTI_ROOT", c.root));
        else unsetenv("KAVANTI_ROOT");
        // Taken before entering, so the checks below prove KPaths' answers do not shift once the
        // environment is rewritten.
        const std::string config = KPaths::ConfigHome(), data = KPaths::DataHome();
        KPaths::EnterSandboxEnvironment();
        for (int i = 0; i < 5; ++i) EXPECT_STREQ(std::getenv(vars[i]), c.expected[i]) << vars[i];
        EXPECT_EQ(KPaths::ConfigHome(), config) << "KPaths and the libraries agree";
        EXPECT_EQ(KPaths::DataHome(), data);
        EXPECT_EQ(KPaths::ConfigHome(), std::getenv("XDG_CONFIG_HOME"));
        EXPECT_EQ(KPaths::DataHome(), std::getenv("XDG_DATA_HOME"));
    }
}
