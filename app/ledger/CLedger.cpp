/*
 * Keeps the session ledger, an SQLite file holding one row per connection, through Qt SQL. The
 * first call that needs the file opens it: TryOpen checks the path, creates the file with mode
 * 0600 when writing, and opens a uniquely named connection; CreateSchema then checks what the file
 * holds, sets WAL, creates the table and prepares the three statements that Begin, Update and End
 * reuse. A session's row is inserted by Begin, refreshed by Update and closed by End or
 * CloseCrashed, and each of these touches only a row whose end is still NULL. Errors pass through
 * Failed, Fail and SetAside: a damaged file open for writing is renamed out of the way, and the
 * user is told once.
 */
#include "app/ledger/CLedger.h"

#include "app/ledger/LedgerFormat.h"
#include "platform/paths/KPaths.h"
#include "platform/shell/KSay.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLedger, "kavanti.ledger")

namespace {

// A ledger another program holds is given this long before the call gives up: the window's
// thread waits for it. Kavanti's own readers (the window, kavanti-ctl) never hold it.
constexpr int kBusyTimeoutMs = 100;
// Written to user_version when the file's own number is lower.
constexpr int kSchemaVersion = 1;

// SQLite's primary result codes, as Qt SQL reports them in nativeErrorCode().
constexpr int kSqliteCorrupt = 11, kSqliteNotADb = 26, kSqliteBusy = 5, kSqliteLocked = 6, kSqliteReadOnly = 8;

// The order here is the order of the indices RowOf reads.
constexpr const char* kColumns =
    "id, start, \"end\", seconds, bytes_in, bytes_out, cause, exit_status, remaining_before, remaining_after, "
    "access_point, remote_message";

QString Native(const std::string& path)
{
    // Paths are in the local 8-bit encoding, as the file system gives them.
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "ledger.db" gives ".", "/ledger.db" gives "/", and "/a/b/ledger.db" gives "/a/b".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

int ErrorCode(const QSqlError& e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    // -1 when the driver gave no numeric code.
    return ok ? code : -1;
}

bool IsDamage(const QSqlError& e)
{
    const int code = ErrorCode(e);
    // Only these two codes count as damage worth setting the file aside; busy, locked and
    // read-only errors do not.
    return code == kSqliteCorrupt || code == kSqliteNotADb;
}

// The reason in words: what kind of failure, and SQLite's own words for it.
QString Reason(const QSqlError& e)
{
    // The driver's own text is preferred, falling back to Qt's.
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    switch (ErrorCode(e)) {
    case kSqliteCorrupt:
    case kSqliteNotADb: return CLedger::tr("it is damaged or not a database (%1)").arg(text);
    case kSqliteBusy:
    case kSqliteLocked: return CLedger::tr("another program holds it locked (%1)").arg(text);
    case kSqliteReadOnly: return CLedger::tr("it cannot be written to (%1)").arg(text);
    default: return text;
    }
}

qlonglong Clamp(uint64_t v)
{
    // SQLite integers are signed 64-bit, so a count above LLONG_MAX is stored as LLONG_MAX.
    return v > static_cast<uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<qlonglong>(v);
}

QVariant Optional(const std::optional<int32_t>& v)
{
    // An absent value binds a typed null, so the column gets NULL.
    return v ? QVariant(static_cast<int>(*v)) : QVariant(QMetaType::fromType<int>());
}

QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

LedgerRow RowOf(const QSqlQuery& q)
{
    const auto count = [](const QVariant& v) {
        const qlonglong n = v.toLongLong();
        // Negative or non-numeric counts read back as 0.
        return n > 0 ? static_cast<uint64_t>(n) : uint64_t(0);
    };
    LedgerRow r;
    r.id = q.value(0).toLongLong();
    r.start = q.value(1).toLongLong();
    if (const QVariant v = q.value(2); !v.isNull()) r.end = v.toLongLong();
    r.seconds = q.value(3).toLongLong();
    r.bytesIn = count(q.value(4));
    r.bytesOut = count(q.value(5));
    r.cause = q.value(6).toString().toStdString();
    // A NULL exit status reads as -1, the same as the column's default.
    r.exitStatus = q.value(7).isNull() ? -1 : q.value(7).toInt();
    if (const QVariant v = q.value(8); !v.isNull()) r.remainingBefore = v.toInt();
    if (const QVariant v = q.value(9); !v.isNull()) r.remainingAfter = v.toInt();
    r.accessPoint = q.value(10).toString().toStdString();
    r.remoteMessage = q.value(11).toString().toStdString();
    return r;
}

} // namespace

// One connection and its prepared statements; the statements must go before the connection is
// closed.
struct CLedger::Db {
    QString name;
    QSqlDatabase db;
    std::optional<QSqlQuery> begin, update, end;
};

CLedger::CLedger(Access access, Reporter reporter, std::string path)
    : mAccess(access), mReporter(std::move(reporter)), mPath(path.empty() ? KPaths::LedgerFile() : std::move(path))
{
}

CLedger::~CLedger()
{
    Close();
}

void CLedger::Close()
{
    if (!mDb) return;
    const QString name = mDb->name;
    // The statements and the handle are released first, because removeDatabase expects nothing to
    // be using the connection any more.
    mDb->begin.reset();
    mDb->update.reset();
    mDb->end.reset();
    mDb->db.close();
    mDb.reset();
    QSqlDatabase::removeDatabase(name);
}

// Each call closes the connection and marks the ledger unusable, but only the first message is
// logged, kept in mProblem and passed to the reporter.
void CLedger::Fail(const QString& message)
{
    Close();
    mState = State::Unusable;
    if (mReported) return;
    mReported = true;
    mProblem = message;
    KLog::Say("%s", message.toLocal8Bit().constData());
    if (mReporter) mReporter(message);
}

bool CLedger::Open()
{
    // TryOpen runs only once; later calls return the state already decided. TryOpen may itself set
    // Missing, which the inner check keeps, and a Fail inside it has already set Unusable.
    if (mState == State::NotTried) {
        if (TryOpen()) mState = State::Usable;
        else if (mState == State::NotTried) mState = State::Unusable;
    }
    // Missing counts as open: readers see an empty ledger.
    return mState == State::Usable || mState == State::Missing;
}

bool CLedger::Missing()
{
    Open();
    return mState == State::Missing;
}

bool CLedger::Writable()
{
    // Only a ReadWrite ledger that reached Usable is written; Missing can only arise for ReadOnly,
    // since a writer creates the file.
    return mAccess == Access::ReadWrite && Open() && mState == State::Usable;
}

bool CLedger::TryOpen()
{
    const QString folder = Native(Folder(mPath));
    const bool readOnly = mAccess == Access::ReadOnly;
    const QString cannot = readOnly ? tr("The session ledger in %1 cannot be read: %2.")
                                    : tr("The session ledger in %1 cannot be opened: %2. Sessions are not "
                                         "recorded until Kavanti starts again; connecting works as usual.");
    if (mPath.empty()) {
        Fail(cannot.arg(QString(), tr("the home folder is not known")));
        return false;
    }
    struct stat st {};
    // stat follows symbolic links, so the check is on the file the path leads to.
    if (stat(mPath.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            Fail(cannot.arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        if (readOnly) {
            // Nothing recorded yet: every month is empty, and nothing is created.
            mState = State::Missing;
            return false;
        }
    } else if (!S_ISREG(st.st_mode)) {
        const QString reason = tr("it is not a regular file");
        // A path that is not a regular file makes reading fail, while a writer moves it aside and
        // stops.
        if (readOnly) Fail(cannot.arg(folder, reason));
        else SetAside(reason);
        return false;
    }

    if (!readOnly) {
        // SQLite would create the file with the umask's mode; the ledger is the user's alone.
        if (const int e = KPaths::MakeFolders(Folder(mPath), 0700)) {
            Fail(cannot.arg(folder, QString::fromLocal8Bit(std::strerror(e))));
            return false;
        }
        // Creating the file first with 0600 means SQLite opens an existing file and never picks
        // its mode.
        const int fd = ::open(mPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            Fail(cannot.arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        struct stat own {};
        // Only a file this user owns has its mode narrowed back to 0600.
        if (fstat(fd, &own) == 0 && own.st_uid == geteuid() && (own.st_mode & 0777) != 0600) fchmod(fd, 0600);
        ::close(fd);
    }

    // The count is shared by every ledger in the process, so each gets its own connection name,
    // the key Qt keeps connections under.
    static std::atomic<int> connections{0};
    mDb = std::make_unique<Db>();
    mDb->name = QStringLiteral("kavanti-ledger-%1").arg(++connections);
    mDb->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mDb->name);
    if (!mDb->db.isValid()) {
        Fail(cannot.arg(folder, tr("Qt's SQLite driver is not installed (Debian package libqt6sql6-sqlite)")));
        return false;
    }
    mDb->db.setDatabaseName(Native(mPath));
    // For a reader this gives "QSQLITE_BUSY_TIMEOUT=100;QSQLITE_OPEN_READONLY".
    mDb->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                                  .arg(kBusyTimeoutMs)
                                  .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!mDb->db.open()) {
        Fail(cannot.arg(folder, Reason(mDb->db.lastError())));
        return false;
    }

    if (readOnly) {
        QSqlQuery q(mDb->db);
        // A reader never creates the schema; it only checks that the table is there.
        if (!q.exec(QStringLiteral("SELECT count(*), sum(name = 'sessions') FROM sqlite_master")) || !q.next()) {
            Fail(cannot.arg(folder, Reason(q.lastError())));
            return false;
        }
        // A file with no objects, such as a zero-length one, is treated as nothing recorded yet,
        // and the connection is dropped.
        if (q.value(0).toInt() == 0) { // an empty file: nothing recorded yet
            Close();
            mState = State::Missing;
            return false;
        }
        if (q.value(1).toInt() == 0) {
            Fail(cannot.arg(folder, tr("it is not a Kavanti ledger")));
            return false;
        }
        return true;
    }

    return CreateSchema();
}

bool CLedger::CreateSchema()
{
    const QString cannot = tr("The session ledger in %1 cannot be opened: %2. Sessions are not recorded until "
                              "Kavanti starts again; connecting works as usual.");
    const QString folder = Native(Folder(mPath));
    QSqlQuery q(mDb->db);
    // Rolls back any open transaction, which is a harmless error when none is open, then sets
    // damaged files aside and fails on any other error.
    const auto failed = [&] {
        const QSqlError e = q.lastError();
        QSqlQuery(mDb->db).exec(QStringLiteral("ROLLBACK"));
        if (IsDamage(e)) SetAside(Reason(e));
        else Fail(cannot.arg(folder, Reason(e)));
        return false;
    };
    // What the file holds is looked at before anything is changed in it.
    if (!q.exec(QStringLiteral("SELECT count(*), sum(name = 'sessions'), (SELECT user_version FROM pragma_user_version) "
                               "FROM sqlite_master")) ||
        !q.next())
        return failed();
    const int objects = q.value(0).toInt();
    const bool ours = q.value(1).toInt() > 0;
    const int version = q.value(2).toInt();
    q.finish();
    // A file with no objects is new and taken as ours; one that holds other objects but no
    // sessions table is not.
    if (objects > 0 && !ours) {
        // Some other program's database: not ours to write into.
        SetAside(tr("it is not a Kavanti ledger"));
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) return failed();
    // A refusal of WAL is only warned about; the ledger is used in whatever mode it kept.
    if (q.next() && q.value(0).toString() != QLatin1String("wal"))
        qCWarning(lcLedger) << "the ledger's journal stays in mode" << q.value(0).toString();
    q.finish();
    // In WAL mode a commit then appends to the log without waiting for the disk; a crash of the
    // program loses nothing, and the file is never left inconsistent.
    if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) return failed();
    // The write lock is taken up front, so the schema steps commit together or not at all, waiting
    // at most the busy timeout for another writer.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return failed();
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sessions ("
                               " id INTEGER PRIMARY KEY,"
                               " start INTEGER NOT NULL,"
                               " \"end\" INTEGER,"
                               " seconds INTEGER NOT NULL DEFAULT 0,"
                               " bytes_in INTEGER NOT NULL DEFAULT 0,"
                               " bytes_out INTEGER NOT NULL DEFAULT 0,"
                               " cause TEXT,"
                               " exit_status INTEGER NOT NULL DEFAULT -1,"
                               " remaining_before INTEGER,"
                               " remaining_after INTEGER,"
                               " access_point TEXT NOT NULL DEFAULT '',"
                               " remote_message TEXT NOT NULL DEFAULT '')")) ||
        !q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS sessions_start ON sessions (start)")))
        return failed();
    // user_version is only raised, so a file with a higher number keeps it.
    if (version < kSchemaVersion && !q.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion)))
        return failed();
    if (!q.exec(QStringLiteral("COMMIT"))) return failed();

    // Prepared once per connection and rebound on each call.
    mDb->begin.emplace(mDb->db);
    mDb->update.emplace(mDb->db);
    mDb->end.emplace(mDb->db);
    if (!mDb->begin->prepare(QStringLiteral("INSERT INTO sessions (start, access_point, remaining_before) "
                                            "VALUES (?, ?, ?)")) ||
        !mDb->update->prepare(QStringLiteral("UPDATE sessions SET seconds = ?, bytes_in = ?, bytes_out = ? "
                                             "WHERE id = ? AND \"end\" IS NULL")) ||
        !mDb->end->prepare(QStringLiteral("UPDATE sessions SET \"end\" = ?, cause = ?, exit_status = ?, seconds = ?, "
                                          "bytes_in = ?, bytes_out = ?, remaining_after = ?, remote_message = ? "
                                          "WHERE id = ? AND \"end\" IS NULL"))) {
        // Any prepare failure ends the ledger, and the file is left where it is.
        Fail(cannot.arg(folder, mDb->begin->lastError().text()));
        return false;
    }
    return true;
}

void CLedger::SetAside(const QString& reason)
{
    Close();
    const QString folder = Native(Folder(mPath));
    std::string target = mPath + ".corrupt";
    struct stat st {};
    // Takes the first name not yet taken: ".corrupt", then ".corrupt.1" upward, trying at most
    // 1000 names.
    for (int i = 1; lstat(target.c_str(), &st) == 0 && i < 1000; ++i) target = mPath + ".corrupt." + std::to_string(i);
    if (rename(mPath.c_str(), target.c_str()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        Fail(tr("The session ledger in %1 cannot be used: %2; it could not be set aside either (%3). Sessions are "
                "not recorded until Kavanti starts again; connecting works as usual.")
                 .arg(folder, reason, why));
        return;
    }
    // The log and index files belong to the file they were made for: they go along, so a new
    // ledger never replays another file's log.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string from = mPath + suffix;
        // A log file that cannot be moved is left where it is, and the rename's error is not
        // reported.
        if (lstat(from.c_str(), &st) == 0) rename(from.c_str(), (target + suffix).c_str());
    }
    // The message names only the file, since the folder is given separately.
    const std::string name = target.substr(target.rfind('/') + 1);
    Fail(tr("The session ledger in %1 cannot be used: %2. It was set aside as %3, and Kavanti begins a new "
            "ledger at its next start. Until then sessions are not recorded; connecting works as usual.")
             .arg(folder, reason, Native(name)));
}

void CLedger::Failed(const char* what, const QSqlError& error)
{
    qCWarning(lcLedger) << what << "failed:" << error.text();
    // Only a writer sets damage aside; a reader fails and leaves the file alone.
    if (IsDamage(error) && mAccess == Access::ReadWrite) {
        SetAside(Reason(error));
        return;
    }
    if (mAccess == Access::ReadOnly) {
        Fail(tr("The session ledger in %1 cannot be read: %2.").arg(Native(Folder(mPath)), Reason(error)));
        return;
    }
    // A passing lock or a full disk: the ledger stays in use, and the user hears of it once.
    if (mReported) return;
    mReported = true;
    mProblem = tr("A session could not be written to the ledger in %1: %2.").arg(Native(Folder(mPath)), Reason(error));
    if (mReporter) mReporter(mProblem);
}

int64_t CLedger::Begin(int64_t start, std::string_view accessPoint, std::optional<int32_t> remainingBefore)
{
    // 0 means no row was written; Update, End and CloseCrashed reject any row at or below 0.
    if (!Writable()) return 0;
    QSqlQuery& q = *mDb->begin;
    q.bindValue(0, static_cast<qlonglong>(start));
    q.bindValue(1, Text(accessPoint));
    q.bindValue(2, Optional(remainingBefore));
    if (!q.exec()) {
        Failed("begin", q.lastError());
        return 0;
    }
    const int64_t row = q.lastInsertId().toLongLong();
    // finish resets the statement's result so it can be bound and run again.
    q.finish();
    return row;
}

bool CLedger::Update(int64_t row, int64_t seconds, uint64_t bytesIn, uint64_t bytesOut)
{
    if (row <= 0 || !Writable()) return false;
    QSqlQuery& q = *mDb->update;
    q.bindValue(0, static_cast<qlonglong>(seconds));
    q.bindValue(1, Clamp(bytesIn));
    q.bindValue(2, Clamp(bytesOut));
    q.bindValue(3, static_cast<qlonglong>(row));
    if (!q.exec()) {
        Failed("update", q.lastError());
        return false;
    }
    // No row changes when the id is unknown or the session has already ended, so a closed
    // session's figures stay as End left them.
    const bool changed = q.numRowsAffected() == 1;
    q.finish();
    return changed;
}

bool CLedger::End(int64_t row, const Ending& e)
{
    if (row <= 0 || !Writable()) return false;
    QSqlQuery& q = *mDb->end;
    q.bindValue(0, static_cast<qlonglong>(e.end));
    q.bindValue(1, QString::fromLatin1(EndCauseName(e.cause)));
    q.bindValue(2, e.exitStatus);
    q.bindValue(3, static_cast<qlonglong>(e.seconds));
    q.bindValue(4, Clamp(e.bytesIn));
    q.bindValue(5, Clamp(e.bytesOut));
    q.bindValue(6, Optional(e.remainingAfter));
    q.bindValue(7, Text(e.remoteMessage));
    q.bindValue(8, static_cast<qlonglong>(row));
    if (!q.exec()) {
        Failed("end", q.lastError());
        return false;
    }
    const bool changed = q.numRowsAffected() == 1;
    q.finish();
    return changed;
}

bool CLedger::CloseCrashed(int64_t row)
{
    if (row <= 0 || !Writable()) return false;
    QSqlQuery q(mDb->db);
    // The end is rebuilt from the last figures Update stored: start 1000 and seconds 300 give end
    // 1300.
    q.prepare(QStringLiteral("UPDATE sessions SET \"end\" = start + seconds, cause = ?, exit_status = -1 "
                             "WHERE id = ? AND \"end\" IS NULL"));
    q.bindValue(0, QString::fromLatin1(EndCauseName(EndCause::Crashed)));
    q.bindValue(1, static_cast<qlonglong>(row));
    if (!q.exec()) {
        Failed("close", q.lastError());
        return false;
    }
    return q.numRowsAffected() == 1;
}

std::vector<LedgerRow> CLedger::OpenRows()
{
    std::vector<LedgerRow> rows;
    // A missing ledger gives no rows.
    if (!Open() || mState != State::Usable) return rows;
    QSqlQuery q(mDb->db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM sessions WHERE \"end\" IS NULL ORDER BY start, id")
                    .arg(QLatin1String(kColumns)))) {
        Failed("open rows", q.lastError());
        return rows;
    }
    while (q.next()) rows.push_back(RowOf(q));
    return rows;
}

bool CLedger::Read(int64_t from, int64_t to, const std::function<void(const LedgerRow&)>& each)
{
    if (!Open()) return false;
    // A missing ledger counts as a successful read with no rows.
    if (mState != State::Usable) return true; // nothing recorded yet
    QSqlQuery q(mDb->db);
    q.setForwardOnly(true);
    // The range is half-open, from included and `to` excluded.
    q.prepare(QStringLiteral("SELECT %1 FROM sessions WHERE start >= ? AND start < ? ORDER BY start, id")
                  .arg(QLatin1String(kColumns)));
    q.bindValue(0, static_cast<qlonglong>(from));
    q.bindValue(1, static_cast<qlonglong>(to));
    if (!q.exec()) {
        Failed("read", q.lastError());
        return false;
    }
    while (q.next()) each(RowOf(q));
    // An error part way ends next() early; rows already handed to `each` stay handed over, but the
    // read reports failure.
    if (q.lastError().isValid()) { // a damaged page found part way
        Failed("read", q.lastError());
        return false;
    }
    return true;
}

CLedger::Month CLedger::ReadMonth(int year, int month)
{
    Month m;
    int64_t from = 0, to = 0;
    LedgerFormat::MonthRange(year, month, from, to);
    // On failure, ok is false while totals and rows hold whatever was read before it.
    m.ok = Read(from, to, [&m](const LedgerRow& r) {
        m.totals.Add(r);
        m.rows.push_back(r);
    });
    return m;
}

std::optional<std::pair<int64_t, int64_t>> CLedger::StartRange()
{
    if (!Open() || mState != State::Usable) return std::nullopt;
    QSqlQuery q(mDb->db);
    if (!q.exec(QStringLiteral("SELECT min(start), max(start) FROM sessions")) || !q.next()) {
        Failed("range", q.lastError());
        return std::nullopt;
    }
    // min() over an empty table is NULL, so an empty ledger gives no range.
    if (q.value(0).isNull()) return std::nullopt;
    return std::make_pair(static_cast<int64_t>(q.value(0).toLongLong()), static_cast<int64_t>(q.value(1).toLongLong()));
}
