#include "app/ui/CAcceleratorView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include "app/netconfig/CSysConfig.h"
#include "app/prefs/CAppPrefs.h"
#include "app/ui/CUiHost.h"
#include "ui_1200.h"

CAcceleratorView::CAcceleratorView(CUiHost* host, QWidget* parent) : CPanel(host, parent)
{
    Ui::CAcceleratorView ui;
    ui.setupUi(this);
    const int16_t stored = mAppPrefs ? mAppPrefs->GetWebProxy() : 0;
    for (int i = 1; i <= 4; ++i)
        if (stored == i) SetChecked(1210 + i, true);
    // Each server is named by the host the desktop's proxy setting will carry.
    const QString applies = tr("Kavanti sets it as the desktop's web proxy while you are connected "
                               "and puts the old setting back when the link ends.");
    for (int i = 1; i <= 3; ++i) {
        const QString host = QString::fromLatin1(CSysConfig::kAcceleratorProxyHosts[size_t(i - 1)]);
        if (auto* b = Pane<QAbstractButton>(1210 + i)) {
            b->setText(tr("Accelerator server &%1 (%2)").arg(i).arg(host));
            b->setToolTip(tr("HTTP proxy %1, port %2. %3").arg(host, QString::fromLatin1(CSysConfig::kProxyPort), applies));
        }
    }
    if (auto* b = Pane<QAbstractButton>(1214)) b->setToolTip(tr("Web pages come straight from the sites, with no proxy."));
    if (auto* intro = findChild<QLabel*>(QStringLiteral("proxyIntro")))
        intro->setText(tr("%1 %2", "two sentences, one after the other")
                           .arg(intro->text(), tr("The server chosen applies only while you are connected.")));
    if (auto* b = Pane<QAbstractButton>(1221))
        b->setToolTip(tr("Only Firefox's cache is deleted; other browsers keep theirs. "
                         "Firefox must be closed when you apply."));
    LinkControls();
}

int16_t CAcceleratorView::PanelChoice()
{
    int16_t choice = 0;
    if (IsProxyServerA()) choice = 1;
    if (IsProxyServerB()) choice = 2;
    if (IsProxyServerC()) choice = 3;
    if (IsProxyNotUsed()) choice = 4;
    return choice;
}

void CAcceleratorView::ListenToMessage(int32_t message, void*)
{
    if ((message >= 1211 && message <= 1214) || message == 1221) ConfigChange();
}

void CAcceleratorView::ConfigChange()
{
    const int16_t stored = mAppPrefs ? mAppPrefs->GetWebProxy() : 0;
    SetConfigSaved(!IsClearCaches() && PanelChoice() == stored);
}

void CAcceleratorView::SetConnected(bool connected)
{
    // The desktop's proxy is the link's own while it is up: it changes with the next link.
    LockWhileConnected({findChild<QWidget*>(QStringLiteral("proxyBox")), Pane<QWidget>(1221)}, connected);
}

void CAcceleratorView::SaveSettings()
{
    if (!mHost || !mAppPrefs) return;
    // The rights come once the keychain has answered, without the window waiting on it.
    mHost->Authorization([panel = QPointer<CAcceleratorView>(this)](bool granted) {
        if (panel && granted) panel->SaveGranted();
    });
}

void CAcceleratorView::SaveGranted()
{
    if (!mHost || !mAppPrefs) return;
    if (IsClearCaches()) {
        mHost->ClearWebCache();
        // Turning the box off must not be taken for a user's change.
        const QSignalBlocker block(Pane<QWidget>(1221));
        SetChecked(1221, false);
    }
    const int16_t choice = PanelChoice();
    if (const int16_t old = mAppPrefs->GetWebProxy(); choice != old) {
        mAppPrefs->SetWebProxy(choice);
        if (mAppPrefs->SavePreferences(CAppPrefs::kSectionAccelerator) != kStatusOK) {
            // Neither the network store nor the browser gets a proxy the settings did not keep.
            mAppPrefs->SetWebProxy(old);
            BroadcastMessage(kMsgSaveFailed);
            ConfigChange();
            return;
        }
        // The browser restarts on the new proxy: once the tool has written it.
        mHost->NetworkSetting([panel = QPointer<CAcceleratorView>(this)](OSStatus) {
            if (panel) panel->ProcessCommand(kCmdRestartBrowser);
        });
    }
    SetConfigSaved(true);
}
