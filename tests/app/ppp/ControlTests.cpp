/*
 * Drives CPPPControl against FakeTransport. ScopedTransport installs it for each fixture, so every
 * endpoint call lands in transport.log and every endpoint is a FakeEndpoint the test can
 * configure. Endpoint events are injected by calling the static EndpointNotifier with the control
 * as context, and the statuses the control reports reach a CDialupStatusSink that records them.
 * Parameter tables cover three things: event-to-status rules, option-setting rules and port
 * discovery. Further tests cover cancel, disconnect and port status, the CPPPRedial singleton
 * driven by KTestClock and idle passes, and logging under the kavanti.ppp category. PPP and port
 * status are read through static getters, so cases set the starting PPP status explicitly.
 */
#include "app/ppp/CPPPControl.h"
#include "app/ppp/CPPPRedial.h"
#include "platform/shell/KPeriodical.h"
#include "platform/shell/KTicks.h"
#include "app/ppp/FakeTransport.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace KPPP;

namespace {

// Statuses and errors are pushed together, so the same index in both vectors is one report.
struct RecordingSink : CDialupStatusSink {
    std::vector<short> statuses;
    std::vector<long> errors;
    void SetDialupStatus(short status, long error) override
    {
        statuses.push_back(status);
        errors.push_back(error);
    }
};

class ControlTest : public ::testing::Test {
protected:
    FakeTransport transport;
    // Members are built in declaration order, so the fake is installed before control exists and
    // removed only after control is destroyed.
    ScopedTransport scoped{transport};
    RecordingSink sink;
    CPPPControl control{&sink};

    // The cookie is where the tables put an event's error; result is the second error source
    // checked by the completion events.
    void Event(uint32_t code, int32_t result = 0, uint32_t cookie = 0)
    {
        CPPPControl::EndpointNotifier(&control, code, result, cookie);
    }
    // For tests that build their own control; result is always 0.
    static void Event2(CPPPControl& c, uint32_t code, uint32_t cookie = 0)
    {
        CPPPControl::EndpointNotifier(&c, code, 0, cookie);
    }
    size_t Count(const std::string& call) const
    {
        // Counts exact matches only, so "option:…" entries never count as "dial".
        return std::count(transport.log.calls.begin(), transport.log.calls.end(), call);
    }
    std::vector<std::string> OptionCalls() const
    {
        // Keeps only option sets and the dial, dropping init, open, notifier and close calls, so
        // order checks see just the dial sequence.
        std::vector<std::string> out;
        for (const auto& c : transport.log.calls)
            if (c.rfind("option:", 0) == 0 || c == "dial")
                out.push_back(c);
        return out;
    }
};

// Produces the same text the transport logs when an option is set, so expectations can be written
// by option name.
std::string Opt(uint32_t name) { return "option:" + std::to_string(name); }

} // namespace

// ---- the event table ----------------------------------------------------------------------

struct EventCase {
    const char* what;
    // Written with the static SetPPPStatus before the event, because the outcome depends on the
    // starting status.
    int32_t pppBefore;
    uint32_t code;
    int32_t result;
    uint32_t cookie;
    // Every status the sink must receive for this one event, in order; empty means no report.
    std::vector<short> reported;
    int32_t pppAfter;
};

// Failure messages name the case, never its bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.what; }
class EventTable : public ControlTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventTable, ReportsAndPPPStatus)
{
    const EventCase& c = GetParam();
    // PPP status is static, so each case sets it rather than inheriting the previous case's value.
    CPPPControl::SetPPPStatus(c.pppBefore);
    Event(c.code, c.result, c.cookie);
    EXPECT_EQ(sink.statuses, c.reported) << c.what;
    EXPECT_EQ(CPPPControl::GetPPPStatus(), c.pppAfter) << c.what;
    // In this table 9 is the failure report, and it must carry the event's error, from either
    // result or cookie, as a non-zero value.
    if (!c.reported.empty() && c.reported.back() == 9) {
        EXPECT_NE(sink.errors.back(), 0) << c.what << ": the failure carries the event's error";
    }
}

// Open and ioctl completions report only when result is non-zero. For the other events a non-zero
// cookie fails whatever the result, and leaves the PPP status as it was, except LCP down, which
// goes to 1. Disconnect from 2 reports 0 and keeps 2; from 1 or 3 it reports 7 and moves to 4.
// Unknown codes report nothing and change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventTable,
    ::testing::Values(
        EventCase{"open completed", 1, kEventOpenComplete, 0, 0, {}, 1},
        EventCase{"open failed", 1, kEventOpenComplete, -43, 0, {9}, 1},
        EventCase{"ioctl completed", 1, kEventIoctlComplete, 0, 0, {}, 1},
        EventCase{"ioctl failed", 1, kEventIoctlComplete, -50, 0, {9}, 1},
        EventCase{"connect complete", 1, kEventConnectComplete, 0, 0, {3}, 2},
        // a non-zero cookie fails and leaves the PPP status as it was
        EventCase{"connect complete with error", 1, kEventConnectComplete, 0, 19, {9}, 1},
        EventCase{"connect complete error ignores result", 3, kEventConnectComplete, 0, 8, {9}, 3},
        EventCase{"disconnect after connect complete (cancel)", 2, kEventDisconnectComplete, 0, 0, {0}, 2},
        EventCase{"disconnect after IPCP up", 3, kEventDisconnectComplete, 0, 0, {7}, 4},
        EventCase{"disconnect while idle", 1, kEventDisconnectComplete, 0, 0, {7}, 4},
        EventCase{"IPCP up", 2, kEventIPCPUp, 0, 0, {2}, 3},
        EventCase{"IPCP up with error", 2, kEventIPCPUp, 0, 10, {9}, 2},
        EventCase{"LCP down", 4, kEventLCPDown, 0, 0, {0}, 1},
        EventCase{"LCP down with error", 3, kEventLCPDown, 0, 16, {9}, 1},
        EventCase{"authentication started", 1, kEventAuthStarted, 0, 0, {6}, 1},
        EventCase{"authentication started with error", 1, kEventAuthStarted, 0, 19, {9}, 1},
        EventCase{"authentication finished", 1, kEventAuthFinished, 0, 0, {}, 1},
        EventCase{"authentication refused", 1, kEventAuthFinished, 0, 19, {9}, 1},
        EventCase{"modem initialised", 1, kEventModemInitFinished, 0, 0, {4}, 1},
        EventCase{"modem script failed", 1, kEventModemInitFinished, 0, 8, {9}, 1},
        EventCase{"unknown event", 3, 0x230F0002, 5, 5, {}, 3},
        EventCase{"unknown completion", 3, 0x20000001, 5, 0, {}, 3}),
    [](const auto& info) {
        // Test names must be identifiers, so every non-alphanumeric character of the description
        // becomes an underscore.
        std::string n = info.param.what;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(ControlTest, ADialThatConnectsReportsFourSixThreeTwo)
{
    ASSERT_EQ(control.Connect("0570570711##64", "user@isp", "secret"), 0);
    // Five events in dial order; authentication finished reports nothing, so the sink sees four
    // statuses.
    for (uint32_t code : {kEventModemInitFinished, kEventAuthStarted, kEventAuthFinished, kEventConnectComplete, kEventIPCPUp})
        Event(code);
    EXPECT_EQ(sink.statuses, (std::vector<short>{4, 6, 3, 2}));
    EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPIPUp);
}

// What the link reported reaches the application with the status it belongs to: the
// interface with connected, the totals with the end; they stay until the next dial empties them.
TEST_F(ControlTest, CountersComeWithTheirStatusAndLastUntilTheNextDial)
{
    // Reads Counters() at the moment of each report, so the test sees which counters accompany
    // which status.
    struct Seen : CDialupStatusSink {
        const CPPPControl* control = nullptr;
        std::vector<std::pair<short, LinkCounters>> seen;
        void SetDialupStatus(short status, long) override { seen.push_back({status, control->Counters()}); }
    } seen;
    CPPPControl control2(&seen);
    // Set after construction because the control takes the sink and the sink needs the control.
    seen.control = &control2;
    ASSERT_EQ(control2.Connect("0570", "u", "p"), 0);
    // Connect created this endpoint; counters written to it are picked up only when an event
    // arrives.
    FakeEndpoint& endpoint = *transport.endpoint;
    Event2(control2, kEventConnectComplete);
    // The interface is set only after connect complete, so the report with 3 carries empty
    // counters.
    endpoint.counters.interface = "ppp1";
    Event2(control2, kEventIPCPUp);
    // The final totals are in place before the disconnect, so both the 7 and the later 0 carry
    // them.
    endpoint.counters = {"ppp1", true, 4096, 512, 75};
    Event2(control2, kEventDisconnectComplete);
    Event2(control2, kEventLCPDown);
    // up has the interface that IPCP up found, with the flag still false and zero totals.
    const LinkCounters none, up{"ppp1", false, 0, 0, 0}, ended{"ppp1", true, 4096, 512, 75};
    EXPECT_EQ(seen.seen, (std::vector<std::pair<short, LinkCounters>>{{3, none}, {2, up}, {7, ended}, {0, ended}}));

    control2.ClosePort();
    // ClosePort drops the endpoint but keeps the last counters.
    EXPECT_EQ(control2.Counters(), ended) << "the totals outlast the endpoint";
    // The new endpoint already names an interface, to show that Connect clears the counters rather
    // than reading this one.
    transport.configure = [](FakeEndpoint& e) { e.counters.interface = "stale"; };
    ASSERT_EQ(control2.Connect("0570", "u", "p"), 0);
    EXPECT_EQ(control2.Counters(), none) << "a new dial starts without the last one's";
}

// ---- cancel and disconnect ---------------------------------------------------------------

TEST_F(ControlTest, CancelBeforeConnectCompleteDoesNothing)
{
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    Event(kEventModemInitFinished);
    // Before connect complete, cancel returns 0 and sends no hang-up.
    EXPECT_EQ(control.CancelCommand(), 0);
    EXPECT_EQ(Count("hangup"), 0u);
}

TEST_F(ControlTest, CancelAfterConnectCompleteHangsUpAndEndsOnIdle)
{
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    Event(kEventConnectComplete);
    EXPECT_EQ(control.CancelCommand(), 0);
    EXPECT_EQ(Count("hangup"), 1u);
    Event(kEventDisconnectComplete);
    Event(kEventLCPDown);
    // After cancel, disconnect complete reports 0 rather than 7, and LCP down reports 0 again.
    EXPECT_EQ(sink.statuses, (std::vector<short>{3, 0, 0}));
    EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPIdle);
}

TEST_F(ControlTest, CancelAfterIPCPUpDoesNothing)
{
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    Event(kEventConnectComplete);
    Event(kEventIPCPUp);
    // Once IPCP is up, cancel no longer hangs up; its return value is not checked.
    control.CancelCommand();
    EXPECT_EQ(Count("hangup"), 0u);
}

TEST_F(ControlTest, HangUpAfterIPCPUpShowsHungUpThenIdle)
{
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    Event(kEventConnectComplete);
    Event(kEventIPCPUp);
    ASSERT_EQ(control.Disconnect(), 0);
    EXPECT_EQ(Count("hangup"), 1u);
    // Disconnect reuses the open endpoint instead of opening a second one.
    EXPECT_EQ(Count("open"), 1u) << "an open endpoint is not opened again";
    Event(kEventDisconnectComplete);
    // Between disconnect complete and LCP down the status is hung up; LCP down then brings it to
    // idle.
    EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPHungUp);
    Event(kEventLCPDown);
    EXPECT_EQ(sink.statuses, (std::vector<short>{3, 2, 7, 0}));
    EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPIdle);
}

TEST_F(ControlTest, DisconnectWithTheEndpointClosedOpensItThenHangsUp)
{
    ASSERT_EQ(CPPPControl::GetPortStatus(), CPPPControl::kPortClosed);
    // With the port closed, Disconnect first opens an endpoint, and the hang-up is the last call
    // made.
    EXPECT_EQ(control.Disconnect(), 0);
    EXPECT_EQ(transport.log.calls.back(), "hangup");
    EXPECT_EQ(CPPPControl::GetPortStatus(), CPPPControl::kPortOpen);
}

TEST_F(ControlTest, DisconnectReturnsTheOpenError)
{
    transport.initResult = -108;
    // Disconnect returns the failed init's error and never reaches the hang-up.
    EXPECT_EQ(control.Disconnect(), -108);
    EXPECT_EQ(Count("hangup"), 0u);
}

// ---- port status ------------------------------------------------------------------------

TEST_F(ControlTest, OpenPortOpensAndAsksForProgressEvents)
{
    EXPECT_EQ(control.OpenPort(), 0);
    EXPECT_EQ(CPPPControl::GetPortStatus(), CPPPControl::kPortOpen);
    // Opening registers the notifier and then turns progress events on; without them no dial
    // events would reach EndpointNotifier.
    EXPECT_EQ(transport.log.calls, (std::vector<std::string>{"init", "open", "notifier", "progress-on"}));
    ASSERT_TRUE(transport.endpoint);
    // The notifier context is the control itself, which is how EndpointNotifier finds the control
    // an event belongs to.
    EXPECT_EQ(transport.endpoint->context, &control);
}

TEST_F(ControlTest, TransportFailureSetsPortStatusZeroWithoutReport)
{
    // An init failure marks the transport failed but reports nothing to the sink, unlike the open
    // failure below.
    transport.initResult = -3200;
    EXPECT_EQ(control.OpenPort(), -3200);
    EXPECT_EQ(CPPPControl::GetPortStatus(), CPPPControl::kPortTransportFailed);
    EXPECT_TRUE(sink.statuses.empty());
    // the next dial tries the transport again
    transport.initResult = 0;
    // A failed transport is initialised again on the next Connect.
    EXPECT_EQ(control.Connect("0570", "u", "p"), 0);
    EXPECT_EQ(Count("init"), 2u);
    EXPECT_EQ(CPPPControl::GetPortStatus(), CPPPControl::kPortOpen);
}

TEST_F(ControlTest, EndpointThatCannotOpenReportsElevenAndKeepsPortStatus)
{
    transport.openResult = -108;
    EXPECT_EQ(control.OpenPort(), -108);
    // An open failure reports 11 and leaves the port closed, not transport-failed.
    EXPECT_EQ(sink.statuses, (std::vector<short>{11}));
    EXPECT_EQ(CPPPControl::GetPortStatus(), CPPPControl::kPortClosed);
}

TEST_F(ControlTest, EveryDialStartsOnAFreshEndpoint)
{
    ASSERT_EQ(control.OpenPort(), 0);
    CPPPControl::SetPPPStatus(CPPPControl::kPPPIPUp);
    transport.log.calls.clear();
    // Connect on an already open port tears the old endpoint down before making a new one.
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    const std::vector<std::string> head(transport.log.calls.begin(), transport.log.calls.begin() + 5);
    // The teardown order is progress off, notifier removal, then close; only then are init and
    // open called again.
    EXPECT_EQ(head, (std::vector<std::string>{"progress-off", "remove-notifier", "close", "init", "open"}));
    EXPECT_EQ(transport.log.endpointsOpened, 2);
    // Connect resets PPP status to idle even though it was IPUp.
    EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPIdle);
}

TEST_F(ControlTest, ClosePortOnlyWhenOpen)
{
    // On a never-opened control, ClosePort makes no transport calls at all.
    control.ClosePort();
    EXPECT_TRUE(transport.log.calls.empty());
    ASSERT_EQ(control.OpenPort(), 0);
    control.ClosePort();
    EXPECT_EQ(CPPPControl::GetPortStatus(), CPPPControl::kPortClosed);
    EXPECT_EQ(Count("close"), 1u);
}

TEST_F(ControlTest, DialStartsWithIdlePPPStatusEvenWhenOpenFails)
{
    CPPPControl::SetPPPStatus(CPPPControl::kPPPHungUp);
    transport.openResult = -108;
    // The PPP status is reset before the open is tried, so a failed open still leaves it idle and
    // nothing is dialled.
    EXPECT_EQ(control.Connect("0570", "u", "p"), -108);
    EXPECT_EQ(CPPPControl::GetPPPStatus(), CPPPControl::kPPPIdle);
    EXPECT_EQ(Count("dial"), 0u);
}

// ---- options -----------------------------------------------------------------------------

TEST_F(ControlTest, AccountOptionsThenAlertsThenDial)
{
    ASSERT_EQ(control.Connect("0570570711##64", "user@isp", "secret"), 0);
    // Account options first, then alerts, then the dial.
    EXPECT_EQ(OptionCalls(), (std::vector<std::string>{Opt(kOptionAccessPoint), Opt(kOptionUserName),
                                                       Opt(kOptionPassword), Opt(kOptionAlerts), "dial"}));
    auto& options = transport.log.options;
    EXPECT_EQ(options[kOptionAccessPoint], "0570570711##64");
    EXPECT_EQ(options[kOptionUserName], "user@isp");
    EXPECT_EQ(options[kOptionPassword], "secret");
    // Alerts are always set to "0".
    EXPECT_EQ(options[kOptionAlerts], "0");
    auto& lengths = transport.endpoint->lengths;
    // Pins the lengths the endpoint recorded for each option.
    EXPECT_EQ(lengths[kOptionAccessPoint], 143u);
    EXPECT_EQ(lengths[kOptionUserName], 271u);
    EXPECT_EQ(lengths[kOptionPassword], 271u);
    EXPECT_EQ(lengths[kOptionAlerts], 20u);
}

TEST_F(ControlTest, EmptyAccessPointSetsOnlyTheAlertsOption)
{
    // An empty access point sets no account options, not even user name and password, but alerts
    // are still set.
    ASSERT_EQ(control.Connect("", "user@isp", "secret"), 0);
    EXPECT_EQ(OptionCalls(), (std::vector<std::string>{Opt(kOptionAlerts), "dial"}));
    EXPECT_EQ(transport.log.options[kOptionAlerts], "0");
}

TEST_F(ControlTest, EmptyUserAndPasswordAreStillSetWithAnAccessPoint)
{
    ASSERT_EQ(control.Connect("0570", "", ""), 0);
    // With an access point, empty user name and password are still set, as empty strings.
    EXPECT_EQ(transport.log.options.count(kOptionUserName), 1u);
    EXPECT_EQ(transport.log.options[kOptionUserName], "");
    EXPECT_EQ(transport.log.options[kOptionPassword], "");
}

TEST_F(ControlTest, ValuesAreCutToTheirFields)
{
    const std::string longNumber(300, '7'), longName(300, 'u');
    ASSERT_EQ(control.Connect(longNumber.c_str(), longName.c_str(), longName.c_str()), 0);
    // The access point is cut to 126 characters, and the user name and password to 254.
    EXPECT_EQ(transport.log.options[kOptionAccessPoint], std::string(126, '7'));
    EXPECT_EQ(transport.log.options[kOptionUserName], std::string(254, 'u'));
    EXPECT_EQ(transport.log.options[kOptionPassword], std::string(254, 'u'));
}

// The idle hang-up reaches the endpoint as an option of its own, with or without an account,
// and only when it is on.
TEST_F(ControlTest, IdleSecondsAreAnOptionOfTheirOwnWhenOn)
{
    // Each case gives the access point and idle seconds, and the option calls expected in order.
    struct Case {
        const char* what;
        const char* accessPoint;
        uint32_t seconds;
        std::vector<std::string> calls;
    } const cases[] = {
        {"off", "0570", 0, {Opt(kOptionAccessPoint), Opt(kOptionUserName), Opt(kOptionPassword), Opt(kOptionAlerts), "dial"}},
        {"on", "0570", 600,
         {Opt(kOptionAccessPoint), Opt(kOptionUserName), Opt(kOptionPassword), Opt(kOptionIdleSeconds), Opt(kOptionAlerts), "dial"}},
        {"on, the peer file's account", "", 60, {Opt(kOptionIdleSeconds), Opt(kOptionAlerts), "dial"}},
    };
    // One control serves all cases; the log is reset and the idle seconds set before each Connect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transport.log = {};
        control.SetIdleSeconds(c.seconds);
        ASSERT_EQ(control.Connect(c.accessPoint, "u", "p"), 0);
        // When on, the idle option goes after the password and before alerts; with an empty access
        // point it is the only option besides alerts.
        EXPECT_EQ(OptionCalls(), c.calls);
        if (c.seconds > 0) {
            EXPECT_EQ(transport.log.options[kOptionIdleSeconds], std::to_string(c.seconds));
            // The idle value is written in decimal and recorded with length 20, the same as
            // alerts.
            EXPECT_EQ(transport.endpoint->lengths[kOptionIdleSeconds], 20u);
        }
    }
    // A backend that cannot hang up an idle line does not dial one that would stay open.
    transport.log = {};
    // Runs on each endpoint the transport creates, so the refusal hits the next Connect.
    transport.configure = [](FakeEndpoint& e) { e.verdicts[kOptionIdleSeconds] = kOptionNotSupported; };
    control.SetIdleSeconds(600);
    // Unlike a refused alerts option, a refused idle option stops the dial, and Connect returns
    // the refusal.
    EXPECT_EQ(control.Connect("0570", "u", "p"), static_cast<OSStatus>(kOptionNotSupported));
    EXPECT_EQ(OptionCalls(), (std::vector<std::string>{Opt(kOptionAccessPoint), Opt(kOptionUserName), Opt(kOptionPassword),
                                                       Opt(kOptionIdleSeconds)}));
}

struct OptionCase {
    const char* what;
    // Applied by the transport to each new endpoint before the control uses it.
    std::function<void(FakeEndpoint&)> configure;
    OSStatus expected;
    std::vector<std::string> calls;
};

// Failure messages name the case, never its bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }
class OptionRules : public ControlTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionRules, ConnectResult)
{
    // The hook is installed before Connect, so the endpoint the dial creates is already
    // configured.
    transport.configure = GetParam().configure;
    EXPECT_EQ(control.Connect("0570", "u", "p"), GetParam().expected) << GetParam().what;
    EXPECT_EQ(OptionCalls(), GetParam().calls) << GetParam().what;
}

// A refused option stops at that option and returns its verdict, but a zero verdict counts as
// success. An option's error is returned directly. A busy endpoint is asked again until it
// accepts. A refused alerts option is ignored, and a dial error is returned after every option was
// set.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionRules,
    ::testing::Values(
        OptionCase{"refused user name stops the dial", [](FakeEndpoint& e) { e.verdicts[kOptionUserName] = kOptionFailure; },
                   static_cast<OSStatus>(kOptionFailure), {Opt(kOptionAccessPoint), Opt(kOptionUserName)}},
        OptionCase{"status zero counts as success", [](FakeEndpoint& e) { e.verdicts[kOptionPassword] = 0; }, 0,
                   {Opt(kOptionAccessPoint), Opt(kOptionUserName), Opt(kOptionPassword), Opt(kOptionAlerts), "dial"}},
        OptionCase{"option error is returned", [](FakeEndpoint& e) { e.errors[kOptionAccessPoint] = -50; }, -50,
                   {Opt(kOptionAccessPoint)}},
        OptionCase{"a busy endpoint is asked again", [](FakeEndpoint& e) { e.stateChanges = 3; }, 0,
                   {Opt(kOptionAccessPoint), Opt(kOptionUserName), Opt(kOptionPassword), Opt(kOptionAlerts), "dial"}},
        OptionCase{"refused alerts option does not stop the dial",
                   [](FakeEndpoint& e) { e.verdicts[kOptionAlerts] = kOptionNotSupported; }, 0,
                   {Opt(kOptionAccessPoint), Opt(kOptionUserName), Opt(kOptionPassword), Opt(kOptionAlerts), "dial"}},
        OptionCase{"dial error is returned", [](FakeEndpoint& e) { e.dialResult = -3155; }, -3155,
                   {Opt(kOptionAccessPoint), Opt(kOptionUserName), Opt(kOptionPassword), Opt(kOptionAlerts), "dial"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- port discovery ----------------------------------------------------------------------

namespace {
std::pair<PortRecord, uint16_t> Port(const char* name, const char* module, uint16_t type = kDeviceTypeSerial, uint32_t flags = 0)
{
    PortRecord r;
    r.portName = name;
    r.moduleName = module;
    r.infoFlags = flags;
    return {r, type};
}
} // namespace

struct DiscoveryCase {
    const char* what;
    std::vector<std::pair<PortRecord, uint16_t>> ports;
    bool found;
    const char* portName;
    const char* deviceName;
};

// Failure messages name the case, never its bytes.
void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.what; }
class Discovery : public ControlTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, FirstQualifyingPortWins)
{
    const DiscoveryCase& c = GetParam();
    transport.ports = c.ports;
    // Primed with "unchanged" to show nothing is written when no port qualifies.
    char portName[CPPPControl::kPortNameSize] = "unchanged";
    char deviceName[CPPPControl::kDeviceNameSize] = "unchanged";
    EXPECT_EQ(control.GetPortName(portName, deviceName), c.found) << c.what;
    EXPECT_STREQ(portName, c.portName) << c.what;
    EXPECT_STREQ(deviceName, c.deviceName) << c.what;
    // Null destinations are accepted and give the same found or not-found answer.
    EXPECT_EQ(control.GetPortName(nullptr, nullptr), c.found) << c.what << " (no destinations)";
}

// A port qualifies when its module name contains "pccard-modem" or is "usbmodemSlipper", and it is
// serial and not an alias. Other serial ports never qualify. The first qualifying port in the list
// wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"no ports", {}, false, "unchanged", "unchanged"},
        DiscoveryCase{"plain serial port", {Port("/dev/ttyS0", "ttyS0")}, false, "unchanged", "unchanged"},
        DiscoveryCase{"PC Card modem", {Port("/dev/ttyS0", "ttyS0"), Port("/dev/ttyS1", "pccard-modem")}, true, "/dev/ttyS1", "pccard-modem"},
        DiscoveryCase{"module name merely containing", {Port("/dev/ttyS2", "x-pccard-modem-2")}, true, "/dev/ttyS2", "x-pccard-modem-2"},
        DiscoveryCase{"Slipper", {Port("/dev/ttyACM0", "usbmodemSlipper")}, true, "/dev/ttyACM0", "usbmodemSlipper"},
        DiscoveryCase{"other USB modem", {Port("/dev/ttyACM0", "usbmodemOther")}, false, "unchanged", "unchanged"},
        DiscoveryCase{"alias never qualifies",
                      {Port("/dev/ttyS1", "pccard-modem", kDeviceTypeSerial, kPortIsAlias), Port("/dev/ttyS3", "pccard-modem")},
                      true, "/dev/ttyS3", "pccard-modem"},
        DiscoveryCase{"not serial", {Port("eth0", "pccard-modem", 1)}, false, "unchanged", "unchanged"},
        DiscoveryCase{"lowest index wins",
                      {Port("/dev/ttyUSB0", "usbmodemSlipper"), Port("/dev/ttyS1", "pccard-modem")}, true, "/dev/ttyUSB0", "usbmodemSlipper"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- the redial timer ----------------------------------------------------------------------

class RedialTest : public ControlTest {
protected:
    // The test clock starts at tick 1000, so due ticks below are counted from there.
    KTestClock clock{1000};
    // One shared instance, so TearDown stops it so that a pending redial cannot fire in a later
    // test.
    CPPPRedial* redial = CPPPRedial::GetRedialProc();
    void TearDown() override { redial->StopRedial(); }
};

TEST_F(RedialTest, IsASingleInstance)
{
    ASSERT_NE(redial, nullptr);
    EXPECT_EQ(CPPPRedial::GetRedialProc(), redial);
    EXPECT_FALSE(redial->IsIdeling());
}

TEST_F(RedialTest, FiresNoEarlierThanItsTickAndOnlyAtIdleTime)
{
    // The earlier dial gives the control its account values for the redial to reuse.
    ASSERT_EQ(control.Connect("0570", "u", "p"), 0);
    transport.log.calls.clear();
    // Due 300 ticks after 1000, at 1300; it fires only once the clock is past 1300.
    redial->StartRedial(&control, 300);
    EXPECT_TRUE(redial->IsIdeling());
    for (uint32_t step : {0u, 150u, 150u}) { // ticks 1000, 1150, 1300: not past yet
        KTestClock::Advance(step);
        KPeriodical::DevoteTimeToIdlers();
        EXPECT_EQ(Count("dial"), 0u) << "at tick " << TickCount();
    }
    // At tick 1350 it is past due, but nothing happens until an idle pass runs.
    KTestClock::Advance(50);
    EXPECT_EQ(Count("dial"), 0u) << "time alone does not dial: only an idle pass does";
    KPeriodical::DevoteTimeToIdlers();
    EXPECT_EQ(Count("dial"), 1u);
    EXPECT_FALSE(redial->IsIdeling());
    EXPECT_EQ(transport.log.options[kOptionAccessPoint], "0570") << "dials with the values kept from the last dial";
    KTestClock::Advance(1000);
    KPeriodical::DevoteTimeToIdlers();
    // The redial stopped itself after dialling once; a later idle pass does nothing.
    EXPECT_EQ(Count("dial"), 1u) << "one redial per start";
}

TEST_F(RedialTest, StopDuringTheWaitDialsNothingAndALaterStartWorks)
{
    redial->StartRedial(&control, 300);
    // Stopping during the wait removes the pending redial, so later idle passes never dial.
    redial->StopRedial();
    EXPECT_FALSE(redial->IsIdeling());
    KTestClock::Advance(400);
    KPeriodical::DevoteTimeToIdlers();
    EXPECT_EQ(Count("dial"), 0u);
    redial->StopRedial(); // nothing pending: nothing happens

    // A fresh start after a stop works, and fires at 1301 ticks after its start, one past due.
    redial->StartRedial(&control, 300);
    KTestClock::Advance(301);
    KPeriodical::DevoteTimeToIdlers();
    EXPECT_EQ(Count("dial"), 1u);
}

TEST_F(RedialTest, TickCounterWrapDoesNotFireEarly)
{
    // Starts at 0xFFFFFFFF−100, so the due tick wraps to 199. After 200 ticks the clock reads 99,
    // still short of due; after 101 more it reads 200, one past.
    KTestClock::Advance(0xFFFFFFFFu - 1000u - 100u); // 100 ticks before the wrap
    redial->StartRedial(&control, 300);
    KTestClock::Advance(200);
    KPeriodical::DevoteTimeToIdlers();
    EXPECT_EQ(Count("dial"), 0u);
    KTestClock::Advance(101);
    KPeriodical::DevoteTimeToIdlers();
    EXPECT_EQ(Count("dial"), 1u);
}

// ---- logs -----------------------------------------------------------------------------------

namespace {

// Set only while the log test runs; the handler ignores messages while it is null.
std::vector<std::string>* gLogLines = nullptr;

void KeepLogLine(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Keeps only messages of the kavanti.ppp category, dropping everything else Qt logs.
    if (gLogLines && context.category && std::string(context.category) == "kavanti.ppp")
        gLogLines->push_back(message.toStdString());
}

} // namespace

TEST_F(ControlTest, StateChangesAreLoggedOnlyWhenTheCategoryIsOn)
{
    std::vector<std::string> lines;
    gLogLines = &lines;
    // The previous handler is restored afterwards.
    const QtMessageHandler old = qInstallMessageHandler(KeepLogLine);

    Event(kEventModemInitFinished);
    // The category's debug output is off by default, so the event is not logged.
    EXPECT_TRUE(lines.empty()) << "off by default";

    QLoggingCategory::setFilterRules("kavanti.ppp.debug=true");
    Event(kEventAuthStarted);
    // Cookie 19 makes connect complete a failure, logged with its reason.
    Event(kEventConnectComplete, 0, 19);
    // Rules and handler are restored before the assertion, so a failure cannot leave logging on
    // for other tests.
    QLoggingCategory::setFilterRules("");
    qInstallMessageHandler(old);
    gLogLines = nullptr;

    // Each state change is logged as the old state, an arrow, the new state and the cause in
    // parentheses.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "dial-up modem initialised \u2192 authenticating (authentication started)",
                         "dial-up authenticating \u2192 failure (connect failed: authentication failed)",
                     }));
}
