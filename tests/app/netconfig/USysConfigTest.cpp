/*
 * Exercises the USysConfig read path over a sandboxed preferences store. Each test writes a whole
 * XML plist to KPaths::StorePath(), then asks USysConfig or a CSysConfigSnapshot about several
 * things: the current location's name, the card service's PPP, proxy and modem settings, active
 * services, and location and device lookups. The SandboxRoot member gives every test its own root,
 * so one test's store never reaches another. Later tests use SCPreferencesParseCount to pin how
 * many parses a run of questions costs, and check that reads go ahead while a second SCPreferences
 * writer holds the lock.
 */
#include "app/netconfig/CSysConfig.h"
#include "app/netconfig/CSysConfigSnapshot.h"
#include "app/netconfig/USysConfig.h"

#include "platform/paths/KPaths.h"
#include "platform/store/SCPreferences.h"
#include "support/FakeSysfs.h"
#include "support/StoreSandbox.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Location 3 "KVAUTODL" (current): E1 and E2 on other ports, C on the card's port; X is on the
// card's port too but only linked, not in the order. Location 5 "Home" has E1 only.
std::string Store(const std::string& cardService, const std::string& e2Extra = "", const std::string& current = "/Sets/3")
{
    // The three arguments are spliced in as raw text: cardService goes inside C's dict after its
    // Interface, e2Extra inside E2's dict, and current becomes the CurrentSet string. Callers must
    // therefore pass well-formed plist fragments. With the defaults, every service has only its
    // DeviceName and the current set is set 3.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CurrentSet</key><string>)" + current + R"(</string>
<key>Sets</key><dict>
 <key>5</key><dict><key>UserDefinedName</key><string>Home</string><key>Network</key><dict>
  <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array><string>E1</string></array></dict></dict>
  <key>Service</key><dict><key>E1</key><dict><key>__LINK__</key><string>/NetworkServices/E1</string></dict></dict></dict></dict>
 <key>3</key><dict><key>UserDefinedName</key><string>KVAUTODL</string><key>Network</key><dict>
  <key>Global</key><dict><key>IPv4</key><dict><key>ServiceOrder</key><array><string>E1</string><string>E2</string><string>C</string></array></dict></dict>
  <key>Service</key><dict>
   <key>E1</key><dict><key>__LINK__</key><string>/NetworkServices/E1</string></dict>
   <key>E2</key><dict><key>__LINK__</key><string>/NetworkServices/E2</string></dict>
   <key>C</key><dict><key>__LINK__</key><string>/NetworkServices/C</string></dict>
   <key>X</key><dict><key>__LINK__</key><string>/NetworkServices/X</string></dict></dict></dict></dict>
</dict>
<key>NetworkServices</key><dict>
 <key>E1</key><dict><key>Interface</key><dict><key>DeviceName</key><string>eth0</string></dict></dict>
 <key>E2</key><dict><key>Interface</key><dict><key>DeviceName</key><string>eth1</string></dict>)" + e2Extra + R"(</dict>
 <key>C</key><dict><key>Interface</key><dict><key>DeviceName</key><string>pccard-modem</string></dict>)" + cardService + R"(</dict>
 <key>X</key><dict><key>Interface</key><dict><key>DeviceName</key><string>usbmodemSlipper</string></dict></dict>
</dict></dict></plist>
)";
}

// The password is a <data> entry, so the reader must turn bytes into text. HTTPPort is an integer,
// which the reader must hand back as the string "32080".
const char* kFullCard = R"(
 <key>Modem</key><dict><key>ConnectionScript</key><string>/usr/share/kavanti/modem-scripts/SUNTAC Slipper</string></dict>
 <key>PPP</key><dict><key>CommRemoteAddress</key><string>0570570711##61</string><key>AuthName</key><string>user@example</string>
   <key>AuthPassword</key><data>AHMAZQBjAHIAZQB0</data></dict>
 <key>Proxies</key><dict><key>HTTPEnable</key><integer>1</integer><key>HTTPProxy</key><string>proxy.example</string>
   <key>HTTPPort</key><integer>32080</integer></dict>)";

// Each test rewrites the store rather than editing it, so every read sees exactly the document
// last written.
class SysConfigReader : public ::testing::Test {
protected:
    // Replaces the file outright; no earlier Write is merged in.
    void Write(const std::string& xml) { SandboxRoot::WriteFile(KPaths::StorePath(), xml); }
    SandboxRoot root;
    // The DeviceName of service C, used as the key for every card-service question below.
    PRef<PString> card = PStr("pccard-modem");
};

TEST_F(SysConfigReader, CurrentSetName)
{
    // The buffer is primed with "unchanged" so a failed lookup can be shown to leave the caller's
    // buffer untouched.
    char name[255];
    std::strcpy(name, "unchanged");
    // Nothing has been written yet, so the fresh sandbox has no store file and the call fails.
    EXPECT_FALSE(USysConfig::GetCurrentSetName(name)); // no store at all
    EXPECT_STREQ(name, "unchanged");

    // The default CurrentSet is /Sets/3, whose UserDefinedName is KVAUTODL.
    Write(Store(""));
    EXPECT_TRUE(USysConfig::GetCurrentSetName(name));
    EXPECT_STREQ(name, "KVAUTODL");

    // Every call sees the newest committed store.
    Write(Store("", "", "/Sets/5"));
    EXPECT_TRUE(USysConfig::GetCurrentSetName(name));
    EXPECT_STREQ(name, "Home");

    // No set 9 exists under Sets, so this fails just like a missing store and again leaves the
    // buffer alone.
    Write(Store("", "", "/Sets/9"));
    std::strcpy(name, "unchanged");
    EXPECT_FALSE(USysConfig::GetCurrentSetName(name));
    EXPECT_STREQ(name, "unchanged");
}

TEST_F(SysConfigReader, CurrentSettingOfTheCardService)
{
    Write(Store(kFullCard));
    SysConfigDataRec rec;
    // ASSERT, not EXPECT, because every check below reads rec.
    ASSERT_TRUE(USysConfig::GetCurrentSetting(card.get(), rec));
    EXPECT_STREQ(rec.accessPoint.c_str(), "0570570711##61");
    EXPECT_STREQ(rec.userName.c_str(), "user@example");
    EXPECT_STREQ(rec.password.c_str(), "secret");
    EXPECT_STREQ(rec.proxyServer.c_str(), "proxy.example");
    EXPECT_STREQ(rec.proxyPort.c_str(), "32080");
    EXPECT_STREQ(rec.cclFilePath.c_str(), "/usr/share/kavanti/modem-scripts/SUNTAC Slipper");

    // A service on the port that is linked but not in the order is not the current setting.
    SysConfigDataRec other;
    // X is linked under set 3's Service but is absent from its ServiceOrder, so it is not the
    // current setting. The output record keeps its empty default.
    EXPECT_FALSE(USysConfig::GetCurrentSetting(PStr("usbmodemSlipper").get(), other));
    EXPECT_STREQ(other.accessPoint.c_str(), "");
}

TEST_F(SysConfigReader, PartialAndOversizedSettings)
{
    // Each case gives the card service a fragment and the record fields expected back; cclFilePath
    // is not compared here.
    struct Case {
        const char* name;
        std::string card;
        SysConfigDataRec want;
    };
    // Builds an expected record by assigning each compared field from a plain C string.
    auto rec = [](const char* ap, const char* user, const char* pw, const char* server, const char* port) {
        SysConfigDataRec r;
        r.accessPoint.Assign(ap);
        r.userName.Assign(user);
        r.password.Assign(pw);
        r.proxyServer.Assign(server);
        r.proxyPort.Assign(port);
        return r;
    };
    // At 200 characters it is longer than the 126 the reader keeps, so the expected access point
    // is its first 126 characters.
    const std::string longAp(200, '7');
    // With HTTPEnable 0 the server comes back as the literal "NULL" and the port stays empty, even
    // though HTTPPort is present. A negative integer port is passed through as "-5". With an empty
    // fragment, C has only its Interface and every field comes back empty, yet the call still
    // succeeds.
    const std::vector<Case> cases = {
        {"proxy off keeps the port empty",
         "<key>Proxies</key><dict><key>HTTPEnable</key><integer>0</integer><key>HTTPPort</key><integer>8080</integer></dict>",
         rec("", "", "", "NULL", "")},
        {"no password",
         "<key>PPP</key><dict><key>CommRemoteAddress</key><string>123</string><key>AuthName</key><string>u</string></dict>",
         rec("123", "u", "", "", "")},
        {"long access point is cut",
         "<key>PPP</key><dict><key>CommRemoteAddress</key><string>" + longAp + "</string></dict>",
         rec(longAp.substr(0, 126).c_str(), "", "", "", "")},
        {"non-ASCII password", "<key>PPP</key><dict><key>AuthPassword</key><data>AHAA5CCs</data></dict>",
         rec("", "", "p\xc3\xa4\xe2\x82\xac", "", "")},
        {"negative port", "<key>Proxies</key><dict><key>HTTPEnable</key><integer>1</integer><key>HTTPPort</key><integer>-5</integer></dict>",
         rec("", "", "", "", "-5")},
        {"no entities", "", rec("", "", "", "", "")},
    };
    for (const auto& c : cases) {
        // Names the failing case in the report, since every case shares the same assertions.
        SCOPED_TRACE(c.name);
        Write(Store(c.card));
        SysConfigDataRec got;
        // The card service is ordered in set 3 in every case, so the lookup must succeed however
        // sparse its entries are.
        ASSERT_TRUE(USysConfig::GetCurrentSetting(card.get(), got));
        // View() compares contents, so two records that are separate objects can still be equal.
        EXPECT_EQ(got.accessPoint.View(), c.want.accessPoint.View());
        EXPECT_EQ(got.userName.View(), c.want.userName.View());
        EXPECT_EQ(got.password.View(), c.want.password.View());
        EXPECT_EQ(got.proxyServer.View(), c.want.proxyServer.View());
        EXPECT_EQ(got.proxyPort.View(), c.want.proxyPort.View());
    }
}

TEST_F(SysConfigReader, ActiveServices)
{
    Write(Store(kFullCard));
    // Set 3 orders E1, E2 and C and none is inactive; X is linked but not ordered, so it is not
    // counted.
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 3);
    EXPECT_TRUE(USysConfig::ServiceIsActive(card.get()));
    EXPECT_FALSE(USysConfig::ServiceIsActive(PStr("usbmodemSlipper").get()));

    // E2 inactive: counted out. The inactive card service is found but not active.
    Write(Store(std::string(kFullCard) + "<key>__INACTIVE__</key><integer>1</integer>",
                "<key>__INACTIVE__</key><integer>1</integer>"));
    // E2 and C are both marked __INACTIVE__, which leaves E1 as the only counted service of the
    // three ordered ones.
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1);
    EXPECT_FALSE(USysConfig::ServiceIsActive(card.get()));
    PRef<PDictionary> svc;
    // GetServiceDict still finds C: this lookup ignores __INACTIVE__, unlike ServiceIsActive.
    EXPECT_TRUE(USysConfig::GetServiceDict(card.get(), svc));
}

TEST_F(SysConfigReader, FindLocationAndDevice)
{
    Write(Store(kFullCard));
    PRef<PDictionary> set;
    // The match is on UserDefinedName, and the matching set's dict is handed back through the out
    // pointer.
    EXPECT_TRUE(USysConfig::FindLocation("KVAUTODL", &set));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetAs<PString>("UserDefinedName")->UTF8(), "KVAUTODL");
    // The match is case-sensitive: the lower-case name finds nothing.
    EXPECT_FALSE(USysConfig::FindLocation("kvautodl"));
    EXPECT_FALSE(USysConfig::FindLocation(nullptr));

    EXPECT_TRUE(USysConfig::FindDevice("KVAUTODL", "pccard-modem"));
    // FindDevice walks the set's Service links rather than its ServiceOrder, so X is found here
    // although GetCurrentSetting refused it.
    EXPECT_TRUE(USysConfig::FindDevice("KVAUTODL", "usbmodemSlipper")); // linked, not ordered
    // Home links only E1, whose device is eth0.
    EXPECT_FALSE(USysConfig::FindDevice("Home", "pccard-modem"));
    EXPECT_FALSE(USysConfig::FindDevice("KVAUTODL", nullptr));

    // This store has a CurrentSet but no Sets or NetworkServices, so every lookup fails and the
    // active count is 0.
    Write(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>CurrentSet</key><string>/Sets/3</string></dict></plist>)");
    EXPECT_FALSE(USysConfig::FindLocation("KVAUTODL"));
    EXPECT_FALSE(USysConfig::FindDevice("KVAUTODL", "pccard-modem"));
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 0);
}

// The questions of a connect (is the configuration right, then which action the tool takes)
// cost one parse of the store, asked of one snapshot or of USysConfig one by one; a commit makes
// the next question parse the new file, once.
TEST_F(SysConfigReader, AConnectsQuestionsCostOneParseUntilACommit)
{
    Write(Store(kFullCard));
    // The baseline is read only after LetSettle, so the counts below measure only the reads that
    // follow it.
    StoreSandbox::LetSettle();
    const uint64_t start = SCPreferencesParseCount();
    char name[255] = "";
    SysConfigDataRec rec;
    {
        // Every question in this block is put to one snapshot, so together they cost a single
        // parse.
        const CSysConfigSnapshot store = CSysConfigSnapshot::Take();
        EXPECT_TRUE(store.GetCurrentSetting(card.get(), rec));
        EXPECT_EQ(store.GetActiveServiceCount(), 3);
        EXPECT_TRUE(store.ServiceIsActive(card.get()));
        EXPECT_TRUE(store.GetCurrentSetName(name));
        EXPECT_TRUE(store.FindLocation(CSysConfig::kLocationName));
        EXPECT_TRUE(store.FindDevice(CSysConfig::kLocationName, "pccard-modem"));
    }
    // Exactly one parse for all six answers.
    EXPECT_EQ(SCPreferencesParseCount(), start + 1);

    // The operations one by one, as the connection sequence asks them: the store is unchanged.
    SysConfigDataRec again;
    // With the store unchanged since the snapshot's parse, these one-by-one calls reuse it rather
    // than parsing again.
    EXPECT_TRUE(USysConfig::GetCurrentSetting(card.get(), again));
    EXPECT_EQ(again.userName.View(), rec.userName.View());
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 3);
    EXPECT_TRUE(USysConfig::ServiceIsActive(card.get()));
    EXPECT_TRUE(USysConfig::GetCurrentSetName(name));
    // ToolAction for the card device yields "-c" from the same parsed store.
    EXPECT_STREQ(CSysConfig::ToolAction("pccard-modem"), "-c");
    // Still one parse: neither the USysConfig calls nor ToolAction reread the file.
    EXPECT_EQ(SCPreferencesParseCount(), start + 1);

    // A snapshot answers from the store as it was taken, whatever is committed meanwhile.
    const CSysConfigSnapshot before = CSysConfigSnapshot::Take();
    // A second preferences client commits a new CurrentSet, as another process would.
    SCPreferencesRef writer = SCPreferencesCreate("writer");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(SCPreferencesSetValue(writer.get(), "CurrentSet", PStr("/Sets/5").get()));
    ASSERT_TRUE(SCPreferencesCommitChanges(writer.get()));
    StoreSandbox::LetSettle();
    // The snapshot still answers from set 3, although the committed store now names set 5.
    EXPECT_TRUE(before.GetCurrentSetName(name));
    EXPECT_STREQ(name, "KVAUTODL");

    // After the commit: one parse, then the unchanged store again.
    EXPECT_TRUE(USysConfig::GetCurrentSetName(name));
    // The next USysConfig call sees the commit.
    EXPECT_STREQ(name, "Home");
    // Set 5 orders only E1, so the count drops to 1 and the card is no longer active.
    EXPECT_EQ(USysConfig::GetActiveServiceCount(), 1);
    EXPECT_FALSE(USysConfig::ServiceIsActive(card.get()));
    // ToolAction still yields "-c" for the card although the card is not active in the new current
    // set.
    EXPECT_STREQ(CSysConfig::ToolAction("pccard-modem"), "-c");
    // All four reads after the commit together add exactly one parse.
    EXPECT_EQ(SCPreferencesParseCount(), start + 2);
}

TEST_F(SysConfigReader, NeverWaitsForTheLock)
{
    Write(Store(kFullCard));
    SCPreferencesRef writer = SCPreferencesCreate("writer");
    ASSERT_TRUE(writer);
    // The writer holds the store lock for the whole read below.
    ASSERT_TRUE(SCPreferencesLock(writer.get(), false));
    char name[255] = "";
    // The read returns while the lock is held; if reads took the lock, the test would block here.
    EXPECT_TRUE(USysConfig::GetCurrentSetName(name));
    EXPECT_STREQ(name, "KVAUTODL");
    // Released so the sandbox is not left locked.
    SCPreferencesUnlock(writer.get());
}

} // namespace
