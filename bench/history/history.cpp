// The ledger at size, in a sandbox: a ledger of 100,000 rows (five years of sessions, about
// 1,700 a month, the last one this month), then
//   - kavanti-ctl history --csv for all of it and for one month (a whole process each);
//   - the history window opening on last month, and stepping between months (offscreen);
//   - the ledger's write per session (a begin and an end, and one running update) beside a
//     plain write + fsync of a small file, and beside the same writes with a sync per commit.
//   build-rel/bench/bin/bench_history
#include "app/ledger/CLedger.h"
#include "app/ledger/LedgerFormat.h"
#include "app/ui/CHistoryWindow.h"
#include "platform/paths/KPaths.h"
#include "support/TempDir.h"
#include "support/Stage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRows = 100000;
constexpr int kMonths = 60;

std::string gLedger;
int gYear = 0, gMonth = 0; // this month

// Fills the ledger in one transaction: the ledger makes its table, the rows go in directly.
void MakeLedger()
{
    {
        // The ledger makes its own file and table here; a zero row id means it could not. The row
        // this Begin inserts is removed by the DELETE below, and the scope closes the ledger
        // before the raw connection opens the same file.
        CLedger ledger;
        if (ledger.Begin(0, "", std::nullopt) == 0) {
            std::fprintf(stderr, "bench_history: cannot make the ledger: %s\n", ledger.Problem().toStdString().c_str());
            std::exit(1);
        }
    }
    {
        // A named connection of its own, so it cannot clash with Qt's default connection; the
        // inner scope destroys the database and query objects before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(QString::fromStdString(gLedger));
        db.open();
        QSqlQuery q(db);
        q.exec("DELETE FROM sessions");
        // One explicit transaction makes the 100,000 inserts commit once instead of each
        // committing on its own.
        q.exec("BEGIN");
        q.prepare("INSERT INTO sessions (start, \"end\", seconds, bytes_in, bytes_out, cause, exit_status, "
                  "remaining_before, remaining_after, access_point, remote_message) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        // The fixed seed gives the same rows on each run; only the time base, taken from now,
        // moves.
        std::mt19937_64 random(7);
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        // Worked numbers: the span is 60*30*86400 - 86400 - 3600 = 155,430,000 s, so step = 1554
        // s, about 1,670 rows per 30-day month, and the last start falls before now.
        const int64_t first = now - int64_t(kMonths) * 30 * 86400 + 86400;
        const int64_t step = (now - 3600 - first) / kRows;
        for (int i = 0; i < kRows; ++i) {
            // The jitter is below 600 s, which is less than the 1554 s step, so start times stay
            // in increasing order.
            const int64_t start = first + i * step + static_cast<int64_t>(random() % 600);
            // Kinds 0 to 19 give 16 in 20 rows "user", 2 "dial-failed", 1 "line-dropped" and 1
            // "auth-failed". Only "user" and kind 18 get a duration; the failures get zero
            // seconds.
            const int kind = static_cast<int>(random() % 20);
            const char* cause = kind < 16 ? "user" : kind < 18 ? "dial-failed" : kind < 19 ? "line-dropped" : "auth-failed";
            const int64_t seconds = kind < 16 || kind == 18 ? 300 + static_cast<int64_t>(random() % 6000) : 0;
            const int before = static_cast<int>(random() % 600);
            q.bindValue(0, qlonglong(start));
            q.bindValue(1, qlonglong(start + seconds + 25));
            q.bindValue(2, qlonglong(seconds));
            // Bytes grow with the duration: 1000 seconds gives between 1,500,000 and 4,499,000
            // bytes in.
            q.bindValue(3, qlonglong(seconds * (1500 + static_cast<int64_t>(random() % 3000))));
            q.bindValue(4, qlonglong(seconds * (100 + static_cast<int64_t>(random() % 400))));
            q.bindValue(5, cause);
            // The exit status follows the same kind split as the cause above.
            q.bindValue(6, kind < 16 ? 5 : kind < 18 ? 8 : kind < 19 ? 16 : 19);
            q.bindValue(7, before);
            // Remaining time drops by whole minutes and stops at zero: before 100 with 6299
            // seconds takes off 104 minutes, so 0 is stored.
            q.bindValue(8, std::max(0, before - static_cast<int>(seconds / 60)));
            q.bindValue(9, kind % 2 ? "0570999911##61" : "0570999911##64");
            // Only line-dropped rows carry a message. It holds a comma and double quotes, which
            // CSV output has to quote.
            q.bindValue(10, kind == 18 ? "Line closed by the service, \"see you\"" : "");
            q.exec();
        }
        q.exec("COMMIT");
        // Moves the log's contents into the main file and empties the log, so the benchmarks start
        // from a ledger with no pending log.
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Called only after the scope has destroyed every object that uses the connection.
    QSqlDatabase::removeDatabase("fill");
}

// Runs kavanti-ctl with its output thrown away; its exit status.
int Ctl(std::vector<std::string> args)
{
    // The staged path is resolved once, on the first call.
    static const std::string ctl = StagePath("bin/kavanti-ctl");
    args.insert(args.begin(), ctl);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null so writing to a terminal is not timed; standard error
    // stays.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Passing environ hands the child the KAVANTI_ROOT that main set, so it reads the sandbox
    // ledger.
    const int err = posix_spawn(&pid, ctl.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A spawn that failed returns -1, which callers treat like a non-zero exit.
    if (err != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_CtlCsvAll(benchmark::State& state)
{
    // Each iteration is a whole process: start-up, the query over every row, and the CSV output.
    for (auto _ : state)
        if (Ctl({"history", "--month", "all", "--csv"}) != 0) state.SkipWithError("kavanti-ctl failed");
    state.SetLabel(std::to_string(kRows) + " rows");
}
BENCHMARK(BM_CtlCsvAll)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CtlCsvMonth(benchmark::State& state)
{
    // The current month holds the latest rows; how many depends on the day of the month the run
    // falls on.
    const std::string month = LedgerFormat::MonthText(gYear, gMonth);
    for (auto _ : state)
        if (Ctl({"history", "--month", month, "--csv"}) != 0) state.SkipWithError("kavanti-ctl failed");
}
BENCHMARK(BM_CtlCsvMonth)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WindowOpensOnAMonth(benchmark::State& state)
{
    // Last month: a whole month of rows.
    int year = gYear, month = gMonth;
    // Last month is a complete month, so it holds about 1,670 rows.
    LedgerFormat::StepMonth(year, month, -1);
    size_t rows = 0;
    for (auto _ : state) {
        // The timed part is construction, show and one event pass. Deleting the window and the
        // events that follow are paused out of the time.
        auto* w = new CHistoryWindow(nullptr, year, month);
        w->show();
        QApplication::processEvents(); // laid out and painted
        rows = w->Rows().size();
        state.PauseTiming();
        delete w;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(rows) + " rows in the month");
}
BENCHMARK(BM_WindowOpensOnAMonth)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WindowStepsAMonth(benchmark::State& state)
{
    // The window is shown once; each iteration then changes only the month on display.
    CHistoryWindow w;
    w.show();
    QApplication::processEvents();
    int delta = -1;
    for (auto _ : state) {
        int y = w.Year(), m = w.Month();
        LedgerFormat::StepMonth(y, m, delta);
        w.ShowMonth(y, m);
        QApplication::processEvents();
        // Flipping the sign moves back one month, then forward one, and so on, so the window
        // switches between two months and never walks off the ledger.
        delta = -delta;
    }
}
BENCHMARK(BM_WindowStepsAMonth)->Unit(benchmark::kMillisecond)->Iterations(20);

// --- writes, on a ledger of their own beside the big one ---

std::string gWrites;

void BM_LedgerSession(benchmark::State& state)
{
    // A small ledger of its own in the writes folder, so these rows neither grow the big ledger
    // nor change what the reads see.
    CLedger ledger(CLedger::Access::ReadWrite, {}, gWrites + "/sessions.sqlite");
    int64_t t = 1700000000;
    for (auto _ : state) {
        const int64_t row = ledger.Begin(t, "0570999911##61", 120);
        CLedger::Ending e;
        e.end = t + 600;
        e.seconds = 570;
        e.bytesIn = 1234567;
        e.bytesOut = 89012;
        e.remainingAfter = 110;
        if (row == 0 || !ledger.End(row, e)) state.SkipWithError("ledger write failed");
        // Start times advance by 1000 s while each session ends 600 s after its start, so the
        // sessions never overlap.
        t += 1000;
    }
    state.SetLabel("begin + end");
}
BENCHMARK(BM_LedgerSession)->Unit(benchmark::kMicrosecond);

void BM_LedgerRunningUpdate(benchmark::State& state)
{
    CLedger ledger(CLedger::Access::ReadWrite, {}, gWrites + "/sessions.sqlite");
    // A single session row, rewritten on each iteration with a growing duration and byte counts of
    // 2000 in and 100 out per second.
    const int64_t row = ledger.Begin(1800000000, "0570999911##61", 120);
    int64_t seconds = 0;
    for (auto _ : state) {
        seconds += 60;
        if (!ledger.Update(row, seconds, uint64_t(seconds) * 2000, uint64_t(seconds) * 100))
            state.SkipWithError("ledger write failed");
    }
    state.SetLabel("the once-a-minute update");
}
BENCHMARK(BM_LedgerRunningUpdate)->Unit(benchmark::kMicrosecond);

// The same two statements on a connection that syncs the log at every commit, for comparison.
void BM_SessionSyncingEachCommit(benchmark::State& state)
{
    {
        // Open creates the file and its schema; the scope closes the ledger before the raw
        // connection uses the file.
        CLedger make(CLedger::Access::ReadWrite, {}, gWrites + "/full.sqlite");
        make.Open();
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "full");
        db.setDatabaseName(QString::fromStdString(gWrites + "/full.sqlite"));
        db.open();
        QSqlQuery q(db);
        q.exec("PRAGMA journal_mode=WAL");
        // In WAL mode FULL syncs the log at each commit. Both statements commit on their own, so
        // each iteration syncs twice.
        q.exec("PRAGMA synchronous=FULL");
        QSqlQuery begin(db), end(db);
        begin.prepare("INSERT INTO sessions (start, access_point, remaining_before) VALUES (?, ?, ?)");
        end.prepare("UPDATE sessions SET \"end\" = ?, cause = 'user', exit_status = -1, seconds = 570, bytes_in = 1, "
                    "bytes_out = 1, remaining_after = 110, remote_message = '' WHERE id = ? AND \"end\" IS NULL");
        qlonglong t = 1700000000;
        for (auto _ : state) {
            begin.bindValue(0, t);
            begin.bindValue(1, "0570999911##61");
            begin.bindValue(2, 120);
            begin.exec();
            end.bindValue(0, t + 600);
            // The update targets the row just inserted, and only while its end is still unset.
            end.bindValue(1, begin.lastInsertId());
            end.exec();
            t += 1000;
        }
    }
    // As with the fill connection, removed only once its objects are out of scope.
    QSqlDatabase::removeDatabase("full");
    state.SetLabel("begin + end, synchronous=FULL");
}
BENCHMARK(BM_SessionSyncingEachCommit)->Unit(benchmark::kMicrosecond);

void BM_FsyncSmallFile(benchmark::State& state)
{
    const std::string path = gWrites + "/small";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char line[] = "1700000000,1700000600,570,1234567,89012,user,5,120,110,0570999911##61,\n";
    for (auto _ : state) {
        // Each write goes to offset 0, so the same bytes are overwritten and the file never grows;
        // the terminating NUL is not written.
        if (pwrite(fd, line, sizeof line - 1, 0) < 0 || fsync(fd) != 0) state.SkipWithError("write failed");
    }
    close(fd);
    state.SetLabel("write 72 bytes + fsync");
}
BENCHMARK(BM_FsyncSmallFile)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Overwrite is 0, so a platform the caller already chose is kept. It must be set before the
    // QApplication is built.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir sandbox;
    // Set before anything reads it, so the default ledger path, the windows and spawned children
    // all resolve inside the sandbox.
    setenv("KAVANTI_ROOT", (sandbox / "root").c_str(), 1);
    // This must be the file a default CLedger opens: MakeLedger creates it through CLedger and
    // then fills it by this path.
    gLedger = sandbox / "root/home/.local/share/kavanti/sessions.sqlite";
    gWrites = sandbox / "writes";
    KPaths::MakeFolders(gWrites, 0700);
    // The current month, taken once here, is used by the month CSV and as the base for the window
    // benchmarks.
    LedgerFormat::MonthOf(static_cast<int64_t>(std::time(nullptr)), gYear, gMonth);

    int qargc = 1;
    char name[] = "bench_history";
    char* qargv[] = {name, nullptr};
    // Built on its own argument copy, so argc and argv reach benchmark::Initialize unchanged; the
    // window benchmarks need it to exist.
    QApplication app(qargc, qargv);

    // Making the ledger is reported on standard error and is not part of any benchmark.
    const auto t0 = std::chrono::steady_clock::now();
    MakeLedger();
    std::fprintf(stderr, "bench_history: %d rows made in %.1f s (%s)\n", kRows,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), gLedger.c_str());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
