// The names check once connected: the system's resolver on a name of /etc/hosts and on addresses
// (no query leaves the machine), a resolver that never answers (the bound), and answers that
// come too late;
// and which interface carries the traffic, from route tables as /proc/net/route gives them.
#include "app/doctor/CDoctorText.h"
#include "app/doctor/CNameCheck.h"

#include "support/QtLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using Result = CNameCheck::Result;

// A resolver that answers when the test says so, or never.
class HeldResolver : public CNameCheck {
public:
    using CNameCheck::Answer;
    int lookups = 0, aborts = 0;
    QString asked;

protected:
    void Lookup(const QString& host) override
    {
        ++lookups;
        asked = host;
    }
    void AbortLookup() override { ++aborts; }
};

TEST(NameCheck, TheSystemsResolverWithinTheBound)
{
    TestApp();
    struct Case {
        const char* host;
        Result result;
    } const cases[] = {
        {"localhost", Result::Resolved}, // /etc/hosts: no name server is asked
        {"127.0.0.1", Result::Resolved}, // an address needs no name server
        {"::1", Result::Resolved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        CNameCheck check;
        std::optional<Result> got;
        const auto start = std::chrono::steady_clock::now();
        check.Start(c.host, [&](Result r) { got = r; });
        EXPECT_TRUE(check.Running());
        ASSERT_TRUE(WaitFor([&] { return got.has_value(); }, 8));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CNameCheck::kBoundMs + 1500));
        EXPECT_EQ(*got, c.result) << CNameCheck::ResultName(*got);
        EXPECT_FALSE(check.Running());
    }
}

TEST(NameCheck, ASilentResolverTimesOutOnceAndLateAnswersAreDropped)
{
    TestApp();
    HeldResolver check;
    std::vector<Result> got;
    check.Start("limit.kavanti.example", [&](Result r) { got.push_back(r); }, 150);
    EXPECT_EQ(check.asked, "limit.kavanti.example");
    ASSERT_TRUE(WaitFor([&] { return !got.empty(); }, 3));
    EXPECT_EQ(got, std::vector<Result>{Result::TimedOut});
    EXPECT_EQ(check.aborts, 1) << "the look-up still running is given up";
    check.Answer(true); // the resolver's answer after the bound
    WaitFor([] { return false; }, 0.3);
    EXPECT_EQ(got.size(), 1u);

    // An answer within the bound is the result, once; the bound's timer then stays quiet.
    got.clear();
    check.Start("limit.kavanti.example", [&](Result r) { got.push_back(r); }, 150);
    check.Answer(false);
    WaitFor([] { return false; }, 0.4);
    EXPECT_EQ(got, std::vector<Result>{Result::NotResolved});

    // A new start (the next connection) drops the earlier look-up's answer.
    got.clear();
    check.Start("a.example", [&](Result r) { got.push_back(r); }, 5000);
    check.Start("b.example", [&](Result r) { got.push_back(r); }, 5000);
    check.Answer(true);
    EXPECT_EQ(got, std::vector<Result>{Result::Resolved});
    check.Stop();
    EXPECT_FALSE(check.Running());
}

TEST(NameCheck, TheHostOfARemainingTimeAddress)
{
    EXPECT_EQ(CNameCheck::HostOf("http://limit.kavanti.example/remain?phs="), "limit.kavanti.example");
    EXPECT_EQ(CNameCheck::HostOf("http://127.0.0.1:8080/r?n="), "127.0.0.1");
    EXPECT_EQ(CNameCheck::HostOf(""), "");
    EXPECT_EQ(CNameCheck::HostOf("not a url"), "");
}

// Route tables: which interface has the default route, and whether it is another than the link.
TEST(DoctorText, TheDefaultRouteAndWhetherAnotherInterfaceHasIt)
{
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* what;
        std::string table;
        const char* link;
        const char* defaultIface;
        const char* other;
    } const cases[] = {
        {"the link has it", header + "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "ppp0", "ppp0", ""},
        {"the link's interface unknown: a PPP link", header + "ppp1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "",
         "ppp1", ""},
        {"Wi-Fi kept it",
         header + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
             "ppp0\t0100000A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n",
         "ppp0", "wlan0", "wlan0"},
        {"the lower metric wins",
         header + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
             "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
         "ppp0", "ppp0", ""},
        {"a default route that is down does not count",
         header + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n" +
             "ppp0\t00000000\t00000000\t0001\t0\t0\t10\t00000000\t0\t0\t0\n",
         "", "ppp0", ""},
        {"no default route", header + "ppp0\t0100000A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n", "ppp0", "", ""},
        {"an empty file", "", "ppp0", "", ""},
        {"a line cut short", header + "eth0\t00000000\t0101A8C0\n", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CDoctorDefaultRoute(c.table), c.defaultIface);
        EXPECT_EQ(CDoctorOtherDefaultRoute(c.table, c.link), c.other);
    }
}

} // namespace
