/*
 * Tests CAppPrefs, which loads a property-list preferences file and saves it by sections. Each
 * test's fixture points KAVANTI_ROOT and KAVANTI_RESOURCES at a fresh temporary tree and installs
 * a defaults file there. LoadPreferences copies those defaults into the user's file on the first
 * run, and SavePreferences(section) rewrites only that section's keys. The cases cover byte-exact
 * copying and file mode, typed keys with range fallbacks, the password encoding, and what stands
 * in the file's place when it is not a regular file. They also cover links, permission failures
 * run as another user, and the settings folder the load chooses.
 */
#include "app/prefs/CAppPrefs.h"

#include "platform/cf/PList.h"
#include "support/Nobody.h"
#include "support/TempDir.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <climits>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ShippedDefaults()
{
    // The shipped file is read from the source tree named by KAVANTI_SOURCE, or from the current
    // directory when that variable is unset. An empty result fails the first-run test at its
    // ASSERT.
    const char* src = std::getenv("KAVANTI_SOURCE");
    return ReadFileText(std::string(src ? src : ".") + "/resources/data/DefaultPref.plist");
}

// A defaults file with the given extra XML entries (keys and values) inside its dictionary.
std::string DefaultsWith(const std::string& entries)
{
    // With empty entries this gives a dictionary with no keys, which the cases use as a file
    // written before any of the keys existed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

class PrefsTest : public ::testing::Test {
protected:
    // mTmp is declared before the two ScopedEnv members, so it is built first and mTmp / ... is
    // valid here. Members are destroyed in reverse order, so both variables are restored before
    // the temporary tree goes away.
    PrefsTest()
        : mRootEnv("KAVANTI_ROOT", mTmp / "root"), mResEnv("KAVANTI_RESOURCES", mTmp / "res")
    {
    }

    void InstallDefaults(const std::string& text) { WriteFileText(mTmp / "res/DefaultPref.plist", text); }
    // This is where the load is expected to put the user's file when KAVANTI_ROOT names a root.
    std::string PrefsPath() const { return mTmp / "root/home/.config/kavanti/Kavanti.plist"; }

    PRef<PDictionary> FileDict() const
    {
        PRef<PValue> v;
        // A parse failure only records a test failure, and the cast that follows may then return
        // null; callers either assert on the result or dereference it directly.
        EXPECT_EQ(PListReadFile(PrefsPath(), false, v), PListReadResult::Ok);
        return PRefCast<PDictionary>(v);
    }

    TempDir mTmp;
    ScopedEnv mRootEnv;
    ScopedEnv mResEnv;
};

// Sets every key the class reads, with values that differ from its built-in defaults. It also
// carries an unknown nested SomethingElse entry, which the section test uses to check that saves
// keep keys they do not own.
const std::string kFullDefaults = DefaultsWith(
    "<key>AccessPoint</key><string>0570</string>"
    "<key>UserName</key><string>user</string>"
    "<key>Password</key><data>AGEAYgBj</data>" // "abc"
    "<key>LinkMode</key><integer>1</integer>"
    "<key>Proxy</key><integer>4</integer>"
    "<key>Service</key><integer>3</integer>"
    "<key>ApplicationSetting</key><array><true/><false/><true/><false/><true/><false/><true/><false/><false/><false/></array>"
    "<key>Author</key><string>someone</string>"
    "<key>HTTPAddress</key><string>http://www.kavanti.example/</string>"
    "<key>MailAddress</key><string>mailto:a@kavanti.example</string>"
    "<key>WindowTop</key><integer>40</integer>"
    "<key>WindowLeft</key><integer>50</integer>"
    "<key>CCLOption</key><true/>"
    "<key>LimitTimeURL</key><string>http://limit.kavanti.example/?n=</string>"
    "<key>LimitTime</key><string>old</string>"
    "<key>LimitTimeAt</key><integer>1765000000</integer>"
    "<key>ShowTrayIcon</key><false/>"
    "<key>ReconnectAfterWake</key><true/>"
    "<key>QuitAsk</key><true/>"
    "<key>QuitKeepsLink</key><false/>"
    "<key>IdleHangUp</key><true/>"
    "<key>IdleMinutes</key><integer>45</integer>"
    "<key>RemainingWarn</key><true/>"
    "<key>RemainingWarnMinutes</key><integer>20</integer>"
    "<key>RemainingCutOff</key><false/>"
    "<key>RemainingCutOffMinutes</key><integer>2</integer>"
    "<key>SomethingElse</key><dict><key>nested</key><array><real>1.5</real><date>2020-01-02T03:04:05Z</date></array></dict>");

} // namespace

TEST_F(PrefsTest, FirstRunCopiesTheDefaultsByteForByteReadableOnlyByTheUser)
{
    // This test uses the real shipped defaults rather than a made-up file, so it also checks what
    // ships.
    const std::string shipped = ShippedDefaults();
    ASSERT_FALSE(shipped.empty());
    InstallDefaults(shipped);
    CAppPrefs prefs;
    ASSERT_EQ(prefs.LoadPreferences(), 0);
    // The copy is byte for byte, not a re-serialised dictionary.
    EXPECT_EQ(ReadFileText(PrefsPath()), shipped);
    struct stat st {};
    ASSERT_EQ(stat(PrefsPath().c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so 0600 means read and write for the owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The shipped defaults load: link mode 1, no proxy, hosts of our own.
    EXPECT_EQ(prefs.GetLinkMode(), 1);
    EXPECT_EQ(prefs.GetWebProxy(), 4);
    EXPECT_NE(prefs.GetLimitTimeURL().View().find("kavanti.example"), std::string::npos);
    EXPECT_TRUE(prefs.GetAppSet(2));
    EXPECT_TRUE(prefs.GetShowTrayIcon());
    EXPECT_FALSE(prefs.GetReconnectAfterWake());
}

TEST_F(PrefsTest, MissingDefaultsStopTheLoad)
{
    // No defaults are installed, so the load fails and no user file is made.
    CAppPrefs prefs;
    EXPECT_NE(prefs.LoadPreferences(), 0);
    EXPECT_FALSE(fs::exists(PrefsPath()));
}

TEST_F(PrefsTest, LoadsEveryField)
{
    InstallDefaults(kFullDefaults);
    // Every getter below must match kFullDefaults. WindowTop lands in pt.v and WindowLeft in pt.h.
    CAppPrefs p;
    ASSERT_EQ(p.LoadPreferences(), 0);
    EXPECT_EQ(p.GetAccessPoint().View(), "0570");
    EXPECT_EQ(p.GetUserName().View(), "user");
    EXPECT_EQ(p.GetPassword().View(), "abc");
    EXPECT_EQ(p.GetLinkMode(), 1);
    EXPECT_EQ(p.GetWebProxy(), 4);
    EXPECT_EQ(p.GetService(), 3);
    EXPECT_EQ(p.GetAuthor().View(), "someone");
    EXPECT_EQ(p.GetMailAddress().View(), "mailto:a@kavanti.example");
    EXPECT_EQ(p.GetHTTPAddress().View(), "http://www.kavanti.example/");
    EXPECT_EQ(p.GetLimitTimeURL().View(), "http://limit.kavanti.example/?n=");
    EXPECT_EQ(p.GetLimitTime().View(), "old");
    EXPECT_EQ(p.GetLimitTimeAt(), 1765000000);
    Point16 pt;
    p.GetWindowPosition(pt);
    EXPECT_EQ(pt.v, 40);
    EXPECT_EQ(pt.h, 50);
    EXPECT_TRUE(p.GetCCLOption());
    const bool expected[10] = {true, false, true, false, true, false, true, false, false, false};
    // Each failure is tagged with its index.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.GetAppSet(static_cast<int16_t>(i)), expected[i]) << i;
    EXPECT_FALSE(p.GetShowTrayIcon());
    EXPECT_TRUE(p.GetReconnectAfterWake());
}

TEST_F(PrefsTest, KeysOfAnotherTypeAreIgnored)
{
    // Each key here has the wrong plist type, or, for WindowTop, a number outside the 16-bit range
    // of Point16. The values set before the load must survive it.
    InstallDefaults(DefaultsWith("<key>AccessPoint</key><integer>5</integer>"
                                 "<key>LinkMode</key><string>4</string>"
                                 "<key>Password</key><string>plain</string>"
                                 "<key>WindowTop</key><integer>99999999999</integer>"));
    CAppPrefs p;
    // These setters run before the load, so a key that is ignored leaves these values in place.
    p.SetLinkMode(4);
    const Str255 ap = Str255::From("keep");
    p.SetAccessPoint(&ap);
    ASSERT_EQ(p.LoadPreferences(), 0);
    EXPECT_EQ(p.GetAccessPoint().View(), "keep");
    EXPECT_EQ(p.GetLinkMode(), 4);
    // The password is read only from data, so a string value leaves it empty.
    EXPECT_EQ(p.GetPassword().Length(), 0);
    Point16 pt;
    p.GetWindowPosition(pt);
    // WindowTop is out of range, so pt.v keeps its initial 0.
    EXPECT_EQ(pt.v, 0);
}

// Each section writes its own keys and leaves every other key of the file as it was, even when
// the fields in memory differ from the file.
TEST_F(PrefsTest, SectionSavesWriteOnlyTheirOwnKeys)
{
    // Each case pairs a section number with the exact keys that section may write. Section 0
    // covers window position, the CCL option and the limit time; 1300 writes none.
    struct Case {
        int16_t section;
        std::vector<std::string> keys;
    } cases[] = {
        {1100, {"AccessPoint", "UserName", "Password", "LinkMode"}},
        {1200, {"Proxy"}},
        {1400,
         {"ApplicationSetting", "ShowTrayIcon", "ReconnectAfterWake", "QuitAsk", "QuitKeepsLink", "IdleHangUp", "IdleMinutes", "RemainingWarn",
          "RemainingWarnMinutes", "RemainingCutOff", "RemainingCutOffMinutes"}},
        {0, {"WindowTop", "WindowLeft", "CCLOption", "LimitTime", "LimitTimeAt"}},
        {1300, {}}, // an unknown section writes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // Removing the file makes each case a first run that copies kFullDefaults afresh.
        fs::remove(PrefsPath());
        InstallDefaults(kFullDefaults);
        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        const auto before = FileDict();

        // Every field below is set to a value that differs from kFullDefaults, and booleans are
        // flipped. A key that compares equal after the save was therefore not written.
        const Str255 ap = Str255::From("0120"), user = Str255::From("other"), pw = Str255::From("xyz");
        p.SetAccessPoint(&ap);
        p.SetUserName(&user);
        p.SetPassword(&pw);
        p.SetLinkMode(4);
        p.SetWebProxy(2);
        for (int16_t i = 0; i < 10; ++i) p.SetAppSet(i, !p.GetAppSet(i));
        // The first member goes to pt.v, so -300 becomes WindowTop and 1200 becomes WindowLeft, as
        // the checks at the end expect.
        p.SetWindowPosition({-300, 1200});
        p.SetCCLOption(false);
        p.SetLimitTime(Str255::From("12:34"));
        p.SetLimitTimeAt(1781000000);
        p.SetShowTrayIcon(!p.GetShowTrayIcon());
        p.SetReconnectAfterWake(!p.GetReconnectAfterWake());
        p.SetQuitAsk(!p.GetQuitAsk());
        p.SetQuitKeepsLink(!p.GetQuitKeepsLink());
        p.SetIdleHangUp(!p.GetIdleHangUp());
        p.SetIdleMinutes(7);
        p.SetRemainingWarn(!p.GetRemainingWarn());
        p.SetWarnMinutes(25);
        p.SetRemainingCutOff(!p.GetRemainingCutOff());
        p.SetCutOffMinutes(4);
        ASSERT_EQ(p.SavePreferences(c.section), 0);

        const auto after = FileDict();
        ASSERT_TRUE(after);
        // An equal count means the save added and dropped no keys, including the unknown
        // SomethingElse.
        EXPECT_EQ(after->Count(), before->Count());
        for (const auto& [key, value] : before->Entries()) {
            const bool written = std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
            ASSERT_NE(after->Get(key), nullptr) << key;
            // Equals must be false for each key the section wrote and true for every other key.
            EXPECT_EQ(after->Get(key)->Equals(*value), !written) << key;
        }
        // Reading back gives the values that were saved.
        CAppPrefs q;
        // A second object loads what was just saved, so these checks go through the file rather
        // than memory.
        ASSERT_EQ(q.LoadPreferences(), 0);
        if (c.section == 1100) {
            EXPECT_EQ(q.GetPassword().View(), "xyz");
            EXPECT_EQ(q.GetLinkMode(), 4);
        }
        if (c.section == 0) {
            Point16 pt;
            q.GetWindowPosition(pt);
            EXPECT_EQ(pt.v, -300);
            EXPECT_EQ(pt.h, 1200);
            EXPECT_EQ(q.GetLimitTime().View(), "12:34");
            EXPECT_EQ(q.GetLimitTimeAt(), 1781000000);
        }
        if (c.section == 1400) {
            // Each expected value is the flip of kFullDefaults. For example, ShowTrayIcon false
            // becomes true and QuitAsk true becomes false.
            EXPECT_TRUE(q.GetShowTrayIcon());
            EXPECT_FALSE(q.GetReconnectAfterWake());
            EXPECT_FALSE(q.GetQuitAsk());
            EXPECT_TRUE(q.GetQuitKeepsLink());
            EXPECT_FALSE(q.GetIdleHangUp());
            EXPECT_EQ(q.GetIdleMinutes(), 7);
            EXPECT_FALSE(q.GetRemainingWarn());
            EXPECT_EQ(q.GetWarnMinutes(), 25);
            EXPECT_TRUE(q.GetRemainingCutOff());
            EXPECT_EQ(q.GetCutOffMinutes(), 4);
        }
    }
}

// The idle hang-up's keys: a file from before them, a value of another type, or minutes outside
// 1 to 120 keep the default (off, 10 minutes); pppd is then given no idle option, or the
// minutes in seconds.
TEST_F(PrefsTest, IdleHangUpKeepsItsDefaultsForMissingOrBadValues)
{
    // Seconds are minutes times 60 when the hang-up is on and 0 when it is off: 5 gives 300, 120
    // gives 7200, and a bad count gives 10 × 60 = 600. The value 4294967356 is 2^32 + 60, which
    // would pass as 60 if cut to 32 bits, so that case checks the range test uses the full number.
    struct Case {
        const char* entries;
        bool on;
        int32_t minutes;
        uint32_t seconds;
    } const cases[] = {
        {"", false, 10, 0},
        {"<key>IdleHangUp</key><true/><key>IdleMinutes</key><integer>5</integer>", true, 5, 300},
        {"<key>IdleHangUp</key><true/><key>IdleMinutes</key><integer>1</integer>", true, 1, 60},
        {"<key>IdleHangUp</key><true/><key>IdleMinutes</key><integer>120</integer>", true, 120, 7200},
        {"<key>IdleHangUp</key><integer>1</integer><key>IdleMinutes</key><integer>0</integer>", true, 10, 600},
        {"<key>IdleHangUp</key><true/><key>IdleMinutes</key><integer>121</integer>", true, 10, 600},
        {"<key>IdleHangUp</key><true/><key>IdleMinutes</key><integer>-5</integer>", true, 10, 600},
        {"<key>IdleHangUp</key><true/><key>IdleMinutes</key><integer>4294967356</integer>", true, 10, 600},
        {"<key>IdleHangUp</key><string>yes</string><key>IdleMinutes</key><string>5</string>", false, 10, 0},
        {"<key>IdleHangUp</key><false/><key>IdleMinutes</key><integer>30</integer>", false, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        fs::remove(PrefsPath());
        InstallDefaults(DefaultsWith(std::string("<key>Proxy</key><integer>1</integer>") + c.entries));
        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        EXPECT_EQ(p.GetIdleHangUp(), c.on);
        EXPECT_EQ(p.GetIdleMinutes(), c.minutes);
        EXPECT_EQ(p.IdleHangUpSeconds(), c.seconds);

        // The options panel's save writes both keys, with the value in force.
        ASSERT_EQ(p.SavePreferences(1400), 0);
        const auto file = FileDict();
        ASSERT_NE(file->GetAs<PBoolean>("IdleHangUp"), nullptr);
        ASSERT_NE(file->GetAs<PNumber>("IdleMinutes"), nullptr);
        EXPECT_EQ(file->GetAs<PBoolean>("IdleHangUp")->Value(), c.on);
        EXPECT_EQ(file->GetAs<PNumber>("IdleMinutes")->Int64(), c.minutes);
    }
    CAppPrefs p;
    // Unlike the load, which falls back to the default, the setter clamps: 0 becomes 1 and 500
    // becomes 120.
    p.SetIdleMinutes(0);
    EXPECT_EQ(p.GetIdleMinutes(), 1);
    p.SetIdleMinutes(500);
    EXPECT_EQ(p.GetIdleMinutes(), 120);
}

// The prepaid countdown's options: a file without them gets on/10 and off/1; a value of
// another type, or minutes outside 1 to 120, keeps the default; the save writes all four.
TEST_F(PrefsTest, CountdownOptionsKeepTheirDefaultsForMissingOrBadValues)
{
    // The defaults are warn on at 10 minutes and cut-off off at 1 minute. 4294967298 is 2^32 + 2
    // and would read as 2 if cut to 32 bits; the real 2.5 is of the wrong type. The last case
    // shows integers 0 and 1 taken as booleans while both minute counts keep their defaults.
    struct Case {
        const char* entries;
        bool warn;
        int32_t warnMinutes;
        bool cutOff;
        int32_t cutOffMinutes;
    } const cases[] = {
        {"", true, 10, false, 1},
        {"<key>RemainingWarn</key><false/><key>RemainingWarnMinutes</key><integer>30</integer>"
         "<key>RemainingCutOff</key><true/><key>RemainingCutOffMinutes</key><integer>5</integer>",
         false, 30, true, 5},
        {"<key>RemainingWarnMinutes</key><integer>120</integer><key>RemainingCutOffMinutes</key><integer>1</integer>",
         true, 120, false, 1},
        {"<key>RemainingWarnMinutes</key><integer>0</integer><key>RemainingCutOffMinutes</key><integer>121</integer>",
         true, 10, false, 1},
        {"<key>RemainingWarnMinutes</key><integer>-3</integer><key>RemainingCutOffMinutes</key>"
         "<integer>4294967298</integer>",
         true, 10, false, 1},
        {"<key>RemainingWarn</key><string>no</string><key>RemainingWarnMinutes</key><string>5</string>"
         "<key>RemainingCutOff</key><string>yes</string><key>RemainingCutOffMinutes</key><real>2.5</real>",
         true, 10, false, 1},
        {"<key>RemainingWarn</key><integer>0</integer><key>RemainingCutOff</key><integer>1</integer>", false, 10, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        fs::remove(PrefsPath());
        InstallDefaults(DefaultsWith(std::string("<key>Proxy</key><integer>1</integer>") + c.entries));
        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        EXPECT_EQ(p.GetRemainingWarn(), c.warn);
        EXPECT_EQ(p.GetWarnMinutes(), c.warnMinutes);
        EXPECT_EQ(p.GetRemainingCutOff(), c.cutOff);
        EXPECT_EQ(p.GetCutOffMinutes(), c.cutOffMinutes);

        // All four keys must exist after the save, even when the file had none of them.
        ASSERT_EQ(p.SavePreferences(1400), 0);
        const auto file = FileDict();
        ASSERT_NE(file->GetAs<PBoolean>("RemainingWarn"), nullptr);
        ASSERT_NE(file->GetAs<PBoolean>("RemainingCutOff"), nullptr);
        ASSERT_NE(file->GetAs<PNumber>("RemainingWarnMinutes"), nullptr);
        ASSERT_NE(file->GetAs<PNumber>("RemainingCutOffMinutes"), nullptr);
        EXPECT_EQ(file->GetAs<PBoolean>("RemainingWarn")->Value(), c.warn);
        EXPECT_EQ(file->GetAs<PNumber>("RemainingWarnMinutes")->Int64(), c.warnMinutes);
        EXPECT_EQ(file->GetAs<PBoolean>("RemainingCutOff")->Value(), c.cutOff);
        EXPECT_EQ(file->GetAs<PNumber>("RemainingCutOffMinutes")->Int64(), c.cutOffMinutes);
    }
}

// The tray and wake options are keys of our own: a file from before them, or one whose value is
// of another type, gives the defaults (tray on, reconnect off); numbers 0 and 1 count as
// booleans as in ApplicationSetting; the options panel's save adds the keys a file lacks.
TEST_F(PrefsTest, TrayAndWakeOptionsDefaultWhenMissingOrOfAnotherType)
{
    // Strings, data, arrays and dictionaries are ignored and give the defaults; only real booleans
    // and the integers 0 and 1 change them.
    struct Case {
        const char* entries;
        bool tray, wake;
    } const cases[] = {
        {"", true, false},
        {"<key>ShowTrayIcon</key><false/><key>ReconnectAfterWake</key><true/>", false, true},
        {"<key>ShowTrayIcon</key><string>no</string><key>ReconnectAfterWake</key><data>AQ==</data>", true, false},
        {"<key>ShowTrayIcon</key><array><false/></array><key>ReconnectAfterWake</key><dict/>", true, false},
        {"<key>ShowTrayIcon</key><integer>0</integer><key>ReconnectAfterWake</key><integer>1</integer>", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        fs::remove(PrefsPath());
        InstallDefaults(DefaultsWith(std::string("<key>Proxy</key><integer>1</integer>") + c.entries));
        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        EXPECT_EQ(p.GetShowTrayIcon(), c.tray);
        EXPECT_EQ(p.GetReconnectAfterWake(), c.wake);

        ASSERT_EQ(p.SavePreferences(1400), 0);
        const auto file = FileDict();
        ASSERT_NE(file->GetAs<PBoolean>("ShowTrayIcon"), nullptr);
        ASSERT_NE(file->GetAs<PBoolean>("ReconnectAfterWake"), nullptr);
        EXPECT_EQ(file->GetAs<PBoolean>("ShowTrayIcon")->Value(), c.tray);
        EXPECT_EQ(file->GetAs<PBoolean>("ReconnectAfterWake")->Value(), c.wake);
        // Proxy is not in section 1400, so its value must survive that section's save.
        EXPECT_EQ(file->GetAs<PNumber>("Proxy")->Int64(), 1);
    }
}

TEST_F(PrefsTest, PasswordIsStoredAsBigEndianUTF16)
{
    InstallDefaults(kFullDefaults);
    CAppPrefs p;
    ASSERT_EQ(p.LoadPreferences(), 0);
    const Str255 pw = Str255::From("abc");
    p.SetPassword(&pw);
    ASSERT_EQ(p.SavePreferences(1100), 0);
    // Each character becomes two bytes, high byte first: "abc" gives 00 61 00 62 00 63.
    EXPECT_EQ(FileDict()->GetAs<PData>("Password")->Bytes(), (std::vector<uint8_t>{0, 0x61, 0, 0x62, 0, 0x63}));

    const Str255 roman = Str255::From("p\x8Ess"); // "pess" with an e-acute, as Mac Roman keeps it
    p.SetPassword(&roman);
    ASSERT_EQ(p.SavePreferences(1100), 0);
    // The Mac Roman byte 0x8E is stored as the UTF-16 unit 00 E9, and the load turns it back into
    // 0x8E.
    EXPECT_EQ(FileDict()->GetAs<PData>("Password")->Bytes(),
              (std::vector<uint8_t>{0, 'p', 0, 0xE9, 0, 's', 0, 's'}));
    CAppPrefs q;
    ASSERT_EQ(q.LoadPreferences(), 0);
    EXPECT_EQ(q.GetPassword().View(), "p\x8Ess");
}

TEST_F(PrefsTest, ApplicationSettingArrayIsNeverLengthened)
{
    // The counts are shorter than ten, longer than ten, and empty.
    struct Case {
        int count;
    } cases[] = {{5}, {12}, {0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        fs::remove(PrefsPath());
        std::string arr;
        // Odd indexes are true and even ones false, so index 0 is false and index 1 is true.
        for (int i = 0; i < c.count; ++i) arr += (i % 2) ? "<true/>" : "<false/>";
        InstallDefaults(DefaultsWith("<key>ApplicationSetting</key><array>" + arr + "</array>"));
        CAppPrefs p;
        // All ten switches are set before the load, so any index the file lacks keeps true.
        for (int16_t i = 0; i < 10; ++i) p.SetAppSet(i, true);
        ASSERT_EQ(p.LoadPreferences(), 0);
        for (int16_t i = 0; i < 10; ++i) {
            // Elements past the array's end are never loaded: the switches keep their values.
            const bool expected = i < c.count ? (i % 2) : true;
            EXPECT_EQ(p.GetAppSet(i), expected) << i;
        }
        for (int16_t i = 0; i < 10; ++i) p.SetAppSet(i, true);
        ASSERT_EQ(p.SavePreferences(1400), 0);
        const auto file = FileDict();
        const auto* saved = file->GetAs<PArray>("ApplicationSetting");
        ASSERT_NE(saved, nullptr);
        // The array keeps its length: 5 stays 5, 12 stays 12, and an empty array stays empty.
        ASSERT_EQ(saved->Count(), size_t(c.count));
        for (int i = 0; i < c.count; ++i) {
            // The first ten are rewritten; elements 10 and 11 keep what the file held.
            const bool expected = i < 10 ? true : (i % 2);
            EXPECT_EQ(saved->AtAs<PBoolean>(i)->Value(), expected) << i;
        }
    }
}

TEST_F(PrefsTest, MissingApplicationSettingIsNotCreated)
{
    // The file has no ApplicationSetting at all; Proxy keeps the dictionary from being empty.
    InstallDefaults(DefaultsWith("<key>Proxy</key><integer>1</integer>"));
    CAppPrefs p;
    ASSERT_EQ(p.LoadPreferences(), 0);
    p.SetAppSet(0, true);
    ASSERT_EQ(p.SavePreferences(1400), 0);
    // Setting a switch does not make the save create the missing array.
    EXPECT_FALSE(FileDict()->Contains("ApplicationSetting"));
}

TEST_F(PrefsTest, UnreadableFileIsMovedAsideAndSavesWorkAgain)
{
    InstallDefaults(kFullDefaults);
    WriteFileText(PrefsPath(), "<plist><dict><key>broken");
    // An older set-aside file already holds the plain name, so the new one must take the next free
    // suffix.
    WriteFileText(PrefsPath() + ".unreadable", "an earlier one");
    CAppPrefs p;
    const Str255 keep = Str255::From("mine");
    // This value is set before the load and is replaced by the defaults copied into the file's
    // place.
    p.SetUserName(&keep);
    ASSERT_EQ(p.LoadPreferences(), 0);
    // The run goes on with the defaults that now stand in the file, and the user is told.
    EXPECT_EQ(p.GetUserName().View(), "user");
    EXPECT_EQ(p.LoadNotice().reason, CAppPrefs::SetAsideReason::NotAPropertyList);
    // .unreadable is taken, so the broken file becomes .unreadable.1 and the earlier file is not
    // overwritten.
    EXPECT_EQ(p.LoadNotice().movedTo, PrefsPath() + ".unreadable.1");
    EXPECT_EQ(ReadFileText(PrefsPath() + ".unreadable"), "an earlier one");
    EXPECT_EQ(ReadFileText(PrefsPath() + ".unreadable.1"), "<plist><dict><key>broken");

    p.SetWebProxy(2);
    // Saves work against the new file made from the defaults, not against the one set aside.
    ASSERT_EQ(p.SavePreferences(1200), 0);
    EXPECT_EQ(FileDict()->GetAs<PNumber>("Proxy")->Int64(), 2);
    EXPECT_EQ(FileDict()->GetAs<PString>("UserName")->UTF8(), "user"); // fresh defaults beneath
}

// Whatever stands in the file's place that is no preferences file (after links) is never opened
// for reading, so nothing blocks or reads without end: it is set aside (a link itself, its target
// left alone), the defaults take its place and are used, and the user is told.
TEST_F(PrefsTest, WhatIsNoPreferencesFileIsSetAsideAndTheDefaultsUsed)
{
    using Reason = CAppPrefs::SetAsideReason;
    // Each case makes a different thing at the preferences path. Cases with a watch path add an
    // inotify watch for opens on it, so any open of that path, even a non-blocking one, shows up
    // as an event.
    const std::string elsewhere = mTmp / "elsewhere";
    const std::string validPlist = DefaultsWith("<key>UserName</key><string>from the file</string>");
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        Reason reason;
        bool asideIsLink;
        std::string watch = {}; // a file that must never be opened, not even without blocking
    } cases[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, Reason::NotAFile, false,
         PrefsPath()},
        {"link to a FIFO",
         [&](const std::string& path) {
             // The FIFO lives outside the settings folder, and only a link to it stands at the
             // preferences path.
             ASSERT_EQ(mkfifo((elsewhere + "/fifo").c_str(), 0600), 0);
             ASSERT_EQ(symlink((elsewhere + "/fifo").c_str(), path.c_str()), 0);
         },
         Reason::NotAFile, true, elsewhere + "/fifo"},
        {"link to /dev/zero", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         Reason::NotAFile, true},
        {"socket",
         [](const std::string& path) {
             // Binding a Unix socket to the path leaves a socket file there after the descriptor
             // is closed.
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr {};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(path.size(), sizeof addr.sun_path);
             std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             close(fd);
         },
         Reason::NotAFile, false},
        {"folder", [](const std::string& path) { fs::create_directories(path + "/inside"); }, Reason::NotAFile, false},
        {"links in a loop",
         [&](const std::string& path) {
             // The path and elsewhere/loop point at each other, so resolving either one fails with
             // too many levels of links.
             ASSERT_EQ(symlink(path.c_str(), (elsewhere + "/loop").c_str()), 0);
             ASSERT_EQ(symlink((elsewhere + "/loop").c_str(), path.c_str()), 0);
         },
         Reason::NotAFile, true},
        {"a property list beyond 1 MB",
         [&](const std::string& path) {
             // The padding makes a valid property list exactly one byte longer than kMaxFileSize.
             WriteFileText(path, validPlist + std::string(CAppPrefs::kMaxFileSize + 1 - validPlist.size(), ' '));
         },
         Reason::TooLarge, false, PrefsPath()},
        {"a link to a file beyond 1 MB",
         [&](const std::string& path) {
             WriteFileText(elsewhere + "/huge", "");
             // 300 << 20 is 300 MiB.
             ASSERT_EQ(truncate((elsewhere + "/huge").c_str(), 300 << 20), 0); // sparse: no disk used
             ASSERT_EQ(symlink((elsewhere + "/huge").c_str(), path.c_str()), 0);
         },
         Reason::TooLarge, true, elsewhere + "/huge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees are wiped and made again for each case, so names from one case cannot clash
        // with the next.
        fs::remove_all(fs::path(PrefsPath()).parent_path());
        fs::remove_all(elsewhere);
        fs::create_directories(fs::path(PrefsPath()).parent_path());
        fs::create_directories(elsewhere);
        InstallDefaults(kFullDefaults);
        c.make(PrefsPath());
        struct stat before {};
        // lstat describes the path itself rather than a link's target, so this inode is the thing
        // that must end up set aside.
        ASSERT_EQ(lstat(PrefsPath().c_str(), &before), 0);
        // The descriptor is non-blocking, so the read below returns at once instead of waiting for
        // an event.
        const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        if (!c.watch.empty()) {
            ASSERT_GE(inotify_add_watch(opens, c.watch.c_str(), IN_OPEN), 0);
        }

        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        char event[sizeof(inotify_event) + NAME_MAX + 1];
        // A failed read means no open event was queued. Cases without a watch have nothing to
        // report, so their read fails too.
        EXPECT_LT(read(opens, event, sizeof event), 0) << "opened: " << c.watch;
        close(opens);
        EXPECT_EQ(p.LoadNotice().reason, c.reason);
        EXPECT_EQ(p.LoadNotice().file, PrefsPath());
        const std::string aside = PrefsPath() + ".unreadable";
        EXPECT_EQ(p.LoadNotice().movedTo, aside);
        struct stat moved {};
        ASSERT_EQ(lstat(aside.c_str(), &moved), 0);
        // The same inode shows the entry was renamed aside, not copied.
        EXPECT_EQ(moved.st_ino, before.st_ino) << "what was there is what was moved";
        EXPECT_EQ(S_ISLNK(moved.st_mode), c.asideIsLink);
        // The defaults stand in the file's place, and they are what the run uses.
        EXPECT_EQ(ReadFileText(PrefsPath()), kFullDefaults);
        EXPECT_EQ(p.GetUserName().View(), "user");
        EXPECT_EQ(p.GetWebProxy(), 4);
        EXPECT_TRUE(p.GetAppSet(0));
        // Setting the file aside is not a failure, so no error is recorded.
        EXPECT_EQ(p.LastFailure().error, 0);
    }
    // A link's target is never touched.
    EXPECT_TRUE(fs::exists(elsewhere + "/huge"));

    // Exactly 1 MB is still a preferences file, and it is read.
    fs::remove_all(fs::path(PrefsPath()).parent_path());
    // Exactly kMaxFileSize bytes is the boundary and must still load as a normal file.
    WriteFileText(PrefsPath(), validPlist + std::string(CAppPrefs::kMaxFileSize - validPlist.size(), ' '));
    CAppPrefs p;
    ASSERT_EQ(p.LoadPreferences(), 0);
    EXPECT_EQ(p.LoadNotice().reason, Reason::None);
    EXPECT_EQ(p.GetUserName().View(), "from the file");
}

// A link to something that is no file, in a folder where it cannot even be moved aside: the run
// still gets the defaults and the notice, and nothing is ever written beside the link's target.
TEST_F(PrefsTest, LinkThatCannotBeMovedAsideIsNeverWrittenThrough)
{
    InstallDefaults(kFullDefaults);
    // The link in this folder points at a FIFO elsewhere.
    const std::string folder = fs::path(PrefsPath()).parent_path();
    const std::string elsewhere = mTmp / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    ASSERT_EQ(mkfifo((elsewhere + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink((elsewhere + "/fifo").c_str(), PrefsPath().c_str()), 0);
    kvtest::GiveToNobody(mTmp.path(), folder);
    kvtest::GiveToNobody(mTmp.path(), elsewhere);
    // The folder is made read-only for its new owner, so nothing can be renamed out of it or
    // created in it during the load.
    chmod(folder.c_str(), 0500);
    CAppPrefs p;
    {
        kvtest::NobodyScope nobody;
        // The load runs inside this scope, so the permission checks apply to it.
        ASSERT_EQ(p.LoadPreferences(), 0);
    }
    // The folder gets its write bit back once the load is done, so the later checks and the
    // removal of the temporary tree are not blocked.
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(p.LoadNotice().reason, CAppPrefs::SetAsideReason::NotAFile);
    // An empty movedTo means nothing was set aside, while the reason is still reported.
    EXPECT_EQ(p.LoadNotice().movedTo, "");
    EXPECT_EQ(p.GetUserName().View(), "user");
    EXPECT_TRUE(fs::is_symlink(PrefsPath()));
    EXPECT_TRUE(fs::is_fifo(elsewhere + "/fifo"));
    // Only the FIFO is left in elsewhere: no temporary file or copy was written next to the link's
    // target.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

// A regular file this user may not read is no reason to set it aside: the start stops with the
// alert, which names the folder and the reason, and the file stays where it is.
TEST_F(PrefsTest, UnreadableRegularFileStopsTheLoadAndStaysWhereItIs)
{
    InstallDefaults(kFullDefaults);
    WriteFileText(PrefsPath(), kFullDefaults);
    const std::string folder = fs::path(PrefsPath()).parent_path();
    kvtest::GiveToNobody(mTmp.path(), folder);
    // Mode 0 denies the file's owner any reading.
    chmod(PrefsPath().c_str(), 0);
    CAppPrefs p;
    {
        kvtest::NobodyScope nobody;
        // The load stops with kStatusFileAccess rather than treating the file as unreadable and
        // setting it aside.
        EXPECT_EQ(p.LoadPreferences(), kStatusFileAccess);
    }
    EXPECT_EQ(p.LastFailure().error, EACCES);
    EXPECT_EQ(p.LastFailure().folder, folder);
    EXPECT_EQ(p.LoadNotice().reason, CAppPrefs::SetAsideReason::None);
    EXPECT_FALSE(fs::exists(PrefsPath() + ".unreadable"));
    EXPECT_EQ(ReadFileText(PrefsPath()), kFullDefaults);
}

// A linked preferences file stays linked: saves (and the first run's copy of the defaults) land
// at the link's target, written atomically in the target's folder.
TEST_F(PrefsTest, SavesWriteThroughALinkToItsTarget)
{
    // Each case lays out a link, sometimes through a second link, and checks that saves follow it
    // to its target.
    const std::string dotfiles = mTmp / "dotfiles";
    struct Case {
        const char* name;
        std::string link;   // what Kavanti.plist points to
        std::string target; // the file the chain ends in
        std::string second; // a link in between, when there is one
        bool exists;        // the target exists before the first run
    } cases[] = {
        {"relative link", "../../../../dotfiles/kavanti.plist", dotfiles + "/kavanti.plist", "", true},
        {"absolute link", dotfiles + "/kavanti.plist", dotfiles + "/kavanti.plist", "", true},
        {"chain of two links", dotfiles + "/current", dotfiles + "/v2/kavanti.plist", dotfiles + "/current", true},
        {"link to a file not made yet", dotfiles + "/new.plist", dotfiles + "/new.plist", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fs::path(PrefsPath()).parent_path());
        fs::remove_all(dotfiles);
        InstallDefaults(kFullDefaults);
        fs::create_directories(fs::path(PrefsPath()).parent_path());
        fs::create_directories(fs::path(c.target).parent_path());
        // When the target does not exist yet, the first run creates it through the link.
        if (c.exists) WriteFileText(c.target, kFullDefaults);
        if (!c.second.empty()) {
            ASSERT_EQ(symlink(c.target.c_str(), c.second.c_str()), 0);
        }
        ASSERT_EQ(symlink(c.link.c_str(), PrefsPath().c_str()), 0);

        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        EXPECT_EQ(ReadFileText(c.target), kFullDefaults);
        p.SetWebProxy(2);
        ASSERT_EQ(p.SavePreferences(1200), 0) << p.LastFailure().error;

        std::error_code ec;
        EXPECT_TRUE(fs::is_symlink(PrefsPath()));
        // The link's own text is unchanged, so the save replaced the target and not the link.
        EXPECT_EQ(fs::read_symlink(PrefsPath(), ec).string(), c.link);
        if (!c.second.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.second));
        }
        EXPECT_EQ(FileDict()->GetAs<PNumber>("Proxy")->Int64(), 2);
        struct stat st {};
        ASSERT_EQ(lstat(c.target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Whether the target existed or not, it ends up as a regular 0600 file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Nothing left beside either: no temporary file, no stray copy.
        for (const std::string& folder : {fs::path(PrefsPath()).parent_path().string(), fs::path(c.target).parent_path().string()})
            for (const auto& e : fs::directory_iterator(folder))
                EXPECT_TRUE(e.path() == PrefsPath() || e.path() == c.target || e.path() == c.second) << e.path();
    }
}

// A save the file does not take says where and why (the system's reason) and leaves the file as
// it was: a read-only settings folder, also when the file is a link into another one.
TEST_F(PrefsTest, FailedSaveNamesTheFolderAndTheReasonAndChangesNothing)
{
    const std::string folder = fs::path(PrefsPath()).parent_path();
    const std::string dotfiles = mTmp / "dotfiles";
    struct Case {
        const char* name;
        bool linked;
        // In the linked case, the folder that cannot be written is the target's folder, not the
        // settings folder.
        std::string readOnly; // the folder that cannot be written
    } cases[] = {
        {"read-only settings folder", false, folder},
        {"link into a read-only folder", true, dotfiles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::remove_all(dotfiles);
        InstallDefaults(kFullDefaults);
        const std::string file = c.linked ? dotfiles + "/kavanti.plist" : PrefsPath();
        WriteFileText(file, kFullDefaults);
        if (c.linked) {
            fs::create_directories(folder);
            ASSERT_EQ(symlink(file.c_str(), PrefsPath().c_str()), 0);
        }
        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        // The load runs as the current user; ownership and the read-only mode apply only to the
        // save run in the scope below.
        kvtest::GiveToNobody(mTmp.path(), folder);
        kvtest::GiveToNobody(mTmp.path(), dotfiles);
        chmod(c.readOnly.c_str(), 0500);
        p.SetWebProxy(2);
        {
            kvtest::NobodyScope nobody;
            EXPECT_EQ(p.SavePreferences(1200), kStatusFileAccess);
        }
        // The folder named is the one that refused the write.
        EXPECT_EQ(p.LastFailure().folder, c.readOnly);
        EXPECT_EQ(p.LastFailure().error, EACCES);
        // The file keeps its earlier contents after the failed save.
        EXPECT_EQ(ReadFileText(file), kFullDefaults);
        chmod(c.readOnly.c_str(), 0700);
        // Writable again: the same save goes through and clears the failure.
        {
            kvtest::NobodyScope nobody;
            EXPECT_EQ(p.SavePreferences(1200), 0);
        }
        // A successful save resets the failure recorded by the earlier one.
        EXPECT_EQ(p.LastFailure().error, 0);
        EXPECT_EQ(FileDict()->GetAs<PNumber>("Proxy")->Int64(), 2);
    }
}

// Outside a sandbox the settings live in $XDG_CONFIG_HOME/kavanti: that is the folder made, and
// the one named when it cannot be made.
TEST_F(PrefsTest, SettingsFolderIsTheOneXDG_CONFIG_HOMENames)
{
    InstallDefaults(kFullDefaults);
    ScopedEnv noSandbox("KAVANTI_ROOT", "");
    ScopedEnv home("HOME", mTmp / "home");
    {
        ScopedEnv config("XDG_CONFIG_HOME", mTmp / "xdg");
        CAppPrefs p;
        ASSERT_EQ(p.LoadPreferences(), 0);
        EXPECT_EQ(ReadFileText(mTmp / "xdg/kavanti/Kavanti.plist"), kFullDefaults);
        // The folder under HOME is never made while XDG_CONFIG_HOME is set.
        EXPECT_FALSE(fs::exists(mTmp / "home/.config"));
    }
    WriteFileText(mTmp / "a-file", "not a folder");
    // a-file is a regular file, so making a-file/config/kavanti fails with ENOTDIR.
    ScopedEnv config("XDG_CONFIG_HOME", mTmp / "a-file/config");
    CAppPrefs p;
    EXPECT_NE(p.LoadPreferences(), 0);
    EXPECT_EQ(p.LastFailure().folder, mTmp / "a-file/config/kavanti");
    EXPECT_EQ(p.LastFailure().error, ENOTDIR);
    // The failure is not flagged as one of the defaults file.
    EXPECT_FALSE(p.LastFailure().defaults);
}

TEST_F(PrefsTest, SaveWithoutAFileWritesNothing)
{
    CAppPrefs p;
    // Without a load there is no file to save into, so the save reports kStatusFileNotFound and
    // creates nothing.
    EXPECT_EQ(p.SavePreferences(1200), kStatusFileNotFound);
    EXPECT_FALSE(fs::exists(PrefsPath()));
}

TEST_F(PrefsTest, TextMacRomanCannotHoldLoadsAsQuestionMarks)
{
    // The UTF-8 name holds a three-byte character Mac Roman cannot hold and an e-acute.
    InstallDefaults(DefaultsWith("<key>UserName</key><string>u\xE6\x97\xA5s\xC3\xA9r</string>"));
    CAppPrefs p;
    ASSERT_EQ(p.LoadPreferences(), 0);
    // The three-byte character becomes a single '?', and the e-acute becomes the Mac Roman byte
    // 0x8E.
    EXPECT_EQ(p.GetUserName().View(), "u?s\x8Er");
}
