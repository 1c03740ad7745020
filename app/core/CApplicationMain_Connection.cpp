// The connection sequence: script check, configuration, location wait and dial; then the
// dial-up statuses that follow from it.
#include "app/core/CApplicationMain.h"
#include "app/core/CLimitReply.h"
#include "app/core/CLinkNotice.h"

#include "NetSCF/NetSCFModemScripts.h"
#include "app/core/CLaunchHooks.h"
#include "app/core/CMainWindowIface.h"
#include "app/netconfig/CSysConfig.h"
#include "app/netconfig/USysConfig.h"
#include "app/ppp/CPPPRedial.h"
#include "app/ledger/CLedger.h"
#include "app/ledger/EndCause.h"
#include "platform/login/KLogin.h"
#include "platform/ppp/KNetStats.h"
#include "platform/launch/KDesktopProxy.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KTicks.h"
#include "platform/shell/KTickTimer.h"

#include <QTimer>

#include <cstring>
#include <ctime>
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

bool CApplicationMain::LocationIsCurrent(const char* name)
{
    char current[256] = {};
    USysConfig::GetCurrentSetName(current);
    return std::strcmp(current, name) == 0;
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
    // The location may take a moment to become current after the tool: looked at again every
    // 20 ticks, up to 480, as a wait.
    BeginTickWait(
        Wait::kLocation, kLocationPoll, kLocationWait, [] { return LocationIsCurrent(CSysConfig::kLocationName); },
        [this, attempt](bool current) {
            if (attempt != mAttemptSerial || mAttempt != Attempt::kRunning) return;
            if (!current) {
                mConfigFailure =
                    std::string("the location ") + CSysConfig::kLocationName + " did not become the current one";
                EndAttempt();
                SetAppStatus(kAppConfigFailed, true, "the location did not become current");
                return;
            }
            Dial(attempt);
        });
}

void CApplicationMain::Dial(uint64_t attempt)
{
    if (attempt != mAttemptSerial || mAttempt != Attempt::kRunning) return;
    StopPortCheck();
    mEndAsked = false;
    mSawAuth = mSawConnectComplete = mWasConnected = false;
    mDialStart = static_cast<int64_t>(std::time(nullptr));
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
    // A dial's own statuses say how far it got; a redial's first words end its pending state.
    if (status == kDialupAuthenticating) mSawAuth = true;
    if (status == kDialupConnectComplete) mSawConnectComplete = true;
    if (status == kDialupConnected) mWasConnected = true;
    const bool dialling = status == kDialupModemInitDone || status == kDialupAuthenticating ||
                          status == kDialupConnectComplete || status == kDialupConnected;
    if (mPendingRedial && dialling)
        SetPendingRedial(std::nullopt);
    if (dialling && !mLedgerRow && !mLinkAdopted)
        LedgerDialStarted();
    if (status == kDialupConnected) {
        LedgerConnected();
        // The link holds sleep back until it is hung up.
        if (mLogin) mLogin->HoldSleep();
    }
    if (mAttempt == Attempt::kStopping) {
        // The cancelled dial's last words: the user sees idle already. The attempt ends with
        // its pppd (the status of its end), and only then may Connect dial again.
        const bool end = status == kDialupIdle || status == kDialupError || status == kDialupLimitDone;
        if (end && !mPPPCtrl->IsLinkRunning()) {
            KDesktopProxy::Restore();
            RecordEnd(EndCause::User, error, 0);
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
        // test that root passes even while pppd still has it); looked at again every 20 ticks,
        // nine times, as a wait.
        BeginTickWait(
            Wait::kPortRelease, kPortReleasePoll, kPortReleasePoll * kPortReleaseTries,
            [] { return KPortHolder::Find(mPortName).kind == KPortHolder::Kind::kFree; },
            [this](bool released) { LinkDownAfterRelease(released); });
        return;
    }
    LinkEnded(status);
}

void CApplicationMain::LinkDownAfterRelease(bool released)
{
    if (!released) {
        RecordEnd(DecideEnd(kDialupIdle, mDialupError), mDialupError, 0);
        EndAttempt();
        StartPortCheck();
        return;
    }
    LinkEnded(kDialupIdle);
}

EndCause CApplicationMain::DecideEnd(short status, long error)
{
    if (mSleepEnding)
        return EndCause::Sleep;
    if (mLimitEnding)
        return EndCause::TimeLimit;
    if (mEndAsked)
        return EndCause::User;
    EndCause cause = EndCause::SetupFailed; // pppd could not be started at all
    if (status == kDialupIdle || error >= 0) {
        const int exitStatus = status == kDialupIdle ? 0 : int(error);
        cause = EndCauseOfPppdExit(exitStatus, mSawConnectComplete || mWasConnected);
        // A service that hangs up on a wrong password ends the link while it authenticates.
        if (mSawAuth && !mWasConnected && (cause == EndCause::LineDropped || cause == EndCause::DialFailed))
            cause = EndCause::AuthFailed;
        // pppd killed or failing once the link was up (a signal reads as status 1): what was
        // set up worked; the line is what went.
        if (mWasConnected && cause == EndCause::SetupFailed)
            cause = EndCause::LineDropped;
    }
    // The card gone explains the rest.
    char port[kPortNameSize] = {};
    if (cause != EndCause::User && !DiscoverPort(port, nullptr))
        cause = EndCause::CardRemoved;
    return cause;
}

void CApplicationMain::RecordEnd(EndCause cause, long error, int gaveUpAfter)
{
    LastEndInfo end;
    end.cause = cause;
    end.exitStatus = error >= 0 ? int(error) : -1;
    end.time = static_cast<int64_t>(std::time(nullptr));
    end.wasConnected = mWasConnected;
    end.gaveUpAfter = gaveUpAfter;
    end.remoteMessage = mPPPCtrl ? mPPPCtrl->RemoteMessage() : std::string();
    qCDebug(lcCore, "the attempt ended: %s (exit status %d)", EndCauseName(cause), end.exitStatus);
    LedgerEnded(end);
    mLastEnd = std::move(end);
    // The next dial (a redial) starts from nothing.
    mSawAuth = mSawConnectComplete = mWasConnected = false;
    mEndAsked = false;
    mLimitEnding = false;
    if (mMainWindow)
        mMainWindow->LastEndChanged();
    // Nothing is left to hang up: the computer may sleep.
    if (mSleepEnding) SleepMayCome();
    else if (mLogin) mLogin->ReleaseSleep();
}

void CApplicationMain::ClearLastEnd()
{
    if (!mLastEnd)
        return;
    mLastEnd.reset();
    if (mMainWindow)
        mMainWindow->LastEndChanged();
}

void CApplicationMain::SetPendingRedial(std::optional<RedialInfo> redial)
{
    if (!redial && !mPendingRedial)
        return;
    mPendingRedial = redial;
    if (mMainWindow)
        mMainWindow->RedialChanged();
}

void CApplicationMain::LinkEnded(short status)
{
    if (status == kDialupError && !mPPPCtrl->IsLinkRunning())
        mLinkAdopted = false;

    // Every end is named; the desktop's own proxy comes back whatever ended the link.
    const bool ends = status == kDialupIdle || (status == kDialupError && !mPPPCtrl->IsLinkRunning());
    const bool wasUp = mWasConnected;
    const EndCause cause = ends ? DecideEnd(status, mDialupError) : EndCause::User;
    if (ends)
        KDesktopProxy::Restore();

    // The attempt ends here unless a redial is to come (or is pending already): only for the
    // causes a new call may mend, never a wrong password nor a hang-up that was asked for.
    const bool redialFollows =
        status == kDialupError && mRedialMode && CPPPRedial::GetRedialProc() && EndCauseRedials(cause);
    if (ends) {
        // The redial that was pending has dialled (a dial that fails before its first status
        // says nothing else of it), unless its wait still runs.
        if (CPPPRedial* pending = CPPPRedial::GetRedialProc(); !pending || !pending->IsIdeling())
            SetPendingRedial(std::nullopt);
        const bool gaveUp = !redialFollows && mRedialsMade > 0 && EndCauseRedials(cause);
        RecordEnd(cause, mDialupError, gaveUp ? mRedialsMade : 0);
        if (!redialFollows) mRedialsMade = 0; // the attempt is over
    }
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
        FetchAfterConnect();
        return;
    }
    if (redialFollows) {
        CPPPRedial* redial = CPPPRedial::GetRedialProc();
        if (!redial || redial->IsIdeling())
            return;
        SetAppStatus(kAppIdle, false, "the dial failed; redialling");
        // A redial after a link that was up belongs to an attempt again: Cancel stops it, and
        // Connect cannot start a second dial beside it.
        if (mAttempt == Attempt::kNone) {
            mAttempt = Attempt::kRunning;
            ++mAttemptSerial;
            if (mMainWindow) mMainWindow->SetAttempt(true);
        }
        redial->StartRedial(mPPPCtrl, kRedialDelay);
        ++mRedialsMade;
        SetPendingRedial(RedialInfo{mRedialsMade, kRedialCount,
                                    static_cast<int64_t>(std::time(nullptr)) + (kRedialDelay + 59) / 60});
        if (--mRedialCount <= 0)
            mRedialMode = false;
        return;
    }
    // A link that failed after it was up is over: the application is idle again, its port
    // check looks for the card once more.
    if (status == kDialupError && ends && wasUp && GetAppStatus() == kAppConnected) {
        SetAppStatus(kAppIdle, false, "the link failed");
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

// ---------------------------------------------------------------------------------------------
// The ledger: one row per dial attempt. It never stops a connect: a ledger that cannot be used
// reports once and every later call does nothing.

std::optional<int32_t> CApplicationMain::StoredRemainingMinutes()
{
    // Read as the countdown reads a fetched "H:MM", so the ledger and the countdown agree.
    return LimitMinutesForText(mAppPrefs.GetLimitTime().View());
}

std::optional<int32_t> CApplicationMain::KnownRemainingMinutes()
{
    // The countdown knows better than the text of the last fetch.
    if (mRemaining >= 0) return mRemaining;
    return StoredRemainingMinutes();
}

void CApplicationMain::LedgerAtStartUp()
{
    if (!mLedger)
        mLedger = std::make_unique<CLedger>(CLedger::Access::ReadWrite, [this](const QString& message) {
            qCWarning(lcCore).noquote() << message;
            if (mMainWindow) mMainWindow->SetNotice(message.toStdString());
        });
    std::vector<LedgerRow> open = mLedger->OpenRows();
    // The newest open row is the running one of a link taken over; every other is a crash's.
    if (mLinkAdopted && !open.empty()) {
        mLedgerRow = open.back().id;
        mDialStart = open.back().start;
        mConnectedAt = static_cast<int64_t>(std::time(nullptr)) - open.back().seconds;
        open.pop_back();
    }
    for (const LedgerRow& row : open) mLedger->CloseCrashed(row.id);
    if (mLedgerRow) LedgerConnected();
}

void CApplicationMain::LedgerDialStarted()
{
    if (!mLedger) return;
    if (!mDialStart) mDialStart = static_cast<int64_t>(std::time(nullptr));
    Str255 accessPoint, userName, password;
    if (mMainWindow) mMainWindow->GetDialupSetting(accessPoint, userName, password);
    mLedgerRow = mLedger->Begin(mDialStart, FromStr255(accessPoint), KnownRemainingMinutes());
    std::fill(std::begin(password.bytes), std::end(password.bytes), uint8_t(0));
}

void CApplicationMain::LedgerConnected()
{
    if (!mConnectedAt) mConnectedAt = static_cast<int64_t>(std::time(nullptr));
    PaceLedger();
}

void CApplicationMain::PaceLedger()
{
    // A crash loses at most the minute since the last write. While the countdown ticks, its
    // minute writes the row too: one wakeup a minute for both, not two out of step.
    const bool countdown = mCountdownTimer && mCountdownTimer->IsActive();
    if (!mLedgerRow || countdown || GetAppStatus() != kAppConnected) {
        if (mLedgerTimer) mLedgerTimer->stop();
        return;
    }
    if (!mLedgerTimer) {
        mLedgerTimer = std::make_unique<QTimer>();
        mLedgerTimer->setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(mLedgerTimer.get(), &QTimer::timeout, [this] { LedgerUpdate(); });
    }
    if (!mLedgerTimer->isActive()) mLedgerTimer->start(60 * 1000);
}

std::optional<CApplicationMain::SessionInfo> CApplicationMain::GetSession()
{
    CApplicationMain* app = mAppMain;
    if (!app || !app->mConnectedAt || GetAppStatus() != kAppConnected) return std::nullopt;
    SessionInfo session;
    session.start = app->mConnectedAt;
    session.seconds = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(std::time(nullptr)) - app->mConnectedAt));
    if (mPPPCtrl)
        if (const auto bytes = KNetStats::ReadInterfaceBytes(mPPPCtrl->Counters().interface)) {
            session.bytesIn = bytes->first;
            session.bytesOut = bytes->second;
        }
    return session;
}

void CApplicationMain::LedgerUpdate()
{
    if (!mLedger || !mLedgerRow || !mConnectedAt) return;
    const std::optional<SessionInfo> session = GetSession();
    mLedger->Update(mLedgerRow, static_cast<int64_t>(std::time(nullptr)) - mConnectedAt, session ? session->bytesIn : 0,
                    session ? session->bytesOut : 0);
}

void CApplicationMain::LedgerEnded(const LastEndInfo& end)
{
    if (mLedgerTimer) mLedgerTimer->stop();
    if (mLedger) {
        // An attempt that ended before its first status has its row now.
        if (!mLedgerRow) LedgerDialStarted();
        if (mLedgerRow) {
            CLedger::Ending ending;
            ending.end = end.time;
            ending.cause = end.cause;
            ending.exitStatus = end.exitStatus;
            ending.seconds = mConnectedAt ? std::max<int64_t>(0, end.time - mConnectedAt) : 0;
            // pppd's own totals at ip-down when it gave them (a link that was up).
            if (mPPPCtrl && mConnectedAt) {
                const CPPPControl::LinkCounters& counters = mPPPCtrl->Counters();
                if (counters.valid) {
                    ending.bytesIn = counters.bytesIn;
                    ending.bytesOut = counters.bytesOut;
                    ending.seconds = counters.seconds;
                }
            }
            ending.remainingAfter = KnownRemainingMinutes();
            ending.remoteMessage = end.remoteMessage;
            mLedger->End(mLedgerRow, ending);
        }
    }
    mLedgerRow = 0;
    mDialStart = 0;
    mConnectedAt = 0;
}
