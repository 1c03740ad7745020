// The connection sequence: script check, configuration, location wait and dial; then the
// dial-up statuses that follow from it.
#include "app/core/CApplicationMain.h"
#include "app/core/CLinkNotice.h"

#include "NetSCF/NetSCFModemScripts.h"
#include "app/core/CLaunchHooks.h"
#include "app/core/CMainWindowIface.h"
#include "app/netconfig/CSysConfig.h"
#include "app/netconfig/USysConfig.h"
#include "app/ppp/CPPPRedial.h"
#include "platform/launch/KDesktopProxy.h"
#include "platform/shell/KTicks.h"

#include <cstring>
#include <string>

namespace {

std::string FromStr255(const Str255& s) { return std::string(s.View()); }

} // namespace

bool CApplicationMain::CheckCCLFile(const char* deviceName)
{
    // The script the configuration will name (one table, in CSysConfig); the Slipper's own
    // script is the one that must be there, whatever the script option says.
    const bool slipper = deviceName && std::strcmp(deviceName, kSlipperDeviceName) == 0;
    Str255 model;
    if (!slipper && !GetAppModemName(&model))
        model = Str255();
    const char* script = CSysConfig::ModemScriptName(slipper, true, slipper ? nullptr : &model);
    PRef<PArray> scripts;
    if (NetSCCreateCCLArray(scripts) != kStatusOK || !scripts)
        return false;
    for (size_t i = 0; i < scripts->Count(); ++i)
        if (const PString* name = scripts->AtAs<PString>(i); name && *name == script)
            return true;
    return false;
}

bool CApplicationMain::WaitChangeSet(const char* name)
{
    const uint32_t start = TickCount();
    for (;;) {
        char current[256] = {};
        USysConfig::GetCurrentSetName(current);
        if (std::strcmp(current, name) == 0)
            return true;
        Delay(kLocationPoll);
        if (TickCount() - start >= kLocationWait)
            return false;
    }
}

void CApplicationMain::ReadCardThenDial()
{
    // The Slipper is never asked; a port that is not free for us gets nothing (StartDialup then
    // ends the attempt as the status says).
    if (mIsUseSlipper || GetAppStatus() != kAppIdle) {
        StartDialup();
        return;
    }
    // The PHS number is read again (a failed read leaves it empty), and the model name too when
    // it is not known and no look-up of it failed for this card.
    mPHSNo = Str255();
    std::vector<CCardLookup::Item> items = {CCardLookup::Item::kPHSNumber};
    if (mModemName.Length() == 0 && !mModemNameFailed) items.push_back(CCardLookup::Item::kModelName);
    const uint64_t attempt = mAttemptSerial;
    auto goOn = [this, attempt] {
        EndWait();
        if (attempt == mAttemptSerial && mAttempt == Attempt::kRunning) StartDialup();
        ReleaseHeld();
    };
    BeginWait(Wait::kCardLookup, kCardLookupBoundMs, [this, goOn] {
        // The card keeps the line busy past every limit: go on without what it did not give.
        mLookup.reset();
        goOn();
    });
    mLookup = std::make_unique<CCardLookup>(items, this, [this, goOn](const std::vector<CCardLookup::Answer>& answers) {
        TakeLookup(answers);
        mLookup.reset(); // the look-up allows it from inside its callback
        goOn();
    });
}

OSStatus CApplicationMain::StartDialup()
{
    if (GetAppStatus() != kAppIdle) {
        EndAttempt();
        return kStatusOK;
    }
    BeginAttempt();
    if (!CheckCCLFile(mDeviceName)) {
        EndAttempt();
        SetAppStatus(kAppNoModemScript, true, "no modem script for the card");
        return kStatusOK;
    }

    SysConfigDataRec desired{};
    SysConfigDataRec current{};
    mSysConfig.CreateNSData(desired);
    PRef<PString> device = PStringCreateWithBytes(mDeviceName, PEncoding::ASCII);
    if (device)
        USysConfig::GetCurrentSetting(device.get(), current);

    const bool right = CSysConfig::CompareNSData(desired, current) && USysConfig::GetActiveServiceCount() == 1 &&
                       device && USysConfig::ServiceIsActive(device.get());
    if (!right) {
        ConfigureThenDial(mAttemptSerial);
        return kStatusOK;
    }
    DialAfterConfiguration(mAttemptSerial);
    return kStatusOK;
}

void CApplicationMain::ConfigureThenDial(uint64_t attempt)
{
    auto configured = [this, attempt](OSStatus result) {
        mToolRun = 0;
        EndWait();
        if (attempt == mAttemptSerial && mAttempt == Attempt::kRunning) {
            if (result == kStatusUserCancelled) {
                EndAttempt();
            } else if (result != kStatusOK) {
                mConfigFailure = mSysConfig.GetAuthTool().LastFailure();
                EndAttempt();
                SetAppStatus(kAppConfigFailed, true, "the settings could not be written");
            } else {
                DialAfterConfiguration(attempt);
            }
        }
        ReleaseHeld();
    };
    // The tool runs as a wait of its own: sudo's check and the tool off the window's thread.
    auto configure = [this, attempt, configured] {
        if (attempt != mAttemptSerial || mAttempt != Attempt::kRunning) return;
        BeginWait(Wait::kTool, kToolBoundMs, [this] {
            mSysConfig.StopNetworkSetting(mToolRun);
            mToolRun = 0;
            EndWait();
            mConfigFailure = "KavantiTool did not finish within " + std::to_string(kToolBoundMs / 1000) + " s";
            EndAttempt();
            SetAppStatus(kAppConfigFailed, true, "the tool did not finish");
            ReleaseHeld();
        });
        mToolRun = mSysConfig.NetworkSettingAsync(configured, [this] { ExtendWait(kPromptBoundMs); });
    };
    // The kept credentials are read first, as a wait: a locked keyring's prompt or a Secret
    // Service that never answers keeps nothing else waiting.
    BeginWait(Wait::kKeychain, kKeychainBoundMs, [this, configure] {
        // No answer in time: the keychain counts as empty for the rest of the run (the
        // credentials dialog asks), and this run keeps what it is given in memory.
        mSysConfig.GetAuthTool().StopReading(mKeychainRead, true);
        mKeychainRead = 0;
        EndWait();
        configure();
        ReleaseHeld();
    });
    mKeychainRead = mSysConfig.GetAuthTool().ReadKeptCredentials(
        [this, configure] {
            mKeychainRead = 0;
            EndWait();
            configure();
            ReleaseHeld();
        },
        [this] { ExtendWait(kUnlockPromptBoundMs); });
}

void CApplicationMain::DialAfterConfiguration(uint64_t attempt)
{
    if (attempt != mAttemptSerial || mAttempt != Attempt::kRunning) return;
    if (!WaitChangeSet(CSysConfig::kLocationName)) {
        mConfigFailure = std::string("the location ") + CSysConfig::kLocationName + " did not become the current one";
        EndAttempt();
        SetAppStatus(kAppConfigFailed, true, "the location did not become current");
        return;
    }

    StopPortCheck();
    if (mRedialMode)
        mRedialCount = kRedialCount;

    Str255 accessPoint, userName, password;
    if (mMainWindow)
        mMainWindow->GetDialupSetting(accessPoint, userName, password);
    mPPPCtrl->SetIdleSeconds(mAppPrefs.IdleHangUpSeconds());
    const OSStatus result =
        mPPPCtrl->Connect(FromStr255(accessPoint).c_str(), FromStr255(userName).c_str(), FromStr255(password).c_str());
    if (result != kStatusOK)
        SetDialupStatus(kDialupError, result);
}

void CApplicationMain::SetDialupStatus(short status, long error)
{
    // During a wait it is held, and handled after it in the order it came.
    if (Hold([this, status, error] { SetDialupStatus(status, error); }))
        return;
    mDialupError = error;
    if (mAttempt == Attempt::kStopping) {
        // The cancelled dial's last words: the user sees idle already. The attempt ends with
        // its pppd (the status of its end), and only then may Connect dial again.
        const bool end = status == kDialupIdle || status == kDialupError || status == kDialupLimitDone;
        if (end && !mPPPCtrl->IsLinkRunning()) {
            EndAttempt();
            StartPortCheck();
        }
        return;
    }
    if (status == kDialupIdle) {
        // The link is down even while the port is still being released.
        KDesktopProxy::Restore();
        mLinkAdopted = false;
        // Released once nobody holds it and it opens (the holder unit's verdict, not an open
        // test that root passes even while pppd still has it).
        auto used = [this] { return KPortHolder::Find(mPortName).kind != KPortHolder::Kind::kFree; };
        bool stillUsed = used();
        for (int tries = 0; stillUsed && tries < kPortReleaseTries; ++tries) {
            Delay(kPortReleasePoll);
            stillUsed = used();
        }
        const bool usedNow = stillUsed;
        if (usedNow) {
            EndAttempt();
            StartPortCheck();
            return;
        }
    }
    if (status == kDialupError && !mPPPCtrl->IsLinkRunning())
        mLinkAdopted = false;

    // An end's cause (no redial for idle, LastEnd, the ledger's row) is to come from
    // EndCauseOfPppdExit(error, connected) in app/ledger/EndCause.h.
    // The attempt ends here unless a redial is to come (or is pending already).
    const bool redialFollows = status == kDialupError && mRedialMode && CPPPRedial::GetRedialProc();
    if (status == kDialupConnected || status == kDialupIdle || status == kDialupLimitDone ||
        (status == kDialupError && !redialFollows))
        EndAttempt();

    if (status == kDialupIdle || status == kDialupError)
        TheLinkNotice().Ended();
    if (mMainWindow)
        mMainWindow->SetStatus(status);

    if (status == kDialupConnected) {
        SetAppStatus(kAppConnected, false, "the link is up");
        TheLinkNotice().Connected(std::string(mAppPrefs.GetLimitTimeURL().View()), [this](const std::string& words) {
            if (GetAppStatus() == kAppConnected && mMainWindow) mMainWindow->SetNotice(words);
        });
        // Before the after-connect actions, so the programs they start use the proxy.
        ApplyDesktopProxy();
        CLaunchHooks* hooks = GetLaunchHooks();
        if (mMainWindow && mMainWindow->GetConfigSet(kOptionOpenBrowser) && hooks)
            hooks->LaunchHelper("http:");
        if (mMainWindow && mMainWindow->GetConfigSet(kOptionOpenMail) && hooks)
            hooks->LaunchHelper("mailto:");
        if (mMainWindow && mMainWindow->GetConfigSet(kOptionHideAfterConnect))
            if (CWindowFactory* factory = GetWindowFactory())
                factory->HideApplication();
        return;
    }
    if (status == kDialupError && mRedialMode) {
        CPPPRedial* redial = CPPPRedial::GetRedialProc();
        if (!redial || redial->IsIdeling())
            return;
        SetAppStatus(kAppIdle, false, "the dial failed; redialling");
        redial->StartRedial(mPPPCtrl, kRedialDelay);
        if (--mRedialCount <= 0)
            mRedialMode = false;
        return;
    }
    if (status == kDialupIdle) {
        SetAppStatus(kAppIdle, false, "the link is down");
        return;
    }
    // A failed attempt that is not redialled ends the attempt, and the port check stopped for
    // the dial would otherwise never run again: a card removed afterwards would go unnoticed.
    if (status == kDialupError)
        StartPortCheck();
}
