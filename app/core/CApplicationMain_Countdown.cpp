// The prepaid countdown: the minutes a fetch told, less the whole minutes online since, with
// the warning and the cut-off the options ask for. Its timer runs only while connected, one
// single shot to the next whole minute of the count.
#include "app/core/CApplicationMain.h"

#include "app/core/CMainWindowIface.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KTickTimer.h"
#include "platform/shell/KTicks.h"

#include <algorithm>

namespace {

constexpr uint32_t kTicksPerMinute = 60 * 60;

} // namespace

int32_t CApplicationMain::mRemaining = -1;

void CApplicationMain::StartCountdown(int32_t minutes)
{
    mCountdownBase = TickCount();
    mCountdownFrom = std::max<int32_t>(0, minutes);
    if (GetAppStatus() != kAppConnected) {
        SetRemaining(mCountdownFrom);
        return;
    }
    if (!mCountdownTimer) mCountdownTimer = std::make_unique<KTickTimer>([this] { CountdownTick(); });
    mCountdownTimer->Stop();
    CountdownTick();
}

void CApplicationMain::ResumeCountdown()
{
    mRemainingWarned = false;
    if (mRemaining >= 0 && GetAppStatus() == kAppConnected) StartCountdown(mRemaining);
}

void CApplicationMain::StopCountdown()
{
    if (mCountdownTimer) mCountdownTimer->Stop();
    PaceLedger();
}

void CApplicationMain::CountdownTick()
{
    if (GetAppStatus() != kAppConnected || mCountdownFrom < 0) {
        StopCountdown();
        return;
    }
    const uint32_t minutesOnline = (TickCount() - mCountdownBase) / kTicksPerMinute;
    const int32_t left = minutesOnline >= uint32_t(mCountdownFrom) ? 0 : mCountdownFrom - int32_t(minutesOnline);
    SetRemaining(left);
    // A tick timer fires once the clock is past its deadline: the tick before the next whole
    // minute is the deadline, so the count changes on the minute itself.
    if (left > 0 && mCountdownTimer) {
        mCountdownTimer->StartAt(mCountdownBase + (minutesOnline + 1) * kTicksPerMinute - 1);
        PaceLedger();
    } else {
        StopCountdown(); // paces the ledger too
    }
    LedgerUpdate();

    if (mAppPrefs.GetRemainingWarn() && !mRemainingWarned && left <= mAppPrefs.GetWarnMinutes()) {
        mRemainingWarned = true;
        if (mMainWindow) mMainWindow->RemainingWarning(left);
    }
    // Hung up while the card still has the minutes it was set to keep; the end is the
    // prepaid cut-off, which no redial follows.
    if (mAppPrefs.GetRemainingCutOff() && !mLimitEnding && left <= mAppPrefs.GetCutOffMinutes() && mPPPCtrl &&
        mPPPCtrl->IsLinkRunning()) {
        qCDebug(lcCore, "%d minutes of prepaid time left: hanging up", int(left));
        mLimitEnding = true;
        mPPPCtrl->Disconnect();
    }
}

void CApplicationMain::SetRemaining(int32_t minutes)
{
    if (minutes == mRemaining) return;
    qCDebug(lcCore, "prepaid time left: %d min", int(minutes));
    mRemaining = minutes;
    if (mMainWindow) mMainWindow->RemainingChanged();
}
