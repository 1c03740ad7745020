// kavanti: the application program. Makes the QApplication and the application object, hands
// the core its window and the configuration layer its credentials dialog, and runs the loop.
#include "app/core/CApplicationMain.h"
#include "app/core/CMainWindowIface.h"
#include "app/netconfig/CAuthPrompt.h"
#include "app/ui/CAuthDialog.h"
#include "app/main/CCoreUiHost.h"
#include "app/ui/CDBusControl.h"
#include "app/ui/CDialupView.h"
#include "app/ui/CMainWindow.h"
#include "app/ui/CUiFactory.h"
#include "platform/shell/KEventLoop.h"
#include "platform/shell/KSay.h"

#include "app/core/CLaunchHooks.h"
#include "platform/launch/KAutostart.h"
#include "platform/shell/KQuitSignals.h"
#include "platform/launch/ULaunchURL.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kUsage =
    "Usage: kavanti [--autostart | --help | --version]\n"
    "\n"
    "Dial-up manager for the prepaid PHS data service. Its settings are in its window and in\n"
    "$XDG_CONFIG_HOME/kavanti/Kavanti.plist (~/.config/kavanti/Kavanti.plist by default). It\n"
    "needs a graphical display.\n"
    "\n"
    "  --autostart start hidden in the tray, as the option \"Start Kavanti when I log in\"\n"
    "              does; a Kavanti already running is left as it is\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "kavanti-ctl talks to a running Kavanti from scripts.\n";

// The top of the command chain: what the framework itself does for the application.
class CShellCommander : public KCommander {
public:
    bool ObeyCommand(int32_t command, void* param) override
    {
        if (command == kCmdQuit) {
            KEventLoop::Quit(0);
            // A modal dialog runs a loop of its own (the credentials dialog): it goes, so that
            // the quit acts at once.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
            return true;
        }
        return KCommander::ObeyCommand(command, param);
    }
};

class CDesktopLaunchHooks : public CLaunchHooks {
public:
    void LaunchHelper(const char* url) override { ULaunchURL::LaunchHelper(url ? url : ""); }
    OSStatus LaunchURL(const Str255& url) override { return ULaunchURL::LaunchURL(url); }
    void LaunchDefaultBrowser() override { ULaunchURL::LaunchDefaultBrowser(); }
};

void SayNoDisplay(const char* where)
{
    KLog::Say("Kavanti is a desktop program and needs a graphical display, but none %s.\n"
              "Start it in a desktop session (X11 or Wayland). Without a display, kavanti-ctl does what\n"
              "scripts and terminals need: kavanti-ctl card-info, ports, location, and the commands that drive\n"
              "a Kavanti running in a desktop session (see kavanti-ctl --help).",
              where);
}

bool HasEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt ends a program whose display cannot be opened with abort() and a hint to reinstall it;
// while the application object is made, that becomes our message and exit status 1.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        const std::string where = display.isEmpty() ? std::string("could be opened")
                                                    : "could be opened at DISPLAY=" + display.toStdString();
        SayNoDisplay(where.c_str());
        std::_Exit(1);
    }
    // The platform plugins' own complaints on the way there are replaced by the message above.
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void InstallTranslations(QApplication& app)
{
    const QLocale locale;
    auto* ours = new QTranslator(&app);
    if (ours->load(locale, "kavanti", "_", ":/i18n")) QApplication::installTranslator(ours);
    // Qt's own texts (the buttons of the message boxes) in the same language.
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt);
}

} // namespace

int main(int argc, char** argv)
{
    KLog::SetProgram("kavanti");
    KPaths::EnterSandboxEnvironment();
    bool autostart = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], KAutostart::kOption) == 0) {
            autostart = true;
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kavanti %s\n", KAVANTI_VERSION);
            return 0;
        }
        KLog::Say("unknown option '%s'\n\n%s", argv[i], kUsage);
        return 2;
    }

    // No display at all: say so before Qt tries one.
    if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY") && !HasEnv("QT_QPA_PLATFORM")) {
        SayNoDisplay("is set (neither DISPLAY nor WAYLAND_DISPLAY)");
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(NoDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    // A second start shows the running Kavanti's window instead of opening another.
    if (CDBusControl::HandOverToRunningInstance(!autostart)) return 0;
    QApplication::setApplicationName("Kavanti");
    QApplication::setApplicationVersion(KAVANTI_VERSION);
    QApplication::setDesktopFileName("org.kavanti.Kavanti");
    QApplication::setWindowIcon(QIcon(":/pictures/kavanti.svg"));
    // The window has no close button; closing an about window must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallTranslations(app);

    CCoreUiHost host;
    CUiFactory factory(&host);
    factory.SetStartHidden(autostart);
    RegisterWindowFactory(&factory);
    CAuthPromptDialog prompt;
    RegisterAuthPrompt(&prompt);
    CDesktopLaunchHooks launch;
    RegisterLaunchHooks(&launch);

    int code = 1;
    {
        CShellCommander shell;
        // The session's end or a terminal's Ctrl+C quit as the menu does: the link is hung up
        // and the desktop's proxy restored on the way out.
        KQuitSignals::Install([&shell](int) { shell.ObeyCommand(kCmdQuit, nullptr); });
        CApplicationMain appMain;
        appMain.SetSuperCommander(&shell);
        if (appMain.StartUp()) {
            CDBusControl::Hooks hooks;
            hooks.appStatus = [] { return short(CApplicationMain::GetAppMain()->GetAppStatus()); };
            // A script's Quit asks nothing and leaves a link up (a script disconnects first when
            // it means to); the next start takes the link over.
            hooks.quit = [&appMain] {
                bool keepLink = true;
                appMain.ObeyCommand(kCmdQuit, &keepLink);
            };
            CMainWindow* window = factory.MainWindow();
            CDialupView* dialup = window ? window->DialupView() : nullptr;
            if (dialup) hooks.accountValid = [dialup] { return dialup->CheckUserName() && dialup->CheckPassword(); };
            hooks.connectRefusal = [] { return QString::fromStdString(CApplicationMain::GetConnectRefusal()); };
            hooks.lastEnd = [] {
                QVariantMap m;
                if (const auto& end = CApplicationMain::GetLastEnd()) {
                    m.insert(QStringLiteral("Cause"), QString::fromLatin1(EndCauseName(end->cause)));
                    m.insert(QStringLiteral("ExitStatus"), end->exitStatus);
                    m.insert(QStringLiteral("Time"), qlonglong(end->time));
                    m.insert(QStringLiteral("Text"), LastEndText(*end));
                    m.insert(QStringLiteral("RemoteMessage"), QString::fromStdString(end->remoteMessage));
                }
                return m;
            };
            hooks.redial = [] {
                QVariantMap m;
                if (const auto& redial = CApplicationMain::GetPendingRedial()) {
                    m.insert(QStringLiteral("Attempt"), qint16(redial->attempt));
                    m.insert(QStringLiteral("Of"), qint16(redial->of));
                    m.insert(QStringLiteral("At"), qlonglong(redial->at));
                }
                return m;
            };
            hooks.session = [] {
                QVariantMap m;
                if (const auto session = CApplicationMain::GetSession()) {
                    m.insert(QStringLiteral("Start"), qlonglong(session->start));
                    m.insert(QStringLiteral("Seconds"), uint(session->seconds));
                    m.insert(QStringLiteral("BytesIn"), qulonglong(session->bytesIn));
                    m.insert(QStringLiteral("BytesOut"), qulonglong(session->bytesOut));
                }
                return m;
            };
            hooks.remainingMinutes = [] { return CApplicationMain::RemainingMinutes(); };
            hooks.forgetAdministrator = [&host] { host.ForgetAdministrator(); };
            CDBusControl control(window, hooks);
            // Lost a start race to another instance: it has been asked to show its window.
            if (control.Start() == CDBusControl::StartResult::Taken) code = 0;
            else code = KEventLoop::Run();
        }
        // The window belongs to the framework: it goes before the application object, saving
        // its position, the modem-script option and the remaining time.
        factory.DestroyWindows();
    }
    KQuitSignals::Uninstall();
    RegisterAuthPrompt(nullptr);
    RegisterWindowFactory(nullptr);
    return code;
}
