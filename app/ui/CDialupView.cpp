/*
 * Runs the dial-up panel: it loads the access point, account and link mode from the application
 * preferences, turns clicks of Connect, Disconnect, Cancel and the remaining-time button into
 * commands, and saves edits once the host grants rights. The window feeds it statuses through
 * SetStatus, which sets the buttons and then the message. mLastCode keeps the last dial-up status
 * so that SetAttempt and SetEndText can redo both when only the attempt or the end text changes.
 * Failure texts are built from what the host reports about pppd and the card's port, and the
 * remaining-time, countdown and session labels are formatted here.
 */
#include "app/ui/CDialupView.h"

#include "app/prefs/CAppPrefs.h"
#include "app/ui/CUiHost.h"
#include "platform/ppp/KPPPPppd.h"
#include "ui_1100.h"

#include <QCheckBox>
#include <QPointer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

namespace {

// The statuses' messages in string list 1100; 0 for "message unchanged".
int MessageIndex(short code)
{
    // Each status maps to its text's index in list 1100; any status not listed gives 0, so
    // MessageFor starts from an empty text and ShowMessage keeps what is already shown.
    switch (code) {
    case kAppConfigFailed: return 10;
    case kAppNoModemScript: return 8;
    case kAppNoCard: return 7;
    case kAppIdle: return 1;
    case kAppConnected: return 5;
    case kDialupConnectComplete: return 3;
    case kDialupModemInitDone: return 2;
    case kDialupAuthenticating: return 4;
    case kDialupHungUp: return 6;
    case kDialupError: return 9;
    default: return 0;
    }
}
} // namespace

CDialupView::CDialupView(CUiHost* host, QWidget* parent) : CPanel(host, parent)
{
    Ui::CDialupView ui;
    ui.setupUi(this);
    // Filling the panes needs the widgets setupUi has just made, so it runs after it.
    FinishCreateSelf();
}

CDialupView::~CDialupView() = default;

void CDialupView::FinishCreateSelf()
{
    if (mAppPrefs) {
        if (auto* l = Pane<QLabel>(kPaneAccessPoint)) l->setText(UPanes::FromStr255(mAppPrefs->GetAccessPoint()));
        if (auto* e = Pane<QLineEdit>(kPaneUserName)) e->setText(UPanes::FromStr255(mAppPrefs->GetUserName()));
        if (auto* e = Pane<QLineEdit>(kPanePassword)) e->setText(UPanes::FromStr255(mAppPrefs->GetPassword()));
        // A stored mode that is neither 1 nor 4 leaves both radio buttons off.
        const int16_t mode = mAppPrefs->GetLinkMode();
        SetChecked(kPaneLinkMode1, mode == 1);
        SetChecked(kPaneLinkMode4, mode == 4);
        // The CCL box is only filled and shown with the slipper in use; otherwise it keeps the
        // visibility the form gave it.
        if (mHost && mHost->IsUseSlipper()) {
            // The group box's layout makes room for the box; no pane is resized by hand.
            SetChecked(kPaneCCLOption, mAppPrefs->GetCCLOption());
            if (auto* b = Pane<QCheckBox>(kPaneCCLOption)) b->setVisible(true);
        }
    }
    // The radio buttons only name the mode; what it does is said where the pointer rests.
    if (auto* b = Pane<QWidget>(kPaneLinkMode1))
        b->setToolTip(tr("Link mode 1: Kavanti dials the access point with \"##61\" added at the end. "
                         "The service reads this ending to choose the kind of link it gives you; "
                         "use the mode your contract names."));
    if (auto* b = Pane<QWidget>(kPaneLinkMode4))
        b->setToolTip(tr("Link mode 4: Kavanti dials the access point with \"##64\" added at the end. "
                         "The service reads this ending to choose the kind of link it gives you; "
                         "use the mode your contract names."));
    LinkControls();
}

void CDialupView::ListenToMessage(int32_t message, void* param)
{
    switch (message) {
    case kPaneDisconnect: ProcessCommand(kCmdDisconnect); break;
    case kPaneConnect:
        // The user name is checked before the password, so only the first failing field gets a
        // caution and no command is sent; the redial choice reaches the host before the connect
        // command.
        if (!CheckUserName())
            BroadcastMessage(kMsgCaution, reinterpret_cast<void*>(intptr_t{3}));
        else if (!CheckPassword())
            BroadcastMessage(kMsgCaution, reinterpret_cast<void*>(intptr_t{4}));
        else {
            if (mHost) mHost->SetRedialMode(GetRedialMode());
            ProcessCommand(kCmdConnect);
        }
        break;
    case kPaneCancel: ProcessCommand(kCmdCancel); break;
    case kPaneUserName:
    case kPanePassword:
        // param carries the edited field; it is filtered before ConfigChange compares, so the
        // comparison sees the text as it will be kept.
        if (param) InputFilter(static_cast<QLineEdit*>(param));
        ConfigChange();
        break;
    case kPaneLinkMode1:
    case kPaneLinkMode4:
    case kPaneCCLOption: ConfigChange(); break;
    case kPaneRemainingTimeButton: ProcessCommand(kCmdLimitTime); break;
    default: break;
    }
}

void CDialupView::InputFilter(QLineEdit* field)
{
    if (!field) return;
    const QString text = field->text();
    const QString kept = UPanes::StorableOnly(text);
    if (kept == text) return;
    UPanes::Beep();
    // Keep the cursor where the user was typing, less what was removed before it.
    const int cursor = field->cursorPosition();
    // For instance, with the cursor at 4 and one removed character among the first four,
    // removedBefore is 1 and the cursor lands at 3; characters removed after the cursor do not
    // move it.
    const int removedBefore = static_cast<int>(text.left(cursor).size() - UPanes::StorableOnly(text.left(cursor)).size());
    field->setText(kept);
    field->setCursorPosition(cursor - removedBefore);
}

bool CDialupView::CheckLength(int id)
{
    auto* e = Pane<QLineEdit>(id);
    // A field missing from the form counts as valid. Otherwise 1 character fails, 2 and 30 pass,
    // and 31 fails.
    if (!e) return true;
    // After the input filter every character is one byte in the system encoding.
    const qsizetype n = e->text().size();
    return n >= 2 && n <= 30;
}

bool CDialupView::CheckUserName() { return CheckLength(kPaneUserName); }
bool CDialupView::CheckPassword() { return CheckLength(kPanePassword); }

void CDialupView::ConfigChange()
{
    // With no preferences there is nothing to differ from, so the panel counts as saved; the CCL
    // box is compared only when the slipper is in use, the only case in which it is saved.
    bool same = true;
    if (mAppPrefs) {
        same = GetUserName() == UPanes::FromStr255(mAppPrefs->GetUserName())
            && GetPassword() == UPanes::FromStr255(mAppPrefs->GetPassword())
            && GetLinkMode() == mAppPrefs->GetLinkMode();
        if (same && mHost && mHost->IsUseSlipper()) same = GetCCLOption() == mAppPrefs->GetCCLOption();
    }
    SetConfigSaved(same);
}

void CDialupView::SetConnected(bool connected)
{
    // The account and the link mode are the call's own: they take effect at the next dial.
    LockWhileConnected({findChild<QGroupBox*>(QStringLiteral("accountBox")), Pane<QWidget>(kPaneCCLOption)}, connected);
}

void CDialupView::SaveSettings()
{
    if (!mHost || !mAppPrefs) return;
    // The rights come from the event loop once the keychain has answered: the window does not
    // wait on it. A panel gone meanwhile saves nothing.
    mHost->Authorization([panel = QPointer<CDialupView>(this)](bool granted) {
        if (panel && granted) panel->SaveGranted();
    });
}

void CDialupView::SaveGranted()
{
    if (!mHost || !mAppPrefs) return;
    // What the file holds now: put back in memory if it does not take the new settings, so that
    // nothing (a connect's configuration check included) uses settings that were never kept.
    const Str255 oldAP = mAppPrefs->GetAccessPoint(), oldUser = mAppPrefs->GetUserName(),
                 oldPass = mAppPrefs->GetPassword();
    const int16_t oldMode = mAppPrefs->GetLinkMode();
    const bool oldCCL = mAppPrefs->GetCCLOption();

    const Str255 ap = UPanes::ToStr255(GetAccessPoint());
    const Str255 user = UPanes::ToStr255(GetUserName());
    const Str255 pass = UPanes::ToStr255(GetPassword());
    mAppPrefs->SetAccessPoint(&ap);
    mAppPrefs->SetUserName(&user);
    mAppPrefs->SetPassword(&pass);
    mAppPrefs->SetLinkMode(GetLinkMode());
    // Without the slipper the stored CCL value is left as it was.
    if (mHost->IsUseSlipper()) mAppPrefs->SetCCLOption(GetCCLOption());
    // Only the connection section is written; on any result other than kStatusOK every value set
    // above is put back, and ConfigChange then marks the panel unsaved because it now differs from
    // the restored values.
    if (mAppPrefs->SavePreferences(CAppPrefs::kSectionConnection) != kStatusOK) {
        mAppPrefs->SetAccessPoint(&oldAP);
        mAppPrefs->SetUserName(&oldUser);
        mAppPrefs->SetPassword(&oldPass);
        mAppPrefs->SetLinkMode(oldMode);
        mAppPrefs->SetCCLOption(oldCCL);
        // The network store is not touched: it would hold an account the settings do not.
        BroadcastMessage(kMsgSaveFailed);
        ConfigChange();
        return;
    }
    // The network settings are applied only after the file took the new account, and only then is
    // the panel marked saved.
    mHost->NetworkSetting(nullptr);
    SetConfigSaved(true);
}

QString CDialupView::GetAccessPoint()
{
    auto* l = Pane<QLabel>(kPaneAccessPoint);
    return l ? l->text() : QString();
}

QString CDialupView::GetUserName()
{
    auto* e = Pane<QLineEdit>(kPaneUserName);
    return e ? e->text() : QString();
}

QString CDialupView::GetPassword()
{
    auto* e = Pane<QLineEdit>(kPanePassword);
    return e ? e->text() : QString();
}

// 1 only when the mode-1 button is on, otherwise 4.
short CDialupView::GetLinkMode() { return IsChecked(kPaneLinkMode1) ? 1 : 4; }
bool CDialupView::GetCCLOption() { return IsChecked(kPaneCCLOption); }
bool CDialupView::GetRedialMode() { return IsChecked(kPaneRedial); }

void CDialupView::GetDialupSetting(Str255* accessPoint, Str255* userName, Str255* password)
{
    if (accessPoint) {
        // The suffix always fits: the access point is cut to leave room for it.
        Str255 ap = UPanes::ToStr255(GetAccessPoint());
        // "##64" only when mode 4 is chosen: with neither button on (a stored mode that is
        // neither 1 nor 4) the call goes out in mode 1.
        const std::string_view suffix = IsChecked(kPaneLinkMode4) ? "##64" : "##61";
        // For example, a 260-character access point is cut to 251, and with "##64" added the
        // result is 255 characters.
        std::string text(ap.View().substr(0, 251));
        text += suffix;
        accessPoint->Assign(text);
    }
    // A null pointer skips that value, so a caller may ask for any of the three alone.
    if (userName) *userName = UPanes::ToStr255(GetUserName());
    if (password) *password = UPanes::ToStr255(GetPassword());
}

void CDialupView::SetStatusMessage(const QString& text)
{
    if (auto* l = Pane<QLabel>(kPaneStatusMessage)) {
        l->hide();
        l->setText(text);
        l->show();
    }
}

void CDialupView::SetStatus(short code)
{
    // ButtonSetting also records the code in mLastCode, from which SetAttempt and SetEndText later
    // redo the buttons and the message.
    ButtonSetting(code);
    ShowMessage(code);
}

QString CDialupView::MessageFor(short code)
{
    QString text;
    // Later checks override earlier ones: the list text is the default, replaced by an endpoint
    // failure, a dial failure hint, a configuration failure reason, and for the port statuses
    // always by the port holder's text.
    if (const int index = MessageIndex(code)) text = UPanes::GetIndString(1100, index);
    // kDialupLimitDone has no list text of its own; it gets one only when the host reports a
    // dial-up error.
    if (code == kDialupLimitDone && mHost && mHost->GetDialupError() != 0) text = EndpointFailureText(mHost->GetDialupError());
    if (code == kDialupError && mHost) {
        const QString hint = DialFailureText(mHost->GetDialupError(), mHost->GetDialFailureHint());
        // A dial failure with neither a hint nor a positive pppd status keeps the list's generic
        // text.
        if (!hint.isEmpty()) text = hint;
    }
    // The system's reason, as the tool or the store gave it.
    if (code == kAppConfigFailed && mHost && mHost->IsAdminPasswordRefused())
        text = tr("The administrator password was not accepted. Connect again and type the password you log in "
                  "with.");
    else if (code == kAppConfigFailed && mHost && !mHost->GetConfigFailure().empty())
        text = tr("The network settings could not be changed: %1.").arg(QString::fromStdString(mHost->GetConfigFailure()));
    if (code == kAppPortBusy || code == kAppPortDenied) text = PortHolderText();
    return text;
}

void CDialupView::ShowMessage(short code)
{
    const QString status = MessageFor(code);
    // The end (or the pending redial) stays in view on whatever idle status follows it; a status
    // that says what blocks the next Connect is added to it.
    if (!mEndText.isEmpty() && ShowsEnd(code)) {
        // With end text E: idle shows E alone; a dial error shows the hint text when the host has
        // a hint, otherwise E; the blocking statuses show "E S" with their status text S, or E
        // alone when S is empty.
        if (code == kAppIdle) SetStatusMessage(mEndText);
        else if (code == kDialupError) SetStatusMessage(mHost && mHost->GetDialFailureHint() != CDialFailureHint::kNone ? status : mEndText);
        else SetStatusMessage(status.isEmpty() ? mEndText : mEndText + QLatin1Char(' ') + status);
        return;
    }
    // A status without text leaves the current message in place.
    if (!status.isEmpty()) SetStatusMessage(status);
}

bool CDialupView::ShowsEnd(short code)
{
    // The idle status and those that stop the next Connect; every other status shows only its own
    // message.
    switch (code) {
    case kAppIdle: case kDialupError: case kAppNoCard: case kAppPortDenied: case kAppPortBusy: case kAppNoModemScript:
    case kAppConfigFailed:
        return true;
    default:
        return false;
    }
}

void CDialupView::SetEndText(const QString& text)
{
    // Setting the same text again redraws nothing; a new one is shown at once against the last
    // dial-up status.
    if (text == mEndText) return;
    mEndText = text;
    ShowMessage(mLastCode);
}

QString CDialupView::DialFailureText(long error, CDialFailureHint hint)
{
    // The group named in the permission hint falls back to "dip" when the host knows none.
    const QString group = QString::fromStdString(mHost && !mHost->GetPppdGroup().empty() ? mHost->GetPppdGroup() : "dip");
    switch (hint) {
    case CDialFailureHint::kPppdMissing:
        return tr("The connection failed: pppd is not installed. Install ppp (sudo apt install ppp), then "
                            "connect again.");
    case CDialFailureHint::kPppdNotPermitted:
        return tr("The connection failed: you may not run pppd. Add your user to the group %1 (sudo adduser "
                            "$USER %1), log out and in again, then connect again.").arg(group);
    case CDialFailureHint::kChatMissing:
        return tr("The connection failed: chat, which dials the card, is not installed. Install ppp again "
                            "(sudo apt install --reinstall ppp), then connect again.");
    case CDialFailureHint::kNone: break;
    }
    // A failure that pppd ended with its own exit status says which one, in words.
    if (error > 0) return tr("The connection failed: %1.").arg(QString::fromStdString(KPPP::ExitStatusText(int(error))));
    return {};
}

QString CDialupView::PortHolderText()
{
    const CPortHolderInfo h = mHost ? mHost->GetPortHolder() : CPortHolderInfo();
    const QString port = QString::fromStdString(h.portPath.empty() ? std::string("the card's port") : h.portPath);
    const QString group = QString::fromStdString(h.group);
    // The cases are tried in order, from most to least precise: a denial with a group that may
    // open the port (just added or not), a denial by an owner-only mode, any other denial, a
    // missing node with or without a reason, then a holder with or without a known program. The
    // mode is shown in octal padded to four digits, so 384 prints as 0600, and an empty or root
    // group is replaced by dialout in that advice.
    if (h.denied && !h.group.empty() && h.groupMayOpen && h.addedNotLoggedIn)
        return tr("Kavanti may not open the card's port %1: you were added to the group %2 after this "
                            "session began. Log out and log in again.").arg(port, group);
    else if (h.denied && !h.group.empty() && h.groupMayOpen)
        return tr("Kavanti may not open the card's port %1. Add your user to the group %2: sudo adduser "
                            "$USER %2, then log in again.").arg(port, group);
    else if (h.denied && h.mode != 0)
        return tr("Kavanti may not open the card's port %1: only its owner may (mode %2). Ask the "
                            "administrator to let the group %3 use it.")
                             .arg(port, QString::number(h.mode, 8).rightJustified(4, '0'),
                                  group.isEmpty() || group == QLatin1String("root") ? QStringLiteral("dialout") : group);
    else if (h.denied)
        return tr("Kavanti may not open the card's port %1. \"ls -l %1\" shows the group that may: add "
                            "your user to it (sudo adduser $USER <group>), then log in again.").arg(port);
    else if (h.missing && h.reason.empty())
        return tr("The card's port %1 has no device node. Take the card out and put it in again; "
                            "\"kavanti-ctl ports\" shows what is found.").arg(port);
    else if (h.missing)
        return tr("Kavanti cannot open the card's port %1: %2. Take the card out and put it in again.")
                             .arg(port, QString::fromLocal8Bit(h.reason.c_str()));
    else if (!h.program.empty())
        return tr("Another program holds the card's port: %1 (process %2). Kavanti can connect once it "
                            "lets the port go.").arg(QString::fromStdString(h.program)).arg(h.pid);
    else
        return tr("Another program holds the card's port %1, and it cannot be seen which. \"sudo fuser -v "
                            "%1\" shows it. Kavanti can connect once the port is free.").arg(port);
}

void CDialupView::SetAttempt(bool running)
{
    // A repeated call changes nothing; otherwise the buttons are redone for the last dial-up
    // status so that ButtonSetting applies or lifts the attempt's override.
    if (mAttempt == running) return;
    mAttempt = running;
    ButtonSetting(mLastCode);
    // Outside an attempt there is nothing to cancel, whatever the last status left.
    if (!running)
        if (auto* cancel = Pane<QPushButton>(kPaneCancel)) cancel->setEnabled(false);
}

QString CDialupView::EndpointFailureText(long error)
{
    // A missing file means pppd is not installed; any other error is taken as a permission
    // problem.
    if (error == kStatusFileNotFound)
        return tr("The PPP link cannot be started: pppd is not installed. Install the package \"ppp\" (sudo apt install ppp), then start Kavanti again.");
    else
        return tr("The PPP link cannot be started: pppd or the card's port may not be used by you. Add your user to the group \"dip\" (sudo adduser $USER dip), log in again, then start Kavanti again.");
}

void CDialupView::ButtonSetting(short code)
{
    auto* disconnect = Pane<QPushButton>(kPaneDisconnect);
    auto* connectB = Pane<QPushButton>(kPaneConnect);
    auto* cancel = Pane<QPushButton>(kPaneCancel);
    auto* limit = Pane<QPushButton>(kPaneRemainingTimeButton);
    // Until all four buttons exist nothing is set, not even mLastCode.
    if (!disconnect || !connectB || !cancel || !limit) return;
    // The remaining-time codes only switch their button; the others set the dial-up buttons.
    if (code != kDialupLimitBusy && code != kDialupLimitDone) mLastCode = code;
    switch (code) {
    case kAppIdle:
    // A failed configuration or a missing modem script: Connect tries again (the user may have
    // mended it meanwhile).
    case kAppConfigFailed: case kAppNoModemScript:
        cancel->setEnabled(false); connectB->setEnabled(true); disconnect->setEnabled(false); limit->setEnabled(false);
        break;
    case kAppPortBusy: case kAppPortDenied: case kAppNoCard: case kAppMeasuring:
        cancel->setEnabled(false); connectB->setEnabled(false); disconnect->setEnabled(false); limit->setEnabled(false);
        break;
    case kAppConnected:
        cancel->setEnabled(false); connectB->setEnabled(false); disconnect->setEnabled(true);
        // With the slipper in use the remaining-time button is not switched on.
        if (!(mHost && mHost->IsUseSlipper())) limit->setEnabled(true);
        break;
    case kDialupConnectComplete: case kDialupHungUp:
        cancel->setEnabled(false); connectB->setEnabled(false); disconnect->setEnabled(false); limit->setEnabled(false);
        break;
    case kDialupError:
        cancel->setEnabled(false); connectB->setEnabled(true); disconnect->setEnabled(false); limit->setEnabled(false);
        break;
    case kDialupLimitBusy: limit->setEnabled(false); break;
    case kDialupLimitDone: limit->setEnabled(true); break;
    // A code not listed leaves the buttons as they are but is still kept as the last status.
    default: break;
    }
    // From the first click of Connect until the attempt ends (redials included), Cancel is the
    // one way out and Connect may not start another.
    if (mAttempt) {
        // These run last, so during an attempt they override whatever the status set above,
        // kDialupError and kAppIdle included.
        connectB->setEnabled(false);
        cancel->setEnabled(true);
    }
}

bool CDialupView::IsLimitStringTime(const char* text)
{
    // A null or empty text is not a time; one shorter than 8 characters always is ("12:30"); a
    // longer one is only when it is all ASCII and holds a colon, so ten ASCII characters without a
    // colon give false.
    if (!text || !*text) return false;
    const size_t n = std::strlen(text);
    if (n < 8) return true;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return std::strchr(text, ':') != nullptr;
}

QString CDialupView::RemainingText(int minutes)
{
    // For example, 59 gives "59 min left" and 125 gives "2 h 05 min left", the minutes padded to
    // two digits.
    if (minutes < 60) return tr("%1 min left").arg(minutes);
    return tr("%1 h %2 min left").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CDialupView::BytesText(uint64_t bytes)
{
    if (bytes < 1000) return tr("%1 B").arg(bytes);
    const double kilo = double(bytes) / 1000.0;
    // The thresholds sit at the rounding point of one decimal: 999949 bytes is 999.949 kB and
    // prints 999.9 kB, while 999950 bytes goes on to MB and prints 1.0 MB rather than 1000.0 kB.
    if (kilo < 999.95) return tr("%1 kB").arg(kilo, 0, 'f', 1);
    if (kilo < 999950.0) return tr("%1 MB").arg(kilo / 1000.0, 0, 'f', 1);
    return tr("%1 GB").arg(kilo / 1000000.0, 0, 'f', 1);
}

QString CDialupView::SessionText(const CSessionShown& session)
{
    const uint32_t s = session.seconds;
    // Hours are not wrapped at 24: 3725 seconds give 1:02:05, and 90000 seconds give 25:00:00.
    const QString online = QStringLiteral("%1:%2:%3")
                               .arg(s / 3600)
                               .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(s % 60, 2, 10, QLatin1Char('0'));
    return tr("Online %1 \u00b7 %2 in \u00b7 %3 out").arg(online, BytesText(session.bytesIn), BytesText(session.bytesOut));
}

void CDialupView::SetSession(const std::optional<CSessionShown>& session)
{
    if (auto* l = Pane<QLabel>(kPaneSession)) {
        l->setTextFormat(Qt::PlainText);
        l->setText(session ? SessionText(*session) : QString());
        l->setVisible(session.has_value());
    }
}

void CDialupView::SetRemainingMinutes(int minutes)
{
    if (auto* l = Pane<QLabel>(kPaneCountdown)) {
        l->setTextFormat(Qt::PlainText);
        // Any negative count empties and hides the countdown.
        l->setText(minutes >= 0 ? RemainingText(minutes) : QString());
        l->setVisible(minutes >= 0);
    }
}

void CDialupView::SetLimitText(const char* text, int32_t length, short traitsID)
{
    // A null text or a length of 0 or less gives an empty value; otherwise the text is read up to
    // length bytes or its first NUL, whichever comes first, so "1:30\0xx" with length 7 gives
    // "1:30".
    const size_t n = (text && length > 0) ? static_cast<size_t>(length) : 0;
    const std::string value(text ? text : "", text ? strnlen(text, n) : 0);
    // The box's caption is entry 2 of list 1005 for a time and entry 1 for anything else, an empty
    // value included.
    if (auto* box = Pane<QGroupBox>(kPaneRemainingTimeBox))
        box->setTitle(UPanes::GetIndString(1005, IsLimitStringTime(value.c_str()) ? 2 : 1));
    if (auto* l = Pane<QLabel>(kPaneRemainingTime)) {
        l->hide();
        UPanes::SetTextTraits(l, traitsID);
        // The core hands over UTF-8 (a reply in another encoding is decoded first). Plain text:
        // a reply is never taken for markup.
        l->setTextFormat(Qt::PlainText);
        l->setText(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
        l->show();
    }
    if (auto* l = Pane<QLabel>(kPaneRemainingNote)) {
        l->setTextFormat(Qt::PlainText);
        // The note tells a fresh answer from a stored one by the traits ID; the stored one's age
        // comes from the time kept in the preferences, 0 when there is none.
        const int64_t at = mHost && mHost->GetAppPrefs() ? mHost->GetAppPrefs()->GetLimitTimeAt() : 0;
        l->setText(LimitNote(value, traitsID == kTraitsFetched, at));
    }
}

QString CDialupView::LimitNote(const std::string& value, bool fetched, int64_t fetchedAt)
{
    // Empty means never checked and spaces only mean the service gave no answer; both cases ignore
    // fetched and fetchedAt.
    const bool blank = value.find_first_not_of(' ') == std::string::npos;
    if (blank)
        return value.empty() ? tr("Not checked yet: connect, then press Check now.")
                             : tr("The service did not answer. Press Check now to try again.");
    // A time is hours and minutes left; any other text is a date, the caption says "Valid until".
    const bool time = IsLimitStringTime(value.c_str());
    // A fresh answer needs no age: a time gets its unit and a date nothing; a stored one without a
    // known time of fetching (0 or less) is only marked as earlier.
    if (fetched) return time ? tr("(hours:minutes)") : QString();
    if (fetchedAt <= 0) return time ? tr("(hours:minutes, from an earlier check)") : tr("(from an earlier check)");
    const QString at = UPanes::TimeText(fetchedAt);
    return time ? tr("(hours:minutes, as of %1)").arg(at) : tr("(as of %1)").arg(at);
}
