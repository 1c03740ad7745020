/*
 * Backs the options panel: a set of check boxes and three minute spin boxes, each mirrored against
 * its value in CAppPrefs, except the start-at-login box, which mirrors KAutostart. Stored and
 * Store map each box to its getter or setter, and the remaining boxes index the ApplicationSetting
 * flags from kFirstBox. StoredMinutes and StoreMinutes do the same for the spin boxes.
 * ConfigChange compares the panel with those stored values to turn Apply on or off. SaveSettings
 * writes the preferences section first, rolling memory back when that fails, and only then the
 * autostart entry.
 */
#include "app/ui/CConfigView.h"

#include "app/prefs/CAppPrefs.h"
#include "platform/launch/KAutostart.h"
#include "ui_1400.h"

#include <QCoreApplication>
#include <QSpinBox>

#include <iterator>

namespace {
// These boxes are compared and saved as a set; ListenToMessage ignores any pane not listed here.
constexpr int kBoxes[] = {kOptionAutoConnect,    kOptionAutoMeasure,      kOptionOpenBrowser,
                          kOptionOpenMail,       kOptionRestartBrowser,   kOptionHideAfterConnect,
                          kOptionFetchRemainingTime, kOptionShowTray,     kOptionReconnectAfterWake,
                          kOptionIdleHangUp,     kOptionRemainingWarn, kOptionRemainingCutOff,
                          kOptionStartAtLogin,   kOptionQuitAsk};
// Each spin box of minutes, with the box that switches its option on.
struct MinutesField {
    int field, box;
};
// Each spin box is enabled only while its box is checked, both at construction and on every
// toggle.
constexpr MinutesField kMinutes[] = {{kOptionIdleMinutes, kOptionIdleHangUp},
                                     {kOptionWarnMinutes, kOptionRemainingWarn},
                                     {kOptionCutOffMinutes, kOptionRemainingCutOff}};
} // namespace

CConfigView::CConfigView(CUiHost* host, QWidget* parent) : CPanel(host, parent)
{
    Ui::CConfigView ui;
    ui.setupUi(this);
    for (int box : kBoxes) SetChecked(box, Stored(box));
    for (const MinutesField& m : kMinutes)
        if (auto* minutes = Pane<QSpinBox>(m.field)) {
            minutes->setValue(StoredMinutes(m.field));
            minutes->setEnabled(IsChecked(m.box));
            // Each change of minutes re-runs the comparison that turns Apply on or off.
            connect(minutes, &QSpinBox::valueChanged, this, [this] { ConfigChange(); });
        }
    LinkControls();
}

void CConfigView::ShowQuitAsk()
{
    SetChecked(kQuitAskBox, Stored(kQuitAskBox));
    ConfigChange();
}

int CConfigView::Minutes(int field)
{
    auto* minutes = Pane<QSpinBox>(field);
    // Without the spin box the stored value is used instead, so that field never counts as
    // changed.
    return minutes ? minutes->value() : StoredMinutes(field);
}

int32_t CConfigView::StoredMinutes(int field) const
{
    if (field == kWarnMinutesField) return mAppPrefs ? mAppPrefs->GetWarnMinutes() : CAppPrefs::kWarnMinutesDefault;
    if (field == kCutOffMinutesField)
        return mAppPrefs ? mAppPrefs->GetCutOffMinutes() : CAppPrefs::kCutOffMinutesDefault;
    // Any field that is neither the warning nor the cut-off field is taken as the idle minutes.
    return mAppPrefs ? mAppPrefs->GetIdleMinutes() : CAppPrefs::kIdleMinutesDefault;
}

void CConfigView::StoreMinutes(int field, int32_t minutes)
{
    if (!mAppPrefs) return;
    if (field == kWarnMinutesField) mAppPrefs->SetWarnMinutes(minutes);
    else if (field == kCutOffMinutesField) mAppPrefs->SetCutOffMinutes(minutes);
    else mAppPrefs->SetIdleMinutes(minutes);
}

bool CConfigView::IsBox(int32_t paneID)
{
    for (int box : kBoxes)
        if (box == paneID) return true;
    return false;
}

bool CConfigView::Stored(int paneID) const
{
    // Read from the system on each call rather than from the preferences, so a change made outside
    // the panel shows up as a difference in ConfigChange.
    if (paneID == kStartAtLoginBox) return KAutostart::IsOn();
    if (!mAppPrefs) return false;
    if (paneID == kShowTrayBox) return mAppPrefs->GetShowTrayIcon();
    if (paneID == kReconnectAfterWakeBox) return mAppPrefs->GetReconnectAfterWake();
    if (paneID == kQuitAskBox) return mAppPrefs->GetQuitAsk();
    if (paneID == kIdleHangUpBox) return mAppPrefs->GetIdleHangUp();
    if (paneID == kRemainingWarnBox) return mAppPrefs->GetRemainingWarn();
    if (paneID == kRemainingCutOffBox) return mAppPrefs->GetRemainingCutOff();
    // Every other box is an ApplicationSetting flag indexed from kFirstBox: a box at kFirstBox + 3
    // reads flag 3.
    return mAppPrefs->GetAppSet(static_cast<int16_t>(paneID - kFirstBox));
}

void CConfigView::Store(int paneID, bool on)
{
    if (!mAppPrefs || paneID == kStartAtLoginBox) return; // written by SaveSettings, after the preferences
    if (paneID == kShowTrayBox) mAppPrefs->SetShowTrayIcon(on);
    else if (paneID == kReconnectAfterWakeBox) mAppPrefs->SetReconnectAfterWake(on);
    else if (paneID == kQuitAskBox) mAppPrefs->SetQuitAsk(on);
    else if (paneID == kIdleHangUpBox) mAppPrefs->SetIdleHangUp(on);
    else if (paneID == kRemainingWarnBox) mAppPrefs->SetRemainingWarn(on);
    else if (paneID == kRemainingCutOffBox) mAppPrefs->SetRemainingCutOff(on);
    else mAppPrefs->SetAppSet(static_cast<int16_t>(paneID - kFirstBox), on);
}

bool CConfigView::IsOptionSet(int32_t paneID)
{
    // True only for a checked pane from kFirstBox to kFirstBox + kBoxCount - 1. Any id outside
    // that range gives false without looking at a pane.
    return paneID >= kFirstBox && paneID < kFirstBox + kBoxCount && IsChecked(paneID);
}

void CConfigView::ListenToMessage(int32_t message, void*)
{
    if (!IsBox(message)) return;
    // A toggled box enables or disables its own minutes field before the comparison runs.
    for (const MinutesField& m : kMinutes)
        if (message == m.box)
            if (auto* minutes = Pane<QSpinBox>(m.field)) minutes->setEnabled(IsChecked(m.box));
    ConfigChange();
    // The signal is sent after Apply's state has been updated for this change.
    emit OptionToggled(message, IsBoxChecked(message));
}

void CConfigView::ConfigChange()
{
    bool same = true;
    for (int box : kBoxes)
        if (IsBoxChecked(box) != Stored(box)) same = false;
    for (const MinutesField& m : kMinutes)
        if (mAppPrefs && Minutes(m.field) != StoredMinutes(m.field)) same = false;
    SetConfigSaved(same);
}

void CConfigView::SaveSettings()
{
    if (mAppPrefs) {
        constexpr size_t kCount = std::size(kBoxes);
        // Each old value is taken before its Store, so a failed write can put every box back.
        bool old[kCount];
        for (size_t i = 0; i < kCount; ++i) {
            old[i] = Stored(kBoxes[i]);
            Store(kBoxes[i], IsBoxChecked(kBoxes[i]));
        }
        constexpr size_t kFields = std::size(kMinutes);
        int32_t oldMinutes[kFields];
        for (size_t i = 0; i < kFields; ++i) {
            oldMinutes[i] = StoredMinutes(kMinutes[i].field);
            StoreMinutes(kMinutes[i].field, Minutes(kMinutes[i].field));
        }
        // One save writes every option box and minutes field together under section 1400.
        if (mAppPrefs->SavePreferences(CAppPrefs::kSectionOptions) != kStatusOK) {
            // Memory keeps what the file keeps, so Apply stays on for another try.
            for (size_t i = 0; i < kCount; ++i) Store(kBoxes[i], old[i]);
            for (size_t i = 0; i < kFields; ++i) StoreMinutes(kMinutes[i].field, oldMinutes[i]);
            BroadcastMessage(kMsgSaveFailed);
            ConfigChange();
            return;
        }
    }
    // The entry is the record of this choice: when it cannot be written the box differs from it
    // and Apply stays on.
    const bool startAtLogin = IsBoxChecked(kStartAtLoginBox);
    // The entry is written only when it differs from the box, and only after the preferences were
    // saved, so a failed save never touches it.
    if (startAtLogin != KAutostart::IsOn()) {
        mAutostartError = KAutostart::Set(startAtLogin, QCoreApplication::applicationFilePath().toStdString());
        // The nonzero result stays in mAutostartError after kMsgAutostartFailed is broadcast.
        if (mAutostartError != 0) {
            BroadcastMessage(kMsgAutostartFailed);
            ConfigChange();
            return;
        }
    }
    SetConfigSaved(true);
}
