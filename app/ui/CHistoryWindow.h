// The history window (1600): the ledger a month at a time, one line per dial attempt (start,
// time connected, bytes in and out, how it ended), the month's totals, earlier and later months,
// and the month as CSV. It reads the ledger on its own, read only, and only the month shown.
#pragma once

#include "app/ledger/LedgerRow.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QAbstractTableModel;

class CHistoryWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMonth = 1601, kEarlier = 1602, kLater = 1603, kSessions = 1604, kTotals = 1605,
                         kExport = 1606, kClose = 1607, kMessage = 1608;
    // Columns of the sessions table.
    enum Column { kStart, kDuration, kIn, kOut, kCause, kColumns };

    // Opens on the given month, or on the current one.
    explicit CHistoryWindow(QWidget* parent = nullptr, int year = 0, int month = 0);
    ~CHistoryWindow() override;

    static CHistoryWindow* GetHistoryWindow() { return mHistoryWindow; }
    // The History command: brings the open window to the front, or makes one on the current month.
    static CHistoryWindow* ShowHistory(QWidget* parent);

    void ShowMonth(int year, int month);
    int Year() const { return mYear; }
    int Month() const { return mMonth; }
    const std::vector<LedgerRow>& Rows() const { return mRows; }
    // Reads the month shown again (when a session has been written).
    void Reload();
    // Writes the CSV of the month shown to `path`; 0 or an errno value.
    int ExportTo(const QString& path);

protected:
    bool event(QEvent* e) override;

private:
    void StepMonth(int delta);
    void AskExportFile();
    void ExportChosen(const QString& path);
    void ShowTotals();

    static CHistoryWindow* mHistoryWindow;
    QAbstractTableModel* mModel = nullptr;
    int mYear = 1970, mMonth = 1;
    std::vector<LedgerRow> mRows;
    LedgerTotals mTotals;
    bool mReadable = true;
};
