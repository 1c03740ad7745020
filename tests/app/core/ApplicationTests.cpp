// The application object: start-up, the port check, measurements, commands and the statuses
// the window is told, on the shell with the test clock and a recording window.
#include "CoreFixture.h"

#include "app/card/CSerialPort.h"
#include "platform/launch/KDesktopProxy.h"
#include "platform/shell/KEventLoop.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

#include <QLoggingCategory>

#include <cstring>

using Codes = std::vector<short>;

TEST_F(CoreTest, StartWithoutACardShowsNoCardAndFindsTheCardWhenItIsInserted)
{
    WritePrefs({.autoConnect = true, .autoMeasure = true});
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.statuses, Codes{kAppNoCard});
    EXPECT_EQ(window.shows, 1);
    EXPECT_EQ(window.moves, 1);
    EXPECT_EQ(CApplicationMain::GetAppPortName(nullptr), nullptr);

    // Inserted: found at the first check after a second of idle time, not before.
    AddCardPort();
    StartCard();
    After(59);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppNoCard);
    After(2);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    EXPECT_EQ(window.statuses, (Codes{kAppNoCard, kAppIdle}));
    char port[CApplicationMain::kPortNameSize];
    ASSERT_NE(CApplicationMain::GetAppPortName(port), nullptr);
    EXPECT_EQ(std::string(port), device);
    // Finding it again asks the card nothing, and the start-up options are not run late.
    Idle(5);
    EXPECT_EQ(CardCommands("AT"), 0);
    EXPECT_EQ(window.statuses, (Codes{kAppNoCard, kAppIdle}));
}

// With kavanti.core on, each change of the application status is one line "app old → new (why)";
// a status set again to what it is says nothing.
TEST_F(CoreTest, StatusChangesAreLoggedWithTheirReason)
{
    static std::vector<std::string> lines;
    lines.clear();
    QLoggingCategory::setFilterRules("kavanti.core.debug=true");
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context,
                                                                const QString& message) {
        if (std::strcmp(context.category, "kavanti.core") == 0 && message.startsWith("app "))
            lines.push_back(message.toStdString());
    });
    WritePrefs({});
    const bool started = Start();
    AddCardPort();
    StartCard();
    After(61);
    CApplicationMain::GetAppMain()->SetAppStatus(kAppIdle, false, "already idle");
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_TRUE(started);
    EXPECT_EQ(lines, (std::vector<std::string>{"app idle \u2192 no card (no card at start-up)",
                                               "app no card \u2192 idle (a card is in)"}));
}

// Who holds the card's port at start-up decides the first status; nothing is asked of a card
// whose port someone holds. Our own pppd, left up by an earlier run, is taken over; another
// program's hold ends with the port check that finds the port free.
TEST_F(CoreTest, StartFindsWhoHoldsThePort)
{
    struct Case {
        const char* what;
        const char* program; // "" for none
        std::vector<std::string> args;
        bool lock;      // the holder is named by a lock file (else it has the device open)
        bool staleLock; // a lock file whose process has ended
        Codes atStart;
        bool asked; // the card is asked anything at all (the measurement takes the port over)
    };
    const Case cases[] = {
        {"free: the start-up options run", "", {}, false, false, {kAppIdle, kAppMeasuring}, true},
        {"a stale lock holds nothing", "", {}, false, true, {kAppIdle, kAppMeasuring}, true},
        {"our pppd's lock: the link is taken over", "/usr/sbin/pppd", {"call", "kavanti", "nodetach"}, true, false,
         {kAppConnected, kDialupLimitDone}, false},
        {"the stand-in with the device open, no lock", "kavanti-pppsim", {"call", "kavanti"}, false, false,
         {kAppConnected, kDialupLimitDone}, false},
        {"another program's lock", "minicom", {}, true, false, {kAppPortBusy}, false},
        {"another program with the device open", "ModemManager", {}, false, false, {kAppPortBusy}, false},
    };
    WritePrefs({.autoConnect = true, .autoMeasure = true});
    AddCardPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(cardLog);
        StartCard();
        std::unique_ptr<PortHolderProcess> holder;
        if (*c.program) {
            holder = std::make_unique<PortHolderProcess>(c.program, c.args, device);
            ASSERT_GT(holder->Pid(), 0) << "the holder did not start: " << std::strerror(holder->OpenError());
        }
        if (holder && c.lock) holder->Lock(KPortHolder::LockFilePath(device));
        if (c.staleLock) {
            PortHolderProcess gone("pppd", {"call", "kavanti"}, device);
            ASSERT_GT(gone.Pid(), 0) << std::strerror(gone.OpenError());
            gone.Stop();
            gone.Lock(KPortHolder::LockFilePath(device));
        }
        ClearRecords();
        ASSERT_TRUE(Start());
        EXPECT_EQ(window.statuses, c.atStart);
        if (!c.asked) {
            EXPECT_EQ(CardCommands("AT"), 0) << ReadFileText(cardLog);
        }
        const bool ours = c.atStart.front() == kAppConnected;
        EXPECT_EQ(CApplicationMain::IsLinkAdopted(), ours);
        if (c.atStart.front() == kAppPortBusy) {
            EXPECT_EQ(CApplicationMain::GetPortHolder().pid, holder->Pid());
            EXPECT_EQ(CApplicationMain::GetPortHolder().program, std::string(c.program));
            Connect();
            app->ObeyCommand(kCmdMeasure, nullptr);
            After(61);
            EXPECT_EQ(window.statuses, c.atStart) << "refused while the port is held";
            holder->Stop();
            std::filesystem::remove(KPortHolder::LockFilePath(device));
            After(61);
            EXPECT_EQ(window.statuses, (Codes{kAppPortBusy, kAppIdle})) << "left by the next check that finds it free";
        } else if (ours) {
            // Connect and Measure are refused; Disconnect stops it, and its end is a link down.
            Connect();
            app->ObeyCommand(kCmdMeasure, nullptr);
            After(61);
            EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppConnected);
            app->ObeyCommand(kCmdDisconnect, nullptr);
            ASSERT_TRUE(WaitFor([&] { return CApplicationMain::GetAppStatus() == kAppIdle; }, 10));
            EXPECT_TRUE(holder->Ended());
            EXPECT_EQ(window.statuses.back(), kDialupIdle);
            EXPECT_FALSE(CApplicationMain::IsLinkAdopted());
        }
        if (c.atStart.front() != kAppIdle) {
            EXPECT_EQ(CardCommands("AT"), 0) << "nothing more was sent to a held port";
        }
        FinishMeasurement();
        if (c.asked) {
            EXPECT_GT(CardCommands("AT"), 0);
        }
        CApplicationMain::GetPPPControl()->ClosePort();
        app.reset();
        holder.reset();
        std::filesystem::remove(KPortHolder::LockFilePath(device));
        StopCard();
    }
}

// The look-ups run on the event loop: a card that does not answer keeps neither the start-up
// nor a Connect waiting, is asked once (one "ATE1" for both items, no query after it goes
// unanswered), and a model name it did not give is not asked for again until the card changes.
// Connect begins its attempt at the click, Cancel ends its look-up at once, and the rest of the
// connect follows the look-up's end.
TEST_F(CoreTest, StartAsksASilentCardOnceBriefly)
{
    RemoveScript("TKS KSR23C-J"); // the connect that goes on shows -2: the proof it went on
    WritePrefs({});
    AddCardPort();
    StartCard({"--silent"});
    app = std::make_unique<CApplicationMain>();
    ASSERT_TRUE(app->StartUp());
    EXPECT_TRUE(app->IsLookingUp()) << "the start-up does not wait for the card";
    EXPECT_EQ(window.statuses, Codes{kAppIdle});
    SettleLookups();
    EXPECT_EQ(CardCommands("ATE1"), 1) << "one for the model name and the PHS number together";
    EXPECT_EQ(CardCommands("ATI"), 0) << "no query after an unanswered ATE1";
    EXPECT_TRUE(CApplicationMain::ModemNameLookupFailed());
    EXPECT_EQ(CApplicationMain::GetAppModemName(nullptr), nullptr) << "not asked again for a caller";
    EXPECT_EQ(CardCommands("ATE1"), 1);

    app->ObeyCommand(kCmdConnect, nullptr);
    EXPECT_TRUE(window.attempt) << "the attempt begins at the click";
    EXPECT_EQ(app->GetWait(), CApplicationMain::Wait::kCardLookup);
    EXPECT_TRUE(CApplicationMain::GetConnectRefusal().empty());
    app->ObeyCommand(kCmdConnect, nullptr);
    EXPECT_FALSE(CApplicationMain::GetConnectRefusal().empty()) << "a second Connect is refused at once";
    app->ObeyCommand(kCmdCancel, nullptr);
    EXPECT_FALSE(app->IsLookingUp()) << "Cancel ends the look-up at once";
    EXPECT_EQ(app->GetWait(), CApplicationMain::Wait::kNone);
    EXPECT_FALSE(window.attempt);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);

    ClearRecords();
    Connect();
    // The cancelled look-up's "ATE1" may or may not have reached the card; this one's did.
    EXPECT_GE(CardCommands("ATE1"), 2) << ReadFileText(cardLog);
    EXPECT_LE(CardCommands("ATE1"), 3) << ReadFileText(cardLog);
    EXPECT_EQ(CardCommands("ATI"), 0);
    EXPECT_EQ(window.statuses, Codes{kAppNoModemScript}) << "the connect goes on after the look-up";
    EXPECT_EQ(CApplicationMain::GetPHSNo().Length(), 0) << "a number the card did not give is not kept";
}

TEST_F(CoreTest, StartReadsModelAndNumberAndShowsTheStoredRemainingTime)
{
    WritePrefs({.limitTime = "01:40"});
    AddCardPort();
    StartCard({"--model", "KTR22C-J", "--number", "07011112222"});
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.statuses, Codes{kAppIdle});
    Str255 model;
    ASSERT_NE(CApplicationMain::GetAppModemName(&model), nullptr);
    EXPECT_EQ(model.View(), "KTR22C-J");
    EXPECT_EQ(CApplicationMain::GetPHSNo().View(), "07011112222");
    EXPECT_EQ(window.limits, (std::vector<LimitShown>{{"01:40", 132}}));
    EXPECT_FALSE(CApplicationMain::IsUseSlipper());
}

TEST_F(CoreTest, StoredRemainingTimeIsShownEvenWhenEmpty)
{
    WritePrefs({});
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.limits, (std::vector<LimitShown>{{"", 132}}));
}

TEST_F(CoreTest, StartUpFailuresStopWithAnAlert)
{
    // No preferences file and no defaults to make one from.
    std::filesystem::remove(resources + "/DefaultPref.plist");
    EXPECT_FALSE(Start());
    ASSERT_EQ(factory.alerts.size(), 1u);
    EXPECT_EQ(factory.alerts[0].rfind("Error!! ", 0), 0u) << factory.alerts[0];
    EXPECT_TRUE(window.statuses.empty());
    app.reset();

    // Preferences fine, but no window can be made.
    WritePrefs({});
    factory.window = nullptr;
    factory.alerts.clear();
    EXPECT_FALSE(Start());
    EXPECT_EQ(factory.alerts.size(), 1u);
}

// The stop alert says which folder could not be used, the one actually used ($XDG_CONFIG_HOME's
// outside a sandbox, never a fixed "~/.config"), and the system's reason.
TEST_F(CoreTest, PreferencesAlertNamesTheFolderUsedAndTheReason)
{
    ScopedEnv noSandbox("KAVANTI_ROOT", "");
    ScopedEnv home("HOME", root.Path() + "/home");
    WriteFileText(root.Path() + "/a-file", "not a folder");
    struct Case {
        const char* name;
        std::string configHome;
        bool defaults;
        std::string expected;
    } cases[] = {
        {"XDG_CONFIG_HOME below a file", root.Path() + "/a-file/config", true,
         "in " + root.Path() + "/a-file/config/kavanti: " + std::strerror(ENOTDIR)},
        {"no defaults to start from", root.Path() + "/config", false,
         resources + "/DefaultPref.plist: " + std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        if (!c.defaults) std::filesystem::remove(resources + "/DefaultPref.plist");
        factory.alerts.clear();
        EXPECT_FALSE(Start());
        app.reset();
        ASSERT_EQ(factory.alerts.size(), 1u);
        EXPECT_NE(factory.alerts[0].find(c.expected), std::string::npos) << factory.alerts[0];
        EXPECT_EQ(factory.alerts[0].find("~/.config"), std::string::npos) << factory.alerts[0];
    }
}

TEST_F(CoreTest, PlatformVersionIsTheQtRuntimeAgainstTheBuild)
{
    int32_t version = 0;
    EXPECT_TRUE(CApplicationMain::CheckOSVersion(version));
    EXPECT_GE(version, 0x060000);
}

TEST_F(CoreTest, AutoMeasureRunsFirstAndTheConnectFollowsItsEnd)
{
    RemoveScript("TKS KSR23C-J"); // a connect that runs shows -2 at once: the proof it ran
    WritePrefs({.autoConnect = true, .autoMeasure = true});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.statuses, (Codes{kAppIdle, kAppMeasuring}));
    FinishMeasurement();
    EXPECT_EQ(window.statuses, (Codes{kAppIdle, kAppMeasuring, kAppIdle, kAppNoModemScript}));
    ASSERT_EQ(window.cardInfos.size(), 1u);
    EXPECT_EQ(window.cardInfos[0].phsNo.View(), "07012345678");

    // A later measurement does not connect again.
    app->ObeyCommand(kCmdMeasure, nullptr);
    FinishMeasurement();
    EXPECT_EQ(window.statuses.back(), kAppIdle);
}

TEST_F(CoreTest, AutoConnectAloneConnectsAtOnce)
{
    RemoveScript("TKS KSR23C-J");
    WritePrefs({.autoConnect = true});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.statuses, (Codes{kAppIdle, kAppNoModemScript}));
}

TEST_F(CoreTest, DroppedMeasurementKeepsTheConnectFlagForTheNextOne)
{
    RemoveScript("TKS KSR23C-J");
    WritePrefs({.autoConnect = true, .autoMeasure = true});
    AddCardPort();
    StartCard();
    // The port becomes unusable just before the start-up measurement asks for it.
    const std::string parked = root.Path() + "/parked";
    window.onShow = [&] { std::filesystem::rename(device, parked); };
    const uint32_t before = TickCount();
    ASSERT_TRUE(Start());
    EXPECT_EQ(TickCount() - before, 5u * 60u) << "five waits of a second for the busy port";
    EXPECT_EQ(window.statuses, (Codes{kAppIdle, kAppPortDenied})) << "the missing device node is said";
    EXPECT_EQ(CApplicationMain::GetPortHolder().kind, KPortHolder::Kind::kMissing);

    std::filesystem::rename(parked, device);
    After(61); // the port check finds it usable again
    EXPECT_EQ(window.statuses.back(), kAppIdle);
    window.statuses = {kAppIdle};
    app->ObeyCommand(kCmdMeasure, nullptr);
    FinishMeasurement();
    EXPECT_EQ(window.statuses, (Codes{kAppIdle, kAppMeasuring, kAppIdle, kAppNoModemScript}));
}

TEST_F(CoreTest, CardRemovedAndInsertedWhileIdle)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    const int queries = CardCommands("ATI");
    RemoveCardPort();
    After(30);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    After(31);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppNoCard);
    EXPECT_EQ(CApplicationMain::GetAppPortName(nullptr), nullptr) << "both names emptied; discovery finds nothing";
    char name[CApplicationMain::kDeviceNameSize];
    EXPECT_EQ(CApplicationMain::GetAppDeviceName(name), nullptr);

    sysfs.Tty("ttyS1", "pcmcia0/0.0");
    After(61);
    EXPECT_EQ(window.statuses, (Codes{kAppIdle, kAppNoCard, kAppIdle}));
    ASSERT_NE(CApplicationMain::GetAppDeviceName(name), nullptr);
    EXPECT_STREQ(name, "pccard-modem");
    EXPECT_EQ(CardCommands("ATI"), queries) << "finding the card again re-reads nothing";
}

TEST_F(CoreTest, SlipperIsNeverQueriedAndNeverFetchesAutomatically)
{
    WritePrefs({.limitURL = "http://127.0.0.1:9/remaining/"});
    AddSlipperPort();
    StartCard();
    window.config[1417] = true;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(CApplicationMain::IsUseSlipper());
    Connect();
    EXPECT_EQ(CardCommands("AT"), 0);
    app->SetDialupStatus(kDialupConnected, 0);
    Idle(3);
    EXPECT_EQ(std::count(window.statuses.begin(), window.statuses.end(), kDialupLimitBusy), 0);
}

TEST_F(CoreTest, LongPortPathFromASandboxIsKeptWhole)
{
    // Device paths below a sandbox root are longer than a tty name; the port layer's size holds them.
    WritePrefs({});
    sysfs.Device("pcmcia0/0.0", "pcmcia");
    sysfs.Tty("ttyKavantiPCCardModemPort0", "pcmcia0/0.0");
    device = KPaths::DevicePath("ttyKavantiPCCardModemPort0");
    StartCard();
    ASSERT_GT(device.size(), 36u) << "the path should be longer than the old 36-byte buffer";
    ASSERT_TRUE(Start());
    char port[CApplicationMain::kPortNameSize];
    ASSERT_NE(CApplicationMain::GetAppPortName(port), nullptr);
    EXPECT_EQ(std::string(port), device);
    char shortBuffer[16];
    EXPECT_FALSE(app->CardPortName(shortBuffer, sizeof shortBuffer)) << "a cut path would name another device";
    EXPECT_STREQ(shortBuffer, "");
}

// What the window is told, and where the application status ends, for each dial-up status.
TEST_F(CoreTest, DialupStatusTable)
{
    struct Case {
        const char* what;
        int32_t appBefore;
        bool redial;
        bool portFree;
        short status;
        Codes shown;
        int32_t appAfter;
        bool portCheck; // the port check runs afterwards
    };
    const Case cases[] = {
        {"modem initialised", kAppIdle, false, true, kDialupModemInitDone, {4}, kAppIdle, false},
        {"authenticating", kAppIdle, false, true, kDialupAuthenticating, {6}, kAppIdle, false},
        {"connect complete", kAppIdle, false, true, kDialupConnectComplete, {3}, kAppIdle, false},
        {"connected: silent 2", kAppIdle, false, true, kDialupConnected, {2}, kAppConnected, false},
        {"hung up", kAppConnected, false, true, kDialupHungUp, {7}, kAppConnected, false},
        {"link down, port free: silent 0", kAppConnected, false, true, kDialupIdle, {0}, kAppIdle, true},
        {"link down, port held: nothing shown yet", kAppConnected, false, false, kDialupIdle, {}, kAppConnected, true},
        // The attempt is over: the port check, stopped for the dial, runs again.
        {"failure without redial: status stays", kAppIdle, false, true, kDialupError, {9}, kAppIdle, true},
        {"failure with redial: silent 0", kAppConnected, true, true, kDialupError, {9}, kAppIdle, true},
        {"remaining time busy", kAppIdle, false, true, kDialupLimitBusy, {10}, kAppIdle, false},
    };
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    const std::string parked = root.Path() + "/parked";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->SetAppStatus(c.appBefore, false);
        CApplicationMain::SetRedialMode(c.redial);
        if (!c.portFree) std::filesystem::rename(device, parked);
        app->StopPortCheck(); // as during a dial
        ClearRecords();
        const uint32_t before = TickCount();
        app->SetDialupStatus(c.status, 0);
        SettleLookups(); // the port's release is a wait of its own
        EXPECT_EQ(window.statuses, c.shown);
        EXPECT_EQ(CApplicationMain::GetAppStatus(), c.appAfter);
        EXPECT_EQ(app->IsPortCheckOn(), c.portCheck);
        if (!c.portFree) {
            EXPECT_EQ(TickCount() - before, 9u * 20u) << "nine waits for the port";
            std::filesystem::rename(parked, device);
            After(61);
            EXPECT_EQ(window.statuses, Codes{kAppIdle}) << "the port check takes over";
        }
        if (CPPPRedial* r = CPPPRedial::GetRedialProc()) r->StopRedial();
    }
}

TEST_F(CoreTest, CancelEndsEvenTheLastPendingRedial)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    // The last redial of an attempt (none counted here) clears the redial option.
    CApplicationMain::SetRedialMode(true);
    app->SetDialupStatus(kDialupError, 0);
    CPPPRedial* redial = CPPPRedial::GetRedialProc();
    ASSERT_TRUE(redial->IsIdeling());
    EXPECT_FALSE(CApplicationMain::GetRedialMode());

    // Cancel ends the pending redial, even the last one, and returns to idle.
    app->SetAppStatus(kAppConnected, false);
    ClearRecords();
    app->ObeyCommand(kCmdCancel, nullptr);
    EXPECT_FALSE(redial->IsIdeling());
    EXPECT_FALSE(CApplicationMain::GetRedialMode());
    EXPECT_EQ(window.statuses, Codes{kAppIdle});
}

// A missing modem script (-2) or a configuration that failed (-5) blocks nothing: the next
// Connect tries again, and the next port check leaves them once there is nothing in the way.
TEST_F(CoreTest, FailedScriptOrConfigurationIsLeftByTheNextConnectOrPortCheck)
{
    RemoveScript("TKS KSR23C-J");
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    Connect();
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppNoModemScript);
    window.log.clear();
    Connect();
    EXPECT_EQ(window.log, (std::vector<std::string>{"+", "0", "-", "-2"})) << "the second Connect tried again";
    After(200);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppNoModemScript) << "still no script: still said";

    InstallScript("TKS KSR23C-J");
    ClearRecords();
    After(61);
    EXPECT_EQ(window.statuses, Codes{kAppIdle}) << "the port check finds the script";

    // A failed configuration: the port check takes the status back without a word (its
    // message stays until something else is shown); Connect and Measure are open again.
    app->SetAppStatus(kAppConfigFailed, true);
    ClearRecords();
    After(61);
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    EXPECT_TRUE(window.statuses.empty());
    app->ObeyCommand(kCmdMeasure, nullptr);
    FinishMeasurement();
    EXPECT_EQ(window.statuses, (Codes{kAppMeasuring, kAppIdle}));
}

TEST_F(CoreTest, CommandsReachTheirHooks)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    app->ObeyCommand(kCmdRestartBrowser, nullptr); // check box 1415 off
    window.config[1415] = true;
    app->ObeyCommand(kCmdRestartBrowser, nullptr);
    app->ObeyCommand(kCmdOpenMail, nullptr);
    app->ObeyCommand(kCmdOpenWeb, nullptr);
    EXPECT_EQ(launch.calls, (std::vector<std::string>{"restart-browser", "url mailto:support@kavanti.example",
                                                      "url http://www.kavanti.example/"}));
    // Through the commander chain, as a panel sends them.
    KCommander panel(app.get());
    EXPECT_TRUE(panel.ProcessCommand(kCmdOpenWeb));
    EXPECT_TRUE(factory.cautions.empty()) << "opened: nothing to say";
    EXPECT_FALSE(panel.ProcessCommand(2104)) << "2104 is not the program's";
    // An address that does not open is explained, naming it and what to do.
    struct Case {
        int32_t command;
        OSStatus status;
        const char* words;
    } cases[] = {
        {kCmdOpenWeb, kStatusApplicationNotFound, "http://www.kavanti.example/ cannot be opened: no web browser is set up"},
        {kCmdOpenMail, kStatusApplicationNotFound, "mailto:support@kavanti.example cannot be opened: no mail program"},
        {kCmdOpenWeb, kStatusLaunchFailed, "the program set up for it did not start"},
        {kCmdOpenWeb, kStatusBadParam, "is not an address that can be opened"},
    };
    for (const auto& c : cases) {
        factory.cautions.clear();
        launch.urlStatus = c.status;
        app->ObeyCommand(c.command, nullptr);
        ASSERT_EQ(factory.cautions.size(), 1u) << c.status;
        EXPECT_NE(factory.cautions[0].find(c.words), std::string::npos) << factory.cautions[0];
    }
    launch.urlStatus = kStatusOK;
    bool enabled = false;
    app->FindCommandStatus(kCmdStart, enabled);
    EXPECT_TRUE(enabled);
    app->ShowAboutBox();
    EXPECT_EQ(factory.abouts, 1);

    // Disconnect only while connected.
    ClearRecords();
    app->ObeyCommand(kCmdDisconnect, nullptr);
    EXPECT_TRUE(window.statuses.empty());
}

TEST_F(CoreTest, AfterConnectActionsFollowTheCheckBoxesAsTheyAre)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    window.config = {{1413, true}, {1414, false}, {1416, true}};
    app->SetDialupStatus(kDialupConnected, 0);
    EXPECT_EQ(launch.calls, std::vector<std::string>{"helper http:"});
    EXPECT_EQ(factory.hides, 1);
    window.config = {{1413, false}, {1414, true}, {1416, false}};
    app->SetDialupStatus(kDialupConnected, 0);
    EXPECT_EQ(launch.calls, (std::vector<std::string>{"helper http:", "helper mailto:"}));
    EXPECT_EQ(factory.hides, 1);
}

// The modem script the connect needs, by the card it finds.
TEST_F(CoreTest, ModemScriptCheckFollowsTheCard)
{
    struct Case {
        const char* what;
        bool slipper;
        const char* model;
        const char* installed; // the only script installed
        bool found;
    };
    const Case cases[] = {
        {"KTR22C-J needs its own script", false, "KTR22C-J", "Kirodenki KTR22C-J", true},
        {"KTR22C-J without it", false, "KTR22C-J", "Kirodenki KTR22-J", false},
        {"model names compare exactly", false, "ktr21-j", "Kirodenki KTR21-J", false},
        {"any other model takes the TKS script", false, "KSR23C-J", "TKS KSR23C-J", true},
        {"the Slipper always needs its script", true, "KTR21-J", "SUNTAC Slipper", true},
        {"the Slipper ignores the card's model", true, "KTR21-J", "Kirodenki KTR21-J", false},
    };
    WritePrefs({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(resources + "/modem-scripts");
        std::filesystem::create_directories(resources + "/modem-scripts");
        InstallScript(c.installed);
        if (c.slipper) AddSlipperPort();
        else AddCardPort();
        StartCard({"--model", c.model});
        ASSERT_TRUE(Start());
        char name[CApplicationMain::kDeviceNameSize] = {};
        CApplicationMain::GetAppDeviceName(name);
        EXPECT_EQ(CApplicationMain::CheckCCLFile(name), c.found);
        app.reset();
        StopCard();
        std::filesystem::remove_all(sysfs.Sys());
        sysfs = FakeSysfs(root.Path());
    }
}

// A port Kavanti cannot open is not "in use": without its device node the status is -3, which
// refuses Connect (saying why) and Measure and sends nothing, until the port check finds the
// port usable again.
TEST_F(CoreTest, PortThatCannotBeOpenedIsSaidUntilItIsUsable)
{
    WritePrefs({.autoConnect = true, .autoMeasure = true});
    AddCardPort();
    StartCard();
    const std::string parked = root.Path() + "/parked";
    std::filesystem::rename(device, parked);
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.statuses, Codes{kAppPortDenied});
    EXPECT_EQ(CApplicationMain::GetPortHolder().kind, KPortHolder::Kind::kMissing);
    Connect();
    EXPECT_NE(CApplicationMain::GetConnectRefusal().find("device node is missing"), std::string::npos)
        << CApplicationMain::GetConnectRefusal();
    EXPECT_FALSE(window.attempt);
    app->ObeyCommand(kCmdMeasure, nullptr);
    After(61);
    EXPECT_EQ(window.statuses, Codes{kAppPortDenied}) << "still missing: still said, nothing else";

    std::filesystem::rename(parked, device);
    After(61);
    EXPECT_EQ(window.statuses, (Codes{kAppPortDenied, kAppIdle}));
    EXPECT_EQ(CardCommands("AT"), 0) << "nothing was sent on the way";
}

// ---- an idle application sleeps -------------------------------------------------------------

namespace {

// Runs the real event loop for `ms` of real time, or until `until` holds, counting how often the
// thread woke from its sleep.
int WakeupsWhileRunning(int ms, const std::function<bool()>& until = {})
{
    int wakeups = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection counting =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [] { KEventLoop::Quit(); });
    stop.start(ms);
    QTimer look; // the test's own look at `until`, counted apart
    int looks = 0;
    if (until) {
        QObject::connect(&look, &QTimer::timeout, [&] {
            ++looks;
            if (until()) KEventLoop::Quit();
        });
        look.start(50);
    }
    KEventLoop::Run();
    QObject::disconnect(counting);
    return std::max(0, wakeups - looks - 1);
}

} // namespace

TEST_F(CoreTest, AnIdleApplicationArmsNoTimerAndWakesForNothing)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    After(61);
    ASSERT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    EXPECT_TRUE(app->IsPortCheckOn());
    EXPECT_FALSE(KPeriodical::NextDeadline().has_value()) << "the port check waits for the card's events";
    EXPECT_LE(WakeupsWhileRunning(1500), 1) << "no heartbeat, no poll";
}

// The card pulled and put back is seen through the sandbox's inotify watch within a second,
// with no timer counting meanwhile.
TEST_F(CoreTest, TheCardComingAndGoingIsAnEvent)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    After(61);
    ASSERT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    KTestClock::Advance(61); // the once-a-second limit of the check is not what is tried here
    ASSERT_FALSE(KPeriodical::NextDeadline().has_value());

    RemoveCardPort();
    WakeupsWhileRunning(1000, [] { return CApplicationMain::GetAppStatus() == kAppNoCard; });
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppNoCard);
    EXPECT_FALSE(KPeriodical::NextDeadline().has_value()) << "no card: it waits for one";

    KTestClock::Advance(61);
    AddCardPort();
    WakeupsWhileRunning(1000, [] { return CApplicationMain::GetAppStatus() == kAppIdle; });
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
    EXPECT_EQ(window.statuses, (Codes{kAppIdle, kAppNoCard, kAppIdle}));
}

// The link is down and its port not yet released: the wait is a state. The loop serves other
// work meanwhile, PPP events are held and handled after it in the order they came, and a
// Connect is refused at once with the reason.
TEST_F(CoreTest, WaitingForThePortsReleaseKeepsTheLoopServing)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    app->SetAppStatus(kAppConnected, false);
    const std::string parked = root.Path() + "/parked";
    std::filesystem::rename(device, parked); // not free: its node is gone for the moment
    ClearRecords();
    const uint32_t before = TickCount();
    app->SetDialupStatus(kDialupIdle, 0);
    EXPECT_EQ(TickCount(), before) << "no blocking wait";
    ASSERT_EQ(app->GetWait(), CApplicationMain::Wait::kPortRelease);

    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return served; }, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    app->SetDialupStatus(kDialupHungUp, 0);
    app->SetDialupStatus(kDialupError, 0);
    EXPECT_TRUE(window.statuses.empty()) << "held during the wait";
    app->ObeyCommand(kCmdConnect, nullptr);
    EXPECT_EQ(CApplicationMain::GetConnectRefusal(), "Kavanti is waiting for the card's port to be released");
    EXPECT_FALSE(app->IsAttemptRunning());

    KTestClock::Advance(40);
    std::filesystem::rename(parked, device);
    SettleLookups();
    EXPECT_EQ(window.statuses, (Codes{kDialupIdle, kDialupHungUp, kDialupError})) << "in the order they came";
    EXPECT_EQ(CApplicationMain::GetAppStatus(), kAppIdle);
}

// ---- how an attempt ends --------------------------------------------------------------------

// Each end is named from who asked, pppd's exit status, the phase reached and the card; the
// desktop's proxy comes back whatever the end; a redial follows only the causes a new call may
// mend.
TEST_F(CoreTest, EveryEndIsNamedUndoneAndRedialledOnlyWhenACallMayMendIt)
{
    struct Case {
        const char* what;
        std::vector<short> reached; // statuses before the end
        bool asked;                 // Disconnect pressed first
        bool cardGone;
        short endStatus;
        long error;
        EndCause cause;
        bool redial; // with the redial box on
    };
    const Case cases[] = {
        {"wrong password: hung up while authenticating", {4, 6}, false, false, kDialupError, 16, EndCause::AuthFailed, false},
        {"pppd says authentication failed", {4, 6}, false, false, kDialupError, 19, EndCause::AuthFailed, false},
        {"no answer", {4}, false, false, kDialupError, 8, EndCause::DialFailed, true},
        {"lost carrier after the link was up", {4, 6, 3, 2}, false, false, kDialupError, 16, EndCause::LineDropped, true},
        {"pppd killed after the link was up", {4, 6, 3, 2}, false, false, kDialupError, 1, EndCause::LineDropped, true},
        {"pppd killed before", {4}, false, false, kDialupError, 1, EndCause::SetupFailed, false},
        {"idle line hung up", {4, 6, 3, 2}, false, false, kDialupError, 12, EndCause::Idle, false},
        {"port locked", {}, false, false, kDialupError, 6, EndCause::PortBusy, true},
        {"pppd missing", {}, false, false, kDialupError, -43, EndCause::SetupFailed, false},
        {"card pulled", {4, 6, 3, 2}, false, true, kDialupError, 16, EndCause::CardRemoved, false},
        {"disconnect", {4, 6, 3, 2}, true, false, kDialupIdle, 0, EndCause::User, false},
    };
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    const std::string parked = root.Path() + "/parked";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->SetAppStatus(kAppIdle, false);
        CApplicationMain::SetRedialMode(true);
        ASSERT_EQ(KDesktopProxy::Apply("accel.example", 8080), kStatusOK);
        for (short s : c.reached) app->SetDialupStatus(s, 0);
        if (c.asked) app->ObeyCommand(kCmdDisconnect, nullptr);
        if (c.cardGone) RemoveCardPort();
        app->SetDialupStatus(c.endStatus, c.error);
        SettleLookups();
        ASSERT_TRUE(CApplicationMain::GetLastEnd().has_value());
        EXPECT_EQ(EndCauseName(CApplicationMain::GetLastEnd()->cause), std::string(EndCauseName(c.cause)));
        EXPECT_EQ(CApplicationMain::GetLastEnd()->exitStatus, c.error >= 0 ? int(c.error) : -1);
        EXPECT_EQ(CApplicationMain::GetPendingRedial().has_value(), c.redial);
        EXPECT_EQ(KDesktopProxy::CurrentProxyURL(), "") << "the user's proxy is back";
        if (c.redial) {
            EXPECT_EQ(CApplicationMain::GetPendingRedial()->attempt, 1);
        }
        if (CPPPRedial* r = CPPPRedial::GetRedialProc()) r->StopRedial();
        app->ObeyCommand(kCmdCancel, nullptr);
        if (c.cardGone) AddCardPort();
    }
}

// After the last redial the end says how many were made; Connect clears the end from view.
TEST_F(CoreTest, GivingUpIsSaidAndConnectClearsTheLastEnd)
{
    WritePrefs({});
    AddCardPort();
    StartCard();
    ASSERT_TRUE(Start());
    CApplicationMain::SetRedialMode(true);
    for (short s : {4, 6, 3, 2}) app->SetDialupStatus(s, 0);
    app->SetDialupStatus(kDialupError, 16);
    ASSERT_TRUE(CApplicationMain::GetPendingRedial().has_value()) << "the last redial is pending";
    EXPECT_EQ(CApplicationMain::GetLastEnd()->gaveUpAfter, 0);
    if (CPPPRedial* r = CPPPRedial::GetRedialProc()) r->StopRedial();
    app->SetDialupStatus(kDialupModemInitDone, 0); // the redial dials
    EXPECT_FALSE(CApplicationMain::GetPendingRedial().has_value());
    app->SetDialupStatus(kDialupError, 8);
    ASSERT_TRUE(CApplicationMain::GetLastEnd().has_value());
    EXPECT_EQ(CApplicationMain::GetLastEnd()->gaveUpAfter, 1);
    EXPECT_FALSE(CApplicationMain::GetPendingRedial().has_value());
    EXPECT_EQ(LastEndText(*CApplicationMain::GetLastEnd()).toStdString(),
              "Gave up after 1 attempts: the call did not go through. Check the signal and the access point, then "
              "connect again.");

    app->ObeyCommand(kCmdConnect, nullptr);
    EXPECT_FALSE(CApplicationMain::GetLastEnd().has_value());
    app->ObeyCommand(kCmdCancel, nullptr);
}
