// The session ledger: one row per dial attempt in an SQLite file (Qt SQL's QSQLITE driver),
// $XDG_DATA_HOME/kavanti/sessions.sqlite, mode 0600, journal in WAL mode.
//
// A ledger that cannot be used (damaged, not a database, locked, read-only, no folder) is
// reported once through the reporter and never stops anything: every later call is a cheap
// no-op. A damaged one is set aside under a new name (sessions.sqlite.corrupt, .corrupt.1, ...)
// so that Kavanti's next start begins a new ledger and the old file can still be looked at.
// A ledger opened for reading only never creates, changes or moves a file; a missing one reads
// as empty.
#pragma once

#include "app/ledger/EndCause.h"
#include "app/ledger/LedgerRow.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CLedger {
    Q_DECLARE_TR_FUNCTIONS(CLedger)

public:
    enum class Access { ReadWrite, ReadOnly };
    // Receives the one message about a ledger that cannot be used, for the caller to show. It
    // names the folder and the reason.
    using Reporter = std::function<void(const QString& message)>;

    // `path` "" takes KPaths::LedgerFile(). Nothing is opened before the first call that needs it.
    explicit CLedger(Access access = Access::ReadWrite, Reporter reporter = {}, std::string path = {});
    ~CLedger();
    CLedger(const CLedger&) = delete;
    CLedger& operator=(const CLedger&) = delete;

    // Opens the ledger if that has not been tried yet; false when it cannot be used.
    bool Open();
    // The message reported (empty when none was).
    const QString& Problem() const { return mProblem; }
    const std::string& Path() const { return mPath; }
    // Read only: no ledger file exists (yet), so every month is empty.
    bool Missing();

    // --- writing (Access::ReadWrite) ---
    // A new attempt; returns its row, 0 when the ledger is not usable.
    int64_t Begin(int64_t start, std::string_view accessPoint, std::optional<int32_t> remainingBefore);
    // The running attempt's time connected and traffic so far (the caller: at most once a minute).
    bool Update(int64_t row, int64_t seconds, uint64_t bytesIn, uint64_t bytesOut);
    struct Ending {
        int64_t end = 0; // Unix seconds
        EndCause cause = EndCause::User;
        int exitStatus = -1;
        int64_t seconds = 0;
        uint64_t bytesIn = 0, bytesOut = 0;
        std::optional<int32_t> remainingAfter;
        std::string remoteMessage;
    };
    // Closes an open row; false when the ledger is not usable or the row is not open.
    bool End(int64_t row, const Ending& ending);
    // Rows still open, oldest first: the running attempt of a link that is still up, or one
    // that a run ending while connected left behind.
    std::vector<LedgerRow> OpenRows();
    // Closes an open row with `crashed`; it ends where its last update left it (start plus the
    // seconds connected then), which loses at most the time between two updates.
    bool CloseCrashed(int64_t row);

    // --- reading ---
    // Calls `each` for every row with from <= start < to, by start; false when the ledger
    // cannot be read (an empty or missing ledger reads true).
    bool Read(int64_t from, int64_t to, const std::function<void(const LedgerRow&)>& each);
    struct Month {
        std::vector<LedgerRow> rows;
        LedgerTotals totals;
        bool ok = true; // false when the ledger could not be read
    };
    // One month in local time.
    Month ReadMonth(int year, int month);
    // The earliest and the latest start, none when the ledger is empty or unusable.
    std::optional<std::pair<int64_t, int64_t>> StartRange();

private:
    enum class State { NotTried, Usable, Missing, Unusable };
    struct Db;

    bool Writable();
    void Fail(const QString& message);
    // The statement failed: a damaged file is set aside; the first failure is reported.
    void Failed(const char* what, const class QSqlError& error);
    bool TryOpen();
    bool CreateSchema();
    void SetAside(const QString& reason);
    void Close();

    Access mAccess;
    Reporter mReporter;
    std::string mPath;
    State mState = State::NotTried;
    QString mProblem;
    bool mReported = false;
    std::unique_ptr<Db> mDb;
};
