/*
 * Builds the about dialog from its form and keeps at most one open through a static pointer. The
 * close button and the two picture buttons all go through ListenToMessage: close closes the
 * window, and the pictures send the mail and web commands on through the commander. ShowAboutBox
 * reuses the open window or makes a new one. Because closing deletes the window, the destructor
 * clears the pointer.
 */
#include "app/ui/CAboutWindow.h"

#include "app/ui/UPanes.h"
#include "ui_999.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

CAboutWindow* CAboutWindow::mAboutWindow = nullptr;

CAboutWindow::CAboutWindow(KCommander* commander, QWidget* parent) : QDialog(parent), KCommander(commander)
{
    Ui::CAboutWindow ui;
    ui.setupUi(this);
    // Closing deletes the dialog, so the destructor runs and the next ShowAboutBox builds a fresh
    // window.
    setAttribute(Qt::WA_DeleteOnClose);
    UPanes::SetDialogFrame(this);
    mAboutWindow = this;
    UPanes::SetPicture(UPanes::Find<QLabel>(this, 128), 128);
    if (auto* v = UPanes::Find<QLabel>(this, 998))
        v->setText(tr("Version %1").arg(QApplication::applicationVersion()));
    for (int id : {1421, 1422}) {
        if (auto* b = UPanes::Find<QToolButton>(this, id)) {
            b->setIcon(QIcon(UPanes::Picture(id, b->iconSize())));
            connect(b, &QToolButton::clicked, this, [this, id] { ListenToMessage(id, nullptr); });
        }
    }
    if (auto* close = UPanes::Find<QPushButton>(this, kMsgClose))
        connect(close, &QPushButton::clicked, this, [this] { ListenToMessage(kMsgClose, nullptr); });
}

CAboutWindow::~CAboutWindow()
{
    // The pointer is cleared only when it still names this window, because the constructor sets it
    // without checking.
    if (mAboutWindow == this) mAboutWindow = nullptr;
}

CAboutWindow* CAboutWindow::ShowAboutBox(KCommander* commander, QWidget* parent)
{
    if (mAboutWindow) {
        // Raising only when another window is active keeps a window already in front from being
        // activated again.
        if (QApplication::activeWindow() != mAboutWindow) {
            mAboutWindow->raise();
            mAboutWindow->activateWindow();
        }
        return mAboutWindow;
    }
    auto* w = new CAboutWindow(commander, parent);
    // A dialog with a parent opens centred over it; the parent's own place is kept.
    w->show();
    return w;
}

void CAboutWindow::ListenToMessage(int32_t message, void*)
{
    switch (message) {
    case kMsgClose: close(); break;
    case 1421: ProcessCommand(kCmdOpenMail); break;
    case 1422: ProcessCommand(kCmdOpenWeb); break;
    default: break;
    }
}
