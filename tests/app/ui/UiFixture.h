// Real widgets on the offscreen platform, a sandboxed preferences file, a host that records
// what the panels ask of the application, and a commander that records the commands sent up.
#pragma once

#include "app/prefs/CAppPrefs.h"
#include "app/ui/CMainWindow.h"
#include "app/ui/CUiHost.h"
#include "app/ui/UPanes.h"
#include "platform/shell/KCommander.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Creates one QApplication for the whole test process on the first call and returns that same
// object on every later call; it is never deleted, so it outlives every test.
inline QApplication& UiApp()
{
    // argc, the name and argv are static because QApplication keeps references to them for its
    // whole lifetime; locals would dangle once this function returned.
    static int argc = 1;
    static char name[] = "kavanti-ui-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The platform is chosen when QApplication is constructed, so the variable must be set
        // before the constructor runs; on the offscreen platform, widgets can be shown and clicked
        // without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Answers each host query from a public field the test sets beforehand, and counts or records each
// request so the test can check afterwards what the panels asked of the application.
class FakeHost : public CUiHost {
public:
    CAppPrefs* GetAppPrefs() override { return &prefs; }
    short GetAppStatus() override { return status; }
    bool IsUseSlipper() override { return slipper; }
    void SetRedialMode(bool r) override { redialModes.push_back(r); }
    // Calls back synchronously with the preset grant before returning, so the code under test gets
    // its answer within the same call.
    void Authorization(std::function<void(bool)> done) override
    {
        ++authorizations;
        if (done) done(granted);
    }
    void NetworkSetting(std::function<void(OSStatus)> done) override
    {
        ++networkSettings;
        // Reports status 0 to every callback, counting each request.
        if (done) done(0);
    }
    void ClearWebCache() override { ++cacheClears; }
    bool IsSystemSettingsRunning() override { return settingsRunning; }
    bool IsCacheBrowserRunning() override { return browserRunning; }
    long GetDialupError() override { return dialupError; }
    CPortHolderInfo GetPortHolder() override { return portHolder; }
    CDialFailureHint GetDialFailureHint() override { return dialHint; }
    std::string GetPppdGroup() override { return pppdGroup; }
    std::string GetConfigFailure() override { return configFailure; }
    bool IsAdminPasswordRefused() override { return adminPasswordRefused; }
    std::optional<LastEndInfo> GetLastEnd() override { return lastEnd; }
    std::optional<RedialInfo> GetPendingRedial() override { return redial; }
    void ForgetAdministrator() override { ++adminForgets; }
    int RemainingMinutes() override { return remaining; }
    std::optional<CSessionShown> GetSession() override { return session; }

    CAppPrefs prefs;
    short status = 0;
    bool slipper = false;
    bool granted = true;
    bool settingsRunning = false;
    bool browserRunning = false;
    long dialupError = 0;
    CPortHolderInfo portHolder;
    CDialFailureHint dialHint = CDialFailureHint::kNone;
    std::string pppdGroup = "dip";
    std::string configFailure;
    bool adminPasswordRefused = false;
    std::optional<LastEndInfo> lastEnd;
    std::optional<RedialInfo> redial;
    int remaining = -1;
    std::optional<CSessionShown> session;
    // One entry per SetRedialMode call, in the order of the calls.
    std::vector<bool> redialModes;
    int authorizations = 0, networkSettings = 0, cacheClears = 0, adminForgets = 0;
};

class RecordingCommander : public KCommander {
public:
    bool ObeyCommand(int32_t command, void* param) override
    {
        commands.push_back(command);
        // For a quit, param is read as a pointer to bool and a null param records false; the
        // params of other commands are ignored, and every command is accepted.
        if (command == kCmdQuit) quitKeepsLink.push_back(param && *static_cast<const bool*>(param));
        return true;
    }
    std::vector<int32_t> commands;
    std::vector<bool> quitKeepsLink; // for each quit: the link is to stay up
};

// The stored settings every test starts from.
inline std::string TestDefaults(const std::string& extra = "")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>AccessPoint</key><string>0570999911</string>
<key>UserName</key><string>kavanti@example.jp</string>
<key>Password</key><data>AHMAZQBjAHIAZQB0</data>
<key>LinkMode</key><integer>1</integer>
<key>Proxy</key><integer>4</integer>
<key>ApplicationSetting</key><array><false/><false/><true/><false/><false/><false/><true/><false/><false/><false/></array>
<key>HTTPAddress</key><string>http://www.kavanti.example/</string>
<key>MailAddress</key><string>mailto:support@kavanti.example</string>
<key>WindowTop</key><integer>80</integer>
<key>WindowLeft</key><integer>80</integer>
<key>CCLOption</key><true/>
<key>LimitTimeURL</key><string>http://127.0.0.1/remain?phs=</string>
<key>LimitTime</key><string></string>
)" + extra + "</dict></plist>\n";
}

class UiTest : public ::testing::Test {
protected:
    // mTmp is declared before the two ScopedEnv members, so it is built first and its paths exist
    // when they are initialised; each test thus gets its own root and resources directories.
    UiTest()
        : mRootEnv("KAVANTI_ROOT", mTmp / "root"), mResEnv("KAVANTI_RESOURCES", mTmp / "res")
    {
        UiApp();
        // The defaults are written before any preferences load, since LoadPrefs and Window read
        // them.
        WriteFileText(mTmp / "res/DefaultPref.plist", TestDefaults());
        // The handler captures this, so it is cleared in the destructor before this fixture goes
        // away.
        UPanes::SetBeepHandler([this] { ++mBeeps; });
    }
    ~UiTest() override
    {
        UPanes::SetBeepHandler(nullptr);
        // Message boxes still open at top level are deleted, so that they do not carry over into
        // the next test on the shared QApplication.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
    }

    // ASSERT inside a void helper returns only from the helper, so the calling test goes on after
    // a failed load.
    void LoadPrefs() { ASSERT_EQ(mHost.prefs.LoadPreferences(), 0); }
    // Lies under the root directory that mRootEnv points into mTmp.
    std::string PrefsPath() const { return mTmp / "root/home/.config/kavanti/Kavanti.plist"; }
    std::string PrefsText() const { return ReadFileText(PrefsPath()); }

    // The main window over the loaded preferences, shown offscreen.
    CMainWindow& Window()
    {
        // Built lazily on first use, after the preferences load. The status is taken from
        // mHost.status at that moment, so a test sets that field before its first call.
        if (!mWindow) {
            LoadPrefs();
            mWindow = std::make_unique<CMainWindow>(&mHost, &mApp);
            mWindow->show();
            mWindow->SetStatus(mHost.status);
            QApplication::setActiveWindow(mWindow.get());
            Settle();
        }
        return *mWindow;
    }

    // The caution sheet now open on the window: its string-list index, or 0 when none. Closes it.
    int TakeCaution()
    {
        // Lets posted events run first, so a sheet opened by one is already there.
        QApplication::processEvents();
        int index = 0;
        if (mWindow)
            for (QMessageBox* box : mWindow->findChildren<QMessageBox*>("caution")) {
                // Hidden boxes are skipped; if several are visible, all are closed and the index
                // of the last one is returned.
                if (!box->isVisible()) continue;
                EXPECT_EQ(box->windowModality(), Qt::WindowModal);
                index = box->property("cautionIndex").toInt();
                EXPECT_EQ(box->text(), UPanes::GetIndString(1000, index));
                box->done(0);
                // Deleting the box keeps a later call from finding it again.
                delete box;
            }
        return index;
    }

    // The text of the window-modal message box `name` ("saveFailure", "loadNotice") open on the
    // window, "" when none; closes it. Checks that exactly one is open.
    QString TakeMessage(const char* name)
    {
        QApplication::processEvents();
        QString text;
        int open = 0;
        if (mWindow)
            for (QMessageBox* box : mWindow->findChildren<QMessageBox*>(name)) {
                if (!box->isVisible()) continue;
                ++open;
                EXPECT_EQ(box->windowModality(), Qt::WindowModal);
                text = box->text();
                box->done(0);
                delete box;
            }
        // More than one visible box with the same name fails the test; the text of the last one is
        // returned.
        EXPECT_LE(open, 1) << name;
        return text;
    }

    // Lets posted layout requests run, so that panes just shown have their geometry.
    static void Settle() { QApplication::processEvents(); }
    void SelectTab(int paneID)
    {
        Window().SelectTab(paneID);
        Settle();
    }

    // A click on a check box or radio button where a person clicks: its indicator (the middle of
    // a wide button is outside its clickable text).
    static void Click(QAbstractButton* b)
    {
        ASSERT_NE(b, nullptr);
        // Clicks 8 px from the left edge and halfway down; a button 20 px high is clicked at (8,
        // 10).
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }

    template <class T>
    T* Pane(int id) { return UPanes::Find<T>(&Window(), id); }

    TempDir mTmp;
    ScopedEnv mRootEnv;
    ScopedEnv mResEnv;
    FakeHost mHost;
    RecordingCommander mApp;
    // Declared after mHost and mApp, so it is destroyed before them while the window still holds
    // both pointers.
    std::unique_ptr<CMainWindow> mWindow;
    int mBeeps = 0;
};
