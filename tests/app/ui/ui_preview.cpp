// Shows one panel of the real window (or the about window, the credentials dialog, the
// history window, or the tray icon's menu with panel 1700) with sample data, for the
// screenshots made under Xvfb. Prints "ready WxH+X+Y" once it is on screen, then ends by itself
// a few seconds later (cleaning its sandbox).
#include "UiFixture.h"

#include "app/card/CModemInfo.h"
#include "app/ledger/CLedger.h"
#include "app/ui/CAboutWindow.h"
#include "app/ui/CAuthDialog.h"
#include "app/ui/CDoctorWindow.h"
#include "app/ui/CHistoryWindow.h"
#include "app/core/CLinkNotice.h"
#include "app/ui/CTrayIcon.h"
#include "app/ui/CUiFactory.h"

#include <QLibraryInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

namespace {

// A month of sessions as a user might have them: evenings online, a dropped line, a failed dial,
// a wrong password, and one from a short trip.
void MakeMarchSessions()
{
    struct Made {
        int day, hour, minute, seconds;
        uint64_t in, out;
        EndCause cause;
        int status;
        const char* message;
    } const made[] = {
        {1, 19, 5, 2710, 18400000, 1320000, EndCause::User, 5, ""},
        {3, 8, 40, 0, 0, 0, EndCause::DialFailed, 8, ""},
        {3, 8, 46, 1260, 6200000, 510000, EndCause::User, 5, ""},
        {6, 21, 12, 4105, 31700000, 2260000, EndCause::LineDropped, 16, "Line closed by the service"},
        {6, 22, 30, 1834, 12900000, 980000, EndCause::User, 5, ""},
        {9, 13, 2, 0, 0, 0, EndCause::AuthFailed, 19, "Authentication failed, check the account"},
        {9, 13, 4, 905, 4100000, 330000, EndCause::User, 5, ""},
        {14, 20, 15, 3600, 25200000, 1810000, EndCause::TimeLimit, 13, ""},
        {17, 7, 55, 615, 2300000, 190000, EndCause::CardRemoved, 16, ""},
        {21, 18, 48, 5230, 40300000, 2940000, EndCause::User, 5, ""},
        {25, 23, 10, 1410, 9800000, 720000, EndCause::Idle, 12, ""},
        {28, 19, 30, 3322, 22600000, 1650000, EndCause::User, 5, ""},
    };
    CLedger ledger;
    int remaining = 600;
    for (const Made& m : made) {
        std::tm tm{};
        tm.tm_year = 2024 - 1900;
        tm.tm_mon = 2;
        tm.tm_mday = m.day;
        tm.tm_hour = m.hour;
        tm.tm_min = m.minute;
        tm.tm_isdst = -1;
        const int64_t start = static_cast<int64_t>(std::mktime(&tm));
        const int64_t row = ledger.Begin(start, "0570999911##64", remaining);
        CLedger::Ending e;
        e.end = start + m.seconds + 24;
        e.cause = m.cause;
        e.exitStatus = m.status;
        e.seconds = m.seconds;
        e.bytesIn = m.in;
        e.bytesOut = m.out;
        remaining -= m.seconds / 60;
        e.remainingAfter = remaining;
        e.remoteMessage = m.message;
        ledger.End(row, e);
    }
}

// The tray icon of a window showing `status`, its menu opened below it: the real factory's
// window and tray on the display's X11 tray (trayer), as a panel shows them.
// The end shown (--end): "drop" (the line dropped at 18:32), "redial" (redial 3 of 10 pending)
// or "gaveup" (no more redials), told to `window` with the statuses the core sends after it.
void ShowEnd(FakeHost& host, CMainWindowIface* window, const std::string& end)
{
    if (end.empty()) return;
    CMainWindow::SetNotifier(nullptr); // a preview tells the desktop nothing
    const int64_t at = QDateTime(QDate::currentDate(), QTime(18, 32)).toSecsSinceEpoch();
    if (end == "drop") host.lastEnd = LastEndInfo{EndCause::LineDropped, 16, at, true, 0, {}};
    else host.lastEnd = LastEndInfo{EndCause::DialFailed, 8, at, false, end == "gaveup" ? 10 : 0, {}};
    if (end == "redial") window->SetAttempt(true);
    // Redials come only with the box on.
    if (auto* w = dynamic_cast<CMainWindow*>(window); w && end != "drop")
        if (auto* box = UPanes::Find<QAbstractButton>(w, kPaneRedial)) box->setChecked(true);
    window->LastEndChanged();
    host.status = 0;
    for (short code : {kDialupError, kDialupIdle}) window->SetStatus(code);
    if (end == "redial") {
        host.redial = RedialInfo{3, 10, QDateTime::currentSecsSinceEpoch() + 4};
        window->RedialChanged();
    }
}

int TrayPreview(FakeHost& host, RecordingCommander& commander, short status, bool attempt, const std::string& end)
{
    CUiFactory factory(&host);
    CMainWindowIface* window = factory.CreateMainWindow(&commander);
    if (!window) return 1;
    host.status = status;
    if (attempt) window->SetAttempt(true);
    window->SetStatus(status);
    ShowEnd(host, window, end);
    window->Show();
    CTrayIcon* tray = factory.Tray();
    QTimer look;
    int tries = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (++tries > 100) QApplication::exit(1);
        if (!tray || !tray->IsShown() || !tray->Icon()->geometry().isValid()) return;
        look.stop();
        factory.MainWindow()->hide();
        const QRect icon = tray->Icon()->geometry();
        tray->Menu()->popup(icon.bottomLeft());
        QTimer::singleShot(700, [tray, icon] {
            const QRect g = tray->Menu()->geometry().united(icon).adjusted(-8, -4, 8, 8);
            std::printf("ready %dx%d+%d+%d\n", g.width(), g.height(), std::max(0, g.x()), std::max(0, g.y()));
            std::fflush(stdout);
            QTimer::singleShot(3000, [] { QApplication::exit(0); });
        });
    });
    look.start(100);
    const int code = QApplication::exec();
    factory.DestroyWindows();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    int panel = 1100;
    QString lang = "en";
    // The card panel: "read" (a whole reading), "none" (not measured yet), "measuring", or
    // "partial" (a reading in which the card did not give every item).
    QString card = "read";
    int status = 2;       // the status shown (--status); -4 with a holder named by --holder
    bool attempt = false; // a connection attempt runs (--attempt 1)
    std::string holder;
    bool refused = false; // with --status -5: sudo refused the administrator password (--refused 1)
    std::string end; // --end drop | redial | gaveup
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--panel")) panel = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--lang")) lang = argv[i + 1];
        if (!std::strcmp(argv[i], "--card")) card = argv[i + 1];
        if (!std::strcmp(argv[i], "--status")) status = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--attempt")) attempt = std::atoi(argv[i + 1]) != 0;
        if (!std::strcmp(argv[i], "--holder")) holder = argv[i + 1];
        if (!std::strcmp(argv[i], "--refused")) refused = std::atoi(argv[i + 1]) != 0;
        if (!std::strcmp(argv[i], "--end")) end = argv[i + 1];
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion("0.1");
    QTranslator ja;
    if (lang == "ja" && ja.load(":/i18n/kavanti_ja.qm")) QApplication::installTranslator(&ja);
    QTranslator qt;
    if (lang == "ja" && qt.load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt);

    TempDir tmp;
    ScopedEnv root("KAVANTI_ROOT", tmp / "root"), res("KAVANTI_RESOURCES", tmp / "res");
    WriteFileText(tmp / "res/DefaultPref.plist", TestDefaults());
    FakeHost host;
    host.prefs.LoadPreferences();
    RecordingCommander commander;
    if (panel == 1700) return TrayPreview(host, commander, static_cast<short>(status), attempt, end);
    CMainWindow window(&host, &commander);

    QWidget* shown = &window;
    if (panel == 1701) {
        // The set-up check on the preview's empty sandbox: pppd, the card and the buses missing.
        unsetenv("KAVANTI_PPPD");
        unsetenv("KAVANTI_SUDO");
        auto* doctor = new CDoctorWindow;
        doctor->move(0, 0);
        QObject::connect(doctor, &CDoctorWindow::Checked, doctor, [doctor] {
            QTimer::singleShot(500, [doctor] {
                const QRect g = doctor->frameGeometry();
                std::printf("ready %dx%d+%d+%d\n", g.width(), g.height(), g.x(), g.y());
                std::fflush(stdout);
                QTimer::singleShot(3000, [] { QApplication::exit(0); });
            });
        });
        doctor->show();
        const int code = app.exec();
        delete CDoctorWindow::GetDoctorWindow();
        return code;
    }
    if (panel == 1800) {
        // Connected, but names do not resolve: the remaining-time fetch failed for it.
        host.status = 2;
        window.SetStatus(2);
        window.SetLimitText(" ", 1, 132);
        window.SetNotice(CLinkNotice::NamesWords());
        window.SelectTab(1100);
    } else if (panel == 999) {
        shown = new CAboutWindow(&commander);
    } else if (panel == 1600) {
        MakeMarchSessions();
        shown = new CHistoryWindow(nullptr, 2024, 3);
    } else if (panel == 1500) {
        auto* d = new CAuthDialog;
        d->SetUserName("kavanti");
        shown = d;
    } else if (panel != 1800) {
        host.status = panel == 1300 ? 0 : static_cast<short>(status);
        host.portHolder.program = holder;
        host.portHolder.pid = holder.empty() ? 0 : 4242;
        host.portHolder.portPath = "/dev/ttyUSB0";
        if (status == -3) {
            // A port this user may not open: its group may.
            host.portHolder.denied = true;
            host.portHolder.group = "dialout";
            host.portHolder.groupMayOpen = true;
            host.portHolder.mode = 0660;
        }
        host.adminPasswordRefused = refused;
        if (attempt) window.SetAttempt(true);
        window.SetStatus(static_cast<short>(status));
        window.SetLimitText("12:34", 5, 133);
        ModemInformation info;
        info.modemName = Str255::From("AH-S405C");
        info.phsNo = Str255::From("070-1234-5678");
        info.firmwareVersion = Str255::From("Ver 1.02");
        info.channel = 2;
        const int16_t levels[13] = {5, 4, 4, 3, 5, 2, 1, 0, 3, 4, 5, 2, 3};
        std::copy(std::begin(levels), std::end(levels), info.intensity);
        info.takenAt = std::chrono::system_clock::now();
        if (card == "partial") info.unread = kItemPHSNumber | kItemChannel;
        if (card == "read" || card == "partial") window.SetCardInfo(&info);
        if (card == "measuring") {
            window.SetCardInfo(&info);
            host.status = 1;
            window.SetStatus(1);
        }
        window.SelectTab(panel);
        window.SetConfigButton(panel == 1400);
        if (end == "stored" || end == "nofetch") {
            // At start-up: the value kept from a fetch two hours ago, or none fetched yet.
            host.status = kAppIdle;
            window.SetStatus(kAppIdle);
            host.prefs.SetLimitTimeAt(end == "stored" ? QDateTime::currentSecsSinceEpoch() - 2 * 3600 : 0);
            window.SetLimitText(end == "stored" ? "12:34" : "", end == "stored" ? 5 : 0, kTraitsStored);
        } else if (end == "busy") {
            // Another program holds the card's port, found by the port check while idle.
            host.status = kAppIdle;
            window.SetStatus(kAppIdle);
            host.status = kAppPortBusy;
            host.portHolder = CPortHolderInfo{};
            host.portHolder.program = "minicom";
            host.portHolder.pid = 4242;
            host.portHolder.portPath = "/dev/ttyUSB0";
            window.SetStatus(kAppPortBusy);
        } else if (end == "quit") {
            // Quit asked for while connected: the question over the window.
            host.status = kAppConnected;
            window.SetStatus(kAppConnected);
            QTimer::singleShot(200, &window, [&window] { window.ListenToMessage(CMainWindow::kMsgQuit, nullptr); });
        } else if (end == "online") {
            // Connected an hour, 122 of the 125 minutes fetched left.
            host.status = 2;
            host.session = CSessionShown{0, 3723, 1234567, 45678};
            host.remaining = 122;
            window.SetStatus(2);
            window.SetLimitText("02:05", 5, 133);
            window.RemainingChanged();
        } else {
            ShowEnd(host, &window, end);
        }
    }
    shown->move(0, 0);
    shown->show();
    QTimer::singleShot(700, [shown] {
        const QRect g = shown->frameGeometry();
        std::printf("ready %dx%d+%d+%d\n", g.width(), g.height(), g.x(), g.y());
        std::fflush(stdout);
        QTimer::singleShot(3000, [] { QApplication::exit(0); });
    });
    const int code = app.exec();
    if (shown != &window) delete shown;
    return code;
}
