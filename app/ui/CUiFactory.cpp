#include "app/ui/CUiFactory.h"
#include "app/ui/UPanes.h"

#include "app/ui/CAboutWindow.h"
#include "app/ui/CConfigView.h"
#include "app/ui/CMainWindow.h"
#include "app/ui/CTrayIcon.h"

#include <QMessageBox>

#include <exception>

CUiFactory::CUiFactory(CUiHost* host) : mHost(host) {}

CUiFactory::~CUiFactory()
{
    delete mTray;
}

CMainWindowIface* CUiFactory::CreateMainWindow(KCommander* commander)
{
    mCommander = commander;
    try {
        mWindow = new CMainWindow(mHost, commander);
    } catch (const std::exception&) {
        return nullptr;
    }
    connect(mWindow, &CMainWindow::AboutRequested, this, [this] { ShowAboutBox(); });

    // The tray follows its box as the other options do: at once, applied or not.
    mTray = new CTrayIcon(mWindow);
    if (CConfigView* options = mWindow->ConfigView()) {
        connect(options, &CConfigView::OptionToggled, mTray, [this](int paneID, bool on) {
            if (paneID != CConfigView::kShowTrayBox) return;
            mTray->SetWanted(on);
            if (!on && mWindow && mWindow->isHidden()) mWindow->showMinimized();
        });
        mTray->SetWanted(options->IsShowTrayIcon());
    }
    // A tray that goes away must not take a hidden window with it.
    connect(mTray, &CTrayIcon::Lost, this, [this] {
        if (mWindow && mWindow->isHidden()) mWindow->showMinimized();
    });
    // Started at login before the desktop's tray: the window waits minimised, and goes into the
    // tray once the tray is there, unless it was brought up meanwhile.
    connect(mWindow, &CMainWindow::ShownOnRequest, this, [this] { mAwaitingTray = false; });
    connect(mTray, &CTrayIcon::Found, this, [this] {
        if (mAwaitingTray && mWindow && mWindow->isVisible() && mWindow->isMinimized()) mWindow->hide();
        mAwaitingTray = false;
    });
    if (mStartHidden)
        mWindow->KeepHiddenAtStart([this] {
            HideApplication();
            mAwaitingTray = mWindow && mWindow->isMinimized();
        });
    return mWindow;
}

QSystemTrayIcon* CUiFactory::TrayIcon() const
{
    return mTray ? mTray->Icon() : nullptr;
}

void CUiFactory::StopAlert(const std::string& title, const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                    mWindow);
    UPanes::SetDialogFrame(&box);
    box.exec();
}

void CUiFactory::CautionAlert(const std::string& text)
{
    // Over the window the request came from: the about window when it is open.
    QWidget* over = CAboutWindow::GetAboutWindow();
    if (!over || !over->isVisible()) over = mWindow;
    auto* box = new QMessageBox(QMessageBox::Warning, over ? over->windowTitle() : QStringLiteral("Kavanti"),
                                QString::fromStdString(text), QMessageBox::Ok, over);
    box->setObjectName(QStringLiteral("cautionAlert"));
    UPanes::SetDialogFrame(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (over) box->setWindowModality(Qt::WindowModal);
    box->open();
}

void CUiFactory::ShowAboutBox()
{
    CAboutWindow::ShowAboutBox(mCommander, mWindow);
}

void CUiFactory::HideApplication()
{
    if (!mWindow) return;
    // Hidden only where the tray brings it back (or soon will: a tray still being looked for);
    // otherwise minimised, still in the task bar.
    if (mTray && mTray->IsShown()) mWindow->hide();
    else mWindow->showMinimized();
}

void CUiFactory::DestroyWindows()
{
    // The tray first: it reads the window to the last.
    delete mTray;
    mTray = nullptr;
    delete CAboutWindow::GetAboutWindow();
    delete mWindow.data();
}
