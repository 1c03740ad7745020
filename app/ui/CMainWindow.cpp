/*
 * Hosts the four settings panels (dial-up, accelerator, card, options) in a stacked widget
 * switched by a tab bar, and acts as listener and super-commander for each of them. The host
 * object pushes status, attempt, last end, pending redial and remaining time into the window. From
 * these it derives the lamp picture, a connected flag and two one-second refresh timers, and it
 * passes changes on to D-Bus and desktop notifications. Apply runs through SaveSettings, which
 * refuses unsafe moments and otherwise hands off to the current panel. Quitting runs Quit, then
 * possibly AskBeforeQuitting, then QuitKeepingLink. The window position is restored by
 * MovePosition and saved on destruction.
 */
#include "app/ui/CMainWindow.h"

#include "app/prefs/CAppPrefs.h"
#include "app/ui/CAcceleratorView.h"
#include "app/ui/CCardInfoView.h"
#include "app/ui/CConfigView.h"
#include "app/ui/CDBusControl.h"
#include "app/ui/CDialupView.h"
#include "app/ui/CDoctorWindow.h"
#include "app/ui/CHistoryWindow.h"
#include "app/ui/CUiHost.h"
#include "app/ui/UPanes.h"
#include "platform/launch/KAutostart.h"
#include "platform/launch/KNotify.h"
#include "platform/shell/KEventLoop.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KSay.h"
#include "ui_1000.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
// The window layout's own panes.
constexpr int kApply = 1001, kTabControl = 1003, kPanels = 1004, kLamp = 1005;

// The system's reason for a failed save, in the user's language as the C library words it.
QString SaveReason(const CAppPrefs::Failure& f)
{
    // A nonzero error is an errno value worded by strerror in the local encoding. Zero means the
    // failure was not a system error, and here that is reported as a foreign file at the settings
    // path.
    if (f.error) return QString::fromLocal8Bit(std::strerror(f.error));
    return CMainWindow::tr("the file there is not a Kavanti settings file");
}

// A function-local static, so one notifier is shared by every main window and built on first use.
// SetNotifier replaces it, and callers test it before calling, so an empty notifier turns end and
// prepaid-time notifications off.
CMainWindow::Notifier& TheNotifier()
{
    static CMainWindow::Notifier notifier = [](const QString& summary, const QString& body) {
        KNotify::Send(summary.toStdString(), body.toStdString());
    };
    return notifier;
}

// A tab's label: the panel's title with the key that selects it (Alt and the letter).
QString TabLabel(const CPanel* panel)
{
    // Known panes get fixed translated labels whose & marks the Alt key. Any other panel falls
    // back to its own window title.
    switch (UPanes::PaneID(panel)) {
    case kPaneDialup: return CMainWindow::tr("&Dial-up");
    case kPaneAccelerator: return CMainWindow::tr("&Accelerator");
    case kPaneCardInfo: return CMainWindow::tr("&Card");
    case kPaneOptions: return CMainWindow::tr("&Options");
    default: return panel->windowTitle();
    }
}

// open() returns at once, so the caller goes on while the box is up. The box deletes itself on
// close, so the returned pointer is good only until then. The object name identifies the kind of
// alert.
QMessageBox* OpenWindowModal(QWidget* parent, QMessageBox::Icon icon, const QString& text, const char* name)
{
    auto* box = new QMessageBox(icon, parent->windowTitle(), text, QMessageBox::Ok, parent);
    box->setObjectName(name);
    UPanes::SetDialogFrame(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}
} // namespace

// mAppPrefs is null when there is no host, and every method that uses it checks first.
// FinishCreateSelf runs last and throws if the layout lacks the panel stack.
CMainWindow::CMainWindow(CUiHost* host, KCommander* commander, QWidget* parent)
    : QMainWindow(parent), KCommander(commander), mHost(host), mAppPrefs(host ? host->GetAppPrefs() : nullptr)
{
    // No close button: the window goes away only when the application quits.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    // The generated form is a local: only its actions are wired here, and the panes are found
    // later by numeric ID through UPanes::Find.
    Ui::CMainWindow ui;
    ui.setupUi(this);
    connect(ui.actionAbout, &QAction::triggered, this, &CMainWindow::AboutRequested);
    connect(ui.actionHistory, &QAction::triggered, this, [this] { CHistoryWindow::ShowHistory(this); });
    connect(ui.actionForgetAdmin, &QAction::triggered, this, &CMainWindow::ForgetAdministrator);
    connect(ui.actionDoctor, &QAction::triggered, this, [this] { CDoctorWindow::ShowDoctor(this); });
    // Quit from the menu goes through the same message as any other quit, so a connected link
    // still triggers the question.
    connect(ui.actionQuit, &QAction::triggered, this, [this] { ListenToMessage(kMsgQuit, nullptr); });
    // Both timers are configured but not started. UpdateRedialTick and UpdateSessionTick start
    // them only while there is something to count and the window can be seen.
    mRedialTick.setInterval(1000);
    mRedialTick.setTimerType(Qt::VeryCoarseTimer);
    connect(&mRedialTick, &QTimer::timeout, this, &CMainWindow::ShowEnd);
    mSessionTick.setInterval(1000);
    mSessionTick.setTimerType(Qt::VeryCoarseTimer);
    connect(&mSessionTick, &QTimer::timeout, this, &CMainWindow::ShowSession);
    FinishCreateSelf();
}

// Replaces the notifier for the whole process, not just for this window.
void CMainWindow::SetNotifier(Notifier notifier)
{
    TheNotifier() = std::move(notifier);
}

// Saving the position here also saves the window prefs section, and a failure is reported through
// the log and the desktop.
CMainWindow::~CMainWindow()
{
    SavePosition();
}

void CMainWindow::FinishCreateSelf()
{
    // The Apply button is optional; without it, Apply can't be pressed.
    if (auto* apply = UPanes::Find<QPushButton>(this, kApply))
        connect(apply, &QPushButton::clicked, this, [this] { ListenToMessage(kMsgApply, nullptr); });

    // Each panel is parented to the stack, so Qt deletes it with the window.
    auto* stack = UPanes::Find<QStackedWidget>(this, kPanels);
    if (!stack) throw std::runtime_error("main window layout has no panel view 1004");
    mDialupView = new CDialupView(mHost, stack);
    mAcceleratorView = new CAcceleratorView(mHost, stack);
    mCardInfoView = new CCardInfoView(mHost, stack);
    mConfigView = new CConfigView(mHost, stack);
    auto* tabs = UPanes::Find<QTabBar>(this, kTabControl);
    // The order of addition sets both the tab index and the stack index. SelectTab and
    // ShowPendingChanges compute the index as (paneID - kPaneDialup) / 100, so pane IDs must be
    // 100 apart in this order; kPaneDialup + 200 gives index 2, the card panel.
    for (CPanel* panel : {static_cast<CPanel*>(mDialupView), static_cast<CPanel*>(mAcceleratorView),
                          static_cast<CPanel*>(mCardInfoView), static_cast<CPanel*>(mConfigView)}) {
        stack->addWidget(panel);
        if (tabs) tabs->addTab(TabLabel(panel));
        // Commands the panels don't handle go up to this window, and their messages arrive in
        // ListenToMessage.
        panel->SetSuperCommander(this);
        panel->AddListener(this);
    }
    // The stack is switched before kMsgTabs is sent, because ChangeTab reads the pane ID from the
    // stack's current widget.
    if (tabs)
        connect(tabs, &QTabBar::currentChanged, this, [this, stack](int index) {
            stack->setCurrentIndex(index);
            ListenToMessage(kMsgTabs, nullptr);
        });
    UpdateLamp();
}

CPanel* CMainWindow::PanelOf(int paneID) const
{
    switch (paneID) {
    case kPaneDialup: return mDialupView;
    case kPaneAccelerator: return mAcceleratorView;
    case kPaneCardInfo: return mCardInfoView;
    case kPaneOptions: return mConfigView;
    default: return nullptr;
    }
}

void CMainWindow::SelectTab(int paneID)
{
    auto* tabs = UPanes::Find<QTabBar>(this, kTabControl);
    // For example, an ID of kPaneDialup + 300 gives index 3. IDs outside the tab range are
    // ignored.
    const int index = (paneID - kPaneDialup) / 100;
    if (tabs && index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
}

void CMainWindow::ListenToMessage(int32_t message, void* param)
{
    switch (message) {
    case kMsgApply: SaveSettings(); break;
    case kMsgQuit: Quit(); break;
    case CPanel::kMsgSaved: SetConfigButton(false); ShowPendingChanges(); break;
    case CPanel::kMsgChanged: SetConfigButton(true); ShowPendingChanges(); break;
    // Here param carries the alert index in the pointer value, not a pointer to data.
    case CPanel::kMsgCaution: OpenErroeAlert(static_cast<short>(reinterpret_cast<intptr_t>(param))); break;
    case CPanel::kMsgSaveFailed: OpenSaveFailureAlert(); break;
    case CPanel::kMsgAutostartFailed: OpenAutostartFailureAlert(); break;
    case kMsgTabs: ChangeTab(); break;
    default: break;
    }
}

void CMainWindow::SetStatus(short code)
{
    // mLastStatus is logged before being overwritten, so the log shows each change as new/old.
    qCDebug(lcUI, "status %d shown (was %d)", int(code), int(mLastStatus));
    mLastStatus = code;
    switch (code) {
    // Codes not listed leave the lamp picture as it was.
    case kAppIdle: case kDialupError: mStatusLamp = kLampIdle; break;
    case kAppMeasuring: mStatusLamp = kLampMeasuring; break;
    case kAppConnected: mStatusLamp = kLampConnected; break;
    case kDialupConnectComplete: case kDialupHungUp: mStatusLamp = kLampDialling; break;
    default: break;
    }
    // Limit statuses arrive while the link is up, so they must not replace the end status that
    // UpdateLamp tests for failure.
    if (code != kDialupLimitBusy && code != kDialupLimitDone) mEndStatus = code;
    // Connected until the link is seen down (the remaining-time statuses come while it is up).
    const bool connected = code == kAppConnected ? true : CDialupView::ShowsEnd(code) || code == kAppMeasuring ? false : mConnected;
    // The connected flag changes only on kAppConnected (to true) or an end or measuring status (to
    // false); any other code keeps it. The views, the session line and the session timer are
    // touched only when it actually changes.
    if (connected != mConnected) {
        mConnected = connected;
        if (mDialupView) mDialupView->SetConnected(connected);
        if (mAcceleratorView) mAcceleratorView->SetConnected(connected);
        ShowSession();
        UpdateSessionTick();
    }
    if (mDialupView) mDialupView->SetStatus(code);
    UpdateLamp();
    if (code == kAppMeasuring && mCardInfoView) mCardInfoView->ShowMeasuring();
    if (code != kDialupLimitBusy && code != kDialupLimitDone) {
        // Port-busy is likewise taken only from non-limit statuses, so a limit status can't
        // re-enable Measure.
        mPortBusy = code == kAppPortBusy || code == kAppPortDenied;
        UpdateMeasureButton();
    }
    // In the tray or minimised the lamp is not seen: the desktop tells of the link coming up
    // (an end is told once, by LastEndChanged).
    const bool hidden = !isVisible() || isMinimized();
    // Only a link coming up is notified from here; ends are notified once, from LastEndChanged.
    if (hidden && code == kAppConnected) {
        const auto* message = UPanes::Find<QLabel>(this, kPaneStatusMessage);
        KNotify::LinkStatusChanged(code, hidden, message ? message->text().toStdString() : std::string());
    }
    // D-Bus and the StatusShown signal get every status, including repeats.
    CDBusControl::NotifyStatus(code);
    emit StatusShown(code);
}

void CMainWindow::SetAttempt(bool running)
{
    mAttempt = running;
    // The dial view counts a pending redial as an attempt, as RedialChanged does.
    if (mDialupView) mDialupView->SetAttempt(running || mRedial.has_value());
    UpdateMeasureButton();
    CDBusControl::NotifyChanged();
    emit AttemptChanged(running);
}

void CMainWindow::LastEndChanged()
{
    // isNew compares all four fields. The same end reported again gives no second notification,
    // and a missing end is never new.
    std::optional<LastEndInfo> end = mHost ? mHost->GetLastEnd() : std::nullopt;
    const bool isNew = end && !(mLastEnd && mLastEnd->time == end->time && mLastEnd->cause == end->cause &&
                                mLastEnd->exitStatus == end->exitStatus && mLastEnd->gaveUpAfter == end->gaveUpAfter);
    mLastEnd = std::move(end);
    ShowEnd();
    // One notification per end, each replacing the one before. A Disconnect pressed in the
    // window in view needs none.
    const bool seen = isVisible() && !isMinimized();
    // An end the user caused while the window was in view is not notified; every other new end is,
    // if a notifier is set.
    if (isNew && !(mLastEnd->cause == EndCause::User && seen) && TheNotifier())
        TheNotifier()(LastEndSummary(*mLastEnd), LastEndText(*mLastEnd));
}

void CMainWindow::RedialChanged()
{
    // The pending redial is re-read from the host, or cleared when there is no host.
    mRedial = mHost ? mHost->GetPendingRedial() : std::nullopt;
    // A redial after a drop of a link that was up comes outside any attempt: while it waits,
    // Cancel still has to be the way to stop it, and Connect may not start a second dial.
    if (mDialupView) mDialupView->SetAttempt(mAttempt || mRedial.has_value());
    ShowEnd();
    UpdateRedialTick();
}

void CMainWindow::RemainingChanged()
{
    // -1 is passed when there is no host to ask.
    if (mDialupView) mDialupView->SetRemainingMinutes(mHost ? mHost->RemainingMinutes() : -1);
    CDBusControl::NotifyChanged();
}

void CMainWindow::RemainingWarning(int32_t minutes)
{
    // The minutes come from the caller; nothing here checks or rounds them.
    if (TheNotifier())
        TheNotifier()(tr("Prepaid time running out"),
                      tr("%1 min of prepaid time left on the card. Disconnect soon, or top the card up.")
                          .arg(int(minutes)));
}

void CMainWindow::ShowEnd()
{
    // A pending redial countdown takes precedence over the last end. With neither, an empty string
    // clears the end text. mRedialTick calls this every second, so the countdown is recomputed
    // from the current time.
    QString text;
    if (mRedial) text = RedialText(*mRedial, QDateTime::currentSecsSinceEpoch());
    else if (mLastEnd) text = LastEndText(*mLastEnd);
    if (mDialupView) mDialupView->SetEndText(text);
    UpdateLamp();
    emit EndShown();
    CDBusControl::NotifyChanged(); // LastEnd and Redial on D-Bus
}

void CMainWindow::UpdateLamp()
{
    // Order of precedence: a waiting redial shows dialling; a failed last end shows failure, but
    // only while the last non-limit status is one the dial view shows as an end; otherwise the
    // status lamp is used.
    short lamp = mStatusLamp;
    if (mRedial) lamp = kLampDialling;
    else if (mLastEnd && EndCauseIsFailure(mLastEnd->cause) && CDialupView::ShowsEnd(mEndStatus)) lamp = kLampFailure;
    // The picture is swapped only when it differs from the one shown.
    if (lamp != mLampShown) SetStatusColor(lamp);
}

void CMainWindow::UpdateRedialTick()
{
    // The countdown stops while hidden or minimised; showEvent and changeEvent call ShowEnd to
    // bring it up to date again.
    const bool wanted = mRedial && isVisible() && !isMinimized();
    if (wanted && !mRedialTick.isActive()) mRedialTick.start();
    else if (!wanted && mRedialTick.isActive()) mRedialTick.stop();
}

void CMainWindow::UpdateSessionTick()
{
    const bool wanted = mConnected && isVisible() && !isMinimized();
    if (wanted && !mSessionTick.isActive()) mSessionTick.start();
    else if (!wanted && mSessionTick.isActive()) mSessionTick.stop();
}

void CMainWindow::ShowSession()
{
    // When not connected, or without a host, an empty session clears the view's session line.
    if (mDialupView) mDialupView->SetSession(mConnected && mHost ? mHost->GetSession() : std::nullopt);
}

void CMainWindow::UpdateMeasureButton()
{
    // mMeasureBlocked records that this code disabled the button. The button is re-enabled only
    // after this code disabled it, so other reasons for disabling Measure are not undone.
    auto* measure = UPanes::Find<QPushButton>(this, kPaneMeasure);
    if (!measure) return;
    if (mAttempt || mPortBusy) {
        measure->setEnabled(false);
        mMeasureBlocked = true;
    } else if (mMeasureBlocked) {
        measure->setEnabled(true);
        mMeasureBlocked = false;
    }
}

void CMainWindow::SetStatusColor(short pictureID)
{
    // mLampShown is updated even when the lamp label is missing, so UpdateLamp doesn't keep
    // retrying the same picture.
    if (auto* lamp = UPanes::Find<QLabel>(this, kLamp)) {
        lamp->hide();
        UPanes::SetPicture(lamp, pictureID);
        lamp->show();
    }
    mLampShown = pictureID;
}

void CMainWindow::ForgetAdministrator()
{
    if (mHost) mHost->ForgetAdministrator();
    // The message goes to the dial-up view's status line, even when another tab is shown.
    if (mDialupView)
        mDialupView->SetStatusMessage(tr("The administrator password is forgotten: the next change asks for it."));
    CDBusControl::NotifyChanged();
}

void CMainWindow::SetNotice(const std::string& text)
{
    if (mDialupView) mDialupView->SetStatusMessage(QString::fromStdString(text));
    CDBusControl::NotifyChanged();
}

void CMainWindow::SetLimitText(const char* text, int32_t length, short traitsID)
{
    if (mDialupView) mDialupView->SetLimitText(text, length, traitsID);
    CDBusControl::NotifyChanged();
}

void CMainWindow::SetCardInfo(const ModemInformation* info)
{
    if (mCardInfoView) mCardInfoView->SetStatus(info);
    // D-Bus is told only when there is card information; a null still clears the card view.
    if (info) CDBusControl::NotifyCard(*info);
}

void CMainWindow::GetDialupSetting(Str255& accessPoint, Str255& userName, Str255& password)
{
    // Without a dial-up view, the three strings are left as they were.
    if (mDialupView) mDialupView->GetDialupSetting(&accessPoint, &userName, &password);
}

bool CMainWindow::GetConfigSet(int32_t paneID)
{
    // False when there is no options view.
    return mConfigView && mConfigView->IsOptionSet(paneID);
}

void CMainWindow::SetConfigButton(bool enable)
{
    if (auto* apply = UPanes::Find<QPushButton>(this, kApply)) apply->setEnabled(enable);
}

void CMainWindow::ShowPendingChanges()
{
    auto* tabs = UPanes::Find<QTabBar>(this, kTabControl);
    auto* apply = UPanes::Find<QPushButton>(this, kApply);
    QStringList pending;
    // The card panel has no settings to apply, so it is left out. A changed panel gets a bullet
    // after its tab label, and its title is listed in the Apply tooltip; an empty list clears the
    // tooltip.
    for (CPanel* panel : {static_cast<CPanel*>(mDialupView), static_cast<CPanel*>(mAcceleratorView),
                          static_cast<CPanel*>(mConfigView)}) {
        if (!panel) continue;
        const bool changed = !panel->IsConfigSaved();
        if (changed) pending << panel->windowTitle();
        const int index = (UPanes::PaneID(panel) - kPaneDialup) / 100;
        if (tabs && index >= 0 && index < tabs->count())
            tabs->setTabText(index, changed ? tr("%1 •").arg(TabLabel(panel)) : TabLabel(panel));
    }
    if (apply)
        apply->setToolTip(pending.isEmpty() ? QString()
                                            : tr("Changes not applied yet: %1").arg(pending.join(QStringLiteral(", "))));
}

void CMainWindow::ChangeTab()
{
    auto* stack = UPanes::Find<QStackedWidget>(this, kPanels);
    if (!stack || !stack->currentWidget()) return;
    // mCurrentTab is the pane ID, not the tab index; SaveSettings chooses what to save by it.
    mCurrentTab = UPanes::PaneID(stack->currentWidget());
    qCDebug(lcUI, "tab %d", mCurrentTab);
    // The card tab has nothing to apply, so Apply is disabled there. Other tabs enable Apply only
    // when their panel has unsaved changes.
    if (mCurrentTab == kPaneCardInfo) {
        SetConfigButton(false);
        if (mCardInfoView) mCardInfoView->ActivateSelf();
    } else if (CPanel* panel = PanelOf(mCurrentTab)) {
        SetConfigButton(!panel->IsConfigSaved());
    }
}

void CMainWindow::SaveSettings()
{
    qCDebug(lcUI, "Apply on tab %d", mCurrentTab);
    // Dial-up and accelerator settings can't be applied while connected, while no card is present
    // or while system settings run. Each refusal shows the caution string at that index of list
    // 1000, and nothing is saved.
    if (mCurrentTab == kPaneDialup || mCurrentTab == kPaneAccelerator) {
        const short status = mHost ? mHost->GetAppStatus() : 0;
        if (status == kAppConnected) return OpenErroeAlert(5);
        if (status == kAppNoCard) return OpenErroeAlert(7);
        if (mHost && mHost->IsSystemSettingsRunning()) return OpenErroeAlert(6);
    }
    switch (mCurrentTab) {
    case kPaneDialup:
        if (!mDialupView) return;
        // The user name is checked first, so only the first failing field is reported.
        if (!mDialupView->UserNameValid()) OpenErroeAlert(3);
        else if (!mDialupView->PasswordValid()) OpenErroeAlert(4);
        else mDialupView->SaveSettings();
        break;
    case kPaneAccelerator:
        if (!mAcceleratorView) return;
        // Clearing caches is refused while the cache browser runs; otherwise the panel saves.
        if (mAcceleratorView->IsClearCaches() && mHost && mHost->IsCacheBrowserRunning()) OpenErroeAlert(8);
        else mAcceleratorView->SaveSettings();
        break;
    case kPaneOptions:
        if (mConfigView) mConfigView->SaveSettings();
        break;
    default: break;
    }
}

void CMainWindow::OpenErroeAlert(short index)
{
    // An index with no text in list 1000 shows nothing. The index is stored on the box as
    // cautionIndex.
    const QString text = UPanes::GetIndString(1000, index);
    if (text.isEmpty()) return;
    QMessageBox* box = OpenWindowModal(this, QMessageBox::Warning, text, "caution");
    box->setProperty("cautionIndex", static_cast<int>(index));
}

void CMainWindow::OpenSaveFailureAlert()
{
    // Without prefs, no failure is known, so no alert is shown.
    if (!mAppPrefs) return;
    const CAppPrefs::Failure& f = mAppPrefs->LastFailure();
    OpenWindowModal(this, QMessageBox::Warning,
                    tr("Your settings could not be saved in %1: %2. Nothing was changed. Make room there or make "
                       "the folder writable, then press Apply again.")
                        .arg(QString::fromStdString(f.folder), SaveReason(f)),
                    "saveFailure");
}

void CMainWindow::OpenAutostartFailureAlert()
{
    const int error = mConfigView ? mConfigView->AutostartError() : 0;
    OpenWindowModal(this, QMessageBox::Warning,
                    tr("Kavanti could not change whether it starts when you log in: %1 (%2). Check that the folder "
                       "can be written to, then press Apply again.")
                        .arg(QString::fromStdString(KAutostart::EntryPath()), QString::fromLocal8Bit(std::strerror(error))),
                    "autostartFailure");
}

void CMainWindow::OpenLoadNotice()
{
    if (!mAppPrefs) return;
    const CAppPrefs::SetAside& n = mAppPrefs->LoadNotice();
    const QString file = QString::fromStdString(n.file);
    QString text;
    switch (n.reason) {
    // None is the usual case and shows nothing. Every other reason is followed by a sentence on
    // whether the file could be moved aside, and the whole text also goes to the log.
    case CAppPrefs::SetAsideReason::None: return;
    case CAppPrefs::SetAsideReason::NotAFile:
        text = tr("Your settings file %1 is not a regular file, so it was not read.").arg(file);
        break;
    case CAppPrefs::SetAsideReason::TooLarge:
        text = tr("Your settings file %1 is larger than 1 MB, so it was not read.").arg(file);
        break;
    case CAppPrefs::SetAsideReason::NotAPropertyList:
        text = tr("Your settings file %1 could not be read: it is not a Kavanti settings file.").arg(file);
        break;
    }
    text += ' ';
    text += n.movedTo.empty() ? tr("It could not be moved aside. Kavanti uses its default settings.")
                              : tr("It was moved to %1, and Kavanti uses its default settings.")
                                    .arg(QString::fromStdString(n.movedTo));
    KLog::Say("%s", text.toLocal8Bit().constData());
    OpenWindowModal(this, QMessageBox::Information, text, "loadNotice");
}

void CMainWindow::showEvent(QShowEvent* event)
{
    // The base handler runs first. Both timers are then started if wanted, and a stale countdown
    // or session line is refreshed at once.
    QMainWindow::showEvent(event);
    // A countdown that stood still while hidden is brought up to date at once.
    if (mRedial) ShowEnd();
    UpdateRedialTick();
    if (mConnected) ShowSession();
    UpdateSessionTick();
    // Once the window is up (and raised by Show), so that the notice stands in front of it.
    if (mLoadNoticeDone) return;
    // The flag makes the load notice appear at most once per window. The zero-delay timer lets the
    // current show finish first, so the box stands in front of the window.
    mLoadNoticeDone = true;
    QTimer::singleShot(0, this, &CMainWindow::OpenLoadNotice);
}

void CMainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // Both timers stop, because isVisible() is now false.
    UpdateRedialTick();
    UpdateSessionTick();
}

void CMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Only minimise and restore matter here: restoring refreshes what stood still, and both ticks
    // follow the new state.
    if (event->type() != QEvent::WindowStateChange) return;
    if (mRedial && !isMinimized()) ShowEnd();
    UpdateRedialTick();
    if (mConnected && !isMinimized()) ShowSession();
    UpdateSessionTick();
}

void CMainWindow::MovePosition()
{
    // The saved point is used only if it lies in some screen's available area; otherwise Qt's own
    // placement stands. This covers a screen that has been removed.
    if (!mAppPrefs) return;
    Point16 p;
    mAppPrefs->GetWindowPosition(p);
    const QPoint point(p.h, p.v);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(point)) {
            move(point); // a top-level widget's pos() is its frame's top-left
            return;
        }
    }
}

void CMainWindow::SavePosition()
{
    if (!mAppPrefs) return;
    // The frame's top-left is stored in 16-bit fields, the same point MovePosition restores with
    // move().
    const QPoint frame = pos();
    Point16 p;
    p.h = static_cast<int16_t>(frame.x());
    p.v = static_cast<int16_t>(frame.y());
    mAppPrefs->SetWindowPosition(p);
    // Only the window section is written.
    if (mAppPrefs->SavePreferences(CAppPrefs::kSectionWindow) == kStatusOK) return;
    // The window is going away with the run: the log and the desktop say it instead.
    const CAppPrefs::Failure& f = mAppPrefs->LastFailure();
    const QString text = tr("The window position and the remaining time could not be saved in %1: %2.")
                             .arg(QString::fromStdString(f.folder), SaveReason(f));
    KLog::Say("%s", text.toLocal8Bit().constData());
    KNotify::Send("Kavanti", text.toStdString(), true);
}

void CMainWindow::Show()
{
    // mHiddenStart runs once in place of showing. It is moved out and cleared before the call, so
    // a Show from inside it shows the window normally.
    if (mHiddenStart) {
        const std::function<void()> instead = std::move(mHiddenStart);
        mHiddenStart = nullptr;
        instead();
        return;
    }
    // A minimised window is restored before being raised and activated.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    emit ShownOnRequest();
}

void CMainWindow::Quit()
{
    // Quitting with the line open asks whether it should stay open (and billed), unless the
    // user chose not to be asked; then it does what was chosen.
    if (mConnected && mAppPrefs && mAppPrefs->GetQuitAsk()) {
        // The question decides later, through its buttons, so Quit returns here without quitting.
        AskBeforeQuitting();
        return;
    }
    // Not connected means the link is never kept. Connected without the question follows the
    // stored choice.
    QuitKeepingLink(mConnected && mAppPrefs && mAppPrefs->GetQuitKeepsLink());
}

void CMainWindow::QuitKeepingLink(bool keep)
{
    // Without an application shell above (nobody takes the command) the loop still ends.
    bool keepLink = keep;
    // The choice travels to whoever handles kCmdQuit through a pointer to a local, so it must be
    // read during ProcessCommand.
    if (!ProcessCommand(kCmdQuit, &keepLink)) KEventLoop::Quit(0);
}

void CMainWindow::AskBeforeQuitting()
{
    // A second request while the question is visible brings that same box to the front instead of
    // stacking another.
    if (auto* open = findChild<QMessageBox*>(QStringLiteral("quitQuestion")); open && open->isVisible()) {
        open->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), tr("Kavanti is connected. Disconnect before quitting?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("quitQuestion"));
    box->setInformativeText(tr("Staying connected leaves the line open, and billed, after Kavanti has quit; the next "
                               "start of Kavanti takes the link over."));
    QPushButton* disconnect = box->addButton(tr("&Disconnect and quit"), QMessageBox::AcceptRole);
    QPushButton* stay = box->addButton(tr("Quit and &stay connected"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(disconnect);
    box->setEscapeButton(cancel);
    auto* notAgain = new QCheckBox(tr("Do not &ask again"), box);
    box->setCheckBox(notAgain);
    UPanes::SetDialogFrame(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Cancel, Escape or closing the box does nothing, so the application keeps running. With Do
    // not ask again checked, the choice is stored in the options section and shown in the options
    // panel.
    connect(box, &QMessageBox::buttonClicked, this, [this, disconnect, stay, notAgain](QAbstractButton* clicked) {
        if (clicked != disconnect && clicked != stay) return;
        const bool keep = clicked == stay;
        if (notAgain->isChecked() && mAppPrefs) {
            mAppPrefs->SetQuitAsk(false);
            mAppPrefs->SetQuitKeepsLink(keep);
            if (mAppPrefs->SavePreferences(CAppPrefs::kSectionOptions) != kStatusOK)
                KLog::Say("%s", tr("The choice not to be asked again could not be saved.").toLocal8Bit().constData());
            if (mConfigView) mConfigView->ShowQuitAsk();
        }
        // After the box has gone: the quit ends the loop that delivers this click.
        QTimer::singleShot(0, this, [this, keep] { QuitKeepingLink(keep); });
    });
    // open() is window-modal and returns at once; the lambda above acts on the click.
    box->open();
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    // The window stays until the application deletes it at the end of the run.
    event->ignore();
    // mQuitting stops a close that arrives while Quit is still running from running Quit a second
    // time.
    if (mQuitting) return;
    mQuitting = true;
    Quit();
    mQuitting = false;
}

void CMainWindow::AppStatusChanged()
{
    // The link's session is known once the core is connected, after the status it shows first.
    if (mConnected) ShowSession();
    CDBusControl::NotifyChanged();
}
