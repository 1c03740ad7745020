// The set-up check in a window ("Check the set-up…" in the Help menu): the same lines as
// `kavanti-ctl doctor`, each problem with the command that mends it, as selectable text. The
// checks wait on D-Bus, pppd --version and a bounded HTTP request, so they run on a thread of
// their own while the window says it is checking.
#pragma once

#include "app/doctor/CDoctor.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QTextBrowser;

class CDoctorWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kProgress = 1701, kReport = 1702, kCheckAgain = 1703, kClose = 1704;

    explicit CDoctorWindow(QWidget* parent = nullptr);
    ~CDoctorWindow() override;

    static CDoctorWindow* GetDoctorWindow() { return mDoctorWindow; }
    // The menu's command: brings the open window to the front and checks again, or opens one.
    static CDoctorWindow* ShowDoctor(QWidget* parent);

    // Starts the checks unless they are running.
    void Check();
    bool IsChecking() const { return mChecking; }
    const std::vector<CDoctorLine>& Lines() const { return mLines; }
    // The report as the window shows it, as plain text.
    QString ReportText() const;

signals:
    void Checked();

private:
    void Show(const std::vector<CDoctorLine>& lines);

    static CDoctorWindow* mDoctorWindow;
    QLabel* mProgress = nullptr;
    QTextBrowser* mReport = nullptr;
    QPushButton* mCheckAgain = nullptr;
    bool mChecking = false;
    std::vector<CDoctorLine> mLines;
};
