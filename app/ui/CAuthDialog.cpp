/*
 * Runs the modal dialog that asks for an administrator's name and password, as the configuration
 * layer's prompt. The OK and Cancel buttons go through ListenToMessage. It refuses a password that
 * holds CR or LF and shows the reason in pane 5 instead of closing. AskCredentials fills in the
 * name, runs the dialog on the stack, and writes both fields back only when it is accepted.
 * KeptForThisSessionOnly logs a notice and shows it without blocking.
 */
#include "app/ui/CAuthDialog.h"

#include "app/ui/CMainWindow.h"
#include "app/ui/UPanes.h"
#include "platform/shell/KSay.h"
#include "ui_1500.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

CAuthDialog::CAuthDialog(QWidget* parent) : QDialog(parent)
{
    Ui::CAuthDialog ui;
    ui.setupUi(this);
    UPanes::SetDialogFrame(this);
    setModal(true);
    for (int id : {kMsgOK, kMsgCancel})
        if (auto* b = UPanes::Find<QPushButton>(this, id))
            connect(b, &QPushButton::clicked, this, [this, id] { ListenToMessage(id); });
}

void CAuthDialog::SetUserName(const QString& name)
{
    if (auto* e = UPanes::Find<QLineEdit>(this, 3)) e->setText(name);
    // Focus goes to the password, the field left to type once the name is given.
    if (auto* e = UPanes::Find<QLineEdit>(this, 4)) e->setFocus();
}

QString CAuthDialog::UserName() const
{
    // Find takes a non-const widget, so constness is cast away here; the field is only read.
    auto* e = UPanes::Find<QLineEdit>(const_cast<CAuthDialog*>(this), 3);
    return e ? e->text() : QString();
}

QString CAuthDialog::Password() const
{
    auto* e = UPanes::Find<QLineEdit>(const_cast<CAuthDialog*>(this), 4);
    return e ? e->text() : QString();
}

void CAuthDialog::ListenToMessage(int32_t message)
{
    if (message == kMsgCancel) {
        reject();
    } else if (message == kMsgOK) {
        const QString pw = Password();
        if (pw.contains('\n') || pw.contains('\r')) {
            if (auto* l = UPanes::Find<QLabel>(this, 5)) {
                l->setText(tr("This password holds a line break, which sudo cannot read. Type it without one."));
                l->show();
            }
            return;
        }
        accept();
    }
}

bool CAuthPromptDialog::AskCredentials(std::string& userName, std::string& password)
{
    CAuthDialog dialog(QApplication::activeWindow());
    dialog.SetUserName(QString::fromStdString(userName));
    // On Cancel, or when the dialog is closed, the caller's name and password are left as they
    // were.
    if (dialog.exec() != QDialog::Accepted) return false;
    userName = dialog.UserName().toStdString();
    password = dialog.Password().toStdString();
    return true;
}

void CAuthPromptDialog::KeptForThisSessionOnly(const std::string& why)
{
    QWidget* window = nullptr;
    // Keeps the last main window among the top-level widgets. When there is none, the box gets no
    // parent and shows as a window of its own.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CMainWindow*>(w)) window = w;
    const QString text = CAuthDialog::tr("The administrator's password could not be kept in the keyring (%1). It is "
                                         "kept for this session only: Kavanti asks for it again after it is started "
                                         "again.")
                             .arg(QString::fromStdString(why));
    KLog::Say("%s", text.toLocal8Bit().constData());
    auto* box = new QMessageBox(QMessageBox::Information, window ? window->windowTitle() : QStringLiteral("Kavanti"), text,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("keptForSession"));
    UPanes::SetDialogFrame(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (window) box->setWindowModality(Qt::WindowModal);
    // open returns at once, so the caller is not held while the notice is up; the box deletes
    // itself when it is closed.
    box->open();
}
