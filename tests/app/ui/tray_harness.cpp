// ui_tray_harness: the real main window and its tray icon (made by the real factory) over a
// sandboxed preferences file, for the tray's tests on Xvfb with a tray of their own. It runs
// apart from the test so that Qt's once-per-process tray decision is fresh each time. Says
// "ready" once the window is up, then reads one command a line and answers each with one line:
//   status N         the window shows status N (the host's application status follows)
//   attempt 0|1      an attempt begins or ends
//   option 0|1       a click on "Show Kavanti in the tray" when it is not already so
//   account-invalid  the user name becomes one the panel refuses
//   hide | show      the after-connect hiding; the window brought back
//   end C W G        an attempt ended with cause C (EndCause's number), after the link was up
//                    (W 1) or not, giving up after G redials; "end -1" clears the last end
//   redial A         redial A of 10 pending, 5 s from now; "redial 0" none
//   state            "state tray=T shown=S visible=V minimized=M history=H connect=C
//                    disconnect=D cancel=X commands=N,N,..." (1 or 0; the commands sent up)
// The others answer "ok". It ends at the end of its input.
//   ui_tray_harness [--tray-off] [--autostart]   (--autostart: started at login, as kavanti --autostart)
#include "UiFixture.h"

#include <cstdio>
#include <ctime>

#include "app/ui/CConfigView.h"
#include "app/ui/CDialupView.h"
#include "app/ui/CHistoryWindow.h"
#include "app/ui/CTrayIcon.h"
#include "app/ui/CUiFactory.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <unistd.h>

namespace {

bool Enabled(QWidget* window, int id)
{
    const QWidget* w = UPanes::FindWidget(window, id);
    return w && w->isEnabled();
}

std::string State(CUiFactory& factory, const RecordingCommander& commander)
{
    CMainWindow* w = factory.MainWindow();
    std::string commands;
    for (int32_t c : commander.commands) commands += (commands.empty() ? "" : ",") + std::to_string(c);
    const CHistoryWindow* history = CHistoryWindow::GetHistoryWindow();
    char line[512];
    std::snprintf(line, sizeof line,
                  "state tray=%d shown=%d visible=%d minimized=%d history=%d connect=%d disconnect=%d cancel=%d "
                  "commands=%s",
                  factory.TrayIcon() != nullptr, factory.Tray() && factory.Tray()->IsShown(), w->isVisible(),
                  w->isMinimized(), history && history->isVisible(), Enabled(w, 1102), Enabled(w, 1101),
                  Enabled(w, 1103), commands.c_str());
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    bool trayOff = false, autostart = false;
    for (int i = 1; i < argc; ++i) {
        trayOff |= std::string(argv[i]) == "--tray-off";
        autostart |= std::string(argv[i]) == "--autostart";
    }
    QApplication app(argc, argv);
    TempDir tmp;
    ScopedEnv root("KAVANTI_ROOT", tmp / "root"), res("KAVANTI_RESOURCES", tmp / "res");
    WriteFileText(tmp / "res/DefaultPref.plist",
                  TestDefaults(trayOff ? "<key>ShowTrayIcon</key><false/>\n" : ""));
    FakeHost host;
    if (host.prefs.LoadPreferences() != 0) return 1;
    RecordingCommander commander;
    CUiFactory factory(&host);
    factory.SetStartHidden(autostart);
    CMainWindowIface* window = factory.CreateMainWindow(&commander);
    if (!window) return 1;
    window->SetStatus(0);
    window->Show();
    CMainWindow* w = factory.MainWindow();

    std::string pending;
    auto run = [&](const std::string& line) {
        std::string answer = "ok";
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const int arg = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        if (verb == "status") {
            host.status = static_cast<short>(arg);
            window->SetStatus(static_cast<short>(arg));
        } else if (verb == "attempt") {
            window->SetAttempt(arg != 0);
        } else if (verb == "option") {
            auto* box = UPanes::Find<QCheckBox>(w, CConfigView::kShowTrayBox);
            if (box && box->isChecked() != (arg != 0)) box->click();
        } else if (verb == "account-invalid") {
            if (auto* user = UPanes::Find<QLineEdit>(w, 1112)) user->setText("x");
        } else if (verb == "end") {
            int cause = -1, connected = 0, gaveUp = 0;
            std::sscanf(line.c_str(), "end %d %d %d", &cause, &connected, &gaveUp);
            host.lastEnd.reset();
            if (cause >= 0)
                host.lastEnd = LastEndInfo{static_cast<EndCause>(cause), -1, std::time(nullptr), connected != 0, gaveUp, {}};
            window->LastEndChanged();
        } else if (verb == "redial") {
            host.redial.reset();
            if (arg > 0) host.redial = RedialInfo{arg, 10, std::time(nullptr) + 5};
            window->RedialChanged();
        } else if (verb == "hide") {
            factory.HideApplication();
        } else if (verb == "show") {
            window->Show();
        } else if (verb == "state") {
            answer = State(factory, commander);
        } else {
            answer = "unknown command: " + line;
        }
        QApplication::processEvents();
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(buf, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            run(line);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    const int code = QApplication::exec();
    factory.DestroyWindows();
    return code;
}
