#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

/// SQLite as the search index uses it: handles that close and finalise themselves on every
/// path, and failed calls thrown as Sqlite::Failure in the words of the window
/// ("搜索索引出错：文件已损坏。").
namespace Sqlite {

/// A failed call, with SQLite's extended result code.
class Failure final : public std::runtime_error
{
public:
    Failure(const QString &what, int code);
    int code;
    /// The file is damaged or not a database at all.
    bool damaged() const;
    /// The progress handler stopped the statement.
    bool interrupted() const;
};

struct Close
{
    void operator()(sqlite3 *db) const;
};
using Database = std::unique_ptr<sqlite3, Close>;

/// Opens a connection into db with sqlite3_open_v2's flags. Throws Failure; db then keeps
/// the connection that failed, as sqlite3_open_v2 does, so that later calls on it tell the
/// same reason.
void open(Database &db, const QString &file, int flags);

/// Runs SQL that returns nothing. Throws Failure.
void exec(sqlite3 *db, const char *sql);

/// A prepared statement and its bindings, steps and column reads.
class Statement final
{
public:
    /// Throws Failure when the SQL does not prepare.
    Statement(sqlite3 *db, const QString &sql);

    void bind(int index, const QString &text);
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bindNull(int index);
    /// UTF-8 text as it is, NULs and all.
    void bindUtf8(int index, const QByteArray &text);
    void bindBlob(int index, const QByteArray &bytes);

    /// True while there is a row. Throws Failure.
    bool step();
    /// Runs a statement that returns nothing, ready for the next bindings.
    void run();
    void reset();

    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    /// A text or blob column's bytes as SQLite holds them, valid until the next step or reset.
    QByteArrayView bytes(int column) const;
    bool isNull(int column) const;

private:
    struct Finalize
    {
        void operator()(sqlite3_stmt *statement) const;
    };

    sqlite3 *m_db;
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
};

/// Writes committed in batches: begin opens a transaction unless one is open, commit ends
/// the open one, and one still open when this goes (a failure on the way) is rolled back.
class Transaction final
{
public:
    explicit Transaction(sqlite3 *db)
        : m_db(db)
    {
    }
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    /// Takes the write lock at once, so that waiting for it happens here. Throws Failure.
    void begin();
    /// Throws Failure; the transaction is then still open.
    void commit();

private:
    sqlite3 *m_db;
    bool m_open = false;
};

} // namespace Sqlite
