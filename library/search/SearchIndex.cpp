#include "SearchIndex.h"

#include "library/store/RecordFiles.h"
#include "library/store/RecordingStore.h"
#include "library/base/Sqlite.h"
#include "library/base/SystemReason.h"
#include "library/search/TextFolding.h"
#include "records/Recording.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// Bumped whenever the tables change; an index of another format is rebuilt.
constexpr int format = 6;

// A line's row number is its recording's number shifted left, plus its place in the
// recording (0: title and source), so one recording's lines are one range of rows.
constexpr int lineBits = 20;
constexpr qint64 lineSlots = qint64(1) << lineBits;

// Ends every indexed line, so that each of its characters begins a trigram: a word of one
// or two characters is then found through the trigrams it begins.
const QString lineEnd = QStringLiteral("\u0001\u0001");

// What a search tells of damage it found itself (the trigram index and the lines disagree),
// as SQLite's own would be told, with a code of its own beside SQLite's extended ones.
const QString damagedText = QStringLiteral("搜索索引出错：文件已损坏。");
constexpr int disagreement = SQLITE_CORRUPT | (0x40 << 8);

// A word of one or two characters that begins more trigrams than this is common.
constexpr qsizetype rareTerms = 256;

// Records read before the work so far is committed.
constexpr int batch = 200;

using Sqlite::Failure;
using Sqlite::Statement;
using Sqlite::exec;

// A word as an FTS5 string: in double quotes, quotes inside doubled.
QString phrase(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void removeIndexFiles(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// What the index knows of a record file, to tell cheaply whether it changed.
using Stamp = RecordStamp;

// Everything a change to the index does, on the writing connection.
class Writer
{
public:
    explicit Writer(sqlite3 *db)
        : m_lines(db, QStringLiteral("SELECT rowid, coalesce(folded, text) FROM lines WHERE rowid BETWEEN ? AND ?"))
        , m_unindex(db, QStringLiteral("INSERT INTO trigrams(trigrams, rowid, body) VALUES('delete', ?, ?)"))
        , m_dropLines(db, QStringLiteral("DELETE FROM lines WHERE rowid BETWEEN ? AND ?"))
        , m_dropRecord(db, QStringLiteral("DELETE FROM records WHERE rid = ?"))
        , m_record(db, QStringLiteral("INSERT INTO records VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        , m_line(db, QStringLiteral("INSERT INTO lines VALUES(?, ?, ?, ?)"))
        , m_index(db, QStringLiteral("INSERT INTO trigrams(rowid, body) VALUES(?, ?)"))
        , m_find(db, QStringLiteral("SELECT rid, size, mtime, inode FROM records WHERE id = ?"))
        , m_next(db, QStringLiteral("SELECT coalesce(max(rid), 0) + 1 FROM records"))
    {
    }

    struct Known
    {
        qint64 rid;
        Stamp stamp;
    };

    /// The record's row as it is now; read inside the write transaction, since another
    /// process may have indexed it since this update began.
    std::optional<Known> find(const QString &id)
    {
        m_find.bind(1, id);
        std::optional<Known> known;
        if (m_find.step())
            known = Known{m_find.integer(0), {m_find.integer(1), m_find.integer(2), m_find.integer(3)}};
        m_find.reset();
        return known;
    }

    /// A row id no record has; inside the write transaction, for the same reason.
    qint64 next()
    {
        m_next.step();
        const qint64 rid = m_next.integer(0);
        m_next.reset();
        return rid;
    }

    void drop(qint64 rid)
    {
        m_lines.bind(1, rid << lineBits);
        m_lines.bind(2, (rid << lineBits) + lineSlots - 1);
        while (m_lines.step()) {
            m_unindex.bind(1, m_lines.integer(0));
            m_unindex.bind(2, m_lines.text(1) + lineEnd);
            m_unindex.run();
        }
        m_lines.reset();
        m_dropLines.bind(1, rid << lineBits);
        m_dropLines.bind(2, (rid << lineBits) + lineSlots - 1);
        m_dropLines.run();
        m_dropRecord.bind(1, rid);
        m_dropRecord.run();
    }

    /// A record that could not be used is remembered without lines, with what is wrong,
    /// so it is not read again until it changes.
    void add(qint64 rid, const QString &id, const Stamp &stamp, const Recording *recording, const QString &problem)
    {
        m_record.bind(1, rid);
        m_record.bind(2, id);
        m_record.bind(3, stamp.size);
        m_record.bind(4, stamp.mtime);
        m_record.bind(5, stamp.inode);
        if (recording) {
            m_record.bind(6, recording->date);
            m_record.bind(7, recording->time);
            m_record.bind(8, recording->title);
        } else {
            m_record.bind(9, problem);
        }
        m_record.run();
        if (!recording)
            return;

        // The title and source are found as a line at the start of the recording.
        line(rid << lineBits, 0,
             recording->source.isEmpty() ? recording->title : recording->title + QStringLiteral(" · ") + recording->source);
        std::vector<qsizetype> order(recording->segments.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return recording->segments.at(a).start < recording->segments.at(b).start;
        });
        qint64 place = 1;
        for (const qsizetype i : order) {
            if (place == lineSlots)
                break;
            const Segment &segment = recording->segments.at(i);
            line((rid << lineBits) + place++, segment.start, segment.text);
        }
    }

private:
    void line(qint64 rowid, double start, const QString &text)
    {
        const QString folded = TextFolding::fold(text);
        m_line.bind(1, rowid);
        m_line.bind(2, start);
        m_line.bind(3, text);
        // Most lines fold to themselves; their text is kept once.
        if (folded == text)
            m_line.bindNull(4);
        else
            m_line.bind(4, folded);
        m_line.run();
        m_index.bind(1, rowid);
        m_index.bind(2, folded + lineEnd);
        m_index.run();
    }

    Statement m_lines, m_unindex, m_dropLines, m_dropRecord, m_record, m_line, m_index, m_find, m_next;
};

// The stamps the index holds, by record.
QHash<QString, Stamp> indexedStamps(sqlite3 *db)
{
    QHash<QString, Stamp> known;
    Statement all(db, QStringLiteral("SELECT id, size, mtime, inode FROM records"));
    while (all.step())
        known.insert(all.text(0), {all.integer(1), all.integer(2), all.integer(3)});
    return known;
}

void bringUpToDate(sqlite3 *db, const QString &library, const std::atomic_bool *stop)
{
    const QHash<QString, Stamp> known = indexedStamps(db);
    const QHash<QString, Stamp> files = RecordFiles::scan(library);

    Writer writer(db);
    Sqlite::Transaction transaction(db);
    int read = 0;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (files.contains(it.key()))
            continue;
        transaction.begin();
        if (const std::optional<Writer::Known> now = writer.find(it.key()))
            writer.drop(now->rid);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const auto was = known.constFind(it.key());
        if (was != known.constEnd() && *was == *it)
            continue;
        if (stop && stop->load())
            break;
        transaction.begin();
        const std::optional<Writer::Known> now = writer.find(it.key());
        if (now && now->stamp == *it)
            continue; // another process indexed it meanwhile
        qint64 rid = 0;
        if (now) {
            rid = now->rid;
            writer.drop(rid);
        } else {
            rid = writer.next();
        }
        QString problem;
        const std::optional<Recording> recording = RecordingStore::read(library, it.key(), &problem);
        writer.add(rid, it.key(), *it, recording ? &*recording : nullptr, problem);
        if (++read % batch == 0)
            transaction.commit();
    }
    transaction.commit();
}

// Whether the library changed since the index last followed it; read only.
bool behind(sqlite3 *db, const QString &library)
{
    return indexedStamps(db) != RecordFiles::scan(library);
}

// True when SQLite's check of the file's pages and tables finds nothing wrong.
bool pagesSound(sqlite3 *db)
{
    try {
        Statement check(db, QStringLiteral("PRAGMA quick_check"));
        return check.step() && check.text(0) == QStringLiteral("ok") && !check.step();
    } catch (const Failure &failure) {
        if (failure.damaged())
            return false;
        throw;
    }
}

// True when the trigram index's own check finds nothing wrong.
bool trigramsSound(sqlite3 *db)
{
    try {
        exec(db, "INSERT INTO trigrams(trigrams) VALUES('integrity-check')");
        return true;
    } catch (const Failure &failure) {
        if (failure.damaged())
            return false;
        throw;
    }
}

// A damaged file, or one of another format: it is only a cache, so it starts again.
class Unusable final : public std::runtime_error
{
public:
    Unusable()
        : std::runtime_error("unusable")
    {
    }
};

QString fileUri(const QString &file)
{
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

} // namespace

struct SearchIndex::Recordings
{
    struct Entry
    {
        qint64 rid;
        QString id, date, time, title;
    };
    std::vector<Entry> ordered; // newest day first, then by time
    QHash<qint64, qsizetype> rank;
    qint64 version = -1;
};

SearchIndex::SearchIndex(const QString &file)
    : m_file(file)
    , m_recordings(std::make_unique<Recordings>())
{
    try {
        open();
    } catch (const Unusable &) {
        close();
        removeIndexFiles(m_file);
        open();
    }
}

SearchIndex::~SearchIndex() = default;

void SearchIndex::open()
{
    const QString folder = QFileInfo(m_file).absolutePath();
    QDir().mkpath(folder);
    try {
        openWriter();
    } catch (const Failure &failure) {
        if (failure.damaged())
            throw Unusable();
        // A disk that takes no writes, or no more of them, still has the index on it to
        // read; any other failure is said as it is, and the file stays.
        const int systemError = m_writer ? sqlite3_system_errno(m_writer.get()) : 0;
        if (((failure.code & 0xff) == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT)
            && QFileInfo(m_file).size() > 0) {
            m_writer.reset();
            try {
                openReadOnly(systemReason(systemError == EDQUOT ? EDQUOT : ENOSPC));
                return;
            } catch (const Failure &) {
                // Not a whole index yet: the full disk is what the user needs to hear.
                throw failure;
            }
        }
        const QByteArray path = QFile::encodeName(folder);
        if (::access(path.constData(), W_OK) == 0 || (errno != EROFS && errno != EACCES && errno != EPERM))
            throw;
        const int why = errno;
        if (!QFileInfo(m_file).isFile())
            throw Failure(QStringLiteral("无法打开搜索索引：") + systemReason(why), failure.code);
        m_writer.reset();
        openReadOnly(systemReason(why));
        return;
    }
    Sqlite::open(m_reader, m_file, SQLITE_OPEN_READONLY);
    prepareReader();
}

void SearchIndex::openReadOnly(const QString &why)
{
    // Nothing can write on this disk, so nothing changes the file under the reader.
    try {
        Sqlite::open(m_reader, fileUri(m_file) + QStringLiteral("?immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        Statement version(m_reader.get(), QStringLiteral("SELECT value FROM meta WHERE key = 'format'"));
        if (!version.step() || version.integer(0) != format)
            throw Failure(QStringLiteral("无法打开搜索索引：") + why, SQLITE_READONLY);
    } catch (const Failure &failure) {
        m_reader.reset();
        if (failure.damaged())
            throw Failure(QStringLiteral("无法打开搜索索引：文件已损坏，") + why, failure.code);
        throw;
    }
    m_readOnly = why;
    prepareReader();
}

void SearchIndex::prepareReader()
{
    sqlite3_busy_timeout(m_reader.get(), 10'000);
    // A search stops as soon as a newer one has started.
    sqlite3_progress_handler(
        m_reader.get(), 2000, [](void *self) { return int(static_cast<SearchIndex *>(self)->m_latest.load() & 1); }, this);
    m_recordings->version = -1;
}

void SearchIndex::openWriter()
{
    // While another process makes a new file its lock may be refused at once, without the
    // busy handler (SQLite's way out of a deadlock): try again for as long as that waits.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            openWriterOnce();
            return;
        } catch (const Failure &failure) {
            if ((failure.code & 0xff) != SQLITE_BUSY || waited.elapsed() > 10'000)
                throw;
            m_writer.reset();
            QThread::msleep(20);
        }
    }
}

void SearchIndex::openWriterOnce()
{
    Sqlite::open(m_writer, m_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3 *writer = m_writer.get();
    sqlite3_busy_timeout(writer, 10'000);
    // Write-ahead logging lets a search read while an update writes.
    exec(writer, "PRAGMA journal_mode = WAL");
    exec(writer, "PRAGMA synchronous = NORMAL");
    exec(writer, "PRAGMA cache_size = -32768");
    // Several processes may open a new file at once: the first makes the tables, inside
    // the write lock, and the others find them made.
    Sqlite::Transaction transaction(writer);
    transaction.begin();
    exec(writer, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER)");
    {
        Statement version(writer, QStringLiteral("SELECT value FROM meta WHERE key = 'format'"));
        if (version.step()) {
            if (version.integer(0) != format)
                throw Unusable();
        } else {
            exec(writer, "CREATE TABLE records(rid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, size INTEGER, "
                         "mtime INTEGER, inode INTEGER, date TEXT, time TEXT, title TEXT, problem TEXT)");
            // The folded text only where it differs from the text.
            exec(writer, "CREATE TABLE lines(rowid INTEGER PRIMARY KEY, start REAL, text TEXT, folded TEXT)");
            exec(writer, "CREATE VIRTUAL TABLE trigrams USING fts5(body, content = '', columnsize = 0, "
                         "tokenize = 'trigram')");
            exec(writer, "CREATE VIRTUAL TABLE terms USING fts5vocab(trigrams, row)");
            exec(writer, QStringLiteral("INSERT INTO meta VALUES('format', %1)").arg(format).toUtf8().constData());
        }
    }
    transaction.commit();
}

void SearchIndex::close()
{
    m_reader.reset();
    m_writer.reset();
}

void SearchIndex::update(const QString &library, const std::atomic_bool *stop)
{
    QMutexLocker writing(&m_writing);
    m_library = library;
    if (m_readOnly) {
        QMutexLocker reading(&m_reading);
        m_behind = behind(m_reader.get(), library);
        return;
    }
    try {
        bringUpToDate(m_writer.get(), library, stop);
    } catch (const Failure &failure) {
        if (!failure.damaged())
            throw;
        QMutexLocker reading(&m_reading);
        if (!mend())
            throw;
        bringUpToDate(m_writer.get(), library, stop);
    }
}

bool SearchIndex::verify()
{
    QMutexLocker writing(&m_writing);
    if (m_readOnly)
        return false;
    // Searches go on meanwhile: the checks only read.
    if (pagesSound(m_writer.get()) && trigramsSound(m_writer.get()))
        return false;
    QMutexLocker reading(&m_reading);
    return mend();
}

bool SearchIndex::mend(bool disagreed)
{
    if (m_readOnly)
        return false;
    m_agreed = false;
    sqlite3 *const writer = m_writer.get();
    if (!pagesSound(writer)) {
        // Its pages or tables are damaged: only the records can say what was in it.
        if (m_library.isEmpty())
            return false;
        close();
        removeIndexFiles(m_file);
        open();
        bringUpToDate(m_writer.get(), m_library, nullptr);
        return true;
    }
    // A sound trigram index that disagrees with the lines lost or kept rows of its own.
    if (!disagreed && trigramsSound(writer))
        return false;
    // The lines beside the trigram index are sound: it is made again from them.
    Sqlite::Transaction transaction(writer);
    transaction.begin();
    exec(writer, "INSERT INTO trigrams(trigrams) VALUES('delete-all')");
    exec(writer, "INSERT INTO trigrams(rowid, body) SELECT rowid, coalesce(folded, text) || char(1, 1) FROM lines");
    transaction.commit();
    return true;
}

QString SearchIndex::fold(const QString &text)
{
    return TextFolding::fold(text);
}

QList<std::pair<qsizetype, qsizetype>> SearchIndex::matches(const QString &text, const QString &query)
{
    return TextFolding::matches(text, query);
}

QStringList SearchIndex::damaged()
{
    QMutexLocker reading(&m_reading);
    sqlite3 *const reader = m_reader.get();
    QStringList problems;
    Statement all(reader, QStringLiteral("SELECT problem FROM records WHERE problem IS NOT NULL ORDER BY id"));
    while (all.step())
        problems.append(all.text(0));
    return problems;
}

void SearchIndex::refreshRecordings()
{
    sqlite3 *const reader = m_reader.get();
    qint64 version = 0;
    {
        Statement statement(reader, QStringLiteral("PRAGMA data_version"));
        if (statement.step())
            version = statement.integer(0);
    }
    if (version == m_recordings->version)
        return;
    Recordings fresh;
    Statement all(reader, QStringLiteral("SELECT rid, id, date, time, title FROM records WHERE date IS NOT NULL "
                                         "ORDER BY date DESC, time, id"));
    while (all.step())
        fresh.ordered.push_back({all.integer(0), all.text(1), all.text(2), all.text(3), all.text(4)});
    fresh.rank.reserve(qsizetype(fresh.ordered.size()));
    for (qsizetype i = 0; i < qsizetype(fresh.ordered.size()); ++i)
        fresh.rank.insert(fresh.ordered[size_t(i)].rid, i);
    fresh.version = version;
    *m_recordings = std::move(fresh);
}

std::optional<SearchResults> SearchIndex::search(const QString &query, const std::optional<QString> &from,
                                                 const std::optional<QString> &to, qsizetype limit)
{
    // An odd count means a search is waiting: the running one gives way.
    const quint64 ticket = m_latest.fetch_add(2) + 2;
    const auto stale = [&] { return superseded(ticket); };
    m_latest.fetch_or(1);
    QMutexLocker reading(&m_reading);
    m_latest.fetch_and(~quint64(1));
    if (stale())
        return std::nullopt;

    std::optional<Failure> damage;
    try {
        return find(query, from, to, limit, ticket);
    } catch (const Failure &failure) {
        if (!failure.damaged() || m_readOnly)
            throw;
        damage = failure;
    }
    // Mended under the writer's lock, taken before the reader's as an update takes them.
    reading.unlock();
    {
        QMutexLocker writing(&m_writing);
        QMutexLocker mending(&m_reading);
        if (!mend(damage->code == disagreement))
            throw *damage;
    }
    reading.relock();
    return find(query, from, to, limit, ticket);
}

bool SearchIndex::superseded(quint64 ticket) const
{
    return (m_latest.load() & ~quint64(1)) != ticket;
}

std::optional<SearchResults> SearchIndex::find(const QString &query, const std::optional<QString> &from,
                                               const std::optional<QString> &to, qsizetype limit, quint64 ticket)
{
    const auto stale = [&] { return superseded(ticket); };
    sqlite3 *const reader = m_reader.get();
    SearchResults results;
    if (m_readOnly && m_behind)
        results.waiting = *m_readOnly + QStringLiteral("搜索索引要等可以写入时才更新，结果可能缺少最近的改动。");
    const QStringList words = TextFolding::words(query);
    if (words.isEmpty())
        return results;
    // The index found nothing: a sound one agrees with the lines kept beside it, and a
    // damaged one that answers without an error is caught here. Reading every line is
    // slow on a large library, so once it agreed this is trusted until the index is mended.
    const auto confirmNothing = [&] {
        if (m_agreed)
            return;
        QString sql = QStringLiteral("SELECT 1 FROM lines WHERE 1");
        for (qsizetype i = 0; i < words.size(); ++i)
            sql += QStringLiteral(" AND instr(coalesce(folded, text), ?) > 0");
        Statement anywhere(reader, sql + QStringLiteral(" LIMIT 1"));
        for (qsizetype i = 0; i < words.size(); ++i)
            anywhere.bind(int(i) + 1, words.at(i));
        if (anywhere.step())
            throw Failure(damagedText, disagreement);
        m_agreed = true;
    };
    if (limit < 0)
        limit = std::numeric_limits<qsizetype>::max();

    try {
        // Three characters and more are a phrase of trigrams; one or two are any of the
        // trigrams they begin (a word that begins none is nowhere). A common word begins
        // hundreds, which are slow to join and find far more than a page: for a page it is
        // scanned for, newest first, which stops once the page is full; so is a common
        // character for every hit, whose thousands of trigrams are slower still to join.
        QStringList phrases, shorts;
        Statement beginning(reader, QStringLiteral("SELECT term FROM terms WHERE term >= ? AND term < ? LIMIT ?"));
        const bool paged = limit < std::numeric_limits<qsizetype>::max();
        for (const QString &word : words) {
            const qsizetype length = TextFolding::length(word);
            if (length >= 3) {
                phrases.append(phrase(word));
                continue;
            }
            const bool mayScan = length == 1 || paged;
            QStringList any;
            beginning.bind(1, word);
            beginning.bind(2, word + QString::fromUcs4(U"\U0010ffff"));
            beginning.bind(3, mayScan ? qint64(rareTerms + 1) : qint64(-1));
            while (beginning.step())
                any.append(phrase(beginning.text(0)));
            beginning.reset();
            if (mayScan && any.size() > rareTerms)
                shorts.append(word);
            else if (any.isEmpty()) {
                confirmNothing();
                return stale() ? std::nullopt : std::optional(results);
            }
            else
                phrases.append(QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
        }
        refreshRecordings();
        const Recordings &recordings = *m_recordings;
        const auto inBounds = [&](const Recordings::Entry &entry) {
            return (!from || entry.date >= *from) && (!to || entry.date <= *to);
        };
        const auto hit = [](const Recordings::Entry &entry, const Statement &row) {
            return SearchHit{entry.date, entry.time, entry.id, entry.title, row.real(1), row.text(2)};
        };
        QString shortTest;
        for (qsizetype i = 0; i < shorts.size(); ++i)
            shortTest += QStringLiteral(" AND instr(coalesce(l.folded, l.text), ?) > 0");

        if (!phrases.isEmpty()) {
            // The index finds the rows; they are ordered by their recording's place.
            Statement matching(reader, QStringLiteral("SELECT t.rowid FROM trigrams t")
                                           + (shorts.isEmpty() ? QString() : QStringLiteral(" JOIN lines l ON l.rowid = t.rowid"))
                                           + QStringLiteral(" WHERE trigrams MATCH ?") + shortTest);
            matching.bind(1, phrases.join(QStringLiteral(" AND ")));
            for (qsizetype i = 0; i < shorts.size(); ++i)
                matching.bind(int(i) + 2, shorts.at(i));
            std::vector<std::pair<qsizetype, qint64>> rows;
            bool matched = false;
            while (matching.step()) {
                matched = true;
                const qint64 rowid = matching.integer(0);
                const qsizetype rank = recordings.rank.value(rowid >> lineBits, -1);
                if (rank >= 0 && inBounds(recordings.ordered[size_t(rank)]))
                    rows.emplace_back(rank, rowid);
            }
            if (!matched)
                confirmNothing();
            results.found = qsizetype(rows.size());
            const auto shown = rows.begin() + std::min<qsizetype>(limit, qsizetype(rows.size()));
            std::partial_sort(rows.begin(), shown, rows.end());
            Statement line(reader, QStringLiteral("SELECT rowid, start, text FROM lines WHERE rowid = ?"));
            for (auto it = rows.begin(); it != shown; ++it) {
                line.bind(1, it->second);
                // The trigram index and the lines are written together: a row in one only is damage.
                if (!line.step())
                    throw Failure(damagedText, disagreement);
                results.hits.append(hit(recordings.ordered[size_t(it->first)], line));
                line.reset();
            }
        } else {
            // Newest recording first, so that a common character stops early.
            Statement scan(reader, QStringLiteral("SELECT l.rowid, l.start, l.text FROM lines l "
                                                  "WHERE l.rowid BETWEEN ? AND ?")
                                       + shortTest);
            for (const Recordings::Entry &entry : recordings.ordered) {
                if (!inBounds(entry))
                    continue;
                if (stale())
                    return std::nullopt;
                scan.bind(1, entry.rid << lineBits);
                scan.bind(2, (entry.rid << lineBits) + lineSlots - 1);
                for (qsizetype i = 0; i < shorts.size(); ++i)
                    scan.bind(int(i) + 3, shorts.at(i));
                while (scan.step()) {
                    if (results.hits.size() == limit) {
                        results.more = true;
                        break;
                    }
                    results.hits.append(hit(entry, scan));
                }
                scan.reset();
                if (results.more)
                    break;
            }
            results.found = results.hits.size();
        }
    } catch (const Failure &failure) {
        if (failure.interrupted())
            return std::nullopt;
        throw;
    }
    return stale() ? std::nullopt : std::optional(results);
}
