// The history window offscreen over a sandboxed ledger: a month of sessions and its totals,
// earlier and later months, the CSV export and its failure, a ledger that cannot be read, and
// the menu item that opens it.
#include "UiFixture.h"

#include "app/ledger/CLedger.h"
#include "app/ui/CHistoryWindow.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTranslator>

#include <ctime>
#include <filesystem>

namespace {

// Local midnight of 2024-03-01 in Tokyo.
constexpr int64_t kMarch1 = 1709218800;

// Fixture for the history window: sessions are written through CLedger before the window opens,
// and one window is made lazily and reused for every month a test asks for.
class HistoryTest : public UiTest {
protected:
    // The zone is fixed so that kMarch1 and every wall-clock time in the expectations hold on any
    // machine; tzset makes the C library's local-time functions read the new TZ.
    HistoryTest() : mZone("TZ", "Asia/Tokyo") { tzset(); }
    ~HistoryTest() override
    {
        // The QPointer reads null once a test has closed and deleted the window itself, and
        // deleting null does nothing.
        delete mHistory.data();
        tzset();
    }

    void Session(int64_t start, int64_t seconds, uint64_t in, uint64_t out, EndCause cause, std::string message = "")
    {
        CLedger ledger;
        // The 125 given here comes back as remaining_before in the export, beside the 100 set
        // below as remainingAfter.
        const int64_t row = ledger.Begin(start, "0570999911##61", 125);
        ASSERT_GT(row, 0);
        CLedger::Ending e;
        // The end lies 20 seconds past the online time, so the 09:00 session with 3723 seconds
        // ends at 10:02:23, as the CSV expects.
        e.end = start + seconds + 20;
        e.cause = cause;
        // Sessions ended by the user carry 5 and all others 16; the export shows these numbers,
        // and the dropped line's tooltip shows 16.
        e.exitStatus = cause == EndCause::User ? 5 : 16;
        e.seconds = seconds;
        e.bytesIn = in;
        e.bytesOut = out;
        e.remainingAfter = 100;
        e.remoteMessage = std::move(message);
        ASSERT_TRUE(ledger.End(row, e));
    }
    // Five sessions: one just before March, three in March and one in April, which the month tests
    // count and total.
    void MadeUpMonths()
    {
        Session(kMarch1 - 3600, 600, 1000, 100, EndCause::User);                     // February
        Session(kMarch1 + 9 * 3600, 3723, 1234567, 89012, EndCause::User);          // 2024-03-01 09:00
        Session(kMarch1 + 86400 * 14 + 43200, 590, 50000, 4000, EndCause::LineDropped,
                "Goodbye, \"friend\"");                                               // 2024-03-15 12:00
        Session(kMarch1 + 86400 * 20, 0, 0, 0, EndCause::AuthFailed);                // 2024-03-21 00:00
        Session(kMarch1 + 86400 * 31 + 60, 60, 10, 10, EndCause::User);              // April
    }

    // The window is made and shown only on the first call; later calls just switch the month, and
    // Settle lets the view catch up before its panes are read.
    CHistoryWindow& History(int year, int month)
    {
        if (!mHistory) {
            mHistory = new CHistoryWindow;
            mHistory->show();
            Settle();
        }
        mHistory->ShowMonth(year, month);
        Settle();
        return *mHistory;
    }
    template <class T>
    T* HistoryPane(int id) { return UPanes::Find<T>(mHistory.data(), id); }
    QString Cell(int row, int column)
    {
        auto* table = HistoryPane<QTableView>(CHistoryWindow::kSessions);
        return table->model()->index(row, column).data().toString();
    }
    int Rows() { return HistoryPane<QTableView>(CHistoryWindow::kSessions)->model()->rowCount(); }
    QString Text(int id) { return HistoryPane<QLabel>(id)->text(); }
    void Press(int id)
    {
        auto* b = HistoryPane<QPushButton>(id);
        // Asserting that the button is enabled makes a click on a disabled button fail the test
        // instead of passing unnoticed.
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
        Settle();
    }

    ScopedEnv mZone;
    QPointer<CHistoryWindow> mHistory;
};

TEST_F(HistoryTest, AMonthOfSessionsAndItsTotals)
{
    MadeUpMonths();
    History(2024, 3);
    EXPECT_EQ(Text(CHistoryWindow::kMonth), "March 2024");
    ASSERT_EQ(Rows(), 3);
    // 1234567 bytes show as 1.2 MB and 89012 as 89.0 kB, so sizes count in units of 1000; 3723
    // seconds show as 1:02:03.
    const QStringList first = {Cell(0, 0), Cell(0, 1), Cell(0, 2), Cell(0, 3), Cell(0, 4)};
    EXPECT_EQ(first, QStringList({"2024-03-01 09:00", "1:02:03", "1.2 MB", "89.0 kB", "Disconnected by you"}));
    EXPECT_EQ(Cell(1, 4), "The line dropped");
    EXPECT_EQ(Cell(2, 4), "Authentication failed");
    // The remote message and the exit status have no column of their own; they are read from the
    // tooltip of the cause cell.
    const QString details =
        HistoryPane<QTableView>(CHistoryWindow::kSessions)->model()->index(1, 4).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(details.contains("Goodbye, \"friend\"")) << details.toStdString();
    EXPECT_TRUE(details.contains("pppd exit status 16")) << details.toStdString();
    // Over the three March rows, 3723+590+0 seconds is 4313, or 1:11:53; in is 1234567+50000,
    // shown as 1.3 MB; out is 89012+4000, shown as 93.0 kB; the two sessions not ended by the user
    // are the failures.
    EXPECT_EQ(Text(CHistoryWindow::kTotals),
              "Attempts: 3    Failures: 2    Time online: 1:11:53    In: 1.3 MB    Out: 93.0 kB");
    EXPECT_FALSE(HistoryPane<QLabel>(CHistoryWindow::kMessage)->isVisible());

    // Every button can be reached from the keyboard, each by its own letter.
    QSet<QChar> letters;
    // The letter after '&' is compared in lower case, so two buttons that differ only in case
    // still clash.
    for (QPushButton* b : mHistory->findChildren<QPushButton*>()) {
        const int amp = b->text().indexOf('&');
        ASSERT_GE(amp, 0) << b->text().toStdString();
        EXPECT_FALSE(letters.contains(b->text()[amp + 1].toLower())) << b->text().toStdString();
        letters.insert(b->text()[amp + 1].toLower());
    }
}

TEST_F(HistoryTest, EarlierAndLaterMonths)
{
    MadeUpMonths();
    History(2024, 3);
    // kMarch1 less an hour is 23:00 on 29 February, a leap day, so that session falls in February.
    Press(CHistoryWindow::kEarlier);
    EXPECT_EQ(Text(CHistoryWindow::kMonth), "February 2024");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 0), "2024-02-29 23:00");
    // No session lies before February, so the window offers no earlier month.
    EXPECT_FALSE(HistoryPane<QPushButton>(CHistoryWindow::kEarlier)->isEnabled()) << "nothing before February";
    Press(CHistoryWindow::kLater);
    Press(CHistoryWindow::kLater);
    EXPECT_EQ(Text(CHistoryWindow::kMonth), "April 2024");
    EXPECT_EQ(Rows(), 1);
    // Two presses took February to April; this one goes to May, where the ledger holds nothing, so
    // the message and zero totals appear.
    Press(CHistoryWindow::kLater);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Text(CHistoryWindow::kMessage), "No sessions in this month.");
    EXPECT_TRUE(HistoryPane<QLabel>(CHistoryWindow::kMessage)->isVisible());
    EXPECT_EQ(Text(CHistoryWindow::kTotals),
              "Attempts: 0    Failures: 0    Time online: 0:00:00    In: 0 B    Out: 0 B");

    // Later goes as far as this month.
    const time_t now = std::time(nullptr);
    // The current month is taken in the fixture's Tokyo zone, the zone the window sees as well.
    std::tm tm{};
    localtime_r(&now, &tm);
    History(tm.tm_year + 1900, tm.tm_mon + 1);
    EXPECT_FALSE(HistoryPane<QPushButton>(CHistoryWindow::kLater)->isEnabled());
    EXPECT_TRUE(HistoryPane<QPushButton>(CHistoryWindow::kEarlier)->isEnabled());
}

TEST_F(HistoryTest, ExportWritesTheMonthsCsvOrSaysWhyNot)
{
    MadeUpMonths();
    History(2024, 3);
    Press(CHistoryWindow::kExport);
    auto* dialog = mHistory->findChild<QFileDialog*>("exportDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // The offered file name is built from the year and month on show.
    EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "kavanti-2024-03.csv");
    const std::string path = mTmp / "march.csv";
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The path goes into the dialog's own name field and is accepted, so the window handles the
    // chosen file as it would a real save.
    name->setText(QString::fromStdString(path)); // typed as a person would
    QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
    Settle();
    // Each row ends with CRLF, times carry the +09:00 offset, an empty remote message leaves a
    // trailing comma, and the message holding a comma and quotes is quoted with its quotes
    // doubled.
    EXPECT_EQ(ReadFileText(path),
              "start,end,seconds,bytes_in,bytes_out,cause,exit_status,remaining_before,remaining_after,access_point,"
              "remote_message\r\n"
              "2024-03-01T09:00:00+09:00,2024-03-01T10:02:23+09:00,3723,1234567,89012,user,5,125,100,0570999911##61,\r\n"
              "2024-03-15T12:00:00+09:00,2024-03-15T12:10:10+09:00,590,50000,4000,line-dropped,16,125,100,"
              "0570999911##61,\"Goodbye, \"\"friend\"\"\"\r\n"
              "2024-03-21T00:00:00+09:00,2024-03-21T00:00:20+09:00,0,0,0,auth-failed,16,125,100,0570999911##61,\r\n");
    // A write that succeeds raises no message box.
    EXPECT_EQ(mHistory->findChildren<QMessageBox*>().size(), 0);

    Press(CHistoryWindow::kExport);
    dialog = mHistory->findChild<QFileDialog*>("exportDialog");
    ASSERT_NE(dialog, nullptr);
    const std::string nowhere = mTmp / "no such folder/march.csv";
    // Emitting fileSelected directly hands over a path whose folder does not exist, so the write
    // fails; the dialog is then closed by hand.
    emit dialog->fileSelected(QString::fromStdString(nowhere));
    dialog->close();
    Settle();
    auto* box = mHistory->findChild<QMessageBox*>("exportFailed");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "The CSV file " + nowhere + " could not be written: No such file or directory.");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // Dismisses the window-modal box so it does not outlive the test.
    box->done(0);
}

TEST_F(HistoryTest, ALedgerThatCannotBeReadIsSaidAndLeftAlone)
{
    // The garbage file is put where the sandbox's ledger lives before the window first opens.
    const std::string file = mTmp / "root/home/.local/share/kavanti/sessions.sqlite";
    WriteFileText(file, "not a ledger");
    History(2024, 3);
    EXPECT_EQ(Rows(), 0);
    const QString message = Text(CHistoryWindow::kMessage);
    EXPECT_TRUE(message.contains("cannot be read: it is damaged or not a database")) << message.toStdString();
    EXPECT_FALSE(HistoryPane<QPushButton>(CHistoryWindow::kExport)->isEnabled());
    // The unreadable file is left as it was: neither rewritten nor moved aside to a .corrupt copy.
    EXPECT_EQ(ReadFileText(file), "not a ledger");
    EXPECT_FALSE(std::filesystem::exists(file + ".corrupt"));
}

TEST_F(HistoryTest, TheKavantiMenuOpensOneHistoryWindow)
{
    QAction* history = nullptr;
    // The item is looked for by its text, ellipsis included, in the first top-level menu.
    for (QAction* a : Window().menuBar()->actions().value(0)->menu()->actions())
        if (a->text() == QString::fromUtf8("&History…")) history = a;
    ASSERT_NE(history, nullptr);
    history->trigger();
    Settle();
    mHistory = CHistoryWindow::GetHistoryWindow();
    ASSERT_NE(mHistory, nullptr);
    EXPECT_TRUE(mHistory->isVisible());
    // The window belongs to the main window, and the second trigger brings back this same window
    // rather than making another.
    EXPECT_EQ(mHistory->parentWidget(), &Window());
    history->trigger();
    Settle();
    EXPECT_EQ(CHistoryWindow::GetHistoryWindow(), mHistory.data());
    Press(CHistoryWindow::kClose);
    // Closing only schedules the deletion; sending the deferred deletes here lets the QPointer and
    // GetHistoryWindow be checked as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(mHistory, nullptr) << "closing deletes it";
    EXPECT_EQ(CHistoryWindow::GetHistoryWindow(), nullptr);
}

TEST_F(HistoryTest, JapaneseWordsForEveryCauseTheWindowAndTheLedgersMessages)
{
    QTranslator ja;
    ASSERT_TRUE(ja.load(":/i18n/kavanti_ja.qm"));
    // Every end cause must have a Japanese translation that differs from its English words, so
    // none is left in English.
    for (const EndCauseInfo& c : EndCauses()) {
        const QString words = ja.translate(kEndCauseContext, c.words);
        EXPECT_FALSE(words.isEmpty()) << c.name;
        EXPECT_NE(words, QString::fromUtf8(c.words)) << c.name;
    }
    QApplication::installTranslator(&ja);
    const QLocale before;
    // The default locale gives the month name and number formats and the translator gives the
    // words; both are in place before the window is first made.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    Session(kMarch1 + 86400 * 14 + 43200, 590, 50000, 4000, EndCause::LineDropped);
    History(2024, 3);
    EXPECT_EQ(Text(CHistoryWindow::kMonth), QString::fromUtf8("2024年3月"));
    EXPECT_EQ(Cell(0, CHistoryWindow::kCause), QString::fromUtf8("回線の切断"));
    EXPECT_EQ(HistoryPane<QTableView>(CHistoryWindow::kSessions)->model()->headerData(0, Qt::Horizontal).toString(),
              QString::fromUtf8("開始"));
    // The one dropped-line session is one attempt and one failure, and its 590 seconds show as
    // 0:09:50.
    EXPECT_EQ(Text(CHistoryWindow::kTotals),
              QString::fromUtf8("接続 1 回    失敗 1 回    接続時間 0:09:50    受信 50.0 kB    送信 4.0 kB"));
    EXPECT_EQ(HistoryPane<QPushButton>(CHistoryWindow::kExport)->text(), QString::fromUtf8("CSV に書き出す(&X)…"));

    // Damaging the ledger while the window is open and reloading shows the read error in Japanese
    // as well.
    WriteFileText(mTmp / "root/home/.local/share/kavanti/sessions.sqlite", "not a ledger");
    mHistory->Reload();
    EXPECT_TRUE(Text(CHistoryWindow::kMessage).contains(QString::fromUtf8("の接続記録を読み込めません: ファイルが壊れているか")))
        << Text(CHistoryWindow::kMessage).toStdString();
    // The locale and translator are put back so that later tests see English.
    QLocale::setDefault(before);
    QApplication::removeTranslator(&ja);
}

} // namespace
