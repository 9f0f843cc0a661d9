/*
 * Keeps a full-text index of recordings in one SQLite file and answers queries from it. The
 * constructor opens the file or starts it afresh, update() compares the record files with the
 * stamps stored in the records table and rewrites what differs in one transaction, and search()
 * joins the matching lines with their record's day, time and title. Lines are stored both folded
 * and as written: queries go through the same fold() and match the first, while hits show the
 * second. SQLite errors surface as std::runtime_error.
 */
#include "SearchIndex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <stdexcept>

namespace {

// Bumped whenever the tables change; an index of another format is rebuilt.
constexpr int format = 1;

// Takes SQLite's reason from the connection, so it must be called before another call on db
// replaces the message. Without a handle the only reason left is lack of memory.
[[noreturn]] void fail(sqlite3 *db, const QString &what)
{
    throw std::runtime_error(
        QStringLiteral("%1：%2").arg(what, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")).toStdString());
}

// A prepared statement that finalises itself.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
        : m_db(db)
    {
        // When preparing fails, SQLite leaves m_statement null, so nothing leaks although the
        // destructor does not run after this throw.
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            fail(db, QStringLiteral("搜索索引出错"));
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, as bytes is gone when this method
        // returns and the statement runs later.
        sqlite3_bind_text(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }

    /// True while there is a row.
    bool step()
    {
        // A statement that gives no rows, such as an INSERT, does its work in the first call and
        // returns false.
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            fail(m_db, QStringLiteral("搜索索引出错"));
        return false;
    }
    void reset()
    {
        // A statement must be reset before it can be bound and run again; clearing keeps a value
        // of the last run from slipping into the next.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    QString text(int column) const
    {
        // The result is decoded into a string of its own, since SQLite's buffer only lasts until
        // the next step or reset.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    double real(int column) const { return sqlite3_column_double(m_statement, column); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

// A word as an FTS5 string: in double quotes, quotes inside doubled.
QString phrase(const QString &word)
{
    // Quoting keeps characters that are FTS5 query syntax, such as * or -, plain text: a"b becomes
    // "a""b".
    QString quoted = word;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

SearchIndex::SearchIndex(const QString &file)
    : m_file(file)
{
    // A failure of the second open() is not caught, so it reaches the caller when even a fresh
    // file cannot be made.
    try {
        open();
    } catch (const std::exception &) {
        // Damaged, or of another format: it is only a cache, so it starts again.
        if (m_db)
            sqlite3_close(m_db);
        // The connection is closed before its file is deleted, and cleared so that open() starts
        // without a stale handle.
        m_db = nullptr;
        QFile::remove(m_file);
        open();
    }
}

SearchIndex::~SearchIndex()
{
    if (m_db)
        sqlite3_close(m_db);
}

void SearchIndex::open()
{
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // SQLite usually gives a handle even when opening fails; fail() reads the reason from it and
    // the constructor closes it.
    if (sqlite3_open_v2(QFile::encodeName(m_file).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        fail(m_db, QStringLiteral("无法打开搜索索引「%1」").arg(m_file));
    exec("PRAGMA synchronous = NORMAL");
    exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER)");
    Statement version(m_db, "SELECT value FROM meta WHERE key = 'format'");
    // A format row means the tables exist already. A different number throws, which makes the
    // constructor delete the file and build it anew; without a row the tables are made below.
    if (version.step()) {
        if (version.integer(0) != format)
            throw std::runtime_error("another format");
        return;
    }
    // Tables and format row are committed together, so an interrupted set-up leaves no format row
    // and the next open makes the tables again.
    exec("BEGIN");
    exec("CREATE TABLE records(id TEXT PRIMARY KEY, size INTEGER, mtime INTEGER, date TEXT, time TEXT, title TEXT)");
    // Only folded is indexed for MATCH; the UNINDEXED columns are just stored with the line.
    exec("CREATE VIRTUAL TABLE lines USING fts5(folded, id UNINDEXED, start UNINDEXED, text UNINDEXED, "
         "tokenize = 'trigram')");
    exec(QStringLiteral("INSERT INTO meta VALUES('format', %1)").arg(format).toUtf8().constData());
    exec("COMMIT");
}

void SearchIndex::exec(const char *sql) const
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString why = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        throw std::runtime_error(QStringLiteral("搜索索引出错：%1").arg(why).toStdString());
    }
}

QString SearchIndex::fold(const QString &text)
{
    // Compatibility normalisation comes first and case folding second, so full-width "ＡＢＣ" becomes
    // "abc". Changing this makes stored lines disagree with new queries, so format must be raised
    // with it.
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

void SearchIndex::update(const QString &library)
{
    struct Known
    {
        qint64 size;
        qint64 mtime;
    };
    QHash<QString, Known> known;
    {
        Statement all(m_db, "SELECT id, size, mtime FROM records");
        while (all.step())
            known.insert(all.text(0), {all.integer(1), all.integer(2)});
    }

    // One transaction covers the whole pass: a failure leaves the index as it was, and many
    // inserts cost one commit.
    exec("BEGIN");
    try {
        Statement forget(m_db, "DELETE FROM records WHERE id = ?");
        Statement forgetLines(m_db, "DELETE FROM lines WHERE id = ?");
        Statement remember(m_db, "INSERT INTO records VALUES(?, ?, ?, ?, ?, ?)");
        Statement add(m_db, "INSERT INTO lines(folded, id, start, text) VALUES(?, ?, ?, ?)");
        // Removes a record and its lines together; for an id that is not stored it does nothing.
        const auto drop = [&](const QString &id) {
            forget.bind(1, id);
            forget.step();
            forget.reset();
            forgetLines.bind(1, id);
            forgetLines.step();
            forgetLines.reset();
        };
        const auto line = [&](const QString &id, double start, const QString &text) {
            add.bind(1, fold(text));
            add.bind(2, id);
            add.bind(3, start);
            add.bind(4, text);
            add.step();
            add.reset();
        };

        QSet<QString> present;
        const QStringList names = QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QFileInfo record(library + QLatin1Char('/') + name + QStringLiteral("/record.json"));
            if (!record.isFile())
                continue;
            // Noted before the checks below, so that an unchanged record is not taken for a
            // removed one at the end.
            present.insert(name);
            const qint64 size = record.size();
            const qint64 mtime = record.lastModified().toMSecsSinceEpoch();
            const auto was = known.constFind(name);
            // Both must match: a record of 900 bytes saved again at 900 bytes is still noticed by
            // its later time.
            if (was != known.constEnd() && was->size == size && was->mtime == mtime)
                continue;
            // The old rows go before the file is read. If it then proves unusable, no stamp is
            // stored either, so the next update tries it again.
            drop(name);
            QFile file(record.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            Recording recording;
            try {
                recording = Recording::fromJsonBytes(file.readAll());
            } catch (const std::exception &) {
                continue; // a damaged record is told of by the library's load
            }
            if (recording.id != name)
                continue;
            remember.bind(1, name);
            remember.bind(2, size);
            remember.bind(3, mtime);
            remember.bind(4, recording.date);
            remember.bind(5, recording.time);
            remember.bind(6, recording.title);
            remember.step();
            remember.reset();
            // The title and source are found as a line at the start of the recording.
            line(name, 0, recording.source.isEmpty() ? recording.title
                                                     : recording.title + QStringLiteral(" · ") + recording.source);
            for (const Segment &segment : recording.segments)
                line(name, segment.start, segment.text);
        }
        // Whatever was known but has no record file now leaves the index.
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            if (!present.contains(it.key()))
                drop(it.key());
        }
        exec("COMMIT");
    } catch (...) {
        // Called directly rather than through exec(), so a failing rollback cannot replace the
        // error being rethrown. The prepared statements are already finalised here, since they
        // lived inside the try block.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QList<SearchHit> SearchIndex::search(const QString &query, const std::optional<QString> &from,
                                     const std::optional<QString> &to) const
{
    const QStringList words = fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Without words no text condition would be added and the query would return every line.
    if (words.isEmpty())
        return {};
    QStringList long_, short_;
    // Trigrams need three characters, so "budget" goes to MATCH and "开会" to the scan with instr().
    for (const QString &word : words)
        (word.size() >= 3 ? long_ : short_).append(word);

    // WHERE 1 lets each optional condition below start with AND.
    QString sql = QStringLiteral("SELECT r.date, r.time, l.id, r.title, l.start, l.text FROM lines l "
                                 "JOIN records r ON r.id = l.id WHERE 1");
    QStringList phrases;
    for (const QString &word : long_)
        phrases.append(phrase(word));
    if (!phrases.isEmpty())
        sql += QStringLiteral(" AND lines MATCH ?");
    for (qsizetype i = 0; i < short_.size(); ++i)
        sql += QStringLiteral(" AND instr(l.folded, ?) > 0");
    if (from)
        sql += QStringLiteral(" AND r.date >= ?");
    if (to)
        sql += QStringLiteral(" AND r.date <= ?");
    sql += QStringLiteral(" ORDER BY r.date DESC, r.time, l.id, l.start");

    const QByteArray text = sql.toUtf8();
    Statement statement(m_db, text.constData());
    // Values are bound in the order their placeholders were added. With two long words, one short
    // word and both days, 1 is the joined phrases, 2 the short word, 3 from and 4 to.
    int index = 1;
    if (!phrases.isEmpty())
        statement.bind(index++, phrases.join(QStringLiteral(" AND ")));
    for (const QString &word : short_)
        statement.bind(index++, word);
    if (from)
        statement.bind(index++, *from);
    if (to)
        statement.bind(index++, *to);

    QList<SearchHit> hits;
    while (statement.step())
        hits.append({statement.text(0), statement.text(1), statement.text(2), statement.text(3), statement.real(4),
                     statement.text(5)});
    return hits;
}
