#include "app/ui/CConfigView.h"

#include "app/prefs/CAppPrefs.h"
#include "ui_1400.h"

#include <QSpinBox>

#include <iterator>

namespace {
constexpr int kBoxes[] = {kOptionAutoConnect,    kOptionAutoMeasure,      kOptionOpenBrowser,
                          kOptionOpenMail,       kOptionRestartBrowser,   kOptionHideAfterConnect,
                          kOptionFetchRemainingTime, kOptionShowTray,     kOptionReconnectAfterWake,
                          kOptionIdleHangUp};
} // namespace

CConfigView::CConfigView(CUiHost* host, QWidget* parent) : CPanel(host, parent)
{
    Ui::CConfigView ui;
    ui.setupUi(this);
    for (int box : kBoxes) SetChecked(box, Stored(box));
    if (auto* minutes = Pane<QSpinBox>(kIdleMinutesField)) {
        minutes->setValue(mAppPrefs ? mAppPrefs->GetIdleMinutes() : CAppPrefs::kIdleMinutesDefault);
        minutes->setEnabled(IsChecked(kIdleHangUpBox));
        connect(minutes, &QSpinBox::valueChanged, this, [this] { ConfigChange(); });
    }
    LinkControls();
}

int CConfigView::IdleMinutes()
{
    auto* minutes = Pane<QSpinBox>(kIdleMinutesField);
    return minutes ? minutes->value() : CAppPrefs::kIdleMinutesDefault;
}

bool CConfigView::IsBox(int32_t paneID)
{
    for (int box : kBoxes)
        if (box == paneID) return true;
    return false;
}

bool CConfigView::Stored(int paneID) const
{
    if (!mAppPrefs) return false;
    if (paneID == kShowTrayBox) return mAppPrefs->GetShowTrayIcon();
    if (paneID == kReconnectAfterWakeBox) return mAppPrefs->GetReconnectAfterWake();
    if (paneID == kIdleHangUpBox) return mAppPrefs->GetIdleHangUp();
    return mAppPrefs->GetAppSet(static_cast<int16_t>(paneID - kFirstBox));
}

void CConfigView::Store(int paneID, bool on)
{
    if (!mAppPrefs) return;
    if (paneID == kShowTrayBox) mAppPrefs->SetShowTrayIcon(on);
    else if (paneID == kReconnectAfterWakeBox) mAppPrefs->SetReconnectAfterWake(on);
    else if (paneID == kIdleHangUpBox) mAppPrefs->SetIdleHangUp(on);
    else mAppPrefs->SetAppSet(static_cast<int16_t>(paneID - kFirstBox), on);
}

bool CConfigView::IsOptionSet(int32_t paneID)
{
    return paneID >= kFirstBox && paneID < kFirstBox + kBoxCount && IsChecked(paneID);
}

void CConfigView::ListenToMessage(int32_t message, void*)
{
    if (!IsBox(message)) return;
    if (message == kIdleHangUpBox)
        if (auto* minutes = Pane<QSpinBox>(kIdleMinutesField)) minutes->setEnabled(IsChecked(kIdleHangUpBox));
    ConfigChange();
    emit OptionToggled(message, IsBoxChecked(message));
}

void CConfigView::ConfigChange()
{
    bool same = true;
    for (int box : kBoxes)
        if (IsBoxChecked(box) != Stored(box)) same = false;
    if (mAppPrefs && IdleMinutes() != mAppPrefs->GetIdleMinutes()) same = false;
    SetConfigSaved(same);
}

void CConfigView::SaveSettings()
{
    if (mAppPrefs) {
        constexpr size_t kCount = std::size(kBoxes);
        bool old[kCount];
        for (size_t i = 0; i < kCount; ++i) {
            old[i] = Stored(kBoxes[i]);
            Store(kBoxes[i], IsBoxChecked(kBoxes[i]));
        }
        const int32_t oldMinutes = mAppPrefs->GetIdleMinutes();
        mAppPrefs->SetIdleMinutes(IdleMinutes());
        if (mAppPrefs->SavePreferences(CAppPrefs::kSectionOptions) != kStatusOK) {
            // Memory keeps what the file keeps, so Apply stays on for another try.
            for (size_t i = 0; i < kCount; ++i) Store(kBoxes[i], old[i]);
            mAppPrefs->SetIdleMinutes(oldMinutes);
            BroadcastMessage(kMsgSaveFailed);
            ConfigChange();
            return;
        }
    }
    SetConfigSaved(true);
}
