/*
 * Shows one month of the ledger as a table of sessions with monthly totals, lets the user step to
 * earlier or later months, and exports the month shown as a CSV file. CHistoryModel reads the
 * window's mRows by reference. Reload reads the ledger afresh, replaces mRows and totals, then
 * resets the model so the view reads the new rows again; it also sets which buttons are enabled
 * and the month and message labels. Reload runs on construction, on each month step, when
 * ShowHistory reuses the open window and whenever the window is activated. One window is kept in
 * mHistoryWindow at a time.
 */
#include "app/ui/CHistoryWindow.h"

#include "app/ledger/CLedger.h"
#include "app/ledger/EndCause.h"
#include "app/ledger/LedgerFormat.h"
#include "app/ui/UPanes.h"
#include "platform/paths/KPaths.h"
#include "ui_1600.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include <cstring>
#include <ctime>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The sessions of the month shown, as the table shows them.
class CHistoryModel : public QAbstractTableModel {
public:
    // The model holds a reference, not a copy, so the rows must outlive it. The window owns both,
    // and the model is its child.
    explicit CHistoryModel(const std::vector<LedgerRow>& rows, QObject* parent)
        : QAbstractTableModel(parent), mRows(rows)
    {
    }
    // Nothing happens between begin and end because the rows have already been replaced. The view
    // drops what it cached and asks for counts and data again.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // The table is flat: any valid parent index has no children.
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(mRows.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : CHistoryWindow::kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Rows past the end return nothing rather than read out of range.
        if (!index.isValid() || index.row() >= static_cast<int>(mRows.size())) return {};
        const LedgerRow& r = mRows[static_cast<size_t>(index.row())];
        const int column = index.column();
        // The start time and the cause are left-aligned; the numeric columns are right-aligned.
        if (role == Qt::TextAlignmentRole)
            return column == CHistoryWindow::kStart || column == CHistoryWindow::kCause
                       ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        // Details appear only as the tooltip of the cause column.
        if (role == Qt::ToolTipRole && column == CHistoryWindow::kCause) return CauseDetails(r);
        if (role != Qt::DisplayRole) return {};
        switch (column) {
        case CHistoryWindow::kStart: return Q(LedgerFormat::ShortLocal(r.start));
        case CHistoryWindow::kDuration: return Q(LedgerFormat::Duration(r.seconds));
        case CHistoryWindow::kIn: return Q(LedgerFormat::Bytes(r.bytesIn));
        case CHistoryWindow::kOut: return Q(LedgerFormat::Bytes(r.bytesOut));
        case CHistoryWindow::kCause: {
            // In a column of its own the cause starts a sentence.
            QString words = EndCauseWordsForName(r.cause);
            // An empty cause stays empty.
            if (!words.isEmpty()) words[0] = words[0].toUpper();
            return words;
        }
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the horizontal header gets labels; the vertical one is hidden.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
        case CHistoryWindow::kStart: return CHistoryWindow::tr("Start");
        case CHistoryWindow::kDuration: return CHistoryWindow::tr("Duration");
        case CHistoryWindow::kIn: return CHistoryWindow::tr("In");
        case CHistoryWindow::kOut: return CHistoryWindow::tr("Out");
        case CHistoryWindow::kCause: return CHistoryWindow::tr("How it ended");
        default: return {};
        }
    }

private:
    // The lines are joined with newlines. Exit status is listed only when it is zero or more. The
    // prepaid line appears when either value is present, with a missing one shown as "?": before
    // 120 and after unset give "Prepaid minutes: 120 before, ? after".
    static QString CauseDetails(const LedgerRow& r)
    {
        QStringList lines;
        if (r.exitStatus >= 0) lines << CHistoryWindow::tr("pppd exit status %1").arg(r.exitStatus);
        if (r.remainingBefore || r.remainingAfter) {
            const auto minutes = [](const std::optional<int32_t>& m) {
                return m ? QString::number(*m) : QStringLiteral("?");
            };
            lines << CHistoryWindow::tr("Prepaid minutes: %1 before, %2 after")
                         .arg(minutes(r.remainingBefore), minutes(r.remainingAfter));
        }
        if (!r.remoteMessage.empty())
            lines << CHistoryWindow::tr("Message from the service: %1").arg(Q(r.remoteMessage));
        return lines.join(QLatin1Char('\n'));
    }

    // Bound to CHistoryWindow::mRows.
    const std::vector<LedgerRow>& mRows;
};

} // namespace

CHistoryWindow* CHistoryWindow::mHistoryWindow = nullptr;

// The setup object is local; its widgets are reached later through UPanes::Find by pane id, and a
// missing widget is skipped.
CHistoryWindow::CHistoryWindow(QWidget* parent, int year, int month) : QDialog(parent)
{
    Ui::CHistoryWindow ui;
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    mHistoryWindow = this;

    // Built before ShowMonth, because Reload resets it.
    mModel = new CHistoryModel(mRows, this);
    if (auto* table = UPanes::Find<QTableView>(this, kSessions)) {
        table->setModel(mModel);
        table->verticalHeader()->hide();
        // Each row is the font height plus 8 pixels.
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
        table->horizontalHeader()->setHighlightSections(false);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // The columns hold texts of one width each (times, durations, counts): measuring a few
        // rows fits them all, and a month of a thousand rows still opens at once.
        table->horizontalHeader()->setResizeContentsPrecision(50);
        table->horizontalHeader()->setStretchLastSection(true);
    }
    if (auto* b = UPanes::Find<QPushButton>(this, kEarlier)) {
        b->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
        connect(b, &QPushButton::clicked, this, [this] { StepMonth(-1); });
    }
    if (auto* b = UPanes::Find<QPushButton>(this, kLater)) {
        b->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
        connect(b, &QPushButton::clicked, this, [this] { StepMonth(1); });
    }
    if (auto* b = UPanes::Find<QPushButton>(this, kExport))
        connect(b, &QPushButton::clicked, this, &CHistoryWindow::AskExportFile);
    if (auto* b = UPanes::Find<QPushButton>(this, kClose)) connect(b, &QPushButton::clicked, this, &QDialog::close);

    // A month outside 1 to 12 means the current month; the year is replaced too.
    if (month < 1 || month > 12) LedgerFormat::MonthOf(static_cast<int64_t>(std::time(nullptr)), year, month);
    ShowMonth(year, month);
}

CHistoryWindow::~CHistoryWindow()
{
    if (mHistoryWindow == this) mHistoryWindow = nullptr;
}

// A window that is already open is read again and brought to the front. A new one reads its month
// in the constructor.
CHistoryWindow* CHistoryWindow::ShowHistory(QWidget* parent)
{
    if (mHistoryWindow) {
        mHistoryWindow->Reload();
        mHistoryWindow->show();
        mHistoryWindow->raise();
        mHistoryWindow->activateWindow();
        return mHistoryWindow;
    }
    auto* w = new CHistoryWindow(parent);
    w->show();
    return w;
}

void CHistoryWindow::ShowMonth(int year, int month)
{
    mYear = year;
    mMonth = month;
    Reload();
}

// LedgerFormat::StepMonth adjusts the year and month by delta; the result is then shown and read.
void CHistoryWindow::StepMonth(int delta)
{
    int year = mYear, month = mMonth;
    LedgerFormat::StepMonth(year, month, delta);
    ShowMonth(year, month);
}

void CHistoryWindow::Reload()
{
    // A fresh read each time: the ledger may have been made, or set aside, since the last one.
    CLedger ledger(CLedger::Access::ReadOnly);
    CLedger::Month m = ledger.ReadMonth(mYear, mMonth);
    // An unreadable ledger disables export and shows the ledger's own problem text.
    mReadable = m.ok;
    mRows = std::move(m.rows);
    mTotals = m.totals;
    // mModel is always the CHistoryModel built in the constructor.
    static_cast<CHistoryModel*>(mModel)->Reset();

    // Earlier and later go as far as the ledger's first and last months, and to this month.
    int nowYear = 0, nowMonth = 0;
    LedgerFormat::MonthOf(static_cast<int64_t>(std::time(nullptr)), nowYear, nowMonth);
    // Months are counted as year*12 + month - 1, so December of one year and January of the next
    // differ by 1. With no ledger range, first and last are both this month, and both arrows are
    // disabled while it is shown.
    int first = nowYear * 12 + nowMonth - 1, last = first;
    // The range only widens the bounds, so the current month stays reachable even when it has no
    // sessions.
    if (const auto range = ledger.StartRange()) {
        int y = 0, mo = 0;
        LedgerFormat::MonthOf(range->first, y, mo);
        first = std::min(first, y * 12 + mo - 1);
        LedgerFormat::MonthOf(range->second, y, mo);
        last = std::max(last, y * 12 + mo - 1);
    }
    const int shown = mYear * 12 + mMonth - 1;
    if (auto* b = UPanes::Find<QPushButton>(this, kEarlier)) b->setEnabled(shown > first);
    if (auto* b = UPanes::Find<QPushButton>(this, kLater)) b->setEnabled(shown < last);
    if (auto* b = UPanes::Find<QPushButton>(this, kExport)) b->setEnabled(mReadable);

    if (auto* l = UPanes::Find<QLabel>(this, kMonth))
        l->setText(tr("%1 %2", "month name, year").arg(QLocale().standaloneMonthName(mMonth), QString::number(mYear)));
    if (auto* l = UPanes::Find<QLabel>(this, kMessage)) {
        // The label shows the read problem, or "no sessions" for an empty month, and is hidden
        // otherwise.
        const QString text = !mReadable ? ledger.Problem()
                             : mRows.empty() ? tr("No sessions in this month.")
                                             : QString();
        l->setText(text);
        l->setVisible(!text.isEmpty());
    }
    ShowTotals();
}

void CHistoryWindow::ShowTotals()
{
    auto* l = UPanes::Find<QLabel>(this, kTotals);
    if (!l) return;
    l->setText(tr("Attempts: %1    Failures: %2    Time online: %3    In: %4    Out: %5")
                   .arg(mTotals.attempts)
                   .arg(mTotals.failures)
                   .arg(Q(LedgerFormat::Duration(mTotals.seconds)), Q(LedgerFormat::Bytes(mTotals.bytesIn)),
                        Q(LedgerFormat::Bytes(mTotals.bytesOut))));
}

// Only the rows of the month shown are written: a header, then one record per row, with mode 0600.
// The result is 0 on success; otherwise ExportChosen treats it as an error number for strerror.
int CHistoryWindow::ExportTo(const QString& path)
{
    std::string csv = LedgerFormat::CsvHeader();
    for (const LedgerRow& r : mRows) csv += LedgerFormat::CsvRecord(r);
    return KPaths::WriteFileAtomically(QFile::encodeName(path).toStdString(), csv, 0600);
}

void CHistoryWindow::AskExportFile()
{
    // The suggested name comes from the shown month and is placed in the home directory.
    const QString name = QStringLiteral("kavanti-%1.csv").arg(Q(LedgerFormat::MonthText(mYear, mMonth)));
    auto* dialog = new QFileDialog(this, tr("Export CSV"), QDir::home().filePath(name),
                                   tr("CSV files (*.csv);;All files (*)"));
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    // open() does not block; the chosen path arrives through fileSelected, and cancelling sends
    // nothing.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, &CHistoryWindow::ExportChosen);
    dialog->open();
}

void CHistoryWindow::ExportChosen(const QString& path)
{
    const int err = ExportTo(path);
    // Success is silent; only a failure shows a box.
    if (err == 0) return;
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                tr("The CSV file %1 could not be written: %2.")
                                    .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err))),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("exportFailed"));
    UPanes::SetDialogFrame(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Reload happens only when the window is visible and activated; the event is then passed on for
// normal handling.
bool CHistoryWindow::event(QEvent* e)
{
    // Coming back to the window shows what was written meanwhile: no timer needed.
    if (e->type() == QEvent::WindowActivate && isVisible()) Reload();
    return QDialog::event(e);
}
