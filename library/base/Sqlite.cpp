/*
 * Wraps the SQLite C API so that handles are owned and a failed open, exec, prepare or step is
 * thrown as a Failure. open() fills a Database; a Statement prepared on it takes bindings, is
 * stepped row by row, read by column and reset for another round. These failures go through
 * fail(), which reads the error from the connection, so it must run before another call replaces
 * it. Statement and Transaction keep the bare sqlite3 pointer, so the connection must outlive
 * their use.
 */
#include "Sqlite.h"

#include "library/base/SystemReason.h"

#include <QFile>

#include <sqlite3.h>

namespace Sqlite {

namespace {

const QString cannotOpen = QStringLiteral("无法打开搜索索引");
const QString failed = QStringLiteral("搜索索引出错");

// The reason in the words of the window: the system's, when a system call failed;
// SQLite's own text for the rare rest.
QString reason(sqlite3 *db)
{
    if (!db)
        return QStringLiteral("内存不足。");
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff gives 10, SQLITE_IOERR.
    switch (sqlite3_extended_errcode(db) & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        if (const int error = sqlite3_system_errno(db))
            return systemReason(error);
        return QStringLiteral("磁盘已满或无法读写。");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("没有写入权限。");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("文件已损坏。");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足。");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("文件正被占用。");
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

// A connection SQLite could not even allocate is null: that is out of memory.
[[noreturn]] void fail(sqlite3 *db, const QString &what)
{
    throw Failure(QStringLiteral("%1：%2").arg(what, reason(db)), db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM);
}

} // namespace

Failure::Failure(const QString &what, int code)
    : std::runtime_error(what.toStdString())
    , code(code)
{
}

bool Failure::damaged() const
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

bool Failure::interrupted() const
{
    return (code & 0xff) == SQLITE_INTERRUPT;
}

void Close::operator()(sqlite3 *db) const
{
    // The _v2 form waits for statements still open instead of failing.
    sqlite3_close_v2(db);
}

void open(Database &db, const QString &file, int flags)
{
    sqlite3 *handle = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(file).constData(), &handle, flags, nullptr);
    // Taken over before the result is checked, since SQLite usually returns a handle even when
    // opening fails, and that handle holds the error and still needs closing.
    db.reset(handle);
    if (result != SQLITE_OK)
        fail(handle, cannotOpen);
}

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(db, failed);
}

Statement::Statement(sqlite3 *db, const QString &sql)
    : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    // With no tail pointer asked for, anything after the first statement in sql is ignored.
    const int result = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr);
    m_statement.reset(statement);
    if (result != SQLITE_OK)
        fail(db, failed);
}

void Statement::Finalize::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

void Statement::bind(int index, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because bytes is gone when this
    // returns. Parameter indexes count from 1, result columns from 0.
    sqlite3_bind_text(m_statement.get(), index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement.get(), index, value);
}

void Statement::bind(int index, double value)
{
    sqlite3_bind_double(m_statement.get(), index, value);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_statement.get(), index);
}

void Statement::bindUtf8(int index, const QByteArray &text)
{
    sqlite3_bind_text(m_statement.get(), index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindBlob(int index, const QByteArray &bytes)
{
    sqlite3_bind_blob(m_statement.get(), index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

bool Statement::step()
{
    const int result = sqlite3_step(m_statement.get());
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        fail(m_db, failed);
    return false;
}

void Statement::run()
{
    step();
    reset();
}

void Statement::reset()
{
    sqlite3_reset(m_statement.get());
    // A reset alone keeps the old bindings; once cleared, a parameter not bound again is NULL
    // rather than the value of the last round.
    sqlite3_clear_bindings(m_statement.get());
}

QString Statement::text(int column) const
{
    // The byte count keeps text after an embedded NUL. SQL NULL comes back as an empty string, so
    // isNull() is what tells the two apart.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement.get(), column)),
                             sqlite3_column_bytes(m_statement.get(), column));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement.get(), column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_statement.get(), column);
}

QByteArrayView Statement::bytes(int column) const
{
    // Asked for first, so that the size is of the same form (SQLite's own rule).
    const char *data = static_cast<const char *>(sqlite3_column_blob(m_statement.get(), column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement.get(), column));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

Transaction::~Transaction()
{
    // Unwinding already: a failed rollback has nothing to add.
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::begin()
{
    if (!m_open)
        exec(m_db, "BEGIN IMMEDIATE");
    // Set only once BEGIN has succeeded, so the destructor does not roll back a transaction that
    // did not start.
    m_open = true;
}

void Transaction::commit()
{
    if (m_open)
        exec(m_db, "COMMIT");
    // Not reached when COMMIT throws, so the destructor still rolls back.
    m_open = false;
}

} // namespace Sqlite
