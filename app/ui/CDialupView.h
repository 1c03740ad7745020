// The dial-up panel (1100): account, connect/disconnect/cancel, redial box, status message and
// the remaining time.
#pragma once

#include "app/ui/CPanel.h"
#include "app/ui/CUiHost.h"

class QLineEdit;

class CDialupView : public CPanel {
    Q_OBJECT
public:
    static constexpr int kPaneID = kPaneDialup;

    CDialupView(CUiHost* host, QWidget* parent = nullptr);
    ~CDialupView() override;

    void SetStatus(short code);
    void SetStatusMessage(const QString& text);
    // How the last attempt ended, or the redial pending, as the window words it ("" for none):
    // shown instead of, or before, the message of an idle status until it is taken away.
    void SetEndText(const QString& text);
    // Does status `code` leave the last end in view (idle, failed, or blocked from connecting)?
    static bool ShowsEnd(short code);
    void ButtonSetting(short code);
    // A connection attempt runs: Connect off and Cancel on, whatever the status.
    void SetAttempt(bool running);
    bool AttemptRunning() const { return mAttempt; }
    void SetLimitText(const char* text, int32_t length, short traitsID);
    // The prepaid countdown beside the remaining time; -1 hides it.
    void SetRemainingMinutes(int minutes);
    // "2 h 05 min left", "7 min left".
    static QString RemainingText(int minutes);
    // The line beside the remaining time: its unit, and how old a stored value is; for no value,
    // how to get one. `fetchedAt` is 0 when not known.
    static QString LimitNote(const std::string& value, bool fetched, int64_t fetchedAt);
    // The line under the status message: time online and bytes in and out; none hides it.
    void SetSession(const std::optional<CSessionShown>& session);
    // "Online 1:02:03 · 12.3 kB in · 4.5 kB out".
    static QString SessionText(const CSessionShown& session);
    // "512 B", "12.3 kB", "4.5 MB", "1.2 GB" (powers of 1000).
    static QString BytesText(uint64_t bytes);
    void GetDialupSetting(Str255* accessPoint, Str255* userName, Str255* password);

    QString GetAccessPoint();
    QString GetUserName();
    QString GetPassword();
    short GetLinkMode();
    bool GetCCLOption();
    bool GetRedialMode();
    bool UserNameValid() { return CheckUserName(); }
    bool PasswordValid() { return CheckPassword(); }
    bool CheckUserName();
    bool CheckPassword();
    static bool IsLimitStringTime(const char* text);
    void InputFilter(QLineEdit* field);

    void SaveSettings() override;
    void ConfigChange() override;
    void SetConnected(bool connected) override;
    void ListenToMessage(int32_t message, void* param) override;

private:
    void FinishCreateSelf();
    bool CheckLength(int id);
    // The message of status `code` alone; "" leaves the message as it is.
    QString MessageFor(short code);
    void ShowMessage(short code);
    // Status 11 also reports a PPP endpoint that could not be opened: then the message says why.
    QString EndpointFailureText(long error);
    // Statuses -4 and -3: who holds the card's port, or why it cannot be opened and what to do.
    QString PortHolderText();
    // Status 9: what is missing (pppd, its group, chat), or pppd's exit status in words; "" when
    // nothing more is known.
    QString DialFailureText(long error, CDialFailureHint hint);
    // Apply, once the administrator rights are granted.
    void SaveGranted();

    bool mAttempt = false;
    short mLastCode = 0;
    QString mEndText;
};
