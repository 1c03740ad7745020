// The session ledger on real SQLite files in a sandbox: rows written and read back, rows a killed
// run left open, and ledgers that cannot be used (damaged, another program's, locked, read-only).
#include "app/ledger/CLedger.h"
#include "app/ledger/LedgerFormat.h"
#include "platform/paths/KPaths.h"

#include "support/AsNobody.h"
#include "support/TempDir.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// A ledger in a sandbox home, and every message it reports.
class LedgerTest : public ::testing::Test {
protected:
    // mTmp is declared before mRoot, so it already exists when KAVANTI_ROOT is pointed at its root
    // folder. The ledger then lives under root/home/.local/share/kavanti there.
    LedgerTest() : mRoot("KAVANTI_ROOT", mTmp / "root") {}

    std::string Folder() const { return mTmp / "root/home/.local/share/kavanti"; }
    std::string File() const { return Folder() + "/sessions.sqlite"; }

    std::unique_ptr<CLedger> Ledger(CLedger::Access access = CLedger::Access::ReadWrite)
    {
        // Every report the ledger makes is kept in mReports, so tests can check that a problem is
        // reported exactly once.
        return std::make_unique<CLedger>(access, [this](const QString& m) { mReports.push_back(m.toStdString()); });
    }

    // Builds a CLedger::Ending field by field. The remaining time after the session and the remote
    // message may be left out.
    static CLedger::Ending Ending(int64_t end, EndCause cause, int exitStatus, int64_t seconds, uint64_t in,
                                  uint64_t out, std::optional<int32_t> after = {}, std::string message = {})
    {
        CLedger::Ending e;
        e.end = end;
        e.cause = cause;
        e.exitStatus = exitStatus;
        e.seconds = seconds;
        e.bytesIn = in;
        e.bytesOut = out;
        e.remainingAfter = after;
        e.remoteMessage = std::move(message);
        return e;
    }

    TempDir mTmp;
    ScopedEnv mRoot;
    std::vector<std::string> mReports;
};

// 2024-03-10 12:00:00 UTC, well inside March in any time zone.
constexpr int64_t kMarch = 1710072000;

TEST_F(LedgerTest, AttemptsAreWrittenAndReadBackByMonth)
{
    auto ledger = Ledger();
    // Begin returns the new row's id, above zero. Zero means nothing was written.
    const int64_t a = ledger->Begin(kMarch, "0570999911##61", 125);
    ASSERT_GT(a, 0);
    EXPECT_TRUE(ledger->Update(a, 60, 1000, 200));
    EXPECT_TRUE(ledger->End(a, Ending(kMarch + 200, EndCause::LineDropped, 16, 190, 5000, 700, 122, "bye")));
    // A row that has ended refuses both a second End and any later Update.
    EXPECT_FALSE(ledger->End(a, Ending(kMarch + 300, EndCause::User, -1, 1, 1, 1))) << "a closed row stays closed";
    EXPECT_FALSE(ledger->Update(a, 1, 1, 1));
    // A remaining time given as nullopt is stored as absent, as rows[1] shows.
    const int64_t b = ledger->Begin(kMarch + 400, "0570999911##61", std::nullopt);
    EXPECT_TRUE(ledger->End(b, Ending(kMarch + 430, EndCause::AuthFailed, 19, 0, 0, 0)));
    const int64_t c = ledger->Begin(kMarch + 500, "0570999911##64", 122);
    EXPECT_TRUE(ledger->End(c, Ending(kMarch + 4100, EndCause::User, 5, 3590, UINT64_MAX, 10, 62)));
    // This row is never ended. It reads back with no end, an empty cause and exit status -1.
    const int64_t open = ledger->Begin(kMarch + 5000, "0570999911##64", 62);
    ASSERT_GT(open, c);

    // Rows come back in order of start, all four of March including the open one.
    const CLedger::Month m = ledger->ReadMonth(2024, 3);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.rows.size(), 4u);
    const LedgerRow& r = m.rows[0];
    EXPECT_EQ(r.start, kMarch);
    EXPECT_EQ(r.end, kMarch + 200);
    EXPECT_EQ(r.seconds, 190);
    EXPECT_EQ(r.bytesIn, 5000u);
    EXPECT_EQ(r.bytesOut, 700u);
    EXPECT_EQ(r.cause, "line-dropped");
    EXPECT_EQ(r.exitStatus, 16);
    EXPECT_EQ(r.remainingBefore, 125);
    EXPECT_EQ(r.remainingAfter, 122);
    EXPECT_EQ(r.accessPoint, "0570999911##61");
    EXPECT_EQ(r.remoteMessage, "bye");
    EXPECT_FALSE(m.rows[1].remainingBefore.has_value());
    EXPECT_EQ(m.rows[2].bytesIn, uint64_t(INT64_MAX)) << "SQLite holds signed 64 bits: larger counts saturate";
    EXPECT_FALSE(m.rows[3].end.has_value());
    EXPECT_EQ(m.rows[3].cause, "");
    EXPECT_EQ(m.rows[3].exitStatus, -1);

    // attempts counts the open row. Seconds and bytes add up every row: 190 + 0 + 3590 + 0 seconds
    // and 700 + 0 + 10 + 0 bytes out.
    EXPECT_EQ(m.totals.attempts, 4);
    EXPECT_EQ(m.totals.failures, 2) << "the dropped line and the refused login; not the user's own end or the open one";
    EXPECT_EQ(m.totals.seconds, 190 + 3590);
    EXPECT_EQ(m.totals.bytesOut, 700u + 10u);
    EXPECT_TRUE(ledger->ReadMonth(2024, 2).rows.empty());
    EXPECT_TRUE(ledger->ReadMonth(2024, 4).rows.empty());
    // StartRange gives the earliest and the latest start of all rows.
    EXPECT_EQ(ledger->StartRange(), std::make_pair(kMarch, kMarch + 5000));
    EXPECT_TRUE(mReports.empty());

    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    // The file and its write-ahead log are readable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((File() + "-wal").c_str(), &st), 0) << "the journal is a write-ahead log";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Destroying the ledger closes its connection before the header is read below.
    ledger.reset();
    // The file header says WAL (format versions 2 at offsets 18 and 19) once the writer is gone.
    std::ifstream in(File(), std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(header[18], 2);
    EXPECT_EQ(header[19], 2);
}

TEST_F(LedgerTest, AGroupOrWorldReadableLedgerIsMadePrivate)
{
    // The first ledger lives only for this statement, so the file exists and is closed before its
    // mode is widened to 0644. Opening it again must narrow the mode back.
    Ledger()->Begin(kMarch, "1", std::nullopt);
    ASSERT_EQ(chmod(File().c_str(), 0644), 0);
    auto ledger = Ledger();
    ASSERT_TRUE(ledger->Open());
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LedgerTest, ARowAKilledRunLeftOpenIsFoundAndClosedAsCrashed)
{
    // A run killed while connected: its row has the last minute's update and no end.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CLedger ledger;
        const int64_t done = ledger.Begin(kMarch - 1000, "0570999911##61", 100);
        ledger.End(done, Ending(kMarch - 900, EndCause::User, 5, 90, 10, 10));
        const int64_t row = ledger.Begin(kMarch, "0570999911##61", 125);
        ledger.Update(row, 60, 1000, 100);
        ledger.Update(row, 120, 2000, 300);
        const int64_t adopted = ledger.Begin(kMarch + 500, "0570999911##61", 118);
        ledger.Update(adopted, 60, 50, 5);
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto ledger = Ledger();
    // Only unended rows come back, in order of start. Each carries the values of its last Update:
    // 120 s and 2000 bytes in for the first.
    std::vector<LedgerRow> open = ledger->OpenRows();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].start, kMarch);
    EXPECT_EQ(open[0].seconds, 120);
    EXPECT_EQ(open[0].bytesIn, 2000u);
    EXPECT_EQ(open[1].start, kMarch + 500);

    // The first link is gone: closed as crashed where its last update left it.
    EXPECT_TRUE(ledger->CloseCrashed(open[0].id));
    // A second call finds the row already closed and returns false.
    EXPECT_FALSE(ledger->CloseCrashed(open[0].id));
    // The second is still up and adopted: its row goes on and ends as any other.
    EXPECT_TRUE(ledger->Update(open[1].id, 120, 100, 10));
    EXPECT_TRUE(ledger->End(open[1].id, Ending(kMarch + 700, EndCause::User, 5, 180, 150, 15, 115)));
    EXPECT_TRUE(ledger->OpenRows().empty());

    const CLedger::Month m = ledger->ReadMonth(2024, 3);
    ASSERT_EQ(m.rows.size(), 3u);
    const LedgerRow& crashed = m.rows[1];
    EXPECT_EQ(crashed.cause, "crashed");
    // The crashed row ends at its start plus the seconds of its last update: kMarch + 120. It has
    // exit status -1 and no remaining time after.
    EXPECT_EQ(crashed.end, kMarch + 120);
    EXPECT_EQ(crashed.exitStatus, -1);
    EXPECT_EQ(crashed.bytesOut, 300u);
    EXPECT_FALSE(crashed.remainingAfter.has_value());
    EXPECT_EQ(m.rows[2].cause, "user");
    // Of the three March rows, only the crash counts as a failure; both user ends do not.
    EXPECT_EQ(m.totals.failures, 1);
    EXPECT_TRUE(mReports.empty());
}

TEST_F(LedgerTest, AWriteThatFindsTheLedgerBusyIsReportedOnceAndTheLedgerGoesOn)
{
    auto ledger = Ledger();
    const int64_t row = ledger->Begin(kMarch, "0570999911##61", 125);
    ASSERT_GT(row, 0);
    {
        // Someone holds a write transaction open, as sqlite3 on the command line may.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
        db.setDatabaseName(QString::fromStdString(File()));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // BEGIN IMMEDIATE takes the write lock and holds it until ROLLBACK, so every write by the
        // ledger meets a busy file.
        ASSERT_TRUE(q.exec("BEGIN IMMEDIATE"));
        EXPECT_FALSE(ledger->Update(row, 60, 1, 1));
        EXPECT_FALSE(ledger->Update(row, 120, 2, 2));
        EXPECT_EQ(ledger->Begin(kMarch + 60, "0570999911##61", 125), 0);
        // Three failed writes give a single report.
        ASSERT_EQ(mReports.size(), 1u);
        EXPECT_EQ(mReports[0], "A session could not be written to the ledger in " + Folder() +
                                   ": another program holds it locked (database is locked).");
        ASSERT_TRUE(q.exec("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase("writer");
    // With the lock released, the same ledger writes again without a new report. A busy file is
    // not set aside as damaged.
    EXPECT_TRUE(ledger->Update(row, 180, 3, 3));
    EXPECT_TRUE(ledger->End(row, Ending(kMarch + 200, EndCause::User, 5, 180, 3, 3)));
    EXPECT_EQ(mReports.size(), 1u);
    EXPECT_FALSE(fs::exists(File() + ".corrupt"));
}

// --- ledgers that cannot be used ---

std::string Bytes(const std::string& path)
{
    return ReadFileText(path);
}

// The inner block ends the connection and query before removeDatabase. A failed statement returns
// at once through ASSERT_TRUE.
void SqlOn(const std::string& path, const std::vector<QString>& statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "test-setup");
        db.setDatabaseName(QString::fromStdString(path));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& s : statements) ASSERT_TRUE(q.exec(s)) << s.toStdString();
    }
    QSqlDatabase::removeDatabase("test-setup");
}

// setAside says whether the ledger must move the bad file to sessions.sqlite.corrupt.1, or leave
// it where it is.
struct Unusable {
    const char* name;
    // Makes the bad ledger; what it returns is kept alive while the ledger is used.
    std::function<std::shared_ptr<void>(const std::string& file)> make;
    bool setAside;
    const char* reason; // words the report must hold
};

class UnusableLedger : public LedgerTest, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableLedger, IsReportedOnceAndEveryLaterCallIsANoOp)
{
    const Unusable& c = GetParam();
    ASSERT_EQ(KPaths::MakeFolders(Folder(), 0700), 0);
    // A file already named .corrupt is laid down first, so setting aside must use .corrupt.1 and
    // leave the older file untouched.
    WriteFileText(File() + ".corrupt", "an earlier one");
    auto keep = c.make(File());
    struct stat st {};
    // In the AFolder case the path is a directory, so there are no bytes to compare.
    const bool wasFile = stat(File().c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string before = wasFile ? Bytes(File()) : std::string();

    auto ledger = Ledger();
    // Every call fails without a new report: Begin gives 0, Update, End and CloseCrashed give
    // false, and reads come back empty or not ok.
    EXPECT_EQ(ledger->Begin(kMarch, "0570999911##61", 125), 0);
    EXPECT_EQ(ledger->Begin(kMarch + 10, "0570999911##61", 125), 0);
    EXPECT_FALSE(ledger->Update(1, 60, 1, 1));
    EXPECT_FALSE(ledger->End(1, Ending(kMarch + 60, EndCause::User, 5, 60, 1, 1)));
    EXPECT_TRUE(ledger->OpenRows().empty());
    EXPECT_FALSE(ledger->CloseCrashed(1));
    EXPECT_FALSE(ledger->ReadMonth(2024, 3).ok);
    EXPECT_FALSE(ledger->StartRange());

    // All these calls together gave one report, naming the folder and the reason. Problem()
    // returns the same text.
    ASSERT_EQ(mReports.size(), 1u);
    const std::string& report = mReports[0];
    EXPECT_NE(report.find(Folder()), std::string::npos) << report;
    EXPECT_NE(report.find(c.reason), std::string::npos) << report;
    EXPECT_EQ(ledger->Problem().toStdString(), report);
    EXPECT_EQ(ReadFileText(File() + ".corrupt"), "an earlier one") << "an earlier set-aside file is kept";
    if (c.setAside) {
        EXPECT_NE(report.find("set aside as sessions.sqlite.corrupt.1"), std::string::npos) << report;
        EXPECT_NE(stat((File() + ".corrupt.1").c_str(), &st), -1);
        if (wasFile) {
            EXPECT_EQ(Bytes(File() + ".corrupt.1"), before) << "set aside whole";
        }
        // After setting aside, neither the file nor its -wal log remains under the old name.
        EXPECT_NE(stat(File().c_str(), &st), 0);
        EXPECT_NE(stat((File() + "-wal").c_str(), &st), 0) << "its log went with it";
    } else {
        EXPECT_EQ(report.find("set aside"), std::string::npos) << report;
        if (wasFile) {
            EXPECT_EQ(Bytes(File()), before);
        }
    }
    // The ledger is dropped first, then keep, which in the locked case closes the holding
    // connection.
    ledger.reset();
    keep.reset();

    // The next start begins a new ledger (or opens the one that was only locked).
    if (c.setAside) {
        // Once the bad file is set aside, a new ledger writes a row, reads back only that row, and
        // reports nothing more.
        auto next = Ledger();
        const int64_t row = next->Begin(kMarch, "0570999911##61", 125);
        EXPECT_GT(row, 0);
        const CLedger::Month m = next->ReadMonth(2024, 3);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.rows.size(), 1u) << "nothing of the old file's log was taken over";
        EXPECT_EQ(mReports.size(), 1u);
    }
}

// For bad ledgers that need nothing kept alive while the ledger is used.
std::shared_ptr<void> Nothing()
{
    return nullptr;
}

const Unusable kUnusable[] = {
    {"NotADatabase",
     [](const std::string& f) {
         WriteFileText(f, "Kavanti kept no history here\n");
         return Nothing();
     },
     true, "damaged or not a database"},
    {"AFolder",
     [](const std::string& f) {
         fs::create_directories(f + "/inside");
         return Nothing();
     },
     true, "not a regular file"},
    {"AnotherProgramsDatabase",
     [](const std::string& f) {
         SqlOn(f, {"CREATE TABLE photos (name TEXT)", "INSERT INTO photos VALUES ('cat.jpg')"});
         return Nothing();
     },
     true, "not a Kavanti ledger"},
    {"DamagedInside",
     // A good ledger whose table pages were overwritten: found by the first write, mid-run.
     [](const std::string& f) {
         {
             CLedger ledger;
             // 200 rows of 200 characters make the file long enough for the overwrite below to
             // reach its table pages. The ledger closes at the block's end.
             for (int i = 0; i < 200; ++i) ledger.Begin(kMarch + i, std::string(200, 'x'), i);
         }
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         // The first 4096 bytes, which hold the file header, stay whole. The file still opens, and
         // the damage shows only when those pages are used.
         io.seekp(4096);
         const std::string junk(8192, '\x5a');
         io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         return Nothing();
     },
     true, "damaged or not a database"},
    {"LockedByAnotherProgram",
     [](const std::string& f) -> std::shared_ptr<void> {
         // A connection that holds the whole file: no other may read or write it.
         auto* db = new QSqlDatabase(QSqlDatabase::addDatabase("QSQLITE", "holder"));
         db->setDatabaseName(QString::fromStdString(f));
         EXPECT_TRUE(db->open());
         QSqlQuery q(*db);
         // Exclusive locking mode, an open exclusive transaction and a write together keep the
         // file locked for as long as this connection lives.
         EXPECT_TRUE(q.exec("PRAGMA locking_mode=EXCLUSIVE"));
         EXPECT_TRUE(q.exec("CREATE TABLE IF NOT EXISTS other (a)"));
         EXPECT_TRUE(q.exec("BEGIN EXCLUSIVE"));
         EXPECT_TRUE(q.exec("INSERT INTO other VALUES (1)"));
         // The deleter closes and deletes the connection before removeDatabase, so no handle of it
         // is left when it is removed.
         return std::shared_ptr<void>(db, [](void* p) {
             auto* d = static_cast<QSqlDatabase*>(p);
             d->close();
             delete d;
             QSqlDatabase::removeDatabase("holder");
         });
     },
     false, "locked"},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Ledgers, UnusableLedger, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return std::string(info.param.name); });

// A data folder the user may not write to, and a ledger file the user may not write: reported
// once with the folder and the reason, nothing created or moved.
TEST_F(LedgerTest, AFolderOrFileTheUserMayNotWriteIsReportedOnce)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to make files nobody may write";
    // mkdtemp made the sandbox private; nobody must reach the folder.
    for (fs::path p = Folder(); p.string().size() >= mTmp.path().size(); p = p.parent_path()) {
        fs::create_directories(p);
        chmod(p.c_str(), 0755);
    }
    const auto asNobody = [this] {
        return RunAsNobody([this] {
            std::vector<std::string> reports;
            CLedger ledger(CLedger::Access::ReadWrite, [&](const QString& m) { reports.push_back(m.toStdString()); });
            const int64_t a = ledger.Begin(kMarch, "0570999911##61", 1);
            const int64_t b = ledger.Begin(kMarch + 60, "0570999911##61", 1);
            // End on an id that no Begin handed out.
            const bool ended = ledger.End(1, CLedger::Ending{});
            // The output holds the number of reports, the sum of the two row ids and whether End
            // succeeded, followed by the first report. "1 0 0" means one report and every call
            // failed.
            return std::to_string(reports.size()) + " " + std::to_string(a + b) + " " + std::to_string(ended) + "\n" +
                   (reports.empty() ? std::string() : reports[0]);
        });
    };
    const std::string expected = "1 0 0\nThe session ledger in " + Folder() + " cannot be opened: Permission denied.";

    const auto noFile = asNobody();
    ASSERT_TRUE(noFile);
    EXPECT_EQ(noFile->substr(0, expected.size()), expected) << *noFile;
    // The failed open creates no file.
    EXPECT_FALSE(fs::exists(File()));

    // Root's ledger is 0600, so nobody may not open it either. It must stay byte for byte the same
    // and not be set aside.
    Ledger()->Begin(kMarch, "0570999911##61", 1); // root's own ledger, 0600
    const std::string before = Bytes(File());
    const auto rootsFile = asNobody();
    ASSERT_TRUE(rootsFile);
    EXPECT_EQ(rootsFile->substr(0, expected.size()), expected) << *rootsFile;
    EXPECT_EQ(Bytes(File()), before);
    EXPECT_FALSE(fs::exists(File() + ".corrupt"));
}

TEST_F(LedgerTest, AReaderNeverCreatesOrMovesAFile)
{
    // A reader on a missing ledger reports Missing, reads an empty month that is still ok, and
    // refuses Begin.
    auto reader = Ledger(CLedger::Access::ReadOnly);
    EXPECT_TRUE(reader->Missing());
    const CLedger::Month empty = reader->ReadMonth(2024, 3);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(reader->Begin(kMarch, "1", std::nullopt), 0);
    EXPECT_FALSE(fs::exists(Folder())) << "reading made the folder";

    // Beside a running writer: the reader sees its open row.
    auto writer = Ledger();
    const int64_t row = writer->Begin(kMarch, "0570999911##61", 125);
    writer->Update(row, 60, 10, 20);
    // A reader opened beside a live writer sees the open row with its last update of 60 seconds,
    // and still may not write.
    auto beside = Ledger(CLedger::Access::ReadOnly);
    const CLedger::Month m = beside->ReadMonth(2024, 3);
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.rows.size(), 1u);
    EXPECT_EQ(m.rows[0].seconds, 60);
    EXPECT_EQ(beside->Begin(kMarch, "1", std::nullopt), 0);
    writer.reset();
    beside.reset();

    // The log and shared-memory files are removed first, so the plain text written below is all
    // there is to read.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(File() + suffix);
    WriteFileText(File(), "not a database at all");
    auto damaged = Ledger(CLedger::Access::ReadOnly);
    // A reader that finds damage reports "cannot be read" once, and neither moves nor changes the
    // file.
    EXPECT_FALSE(damaged->ReadMonth(2024, 3).ok);
    ASSERT_EQ(mReports.size(), 1u);
    EXPECT_NE(mReports[0].find("cannot be read"), std::string::npos) << mReports[0];
    EXPECT_EQ(ReadFileText(File()), "not a database at all");
    EXPECT_FALSE(fs::exists(File() + ".corrupt"));
}

} // namespace
