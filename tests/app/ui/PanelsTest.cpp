/*
 * Tests drive the application's Qt panels through the UiTest fixture: the accelerator tab's proxy
 * choice and cache box, the card information tab's Measure button and readings, the about window,
 * the credentials dialog, and the factory's hidden start and hiding without a tray. Each test
 * finds widgets by pane number, then clicks them or sets values on them. It then checks three
 * things: the fake host's counters in mHost, the commands the fake application got in
 * mApp.commands, and which widgets are visible or enabled. Fields such as mHost.status, granted
 * and browserRunning are set before the action so that the code under test reads them when it
 * runs.
 */
#include "UiFixture.h"

#include "app/card/CModemInfo.h"
#include "app/ui/CAboutWindow.h"
#include "app/ui/CAcceleratorView.h"
#include "app/ui/CAuthDialog.h"
#include "app/ui/CCardInfoView.h"
#include "app/ui/CUiFactory.h"

#include <QSystemTrayIcon>

#include <QCheckBox>
#include <QDateTime>
#include <QTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace {

// Every accelerator test starts on tab 1200, and Apply() is the pane's button 1001.
class AcceleratorTest : public UiTest {
protected:
    void SetUp() override
    {
        SelectTab(1200);
        // Asserting here stops the test if the tab switch failed, so no pane lookup runs against
        // another tab.
        ASSERT_EQ(Window().CurrentTab(), 1200);
    }
    QPushButton* Apply() { return Pane<QPushButton>(1001); }
};

// Ticking only the cache box enables Apply. Applying clears the cache once and unticks the box. It
// writes no preference, sends no network settings or command, and leaves Apply disabled.
TEST_F(AcceleratorTest, CacheBoxIsAOneShotThatTouchesNothingElse)
{
    auto* cache = Pane<QCheckBox>(1221);
    Click(cache);
    EXPECT_TRUE(Apply()->isEnabled()); // stays enabled with the proxy unchanged
    // This snapshot of the stored preferences lets the later comparison prove that the cache-only
    // apply wrote nothing.
    const std::string before = PrefsText();
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_EQ(mHost.cacheClears, 1);
    EXPECT_FALSE(cache->isChecked());
    EXPECT_EQ(PrefsText(), before);
    EXPECT_EQ(mHost.networkSettings, 0);
    EXPECT_TRUE(mApp.commands.empty());
    EXPECT_FALSE(Apply()->isEnabled());
}

// Radio 1213 maps to panel choice 3. Applying it expects TakeCaution to give 0, one network
// settings call, no cache clear and command 2105 to the application.
TEST_F(AcceleratorTest, ChangedProxySavesReconfiguresAndAsksForTheRestart)
{
    mHost.browserRunning = true; // the browser only matters with the cache box on
    Click(Pane<QRadioButton>(1213));
    EXPECT_EQ(Window().AcceleratorView()->PanelChoice(), 3);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_EQ(TakeCaution(), 0);
    EXPECT_EQ(mHost.networkSettings, 1);
    EXPECT_EQ(mHost.cacheClears, 0);
    EXPECT_EQ(mApp.commands, std::vector<int32_t>{2105});
    // A fresh CAppPrefs loaded from storage proves that choice 3 was saved, not only held by the
    // view.
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_EQ(reread.GetWebProxy(), 3);
    // Back to the stored choice: nothing to apply.
    Click(Pane<QRadioButton>(1214));
    // 1214 differs from the stored 3, so Apply is enabled. Going back to 1213 matches storage, and
    // Apply turns off again.
    EXPECT_TRUE(Apply()->isEnabled());
    Click(Pane<QRadioButton>(1213));
    EXPECT_FALSE(Apply()->isEnabled());
}

// When the host refuses rights, an apply with both the cache box and proxy 1211 pending does
// nothing. The box stays ticked, no settings are sent, and Apply stays enabled with the changes
// still pending.
TEST_F(AcceleratorTest, RefusedRightsDeleteNoCache)
{
    mHost.granted = false;
    Click(Pane<QCheckBox>(1221));
    Click(Pane<QRadioButton>(1211));
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_EQ(mHost.cacheClears, 0);
    EXPECT_TRUE(Pane<QCheckBox>(1221)->isChecked());
    EXPECT_EQ(mHost.networkSettings, 0);
    EXPECT_TRUE(Apply()->isEnabled());
}

// The Info helper builds a full reading with a fixed name, number and firmware, the given channel
// count, and every intensity entry set to level.
class CardTest : public UiTest {
protected:
    CCardInfoView& View() { return *Window().CardInfoView(); }
    static ModemInformation Info(int16_t channel, int level)
    {
        ModemInformation info;
        info.modemName = Str255::From("AH-S405C");
        info.phsNo = Str255::From("07012345678");
        info.firmwareVersion = Str255::From("1.02");
        info.channel = channel;
        for (int16_t& l : info.intensity) l = static_cast<int16_t>(level);
        return info;
    }
};

TEST_F(CardTest, MessageReplacesTheButtonWhileConnectedOrWithoutCard)
{
    struct Case { short status; int entry; };
    // Status 2 shows message entry 1, and status -1 shows entry 2. Every other status in the table
    // (0, 1, -5) shows the Measure button instead.
    const Case cases[] = {{2, 1}, {-1, 2}, {0, 0}, {1, 0}, {-5, 0}};
    for (const Case& c : cases) {
        mHost.status = c.status;
        // Leaving for tab 1100 and coming back re-enters the card tab, so each case's status is
        // read again on entry rather than carried over from the case before.
        SelectTab(1100);
        SelectTab(1300);
        auto* message = Pane<QLabel>(1302);
        auto* button = Pane<QPushButton>(1301);
        EXPECT_EQ(message->isVisible(), c.entry != 0) << c.status;
        EXPECT_EQ(button->isVisible(), c.entry == 0) << c.status;
        if (c.entry) {
            // For example, status 2 must show string 1 of list 1300.
            EXPECT_EQ(message->text(), UPanes::GetIndString(1300, c.entry));
        }
    }
}

// With the host at status 1, clicking Measure sends 2103 and disables the button. The result
// arriving with status back at 0 enables it again and fills labels 1311 to 1313.
TEST_F(CardTest, MeasureDisablesTheButtonUntilTheResult)
{
    SelectTab(1300);
    auto* button = Pane<QPushButton>(1301);
    mHost.status = 1; // the application starts the measurement
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(mApp.commands, std::vector<int32_t>{2103});
    EXPECT_FALSE(button->isEnabled());
    mHost.status = 0;
    const ModemInformation info = Info(2, 3);
    Window().SetCardInfo(&info);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(Pane<QLabel>(1311)->text(), "AH-S405C");
    EXPECT_EQ(Pane<QLabel>(1312)->text(), "07012345678");
    EXPECT_EQ(Pane<QLabel>(1313)->text(), "1.02");
}

TEST_F(CardTest, MeasurementTheApplicationDropsLeavesTheButtonUsable)
{
    SelectTab(1300);
    auto* button = Pane<QPushButton>(1301);
    // Here command 2103 still goes out, but the button is not left disabled waiting for a result.
    mHost.status = 0; // the port stayed busy: no measurement, no result to come
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(mApp.commands, std::vector<int32_t>{2103});
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(CardTest, PicturesShowChannelsAndLevels)
{
    ModemInformation info = Info(3, 0);
    info.intensity[12] = 5;
    info.intensity[4] = 2;
    Window().SetCardInfo(&info);
    for (int i = 0; i < 13; ++i) {
        // A level's picture is 1010 plus the level: 5 gives 1015, 2 gives 1012, 0 gives 1010.
        // Level 4 later gives 1014 the same way.
        const int expected = i == 12 ? 1015 : (i == 4 ? 1012 : 1010);
        EXPECT_EQ(UPanes::GetPicture(Pane<QLabel>(1331 + i)), expected) << i;
    }
    // Channel icons 1321 to 1324 show 1002 for the first channel-count slots and 1001 after that.
    // With 3 channels, slots 0 to 2 show 1002 and slot 3 shows 1001.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(UPanes::GetPicture(Pane<QLabel>(1321 + i)), i < 3 ? 1002 : 1001);
    // A later, smaller count shows that count, not the earlier one's icons.
    info = Info(1, 0);
    Window().SetCardInfo(&info);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(UPanes::GetPicture(Pane<QLabel>(1321 + i)), i < 1 ? 1002 : 1001);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(UPanes::GetPicture(Pane<QLabel>(1331 + i)), 1010);
}

TEST_F(CardTest, AMeasurementReplacesTheWholeReadingAndSaysWhenItWasTaken)
{
    SelectTab(1300);
    auto text = [&](int pane) { return Pane<QLabel>(pane)->text(); };
    auto shown = [&](int pane) { return !Pane<QLabel>(pane)->isHidden(); };
    // An em dash is the text every unknown item shows.
    const QString unknown = QString::fromUtf8("\u2014");
    // In the blank state, labels 1311 to 1313 show the dash and placeholders 1320 and 1330 are
    // shown, while every channel and level icon is hidden.
    auto expectNothingKnown = [&] {
        for (int pane : {1311, 1312, 1313}) EXPECT_EQ(text(pane), unknown) << pane;
        EXPECT_TRUE(shown(1320)) << "the channel is unknown, not 0";
        EXPECT_TRUE(shown(1330)) << "the levels are unknown, not 0";
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(shown(1321 + i));
        for (int i = 0; i < 13; ++i) EXPECT_FALSE(shown(1331 + i));
    };
    // Before any measurement nothing is known of the card.
    expectNothingKnown();
    EXPECT_EQ(text(1303), "Not measured yet. Press Measure to read the card.");

    ModemInformation full = Info(2, 3);
    // A fixed past instant is used so the status line has to carry the date as well as the time,
    // in the format built on the next line.
    full.takenAt = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    const QString when = QDateTime::fromSecsSinceEpoch(1767225600).toString("yyyy-MM-dd HH:mm"); // not today
    Window().SetCardInfo(&full);
    EXPECT_EQ(text(1311), "AH-S405C");
    EXPECT_FALSE(shown(1320));
    EXPECT_TRUE(shown(1321));
    EXPECT_FALSE(shown(1330));
    EXPECT_TRUE(shown(1331));
    EXPECT_EQ(text(1303), "Measured at " + when + ".");

    // The next measurement starts: the earlier card's reading gives way at once.
    Window().SetStatus(1);
    expectNothingKnown();
    EXPECT_EQ(text(1303), QString::fromUtf8("Measuring the card\u2026"));
    EXPECT_FALSE(Pane<QPushButton>(1301)->isEnabled()) << "one measurement at a time";

    // It reads the model and the levels only.
    ModemInformation partial;
    partial.modemName = Str255::From("KV-PHS100");
    for (int16_t& l : partial.intensity) l = 4;
    // The unread mask names items the card did not give. Each shows the dash, and an unread
    // channel shows placeholder 1320 with no channel icons, while the levels still show.
    partial.unread = kItemPHSNumber | kItemFirmwareVersion | kItemChannel;
    partial.takenAt = full.takenAt;
    Window().SetStatus(0);
    Window().SetCardInfo(&partial);
    EXPECT_EQ(text(1311), "KV-PHS100");
    EXPECT_EQ(text(1312), unknown) << "never the last card's number";
    EXPECT_EQ(text(1313), unknown);
    EXPECT_TRUE(shown(1320));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(shown(1321 + i)) << "no channel icon stands for 0 channels";
    EXPECT_FALSE(shown(1330));
    EXPECT_EQ(UPanes::GetPicture(Pane<QLabel>(1331)), 1014);
    // A partial reading adds a note about the dashed items after the time.
    EXPECT_EQ(text(1303), QString::fromUtf8("Measured at ") + when + QString::fromUtf8(". The card did not give the items marked \u2014."));

    // A card that gave nothing.
    ModemInformation none;
    // kItemsAll marks every item unread. This gives the blank state and a "did not answer" line,
    // and Measure is usable again.
    none.unread = kItemsAll;
    none.takenAt = full.takenAt;
    Window().SetCardInfo(&none);
    expectNothingKnown();
    EXPECT_TRUE(text(1303).contains("the card did not answer")) << text(1303).toStdString();
    EXPECT_TRUE(Pane<QPushButton>(1301)->isEnabled());

    // A reading of today gives its time alone.
    ModemInformation now = Info(2, 3);
    // A reading from today gives only HH:mm, with no date.
    now.takenAt = std::chrono::system_clock::now();
    Window().SetCardInfo(&now);
    EXPECT_EQ(text(1303), "Measured at " + QTime::currentTime().toString("HH:mm") + ".");
}

class AboutTest : public UiTest {
protected:
    // Deletes any about window left open, so each test's first ShowAboutBox creates a new one.
    ~AboutTest() override { delete CAboutWindow::GetAboutWindow(); }
};

TEST_F(AboutTest, OneWindowAtATimeAndItsPicturesSendCommands)
{
    CAboutWindow* first = CAboutWindow::ShowAboutBox(&mApp);
    ASSERT_NE(first, nullptr);
    // A second ShowAboutBox returns the same window, and exactly one CAboutWindow is among the
    // top-level widgets.
    EXPECT_EQ(CAboutWindow::ShowAboutBox(&mApp), first);
    EXPECT_EQ(QApplication::topLevelWidgets().count(first), 1);
    int abouts = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) abouts += qobject_cast<CAboutWindow*>(w) ? 1 : 0;
    EXPECT_EQ(abouts, 1);

    // Pictures 1421 and 1422 send commands 2106 and 2107 in click order and leave the window open.
    QTest::mouseClick(UPanes::Find<QToolButton>(first, 1421), Qt::LeftButton);
    QTest::mouseClick(UPanes::Find<QToolButton>(first, 1422), Qt::LeftButton);
    EXPECT_EQ(mApp.commands, (std::vector<int32_t>{2106, 2107}));
    EXPECT_TRUE(first->isVisible());

    first->ListenToMessage(CAboutWindow::kMsgClose, nullptr);
    // The close message only schedules deletion, so deferred deletes are flushed before checking
    // that the window is gone and that closing sent no command.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(CAboutWindow::GetAboutWindow(), nullptr);
    EXPECT_EQ(mApp.commands.size(), 2u);
    // Once the old window is gone, ShowAboutBox creates a new one and records it as the current
    // window.
    CAboutWindow* second = CAboutWindow::ShowAboutBox(&mApp);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(CAboutWindow::GetAboutWindow(), second);
}

TEST_F(AboutTest, OpensOverTheMainWindowWithoutAMaximiseButton)
{
    // Given the main window, the about window becomes its child. Its flags customise the title bar
    // down to a close button only.
    CAboutWindow* about = CAboutWindow::ShowAboutBox(&mApp, &Window());
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->parentWidget(), &Window()) << "placed over the main window, not wherever the desktop likes";
    const Qt::WindowFlags f = about->windowFlags();
    EXPECT_TRUE(f & Qt::CustomizeWindowHint) << "only the buttons named below";
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
}

TEST_F(AboutTest, MenuOpensTheAboutWindow)
{
    // Builds the main window before connecting, so the connection has a sender.
    Window();
    QObject::connect(&Window(), &CMainWindow::AboutRequested, [this] { CAboutWindow::ShowAboutBox(&mApp); });
    // Triggering each action with the about role must emit AboutRequested, and the connection
    // above then opens the box.
    for (QAction* a : Window().findChildren<QAction*>())
        if (a->menuRole() == QAction::AboutRole) a->trigger();
    EXPECT_NE(CAboutWindow::GetAboutWindow(), nullptr);
}

// Runs the modal credentials dialog with `act` done to it once it is up.
bool RunPrompt(std::string& user, std::string& password, const std::function<void(CAuthDialog*)>& act)
{
    // The zero-delay timer fires once AskCredentials spins its modal loop. It then finds the
    // visible CAuthDialog and applies act to it.
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CAuthDialog*>(w); d && d->isVisible()) return act(d);
    });
    CAuthPromptDialog prompt;
    return prompt.AskCredentials(user, password);
}

// Field 3 is prefilled with the given user and field 4 echoes as a password. Button 900 accepts
// the typed password and returns true; button 901 cancels, returns false and leaves the password
// empty.
TEST_F(UiTest, CredentialsDialogReturnsWhatWasTypedOrCancel)
{
    std::string user = "alice", password;
    EXPECT_TRUE(RunPrompt(user, password, [](CAuthDialog* d) {
        auto* pw = UPanes::Find<QLineEdit>(d, 4);
        EXPECT_EQ(UPanes::Find<QLineEdit>(d, 3)->text(), "alice");
        EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
        QTest::keyClicks(pw, "s3cret pass");
        QTest::mouseClick(UPanes::Find<QPushButton>(d, 900), Qt::LeftButton);
    }));
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, "s3cret pass");

    password.clear();
    EXPECT_FALSE(RunPrompt(user, password, [](CAuthDialog* d) {
        QTest::keyClicks(UPanes::Find<QLineEdit>(d, 4), "typed");
        QTest::mouseClick(UPanes::Find<QPushButton>(d, 901), Qt::LeftButton);
    }));
    EXPECT_TRUE(password.empty());
}

TEST_F(UiTest, CredentialsDialogRefusesALineBreakAndStaysOpen)
{
    std::string user = "alice", password;
    EXPECT_TRUE(RunPrompt(user, password, [](CAuthDialog* d) {
        auto* pw = UPanes::Find<QLineEdit>(d, 4);
        // A carriage return is refused on accept: the dialog stays up and shows label 5 until a
        // clean password is accepted.
        pw->setText("bad\rline");
        QTest::mouseClick(UPanes::Find<QPushButton>(d, 900), Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(UPanes::Find<QLabel>(d, 5)->isVisible());
        pw->setText("good");
        QTest::mouseClick(UPanes::Find<QPushButton>(d, 900), Qt::LeftButton);
    }));
    EXPECT_EQ(password, "good");
}

} // namespace

namespace {

// Started at login the window does not come up: hidden in the tray, or minimised where there is
// none (offscreen has none). The next Show, from the tray or a second start, shows it.
TEST_F(UiTest, StartedAtLoginTheWindowWaitsMinimisedUntilAskedFor)
{
    LoadPrefs();
    CUiFactory factory(&mHost);
    // Set before the window is created, so the first Show minimises and the second restores.
    factory.SetStartHidden(true);
    CMainWindowIface* window = factory.CreateMainWindow(&mApp);
    ASSERT_NE(window, nullptr);
    window->Show();
    EXPECT_TRUE(factory.MainWindow()->isMinimized());
    window->Show();
    EXPECT_FALSE(factory.MainWindow()->isMinimized());
    EXPECT_TRUE(factory.MainWindow()->isVisible());
    // Tears down the windows this factory made before it goes out of scope.
    factory.DestroyWindows();
}

TEST_F(UiTest, HidingWithoutATrayMinimisesAndTheFactoryMakesOneAboutWindow)
{
    LoadPrefs();
    CUiFactory factory(&mHost);
    CMainWindowIface* window = factory.CreateMainWindow(&mApp);
    ASSERT_NE(window, nullptr);
    window->Show();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // offscreen has none
    // With no tray, HideApplication minimises the window and creates no tray icon, and Show
    // restores it.
    factory.HideApplication();
    EXPECT_TRUE(factory.MainWindow()->isMinimized());
    EXPECT_EQ(factory.TrayIcon(), nullptr);
    window->Show();
    EXPECT_FALSE(factory.MainWindow()->isMinimized());

    // The factory's ShowAboutBox reuses the one about window, and that window's commands reach
    // mApp.
    factory.ShowAboutBox();
    CAboutWindow* about = CAboutWindow::GetAboutWindow();
    ASSERT_NE(about, nullptr);
    factory.ShowAboutBox();
    EXPECT_EQ(CAboutWindow::GetAboutWindow(), about);
    // The about window's commands go to the application, as the window's do.
    QTest::mouseClick(UPanes::Find<QToolButton>(about, 1422), Qt::LeftButton);
    EXPECT_EQ(mApp.commands, std::vector<int32_t>{2107});
    // DestroyWindows clears both the about window and the factory's main window.
    factory.DestroyWindows();
    EXPECT_EQ(CAboutWindow::GetAboutWindow(), nullptr);
    EXPECT_EQ(factory.MainWindow(), nullptr);
}

} // namespace
