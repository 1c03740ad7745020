#include "UiFixture.h"

#include "app/ui/CAcceleratorView.h"
#include "app/ui/CConfigView.h"
#include "app/ui/CDialupView.h"
#include "support/Nobody.h"
#include "support/ToolProcess.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTranslator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class WindowTest : public UiTest {
protected:
    QPushButton* Apply() { return Pane<QPushButton>(1001); }
    void ClickTab(int paneID)
    {
        auto* tabs = Pane<QTabBar>(1003);
        const int index = (paneID - 1100) / 100;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        Settle();
        ASSERT_EQ(Window().CurrentTab(), paneID);
    }
    void EditUserName(const QString& text)
    {
        auto* e = Pane<QLineEdit>(1112);
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    // The three panels whose Apply saves: a change on each, and whether settings hold it.
    static constexpr int kSavingPanels[] = {1100, 1200, 1400};
    void MakeChange(int tab)
    {
        ClickTab(tab);
        if (tab == 1100) EditUserName("newuser");
        if (tab == 1200) Click(Pane<QRadioButton>(1213));
        if (tab == 1400) Click(Pane<QCheckBox>(1416));
        ASSERT_TRUE(Apply()->isEnabled());
    }
    static bool HoldsChange(const CAppPrefs& p, int tab)
    {
        if (tab == 1100) return p.GetUserName().View() == "newuser";
        if (tab == 1200) return p.GetWebProxy() == 3;
        return p.GetAppSet(5);
    }
    std::string PrefsFolder() const { return fs::path(PrefsPath()).parent_path(); }

    // What a failed Apply must leave: the alert naming the folder and `reason`, Apply still on,
    // the file as it was, the settings in memory as the file, no network store written and no
    // browser restarted.
    void ExpectNothingChanged(int tab, const std::string& before, int error)
    {
        const QString said = TakeMessage("saveFailure");
        EXPECT_TRUE(said.contains(QString::fromStdString(PrefsFolder()))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(error)))) << said.toStdString();
        EXPECT_TRUE(Apply()->isEnabled());
        EXPECT_EQ(PrefsText(), before);
        EXPECT_FALSE(HoldsChange(mHost.prefs, tab));
        EXPECT_EQ(mHost.networkSettings, 0);
        EXPECT_TRUE(mApp.commands.empty());
    }
    // Starts the next case on fresh defaults.
    void NextCase()
    {
        mWindow.reset();
        fs::remove(PrefsPath());
        mHost.networkSettings = mHost.authorizations = 0;
        mApp.commands.clear();
    }

    // Desktop notifications of the end of the run never reach a real session's bus.
    ScopedEnv mBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavanti-test-bus"};
};

TEST_F(WindowTest, ApplyChecksStopAtTheFirstFailureWithOneCaution)
{
    struct Case { int tab; short status; bool settings, browser, cache; const char* user; int caution; };
    const Case cases[] = {
        {1100, 2, true, false, false, "x", 5},     // connected wins over everything else
        {1100, -1, true, false, false, "okay", 7},
        {1100, 0, true, false, false, "okay", 6},
        {1100, 0, false, false, false, "x", 3},
        {1200, 2, false, true, true, "okay", 5},
        {1200, -1, false, false, false, "okay", 7},
        {1200, 0, true, true, true, "okay", 6},
        {1200, 0, false, true, true, "okay", 8},
    };
    for (const Case& c : cases) {
        // The change is made before the status comes: while connected the fields are locked.
        mHost.status = 0;
        Window();
        mHost.settingsRunning = c.settings;
        mHost.browserRunning = c.browser;
        ClickTab(c.tab);
        if (c.tab == 1100) EditUserName(c.user);
        if (c.tab == 1200) {
            Pane<QCheckBox>(1221)->setChecked(c.cache);
            Click(Pane<QRadioButton>(1211));
        }
        mHost.status = c.status;
        Window().SetStatus(c.status);
        const std::string before = PrefsText();
        ASSERT_TRUE(Apply()->isEnabled());
        QTest::mouseClick(Apply(), Qt::LeftButton);
        EXPECT_EQ(TakeCaution(), c.caution) << c.tab << " status " << c.status;
        EXPECT_EQ(PrefsText(), before);
        EXPECT_EQ(mHost.authorizations, 0);
        EXPECT_EQ(mHost.networkSettings, 0);
        EXPECT_TRUE(Apply()->isEnabled());
        mWindow.reset();
    }
}

TEST_F(WindowTest, ApplyOnTheDialupPanelSavesAndReconfigures)
{
    Window();
    EditUserName("newuser");
    Click(Pane<QRadioButton>(1122));
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_EQ(TakeCaution(), 0);
    EXPECT_EQ(mHost.authorizations, 1);
    EXPECT_EQ(mHost.networkSettings, 1);
    EXPECT_FALSE(Apply()->isEnabled());
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_EQ(reread.GetUserName().View(), "newuser");
    EXPECT_EQ(reread.GetLinkMode(), 4);
    EXPECT_EQ(reread.GetAccessPoint().View(), "0570999911");
}

TEST_F(WindowTest, RefusedRightsStoreNothingAndKeepTheChange)
{
    mHost.granted = false;
    Window();
    EditUserName("newuser");
    const std::string before = PrefsText();
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_EQ(mHost.authorizations, 1);
    EXPECT_EQ(mHost.networkSettings, 0);
    EXPECT_EQ(PrefsText(), before);
    EXPECT_TRUE(Apply()->isEnabled());
    EXPECT_FALSE(Window().DialupView()->IsConfigSaved());
}

TEST_F(WindowTest, OptionsApplyNeedsNoChecksAndNoRights)
{
    mHost.status = 2;
    mHost.settingsRunning = true;
    Window();
    ClickTab(1400);
    Click(Pane<QCheckBox>(1416));
    EXPECT_TRUE(Window().GetConfigSet(1416)); // read live, before Apply
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_EQ(TakeCaution(), 0);
    EXPECT_EQ(mHost.authorizations, 0);
    EXPECT_FALSE(Apply()->isEnabled());
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_TRUE(reread.GetAppSet(5));
    EXPECT_TRUE(reread.GetAppSet(2));
    EXPECT_FALSE(Window().GetConfigSet(1418));
    EXPECT_FALSE(Window().GetConfigSet(1100));
}

// The tray and wake boxes start from their keys, make Apply pending like the others, and are
// saved with the options; the window's option query still answers only for the seven.
TEST_F(WindowTest, DesktopOptionsShowTheirKeysAndApplyWithTheOthers)
{
    Window();
    ClickTab(1400);
    auto* tray = Pane<QCheckBox>(CConfigView::kShowTrayBox);
    auto* wake = Pane<QCheckBox>(CConfigView::kReconnectAfterWakeBox);
    ASSERT_TRUE(tray && wake);
    EXPECT_TRUE(tray->isChecked());
    EXPECT_FALSE(wake->isChecked());
    Click(tray);
    EXPECT_TRUE(Apply()->isEnabled());
    Click(tray);
    EXPECT_FALSE(Apply()->isEnabled());
    Click(tray);
    Click(wake);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_FALSE(Apply()->isEnabled());
    EXPECT_FALSE(Window().GetConfigSet(CConfigView::kReconnectAfterWakeBox));

    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_FALSE(reread.GetShowTrayIcon());
    EXPECT_TRUE(reread.GetReconnectAfterWake());
    mWindow.reset();
    ASSERT_EQ(mHost.prefs.LoadPreferences(), 0);
    ClickTab(1400);
    EXPECT_FALSE(Pane<QCheckBox>(CConfigView::kShowTrayBox)->isChecked());
    EXPECT_TRUE(Pane<QCheckBox>(CConfigView::kReconnectAfterWakeBox)->isChecked());
}

// Starting at login is the desktop's autostart entry: the box shows whether it is there, Apply
// writes or removes it, and an entry that cannot be written is said, with Apply left on.
TEST_F(WindowTest, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    const std::string entry = mTmp / "root/home/.config/autostart/kavanti.desktop";
    Window();
    ClickTab(1400);
    auto* box = Pane<QCheckBox>(CConfigView::kStartAtLoginBox);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    Click(box);
    EXPECT_TRUE(Apply()->isEnabled());
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_FALSE(Apply()->isEnabled());
    EXPECT_NE(ReadFileText(entry).find(" --autostart\n"), std::string::npos);
    EXPECT_EQ(TakeMessage("autostartFailure"), QString());

    // Switched off in the desktop's settings meanwhile: a new window shows it off.
    WriteFileText(entry, ReadFileText(entry) + "Hidden=true\n");
    mWindow.reset();
    ClickTab(1400);
    box = Pane<QCheckBox>(CConfigView::kStartAtLoginBox);
    EXPECT_FALSE(box->isChecked());
    Click(box);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_EQ(ReadFileText(entry).find("Hidden"), std::string::npos) << "on again writes the entry afresh";
    Click(box);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(entry)) << "off removes the entry";

    // A file where the autostart folder goes.
    std::filesystem::remove_all(mTmp / "root/home/.config/autostart");
    WriteFileText(mTmp / "root/home/.config/autostart", "not a folder");
    Click(box);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_TRUE(TakeMessage("autostartFailure").contains("kavanti.desktop"));
    EXPECT_TRUE(Apply()->isEnabled()) << "nothing was changed, so Apply stays on";
}

// Quitting with the link up asks, unless the user chose not to be asked: then the choice made
// that time holds. Without a link nothing is asked.
TEST_F(WindowTest, QuittingWhileConnectedAsksWhetherToKeepTheLine)
{
    enum Answer { kNone, kDisconnect, kStay, kStayNotAgain, kEscape };
    struct Case {
        const char* name;
        bool connected, ask, keeps;
        Answer answer;
        bool quits, keepsLink, askAfter;
    } const cases[] = {
        {"not connected", false, true, false, kNone, true, false, true},
        {"Enter disconnects", true, true, false, kDisconnect, true, false, true},
        {"stay connected", true, true, false, kStay, true, true, true},
        {"stay, not asked again", true, true, false, kStayNotAgain, true, true, false},
        {"Escape cancels", true, true, false, kEscape, false, false, true},
        {"not asked: disconnects", true, false, false, kNone, true, false, false},
        {"not asked: stays", true, false, true, kNone, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mWindow.reset();
        LoadPrefs();
        mHost.prefs.SetQuitAsk(c.ask);
        mHost.prefs.SetQuitKeepsLink(c.keeps);
        ASSERT_EQ(mHost.prefs.SavePreferences(CAppPrefs::kSectionOptions), 0);
        mHost.status = c.connected ? kAppConnected : kAppIdle;
        Window();
        mWindow->SetStatus(mHost.status);
        mApp.commands.clear();
        mApp.quitKeepsLink.clear();
        Window().ListenToMessage(CMainWindow::kMsgQuit, nullptr);
        Settle();
        auto* box = Window().findChild<QMessageBox*>("quitQuestion");
        EXPECT_EQ(box != nullptr, c.answer != kNone);
        if (box) {
            ASSERT_TRUE(box->checkBox());
            box->checkBox()->setChecked(c.answer == kStayNotAgain);
            if (c.answer == kDisconnect) QTest::keyClick(box, Qt::Key_Return);
            if (c.answer == kEscape) QTest::keyClick(box, Qt::Key_Escape);
            if (c.answer == kStay || c.answer == kStayNotAgain)
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
            QTest::qWait(50);
        }
        EXPECT_EQ(mApp.quitKeepsLink.size(), c.quits ? 1U : 0U);
        if (c.quits && !mApp.quitKeepsLink.empty()) EXPECT_EQ(mApp.quitKeepsLink[0], c.keepsLink);
        CAppPrefs reread;
        ASSERT_EQ(reread.LoadPreferences(), 0);
        EXPECT_EQ(reread.GetQuitAsk(), c.askAfter);
        EXPECT_EQ(Pane<QCheckBox>(CConfigView::kQuitAskBox)->isChecked(), c.askAfter);
        delete Window().findChild<QMessageBox*>("quitQuestion");
    }
}

// The idle hang-up: off with 10 minutes at first and its minutes greyed while off; the box or
// the minutes make Apply pending, and both are saved with the options.
TEST_F(WindowTest, IdleHangUpShowsItsKeysAndAppliesWithTheOthers)
{
    Window();
    ClickTab(1400);
    auto* box = Pane<QCheckBox>(CConfigView::kIdleHangUpBox);
    auto* minutes = Pane<QSpinBox>(CConfigView::kIdleMinutesField);
    ASSERT_TRUE(box && minutes);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(minutes->value(), 10);
    EXPECT_FALSE(minutes->isEnabled());
    EXPECT_EQ(minutes->minimum(), 1);
    EXPECT_EQ(minutes->maximum(), 120);

    Click(box);
    EXPECT_TRUE(minutes->isEnabled());
    EXPECT_TRUE(Apply()->isEnabled());
    Click(box);
    EXPECT_FALSE(Apply()->isEnabled());
    minutes->setValue(25);
    EXPECT_TRUE(Apply()->isEnabled());
    minutes->setValue(10);
    EXPECT_FALSE(Apply()->isEnabled());

    Click(box);
    minutes->setValue(3);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_FALSE(Apply()->isEnabled());
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_TRUE(reread.GetIdleHangUp());
    EXPECT_EQ(reread.GetIdleMinutes(), 3);
    EXPECT_EQ(reread.IdleHangUpSeconds(), 180u);
    mWindow.reset();
    ASSERT_EQ(mHost.prefs.LoadPreferences(), 0);
    ClickTab(1400);
    EXPECT_TRUE(Pane<QCheckBox>(CConfigView::kIdleHangUpBox)->isChecked());
    EXPECT_EQ(Pane<QSpinBox>(CConfigView::kIdleMinutesField)->value(), 3);
}

// The prepaid countdown's options: the warning on at 10 minutes, the cut-off off at 1 with its
// minutes greyed; each box and its minutes make Apply pending and are saved with the options.
TEST_F(WindowTest, CountdownOptionsShowTheirDefaultsAndApplyWithTheOthers)
{
    Window();
    ClickTab(1400);
    struct Option {
        int box, field;
        bool on;
        int minutes;
        int set;
    } const options[] = {
        {CConfigView::kRemainingWarnBox, CConfigView::kWarnMinutesField, true, 10, 15},
        {CConfigView::kRemainingCutOffBox, CConfigView::kCutOffMinutesField, false, 1, 2},
    };
    for (const Option& o : options) {
        SCOPED_TRACE(o.box);
        auto* box = Pane<QCheckBox>(o.box);
        auto* minutes = Pane<QSpinBox>(o.field);
        ASSERT_TRUE(box && minutes);
        EXPECT_EQ(box->isChecked(), o.on);
        EXPECT_EQ(minutes->value(), o.minutes);
        EXPECT_EQ(minutes->isEnabled(), o.on);
        EXPECT_EQ(minutes->minimum(), 1);
        EXPECT_EQ(minutes->maximum(), 120);
        Click(box);
        EXPECT_EQ(minutes->isEnabled(), !o.on);
        EXPECT_TRUE(Apply()->isEnabled());
        Click(box);
        EXPECT_FALSE(Apply()->isEnabled());
        minutes->setValue(o.set);
        EXPECT_TRUE(Apply()->isEnabled());
        minutes->setValue(o.minutes);
        EXPECT_FALSE(Apply()->isEnabled());
    }
    Click(Pane<QCheckBox>(CConfigView::kRemainingWarnBox));
    Click(Pane<QCheckBox>(CConfigView::kRemainingCutOffBox));
    Pane<QSpinBox>(CConfigView::kCutOffMinutesField)->setValue(3);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    EXPECT_FALSE(Apply()->isEnabled());
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_FALSE(reread.GetRemainingWarn());
    EXPECT_EQ(reread.GetWarnMinutes(), 10);
    EXPECT_TRUE(reread.GetRemainingCutOff());
    EXPECT_EQ(reread.GetCutOffMinutes(), 3);
}

TEST_F(WindowTest, OptionToggledAndBackDisablesApply)
{
    Window();
    ClickTab(1400);
    auto* box = Pane<QCheckBox>(1413);
    Click(box);
    EXPECT_TRUE(Apply()->isEnabled());
    Click(box);
    EXPECT_FALSE(Apply()->isEnabled());
}

TEST_F(WindowTest, CardTabDisablesApplyAndSwitchingBackRestoresIt)
{
    Window();
    EditUserName("changed");
    ASSERT_TRUE(Apply()->isEnabled());
    ClickTab(1300);
    EXPECT_FALSE(Apply()->isEnabled());
    QTest::mouseClick(Apply(), Qt::LeftButton); // nothing happens on the card panel
    EXPECT_EQ(TakeCaution(), 0);
    ClickTab(1400);
    EXPECT_FALSE(Apply()->isEnabled());
    ClickTab(1100);
    EXPECT_TRUE(Apply()->isEnabled());
}

TEST_F(WindowTest, LampFollowsTheStatusTable)
{
    struct Case { short code; int picture; };
    const Case cases[] = {{0, 1001}, {2, 1003}, {3, 1002}, {1, 1004}, {4, 1004}, {5, 1004}, {6, 1004},
                          {7, 1002}, {10, 1002}, {11, 1002}, {-1, 1002}, {9, 1001}, {-5, 1001}};
    auto* lamp = Pane<QLabel>(1005);
    for (const Case& c : cases) {
        Window().SetStatus(c.code);
        EXPECT_EQ(UPanes::GetPicture(lamp), c.picture) << c.code;
        EXPECT_FALSE(lamp->pixmap().isNull());
    }
    // The dial-up panel hears the codes the lamp ignores.
    Window().SetStatus(6);
    EXPECT_EQ(Pane<QLabel>(1131)->text(), UPanes::GetIndString(1100, 4));
}

TEST_F(WindowTest, PositionIsSavedAsTheFrameAndRestoredOnlyOnScreen)
{
    Window();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Window().move(screen.left() + 123, screen.top() + 45);
    Window().SavePosition();
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    Point16 p;
    reread.GetWindowPosition(p);
    EXPECT_EQ(p.h, screen.left() + 123);
    EXPECT_EQ(p.v, screen.top() + 45);

    Window().move(screen.left() + 5, screen.top() + 5);
    Window().MovePosition();
    EXPECT_EQ(Window().pos(), QPoint(screen.left() + 123, screen.top() + 45));

    mHost.prefs.SetWindowPosition(Point16{static_cast<int16_t>(screen.bottom() + 500), 30000});
    Window().MovePosition();
    EXPECT_EQ(Window().pos(), QPoint(screen.left() + 123, screen.top() + 45));
}

TEST_F(WindowTest, CloseRequestAndCtrlQCarryOutQuit)
{
    Window();
    EXPECT_FALSE(Window().windowFlags() & Qt::WindowCloseButtonHint);
    QCloseEvent ev;
    QApplication::sendEvent(&Window(), &ev);
    EXPECT_FALSE(ev.isAccepted());
    EXPECT_TRUE(Window().isVisible());
    QTest::keyClick(&Window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(mApp.commands, (std::vector<int32_t>{10, 10}));
}

TEST_F(WindowTest, DestroyingTheWindowSavesSectionZero)
{
    Window();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Window().move(screen.left() + 77, screen.top() + 66);
    Str255 limit = Str255::From("12:34");
    mHost.prefs.SetLimitTime(limit);
    mWindow.reset();
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    Point16 p;
    reread.GetWindowPosition(p);
    EXPECT_EQ(p.h, screen.left() + 77);
    EXPECT_EQ(reread.GetLimitTime().View(), "12:34");
}

TEST_F(WindowTest, ConnectWithABadAccountShowsTheCautionThroughTheWindow)
{
    Window();
    EditUserName("x");
    QTest::mouseClick(Pane<QPushButton>(1102), Qt::LeftButton);
    EXPECT_EQ(TakeCaution(), 3);
    EXPECT_TRUE(mApp.commands.empty());
}

// Apply into a settings folder that cannot be written (read-only, as an ordinary user sees it)
// says so with the folder and the system's reason and changes nothing anywhere; once the folder
// can be written, the same Apply goes through.
TEST_F(WindowTest, ApplyThatTheFolderRefusesSaysWhereAndWhyAndChangesNothing)
{
    for (int tab : kSavingPanels) {
        SCOPED_TRACE(tab);
        Window();
        MakeChange(tab);
        kvtest::GiveToNobody(mTmp.path(), PrefsFolder());
        chmod(PrefsFolder().c_str(), 0500);
        const std::string before = PrefsText();
        {
            kvtest::NobodyScope nobody;
            QTest::mouseClick(Apply(), Qt::LeftButton);
        }
        ExpectNothingChanged(tab, before, EACCES);

        chmod(PrefsFolder().c_str(), 0700);
        {
            kvtest::NobodyScope nobody;
            QTest::mouseClick(Apply(), Qt::LeftButton);
        }
        EXPECT_EQ(TakeMessage("saveFailure"), "");
        EXPECT_FALSE(Apply()->isEnabled());
        EXPECT_EQ(mHost.networkSettings, tab == 1400 ? 0 : 1);
        CAppPrefs reread;
        ASSERT_EQ(reread.LoadPreferences(), 0);
        EXPECT_TRUE(HoldsChange(reread, tab));
        NextCase();
    }
}

// The window's own section, saved as the run ends, says so when the folder refuses it: the
// window is going, so the log (and the desktop, where it listens) hear it.
TEST_F(WindowTest, PositionThatCannotBeSavedAtTheEndIsSaid)
{
    Window();
    kvtest::GiveToNobody(mTmp.path(), PrefsFolder());
    chmod(PrefsFolder().c_str(), 0500);
    const std::string before = PrefsText();
    testing::internal::CaptureStderr();
    {
        kvtest::NobodyScope nobody;
        mWindow.reset();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("could not be saved in " + PrefsFolder() + ": " + std::strerror(EACCES)), std::string::npos)
        << said;
    EXPECT_EQ(PrefsText(), before);
    chmod(PrefsFolder().c_str(), 0700);
}

// A settings file that was set aside at start is told once, when the window first shows, with
// where it went; the window shows the defaults that took its place.
TEST_F(WindowTest, SettingsFileSetAsideAtStartIsToldOnceWhenTheWindowShows)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"FIFO", [&] { fs::create_directories(PrefsFolder()); ASSERT_EQ(mkfifo(PrefsPath().c_str(), 0600), 0); },
         "not a regular file"},
        {"beyond 1 MB", [&] { WriteFileText(PrefsPath(), std::string(CAppPrefs::kMaxFileSize + 1, ' ')); }, "larger than 1 MB"},
        {"no property list", [&] { WriteFileText(PrefsPath(), "<plist><dict>"); }, "not a Kavanti settings file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(PrefsFolder());
        c.make();
        testing::internal::CaptureStderr();
        Window();
        const std::string logged = testing::internal::GetCapturedStderr();
        const QString said = TakeMessage("loadNotice");
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromStdString(PrefsPath() + ".unreadable"))) << said.toStdString();
        EXPECT_NE(logged.find(said.toStdString()), std::string::npos) << logged;
        EXPECT_EQ(Pane<QLineEdit>(1112)->text(), "kavanti@example.jp");
        Window().hide();
        Window().show();
        EXPECT_EQ(TakeMessage("loadNotice"), "");
        mWindow.reset();
    }
    // A file that loads says nothing.
    Window();
    EXPECT_EQ(TakeMessage("loadNotice"), "");
}

// Run only by ApplyOnAFullDiskSaysWhyAndChangesNothing, in a mount namespace of its own: the
// settings folder becomes a tiny filesystem that this test fills, so the kernel itself answers
// the save with "no space left".
TEST_F(WindowTest, FullDiskChild)
{
    if (!std::getenv("KV_FULL_DISK_CHILD")) GTEST_SKIP() << "run by WindowTest.ApplyOnAFullDiskSaysWhyAndChangesNothing";
    Window();
    const std::string settings = PrefsText();
    ASSERT_EQ(mount("kavanti-full", PrefsFolder().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0700"), 0)
        << std::strerror(errno);
    struct Unmount {
        std::string folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount{PrefsFolder()};
    WriteFileText(PrefsPath(), settings);
    ASSERT_EQ(PrefsText(), settings);
    // Fill what is left, to the last byte.
    const int fill = open((PrefsFolder() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fill, 0);
    const std::string block(4096, 'x');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    while (write(fill, "x", 1) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    close(fill);

    for (int tab : kSavingPanels) {
        SCOPED_TRACE(tab);
        Window();
        MakeChange(tab);
        const std::string before = PrefsText();
        QTest::mouseClick(Apply(), Qt::LeftButton);
        ExpectNothingChanged(tab, before, ENOSPC);
        // The temporary file of the failed write is gone: only the settings and the filler.
        EXPECT_EQ(std::distance(fs::directory_iterator(PrefsFolder()), fs::directory_iterator()), 2);
        mHost.networkSettings = 0;
        mApp.commands.clear();
        // The end of the run says it too.
        testing::internal::CaptureStderr();
        mWindow.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(PrefsFolder() + ": " + std::strerror(ENOSPC)), std::string::npos) << said;
        EXPECT_EQ(PrefsText(), settings);
    }
}

TEST_F(WindowTest, ApplyOnAFullDiskSaysWhyAndChangesNothing)
{
    // A private user and mount namespace (root, or an ordinary user where the kernel allows it).
    if (RunProcess("/usr/bin/unshare", {"--map-root-user", "--mount", "/bin/true"}).exitStatus != 0)
        GTEST_SKIP() << "no private mount namespace can be made here (unshare --map-root-user --mount)";
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ScopedEnv child("KV_FULL_DISK_CHILD", "1");
    const ProcessResult r = RunProcess("/usr/bin/unshare", {"--map-root-user", "--mount", self,
                                                            "--gtest_filter=WindowTest.FullDiskChild"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
}

} // namespace

// From the first click of Connect until the attempt ends, Connect and Measure are off and
// Cancel on, whatever status is shown; a port held by another program (-4) keeps Connect and
// Measure off until the port check finds it free.
TEST_F(WindowTest, AttemptsAndAHeldPortSwitchConnectCancelAndMeasure)
{
    struct Step {
        const char* what; // "+" begins the attempt, "-" ends it, else a status code
        bool connect, cancel, measure;
    };
    const std::vector<Step> steps = {
        {"0", true, false, true},
        {"+", false, true, false},
        {"4", false, true, false},
        {"6", false, true, false},
        {"9", false, true, false}, // a redial is to come
        {"0", false, true, false}, // the cancelled dial's idle, while its pppd ends
        {"-", true, false, true},
        {"+", false, true, false},
        {"-", true, false, true},   // ended by a failed configuration, shown next
        {"-5", true, false, true},  // -5 leaves the buttons as they are (the core refuses Connect)
        {"-4", false, false, false},
        {"0", true, false, true},
    };
    Window();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string what = s.what;
        if (what == "+" || what == "-") Window().SetAttempt(what == "+");
        else Window().SetStatus(static_cast<short>(std::stoi(what)));
        EXPECT_EQ(Pane<QPushButton>(1102)->isEnabled(), s.connect);
        EXPECT_EQ(Pane<QPushButton>(1103)->isEnabled(), s.cancel);
        EXPECT_EQ(Pane<QPushButton>(1301)->isEnabled(), s.measure);
    }
}

// How an attempt ended stays in view over the statuses that follow it (the core sends 9 and 0
// after a drop) until the core takes it away; the lamp shows a failure, not an end asked for.
class LastEndTest : public WindowTest {
protected:
    void SetUp() override
    {
        CMainWindow::SetNotifier([this](const QString& summary, const QString& body) {
            mNotes.push_back(summary + "|" + body);
        });
    }
    void TearDown() override { CMainWindow::SetNotifier(nullptr); }
    void End(std::optional<LastEndInfo> end)
    {
        mHost.lastEnd = std::move(end);
        Window().LastEndChanged();
    }
    QString Message() { return Pane<QLabel>(1131)->text(); }
    int Lamp() { return UPanes::GetPicture(Pane<QLabel>(1005)); }
    std::vector<QString> mNotes;
};

TEST_F(LastEndTest, TheEndStaysInViewOverTheStatusesThatFollowIt)
{
    const int64_t at = QDateTime(QDate(2026, 12, 13), QTime(18, 32)).toSecsSinceEpoch();
    struct Case {
        const char* what;
        LastEndInfo end;
        std::vector<short> after; // the statuses sent after the end
        const char* message;      // "" for the end's own words alone
        int lamp;
    };
    const Case cases[] = {
        {"line dropped", {EndCause::LineDropped, 16, at, true, 0, {}}, {9, 0}, "", kLampFailure},
        {"wrong password", {EndCause::AuthFailed, 19, at, false, 0, {}}, {9, 0}, "", kLampFailure},
        {"disconnect pressed", {EndCause::User, 5, at, true, 0, {}}, {0}, "", kLampIdle},
        {"idle line hung up", {EndCause::Idle, 12, at, true, 0, {}}, {0}, "", kLampIdle},
        {"gave up", {EndCause::DialFailed, 8, at, false, 10, {}}, {9, 0}, "", kLampFailure},
        // The card pulled out: what now blocks Connect is said after the end.
        {"card removed", {EndCause::CardRemoved, 16, at, true, 0, {}}, {9, -1}, "No data card", kLampFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window().SetStatus(2);
        End(c.end);
        for (short code : c.after) Window().SetStatus(code);
        const QString words = LastEndText(c.end);
        EXPECT_TRUE(Message().startsWith(words)) << Message().toStdString();
        if (*c.message) EXPECT_TRUE(Message().contains(c.message)) << Message().toStdString();
        else EXPECT_EQ(Message(), words);
        EXPECT_EQ(Lamp(), c.lamp);
        // Connect or Measure: the core takes the end away, and the status speaks again.
        End(std::nullopt);
        EXPECT_EQ(Message(), UPanes::GetIndString(1100, c.after.back() == 0 ? 1 : 7));
        EXPECT_NE(Lamp(), kLampFailure);
    }
    // The words themselves: the cause with its local time, and what to do.
    End(LastEndInfo{EndCause::LineDropped, 16, at, true, 0, {}});
    Window().SetStatus(0);
    EXPECT_EQ(Message(), "Connection lost at 18:32: the line dropped. Connect again.");
    // A failure pppd explains no better than "exit 9" keeps the words; a missing pppd keeps its
    // own message, which says what to install.
    mHost.dialHint = CDialFailureHint::kPppdMissing;
    End(LastEndInfo{EndCause::SetupFailed, -1, at, false, 0, {}});
    Window().SetStatus(9);
    EXPECT_TRUE(Message().contains("pppd is not installed")) << Message().toStdString();
    EXPECT_EQ(Lamp(), kLampFailure);
}

TEST_F(LastEndTest, OneNotificationPerEnd)
{
    const int64_t at = QDateTime::currentSecsSinceEpoch();
    const LastEndInfo drop{EndCause::LineDropped, 16, at, true, 0, {}};
    End(drop);
    ASSERT_EQ(mNotes.size(), 1u);
    EXPECT_EQ(mNotes[0], "Disconnected|" + LastEndText(drop));
    // The same end told again (a status that follows), and its clearing: nothing more.
    End(drop);
    End(std::nullopt);
    EXPECT_EQ(mNotes.size(), 1u);
    const LastEndInfo failed{EndCause::DialFailed, 8, at + 1, false, 0, {}};
    End(failed);
    ASSERT_EQ(mNotes.size(), 2u);
    EXPECT_EQ(mNotes[1], "Connection failed|" + LastEndText(failed));
    // Disconnect pressed in the window in view needs no notification; from the tray it does.
    End(LastEndInfo{EndCause::User, 5, at + 2, true, 0, {}});
    EXPECT_EQ(mNotes.size(), 2u);
    Window().hide();
    End(LastEndInfo{EndCause::User, 5, at + 3, true, 0, {}});
    EXPECT_EQ(mNotes.size(), 3u);
}

TEST_F(LastEndTest, APendingRedialCountsDownOnlyWhileTheWindowIsSeen)
{
    EXPECT_FALSE(Window().RedialTicking()); // nothing pending: no timer
    Window().SetAttempt(true);
    End(LastEndInfo{EndCause::DialFailed, 8, QDateTime::currentSecsSinceEpoch(), false, 0, {}});
    Window().SetStatus(9);
    Window().SetStatus(0);
    mHost.redial = RedialInfo{3, 10, QDateTime::currentSecsSinceEpoch() + 4};
    Window().RedialChanged();
    EXPECT_TRUE(Message().startsWith("Redialling in ")) << Message().toStdString();
    EXPECT_TRUE(Message().endsWith(" s \u2014 attempt 3 of 10")) << Message().toStdString();
    EXPECT_EQ(Lamp(), kLampDialling);
    EXPECT_TRUE(Window().RedialTicking());
    EXPECT_TRUE(Pane<QPushButton>(1103)->isEnabled()); // Cancel stops it
    Window().hide();
    EXPECT_FALSE(Window().RedialTicking());
    Window().show();
    EXPECT_TRUE(Window().RedialTicking());
    Window().showMinimized();
    Settle();
    EXPECT_FALSE(Window().RedialTicking());
    Window().showNormal();
    Settle();
    EXPECT_TRUE(Window().RedialTicking());
    // The redial dials: the countdown stops, and the failure it follows is in view again.
    mHost.redial.reset();
    Window().RedialChanged();
    EXPECT_FALSE(Window().RedialTicking());
    EXPECT_TRUE(Message().startsWith("Connection failed at ")) << Message().toStdString();
}

// A link that was up drops with redial on: its attempt ended when it connected, yet the redial
// now pending must be stoppable by Cancel, and Connect must not start a dial beside it.
TEST_F(LastEndTest, ARedialAfterADroppedLinkCanBeCancelled)
{
    auto* connect = Pane<QPushButton>(1102);
    auto* cancel = Pane<QPushButton>(1103);
    Window().SetAttempt(true);
    Window().SetStatus(kAppConnected);
    Window().SetAttempt(false);
    End(LastEndInfo{EndCause::LineDropped, 16, QDateTime::currentSecsSinceEpoch(), true, 0, {}});
    Window().SetStatus(9);
    mHost.redial = RedialInfo{1, 10, QDateTime::currentSecsSinceEpoch() + 5};
    Window().RedialChanged();
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(connect->isEnabled());
    Window().SetStatus(0);
    EXPECT_TRUE(cancel->isEnabled()) << "the statuses that follow keep it";
    // Cancelled (or dialling, when the attempt takes over): the redial is gone.
    mHost.redial.reset();
    Window().RedialChanged();
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_TRUE(connect->isEnabled());
}

// The Kavanti menu forgets the administrator password at any time, connected or not, and says
// what follows; the end in view comes back with the next status.
TEST_F(LastEndTest, ForgetAdministratorFromTheMenuAsksTheHostAndSaysSo)
{
    QAction* forget = nullptr;
    for (QAction* a : Window().findChild<QMenu*>("appMenu")->actions())
        if (a->text() == "&Forget administrator password") forget = a;
    ASSERT_NE(forget, nullptr) << "not in the Kavanti menu";
    for (short status : {short(0), short(kAppConnected)}) {
        Window().SetStatus(status);
        EXPECT_TRUE(forget->isEnabled()) << status;
    }
    forget->trigger();
    EXPECT_EQ(mHost.adminForgets, 1);
    EXPECT_EQ(Message(), "The administrator password is forgotten: the next change asks for it.");
    forget->trigger();
    EXPECT_EQ(mHost.adminForgets, 2) << "a second forget is asked again, not swallowed";
}

// While the link is up the account and the accelerator cannot change (Apply would refuse): they
// are off with a note saying why, through the remaining-time statuses, and on again once the link
// is down. A change waiting on one tab is marked from every tab.
TEST_F(WindowTest, WhileConnectedTheSettingsTheLinkUsesAreLockedWithANote)
{
    auto* user = Pane<QLineEdit>(1112);
    auto* proxy = Pane<QRadioButton>(1213);
    auto note = [&](int paneID) {
        for (QLabel* l : Window().findChildren<QLabel*>("connectedNote"))
            if (UPanes::PaneID(l->parentWidget()) == paneID) return l;
        return static_cast<QLabel*>(nullptr);
    };
    struct Step { short code; bool locked; };
    const Step steps[] = {{0, false}, {4, false}, {2, true}, {10, true}, {11, true}, {7, true}, {9, false},
                          {2, true}, {0, false}, {2, true}, {-1, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        Window().SetStatus(s.code);
        EXPECT_EQ(user->isEnabled(), !s.locked);
        EXPECT_EQ(proxy->isEnabled(), !s.locked);
        EXPECT_TRUE(Pane<QCheckBox>(1141)->isEnabled()); // the redial box is the next call's, never locked
        for (int panel : {1100, 1200}) {
            QLabel* n = note(panel);
            EXPECT_EQ(n && !n->isHidden(), s.locked) << panel; // the other panel is off the stack
        }
    }

    auto* tabs = Pane<QTabBar>(1003);
    MakeChange(1100);
    ClickTab(1400);
    EXPECT_TRUE(tabs->tabText(0).endsWith(QString::fromUtf8(" \u2022"))) << tabs->tabText(0).toStdString();
    EXPECT_FALSE(tabs->tabText(3).endsWith(QString::fromUtf8(" \u2022")));
    EXPECT_TRUE(Apply()->toolTip().contains(tabs->tabText(0).chopped(2).remove(QLatin1Char('&')))) << Apply()->toolTip().toStdString();
    ClickTab(1100);
    EditUserName("kavanti@example.jp"); // back as stored
    EXPECT_FALSE(tabs->tabText(0).endsWith(QString::fromUtf8(" \u2022")));
    EXPECT_TRUE(Apply()->toolTip().isEmpty());
}

// The prepaid countdown on the dial-up panel, with its unit, in English and Japanese; hidden
// while unknown. The warning goes out as a desktop notification.
TEST_F(LastEndTest, CountdownIsShownWithItsUnitAndItsWarningNotified)
{
    Window();
    auto* countdown = Pane<QLabel>(kPaneCountdown);
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->isHidden()) << "unknown at first";
    struct Case {
        int minutes;
        const char* english;
        const char* japanese;
    } const cases[] = {
        {125, "2 h 05 min left", "残り 2 時間 05 分"},
        {60, "1 h 00 min left", "残り 1 時間 00 分"},
        {59, "59 min left", "残り 59 分"},
        {0, "0 min left", "残り 0 分"},
        {6000, "100 h 00 min left", "残り 100 時間 00 分"},
    };
    QTranslator ja;
    ASSERT_TRUE(ja.load(":/i18n/kavanti_ja.qm"));
    for (bool japanese : {false, true}) {
        if (japanese) QApplication::installTranslator(&ja);
        for (const Case& c : cases) {
            mHost.remaining = c.minutes;
            Window().RemainingChanged();
            EXPECT_FALSE(countdown->isHidden());
            EXPECT_EQ(countdown->text(), QString::fromUtf8(japanese ? c.japanese : c.english));
        }
    }
    QApplication::removeTranslator(&ja);
    mHost.remaining = -1;
    Window().RemainingChanged();
    EXPECT_TRUE(countdown->isHidden());
    EXPECT_EQ(Pane<QLabel>(1152)->text(), QString()) << "the design's text is left alone";

    Window().RemainingWarning(10);
    ASSERT_EQ(mNotes.size(), 1u);
    EXPECT_TRUE(mNotes[0].contains("10 min")) << mNotes[0].toStdString();
}

// Time online and bytes under the status message while connected: refreshed each second only
// while the window is seen; no timer while hidden, minimised or not connected.
TEST_F(LastEndTest, TheSessionLineTicksOnlyWhileConnectedAndSeen)
{
    auto* line = Pane<QLabel>(kPaneSession);
    ASSERT_NE(line, nullptr);
    struct Case {
        CSessionShown session;
        const char* english;
        const char* japanese;
    } const cases[] = {
        {{0, 3723, 12345, 4500}, "Online 1:02:03 \u00b7 12.3 kB in \u00b7 4.5 kB out",
         "接続時間 1:02:03 \u00b7 受信 12.3 kB \u00b7 送信 4.5 kB"},
        {{0, 59, 999, 0}, "Online 0:00:59 \u00b7 999 B in \u00b7 0 B out",
         "接続時間 0:00:59 \u00b7 受信 999 B \u00b7 送信 0 B"},
        {{0, 360000, 999960, 2500000000}, "Online 100:00:00 \u00b7 1.0 MB in \u00b7 2.5 GB out",
         "接続時間 100:00:00 \u00b7 受信 1.0 MB \u00b7 送信 2.5 GB"},
    };
    Window().show();
    EXPECT_TRUE(line->isHidden());
    EXPECT_FALSE(Window().SessionTicking()) << "not connected: no timer";

    mHost.session = cases[0].session;
    Window().SetStatus(kAppConnected);
    EXPECT_TRUE(Window().SessionTicking());
    EXPECT_FALSE(line->isHidden());
    QTranslator ja;
    ASSERT_TRUE(ja.load(":/i18n/kavanti_ja.qm"));
    for (bool japanese : {false, true}) {
        if (japanese) QApplication::installTranslator(&ja);
        for (const Case& c : cases) {
            mHost.session = c.session;
            ASSERT_TRUE(QTest::qWaitFor([&] { return line->text() == QString::fromUtf8(japanese ? c.japanese : c.english); },
                                        3000))
                << line->text().toStdString();
        }
    }
    QApplication::removeTranslator(&ja);

    Window().hide();
    EXPECT_FALSE(Window().SessionTicking()) << "hidden";
    Window().show();
    EXPECT_TRUE(Window().SessionTicking());
    Window().showMinimized();
    Settle();
    EXPECT_FALSE(Window().SessionTicking()) << "minimised";
    Window().showNormal();
    Settle();
    EXPECT_TRUE(Window().SessionTicking());

    mHost.session.reset();
    Window().SetStatus(kDialupIdle);
    EXPECT_FALSE(Window().SessionTicking()) << "down";
    EXPECT_TRUE(line->isHidden());
}
