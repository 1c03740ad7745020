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
    void ButtonSetting(short code);
    // A connection attempt runs: Connect off and Cancel on, whatever the status.
    void SetAttempt(bool running);
    bool AttemptRunning() const { return mAttempt; }
    void SetLimitText(const char* text, int32_t length, short traitsID);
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
    void ListenToMessage(int32_t message, void* param) override;

private:
    void FinishCreateSelf();
    bool CheckLength(int id);
    // Status 11 also reports a PPP endpoint that could not be opened: then the message says why.
    void ShowEndpointFailure(long error);
    // Statuses -4 and -3: who holds the card's port, or why it cannot be opened and what to do.
    void ShowPortHolder();
    // Status 9: what is missing (pppd, its group, chat), or pppd's exit status in words.
    void ShowDialFailure(long error, CDialFailureHint hint);
    // Apply, once the administrator rights are granted.
    void SaveGranted();

    bool mAttempt = false;
    short mLastCode = 0;
};
