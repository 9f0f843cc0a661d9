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

#include <QScopeGuard>
#include <QtEndian>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// Bumped whenever the tables change; an index of another format is rebuilt.
constexpr int format = 7;

// Ends every line as it is kept and indexed, so that each of its characters begins a
// trigram: a word of one or two characters is then found through the trigrams it begins.
// A trigram that spans it spans two lines, which no word of a query does.
const QByteArray lineEnd("\x01\x01");

// What a search tells of damage it found itself (the trigram index and the lines disagree),
// as SQLite's own would be told, with a code of its own beside SQLite's extended ones.
const QString damagedText = QStringLiteral("搜索索引出错：文件已损坏。");
constexpr int disagreement = SQLITE_CORRUPT | (0x40 << 8);

// A word of one or two characters that begins more trigrams than this is common.
constexpr qsizetype rareTerms = 256;

// Records read before the work so far is committed.
constexpr size_t batch = 200;

// Records read in one update after which the trigram index is merged into one segment.
constexpr int merged = 1000;

// Hits still counted after a page is full, where the index chose the recordings to read.
constexpr qsizetype countedAfterPage = 10'000;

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

// The trigrams of a word of three characters or more, each a string of its own: the index
// keeps only which recordings hold a trigram, and the lines say where.
QString trigramsOf(const QString &word)
{
    const QList<uint> characters = word.toUcs4();
    QStringList all;
    for (qsizetype i = 0; i + 3 <= characters.size(); ++i)
        all.append(phrase(QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData() + i), 3)));
    all.removeDuplicates();
    return all.join(QStringLiteral(" AND "));
}

void removeIndexFiles(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

// What the index knows of a record file, to tell cheaply whether it changed.
using Stamp = RecordStamp;

void putNumber(QByteArray &out, quint64 n)
{
    for (; n >= 0x80; n >>= 7)
        out.append(char((n & 0x7f) | 0x80));
    out.append(char(n));
}

bool takeNumber(const char *&at, const char *end, quint64 &n)
{
    n = 0;
    for (int shift = 0; at < end && shift < 64; shift += 7) {
        const auto byte = quint8(*at++);
        n |= quint64(byte & 0x7f) << shift;
        if (byte < 0x80)
            return true;
    }
    return false;
}

// Where each line of a row ends in its text (its lineEnd follows), and when it starts.
struct Layout
{
    std::vector<qsizetype> ends;
    std::vector<double> starts;
    qsizetype begin(qsizetype line) const { return line == 0 ? 0 : ends[size_t(line) - 1] + lineEnd.size(); }
};

// A recording's lines as one row: their UTF-8 text, each followed by lineEnd, and their
// layout: each line's length, then (with starts) the starts in milliseconds, each as its
// step from the one before, where that loses nothing; else a mark and the starts as they are.
struct Packed
{
    QByteArray text;
    QByteArray layout;
};

Packed pack(const QStringList &lines, const std::vector<double> *starts)
{
    Packed packed;
    for (const QString &line : lines) {
        const QByteArray bytes = line.toUtf8();
        packed.text += bytes;
        packed.text += lineEnd;
        putNumber(packed.layout, quint64(bytes.size()));
    }
    if (!starts)
        return packed;
    const bool inMilliseconds = std::is_sorted(starts->begin(), starts->end()) && std::all_of(starts->begin(), starts->end(), [](double start) {
        return start >= 0 && start < 1e9 && std::round(start * 1000) / 1000 == start;
    });
    packed.layout.append(char(inMilliseconds ? 0 : 1));
    qint64 before = 0;
    for (const double start : *starts) {
        if (inMilliseconds) {
            const auto milliseconds = qint64(std::round(start * 1000));
            putNumber(packed.layout, quint64(milliseconds - before));
            before = milliseconds;
        } else {
            packed.layout.append(reinterpret_cast<const char *>(&start), sizeof start);
        }
    }
    return packed;
}

// False when the layout does not fit the text: damage.
bool unpack(QByteArrayView bytes, qsizetype textSize, qsizetype lines, bool withStarts, Layout &layout)
{
    const char *at = bytes.data();
    const char *const end = at + bytes.size();
    layout.ends.clear();
    layout.starts.clear();
    qsizetype position = 0;
    // Every line is followed by lineEnd, so the last one ends the text.
    while (position < textSize) {
        quint64 length = 0;
        if (!takeNumber(at, end, length) || length > quint64(textSize - position))
            return false;
        position += qsizetype(length);
        layout.ends.push_back(position);
        position += lineEnd.size();
    }
    if (position != textSize || (lines >= 0 && qsizetype(layout.ends.size()) != lines))
        return false;
    if (!withStarts)
        return at == end;
    if (at == end)
        return false;
    const bool inMilliseconds = *at++ == 0;
    qint64 milliseconds = 0;
    for (size_t i = 0; i < layout.ends.size(); ++i) {
        if (inMilliseconds) {
            quint64 step = 0;
            if (!takeNumber(at, end, step))
                return false;
            milliseconds += qint64(step);
            layout.starts.push_back(double(milliseconds) / 1000);
        } else {
            double start = 0;
            if (end - at < qsizetype(sizeof start))
                return false;
            std::memcpy(&start, at, sizeof start);
            at += sizeof start;
            layout.starts.push_back(start);
        }
    }
    return at == end;
}

// A word's UTF-8 in a stretch of text. Sixteen places at a time are tried by the word's first
// and last bytes together, which for Chinese (a lead byte and one of 64 continuation bytes)
// leaves few to compare; memchr on one byte stopped every few characters, and memmem's
// set-up for each call cost more than the search of a line.
const char *findIn(QByteArrayView text, qsizetype from, qsizetype to, const QByteArray &word)
{
    const qsizetype size = word.size();
    if (size == 0 || to - from < size)
        return size == 0 ? text.data() + from : nullptr;
    const char *at = text.data() + from;
    const char *const last = text.data() + to - size; // the last place the word may start
    if (size == 1)
        return static_cast<const char *>(std::memchr(at, word.front(), size_t(last - at + 1)));
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(word.front());
    const __m128i final = _mm_set1_epi8(word.back());
    // The last sixteen places overlap the ones before, where fewer are left.
    while (last - at + 1 >= 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + size - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, final))));
        for (; mask != 0; mask &= mask - 1) {
            const char *const start = at + __builtin_ctz(mask);
            if (size <= 3 ? size == 2 || start[1] == word.at(1) : std::memcmp(start + 1, word.constData() + 1, size_t(size - 2)) == 0)
                return start;
        }
        if (at == last - 15)
            return nullptr;
        at = std::min(at + 16, last - 15);
    }
#endif
    for (; at <= last; ++at) {
        if (*at == word.front() && std::memcmp(at, word.constData(), size_t(size)) == 0)
            return at;
    }
    return nullptr;
}

// Calls found(line) for each line of the folded text that holds every word, in order,
// until it returns false; false then. The longest word comes first in words.
template<typename Found>
bool eachMatch(QByteArrayView text, const Layout &layout, const std::vector<QByteArray> &words, Found found)
{
    // The longest word is looked for through the whole text, the others in its lines.
    const QByteArray &first = words.front();
    const qsizetype count = qsizetype(layout.ends.size());
    qsizetype line = 0, from = 0;
    while (line < count) {
        const char *at = findIn(text, from, text.size(), first);
        if (!at)
            return true;
        const qsizetype position = at - text.data();
        while (line < count && layout.ends[size_t(line)] < position + first.size())
            ++line;
        if (line == count)
            return true;
        const qsizetype begin = layout.begin(line), end = layout.ends[size_t(line)];
        if (position >= begin) {
            const bool all = std::all_of(words.begin() + 1, words.end(),
                                         [&](const QByteArray &word) { return findIn(text, begin, end, word) != nullptr; });
            if (all && !found(line))
                return false;
        }
        from = end + lineEnd.size();
        ++line;
    }
    return true;
}

// A record read and made ready for its rows, on a thread of its own.
struct Prepared
{
    QString id;
    RecordStamp stamp;
    std::optional<QString> problem; // why it cannot be used, as RecordingStore::load says
    QString date, time, title;
    Packed plain;
    std::optional<Packed> folded; // only where the lines fold to other text
};

void prepare(const QString &library, Prepared &record)
{
    QString problem;
    const std::optional<Recording> recording = RecordingStore::read(library, record.id, &problem);
    if (!recording) {
        record.problem = problem;
        return;
    }
    record.date = recording->date;
    record.time = recording->time;
    record.title = recording->title;
    // The title and source are found as a line at the start of the recording.
    QStringList texts{recording->source.isEmpty() ? recording->title
                                                  : recording->title + QStringLiteral(" · ") + recording->source};
    std::vector<double> starts{0};
    std::vector<qsizetype> order(recording->segments.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return recording->segments.at(a).start < recording->segments.at(b).start;
    });
    for (const qsizetype i : order) {
        const Segment &segment = recording->segments.at(i);
        texts.append(segment.text);
        starts.push_back(segment.start);
    }
    QStringList folded;
    folded.reserve(texts.size());
    for (const QString &text : texts)
        folded.append(TextFolding::fold(text));
    record.plain = pack(texts, &starts);
    // Most lines fold to themselves; their text is kept once.
    if (folded != texts)
        record.folded = pack(folded, nullptr);
}

// Records are read on threads of their own, as the catalogue's are: an update may itself run
// on the global pool, whose threads may all be taken by work that waits.
QThreadPool &readers()
{
    static QThreadPool pool;
    return pool;
}

// Everything a change to the index does, on the writing connection.
class Writer
{
public:
    explicit Writer(sqlite3 *db)
        : m_lines(db, QStringLiteral("SELECT coalesce(folded, text) FROM lines WHERE rid = ?"))
        , m_unindex(db, QStringLiteral("INSERT INTO trigrams(trigrams, rowid, body) VALUES('delete', ?, ?)"))
        , m_dropLines(db, QStringLiteral("DELETE FROM lines WHERE rid = ?"))
        , m_dropRecord(db, QStringLiteral("DELETE FROM records WHERE rid = ?"))
        , m_record(db, QStringLiteral("INSERT INTO records VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        , m_line(db, QStringLiteral("INSERT INTO lines VALUES(?, ?, ?, ?, ?)"))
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
        m_lines.bind(1, rid);
        if (m_lines.step()) {
            m_unindex.bind(1, rid);
            m_unindex.bindUtf8(2, m_lines.bytes(0).toByteArray());
            m_unindex.run();
        }
        m_lines.reset();
        m_dropLines.bind(1, rid);
        m_dropLines.run();
        m_dropRecord.bind(1, rid);
        m_dropRecord.run();
    }

    /// A record that could not be used is remembered without lines, with what is wrong,
    /// so it is not read again until it changes.
    void add(qint64 rid, const Prepared &record)
    {
        m_record.bind(1, rid);
        m_record.bind(2, record.id);
        m_record.bind(3, record.stamp.size);
        m_record.bind(4, record.stamp.mtime);
        m_record.bind(5, record.stamp.inode);
        if (record.problem) {
            m_record.bind(9, *record.problem);
            m_record.run();
            return;
        }
        m_record.bind(6, record.date);
        m_record.bind(7, record.time);
        m_record.bind(8, record.title);
        m_record.run();
        m_line.bind(1, rid);
        m_line.bindBlob(2, record.plain.layout);
        m_line.bindUtf8(3, record.plain.text);
        if (record.folded) {
            m_line.bindUtf8(4, record.folded->text);
            m_line.bindBlob(5, record.folded->layout);
        }
        m_line.run();
        m_index.bind(1, rid);
        m_index.bindUtf8(2, record.folded ? record.folded->text : record.plain.text);
        m_index.run();
    }

private:
    Statement m_lines, m_unindex, m_dropLines, m_dropRecord, m_record, m_line, m_index, m_find, m_next;
};

// The trigram index in one segment, a third smaller than as it grew, and the pages that
// freed given back to the disk.
void compact(sqlite3 *db)
{
    exec(db, "INSERT INTO trigrams(trigrams) VALUES('optimize')");
    exec(db, "PRAGMA incremental_vacuum");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// Whether the trigram index merges its segments as it grows (FTS5's automerge, kept in the
// file). Not while a build or a look at many records writes them: they are merged into one
// at its end (compact), and merging on the way cost an eighth of a build. Set again at its
// end, or by the next update should it be cut short.
void mergeAsItGrows(sqlite3 *db, bool merge)
{
    Statement setting(db, QStringLiteral("SELECT v FROM trigrams_config WHERE k = 'automerge'"));
    const qint64 now = setting.step() ? setting.integer(0) : 4; // FTS5's own default
    setting.reset();
    const qint64 wanted = merge ? 4 : 0;
    if (now != wanted)
        exec(db, QStringLiteral("INSERT INTO trigrams(trigrams, rank) VALUES('automerge', %1)").arg(wanted).toUtf8().constData());
}

// The stamps the index holds, by record.
QHash<QString, Stamp> indexedStamps(sqlite3 *db)
{
    QHash<QString, Stamp> known;
    Statement all(db, QStringLiteral("SELECT id, size, mtime, inode FROM records"));
    while (all.step())
        known.insert(all.text(0), {all.integer(1), all.integer(2), all.integer(3)});
    return known;
}

void bringUpToDate(sqlite3 *db, const QString &library, const std::atomic_bool *stop, bool whole)
{
    // What the journal of changes names, or every record when it cannot say.
    RecordFiles::Pending pending = RecordFiles::pending(db, library, "id", whole);
    const JournalMark was = pending.was;
    const QHash<QString, Stamp> known = std::move(pending.differences.known);
    const QHash<QString, Stamp> files = std::move(pending.differences.files);

    Writer writer(db);
    Sqlite::Transaction transaction(db);
    int read = 0;
    bool stopped = false, changed = false;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (files.contains(it.key()))
            continue;
        transaction.begin();
        changed = true;
        if (const std::optional<Writer::Known> now = writer.find(it.key()))
            writer.drop(now->rid);
    }
    std::vector<Prepared> toRead;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const auto was = known.constFind(it.key());
        if (was == known.constEnd() || *was != *it)
            toRead.push_back({it.key(), *it, std::nullopt, {}, {}, {}, {}, std::nullopt});
    }
    mergeAsItGrows(db, toRead.size() < size_t(merged));
    // Read in batches, the next while the last is written: the index's own writes are most of a
    // build, and they stay on this thread.
    const auto readBatch = [&](size_t first) {
        const auto begin = toRead.begin() + qsizetype(std::min(first, toRead.size()));
        const auto end = toRead.begin() + qsizetype(std::min(first + batch, toRead.size()));
        return QtConcurrent::map(&readers(), begin, end, [&library](Prepared &record) { prepare(library, record); });
    };
    QFuture<void> reading = readBatch(0);
    // The readers use toRead: they are done before it goes, whatever ends this.
    const auto settle = qScopeGuard([&] { reading.waitForFinished(); });
    for (size_t first = 0; first < toRead.size() && !stopped; first += batch) {
        reading.waitForFinished();
        reading = readBatch(first + batch);
        for (size_t i = first; i < std::min(first + batch, toRead.size()); ++i) {
            if (stop && stop->load()) {
                stopped = true;
                break;
            }
            Prepared &record = toRead[i];
            transaction.begin();
            const std::optional<Writer::Known> now = writer.find(record.id);
            if (now && now->stamp == record.stamp)
                continue; // another process indexed it meanwhile
            qint64 rid = 0;
            if (now) {
                rid = now->rid;
                writer.drop(rid);
            } else {
                rid = writer.next();
            }
            changed = true;
            writer.add(rid, record);
            ++read;
            record = Prepared(); // its text is not held until the end
        }
        transaction.commit();
    }
    // Followed up to here; a stopped update looks again next time.
    if (!stopped && (pending.next != was || changed)) {
        transaction.begin();
        RecordFiles::keepMark(db, pending.next);
    }
    transaction.commit();
    if (read >= merged)
        compact(db);
    if (!stopped)
        mergeAsItGrows(db, true);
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

SearchIndex::SearchIndex(const QString &file)
    : m_file(file)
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
    // Only a new file takes this, before anything is written to it; merging the trigram
    // index frees many pages.
    exec(writer, "PRAGMA auto_vacuum = INCREMENTAL");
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
            // A recording's lines in one row, as they are shown and, only where that differs,
            // as they are matched; the trigram index says which recordings hold a trigram,
            // and the lines where.
            exec(writer, "CREATE TABLE lines(rid INTEGER PRIMARY KEY, layout BLOB, text TEXT, folded TEXT, "
                         "foldedLayout BLOB)");
            exec(writer, "CREATE VIRTUAL TABLE trigrams USING fts5(body, content = '', columnsize = 0, "
                         "detail = none, tokenize = 'trigram')");
            exec(writer, "CREATE VIRTUAL TABLE terms USING fts5vocab(trigrams, row)");
            exec(writer, QStringLiteral("INSERT INTO meta VALUES('format', %1)").arg(format).toUtf8().constData());
        }
    }
    // The order of hits, and the damaged records, without a look at every row.
    exec(writer, "CREATE INDEX IF NOT EXISTS newestFirst ON records(date DESC, time, id)");
    exec(writer, "CREATE INDEX IF NOT EXISTS problems ON records(id) WHERE problem IS NOT NULL");
    // Rows changed by anything but an update (which keeps its mark after its own changes)
    // make the journal's mark unknown: the next update looks at every record.
    for (const char *change : {"INSERT", "DELETE", "UPDATE"}) {
        exec(writer, QStringLiteral("CREATE TRIGGER IF NOT EXISTS unmarked%1 AFTER %1 ON records BEGIN "
                                    "DELETE FROM meta WHERE key GLOB 'journal*'; END")
                         .arg(QLatin1String(change)).toUtf8().constData());
    }
    transaction.commit();
}

void SearchIndex::close()
{
    m_reader.reset();
    m_writer.reset();
}

void SearchIndex::update(const QString &library, const std::atomic_bool *stop, bool whole)
{
    QMutexLocker writing(&m_writing);
    m_library = library;
    if (m_readOnly) {
        QMutexLocker reading(&m_reading);
        m_behind = behind(m_reader.get(), library);
        return;
    }
    // The pages a build or a look at every record read are not kept between updates: a window
    // holds its index for as long as it is open.
    const auto release = qScopeGuard([this] { sqlite3_db_release_memory(m_writer.get()); });
    try {
        bringUpToDate(m_writer.get(), library, stop, whole);
    } catch (const Failure &failure) {
        if (!failure.damaged())
            throw;
        QMutexLocker reading(&m_reading);
        if (!mend())
            throw;
        bringUpToDate(m_writer.get(), library, stop, whole);
    }
}

bool SearchIndex::verify()
{
    if (m_readOnly)
        return false;
    // SQLite's check reads every page: on a connection of its own, so that updates and
    // searches go on meanwhile (it reads the last committed state).
    bool pages = true;
    {
        Sqlite::Database checker;
        Sqlite::open(checker, m_file, SQLITE_OPEN_READONLY);
        sqlite3_busy_timeout(checker.get(), 10'000);
        pages = pagesSound(checker.get());
    }
    QMutexLocker writing(&m_writing);
    // The trigram index's check reads all of it once: through a small cache, which a build's
    // large one would fill for nothing.
    exec(m_writer.get(), "PRAGMA cache_size = -2048");
    const auto release = qScopeGuard([this] {
        sqlite3_exec(m_writer.get(), "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
        sqlite3_db_release_memory(m_writer.get());
    });
    if (pages && trigramsSound(m_writer.get()))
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
        bringUpToDate(m_writer.get(), m_library, nullptr, true);
        return true;
    }
    // A sound trigram index that disagrees with the lines lost or kept rows of its own.
    if (!disagreed && trigramsSound(writer))
        return false;
    // The lines beside the trigram index are sound: it is made again from them.
    Sqlite::Transaction transaction(writer);
    transaction.begin();
    exec(writer, "INSERT INTO trigrams(trigrams) VALUES('delete-all')");
    exec(writer, "INSERT INTO trigrams(rowid, body) SELECT rid, coalesce(folded, text) FROM lines");
    transaction.commit();
    compact(writer);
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
    Statement all(reader, QStringLiteral("SELECT problem FROM records INDEXED BY problems WHERE problem IS NOT NULL ORDER BY id"));
    while (all.step())
        problems.append(all.text(0));
    return problems;
}

std::optional<SearchResults> SearchIndex::search(const QString &query, const std::optional<QString> &from,
                                                 const std::optional<QString> &to, qsizetype limit)
{
    if (limit < 0)
        limit = std::numeric_limits<qsizetype>::max();
    SearchResults results;
    bool indexed = false;
    qsizetype counted = 0;
    const bool current = run(query, from, to, [&](const FoundLine &line) {
        if (results.hits.size() < limit) {
            results.hits.append(line.hit());
            ++results.found;
            return true;
        }
        // Past the page, the recordings the index chose are still counted, up to a point;
        // a scan of every line stops at the first hit past it.
        if (indexed && ++counted <= countedAfterPage) {
            ++results.found;
            return true;
        }
        results.more = true;
        return false;
    }, &indexed, [&] { results = SearchResults(); counted = 0; });
    if (!current)
        return std::nullopt;
    results.waiting = waiting();
    return results;
}

bool SearchIndex::each(const QString &query, const std::optional<QString> &from, const std::optional<QString> &to,
                       const std::function<bool(const FoundLine &)> &hit)
{
    // After a mend the same hits come again in the same order: those already given are skipped.
    qsizetype given = 0, skip = 0;
    return run(query, from, to, [&](const FoundLine &found) {
        if (skip > 0) {
            --skip;
            return true;
        }
        ++given;
        return hit(found);
    }, nullptr, [&] { skip = given; });
}

std::optional<QString> SearchIndex::waiting() const
{
    if (m_readOnly && m_behind)
        return *m_readOnly + QStringLiteral("搜索索引要等可以写入时才更新，结果可能缺少最近的改动。");
    return std::nullopt;
}

bool SearchIndex::run(const QString &query, const std::optional<QString> &from, const std::optional<QString> &to,
                      const std::function<bool(const FoundLine &)> &hit, bool *indexed, const std::function<void()> &again)
{
    // An odd count means a search is waiting: the running one gives way.
    const quint64 ticket = m_latest.fetch_add(2) + 2;
    const auto stale = [&] { return superseded(ticket); };
    m_latest.fetch_or(1);
    QMutexLocker reading(&m_reading);
    m_latest.fetch_and(~quint64(1));
    if (stale())
        return false;

    std::optional<Failure> damage;
    try {
        return find(query, from, to, ticket, hit, indexed);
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
    again();
    return find(query, from, to, ticket, hit, indexed);
}

bool SearchIndex::superseded(quint64 ticket) const
{
    return (m_latest.load() & ~quint64(1)) != ticket;
}

bool SearchIndex::find(const QString &query, const std::optional<QString> &from, const std::optional<QString> &to,
                       quint64 ticket, const std::function<bool(const FoundLine &)> &hit, bool *indexed)
{
    const auto stale = [&] { return superseded(ticket); };
    sqlite3 *const reader = m_reader.get();
    const QStringList words = TextFolding::words(query);
    if (words.isEmpty())
        return !stale();
    std::vector<QByteArray> needles;
    for (const QString &word : words)
        needles.push_back(word.toUtf8());
    // The longest first: it is looked for in every line, the others in its lines only.
    std::stable_sort(needles.begin(), needles.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });

    try {
        // Newest day first, then by time, down the index: the first hits come at once.
        Statement order(reader, QStringLiteral("SELECT rid, id, date, time, title FROM records INDEXED BY newestFirst "
                                               "WHERE date IS NOT NULL AND date >= ? AND date <= ? "
                                               "ORDER BY date DESC, time, id"));
        Statement row(reader, QStringLiteral("SELECT layout, text, folded, foldedLayout FROM lines WHERE rid = ?"));
        Layout shown, matchedLayout;
        // The recordings newest first, their lines in order: those of the chosen recordings
        // (all when none are) that hold every word. False once hit wants no more.
        const auto scan = [&](const std::vector<bool> *chosen, const std::function<bool(const FoundLine &)> &found) {
            order.bind(1, from.value_or(QString()));
            order.bind(2, to.value_or(QString::fromUcs4(U"\U0010ffff")));
            const auto done = qScopeGuard([&] { order.reset(); });
            QString id, date, time, title;
            while (order.step()) {
                const qint64 rid = order.integer(0);
                if (chosen && (size_t(rid) >= chosen->size() || !(*chosen)[size_t(rid)]))
                    continue;
                if (stale())
                    return false;
                row.bind(1, rid);
                // The records and their lines are written together: one without the other is damage.
                if (!row.step())
                    throw Failure(damagedText, disagreement);
                const bool folded = !row.isNull(2);
                const QByteArrayView text = row.bytes(1);
                const QByteArrayView matched = folded ? row.bytes(2) : text;
                // Most recordings hold no hit at all: their layout is not read.
                if (!findIn(matched, 0, matched.size(), needles.front())) {
                    row.reset();
                    continue;
                }
                if (!unpack(row.bytes(0), text.size(), -1, true, shown)
                    || (folded && !unpack(row.bytes(3), matched.size(), qsizetype(shown.ends.size()), false, matchedLayout)))
                    throw Failure(damagedText, disagreement);
                bool named = false;
                const bool more = eachMatch(matched, folded ? matchedLayout : shown, needles, [&](qsizetype line) {
                    if (!named) {
                        id = order.text(1);
                        date = order.text(2);
                        time = order.text(3);
                        title = order.text(4);
                        named = true;
                    }
                    const qsizetype begin = shown.begin(line);
                    return found(FoundLine{date, time, id, title, shown.starts[size_t(line)],
                                           text.sliced(begin, shown.ends[size_t(line)] - begin)});
                });
                row.reset();
                if (!more)
                    return false;
            }
            return true;
        };
        // The index found nothing: a sound one agrees with the lines, and a damaged one that
        // answers without an error is caught here. Reading every line is slow on a large
        // library, so once it agreed this is trusted until the index is mended.
        const auto confirmNothing = [&] {
            if (m_agreed)
                return;
            bool any = false;
            scan(nullptr, [&](const FoundLine &) {
                any = true;
                return false;
            });
            if (any)
                throw Failure(damagedText, disagreement);
            m_agreed = true;
        };

        // Three characters and more are all of their trigrams; one or two are any of the
        // trigrams they begin (a word that begins none is nowhere). A common one begins
        // hundreds, which are slow to join and hold nearly every recording: its lines are read.
        QStringList terms;
        Statement beginning(reader, QStringLiteral("SELECT term FROM terms WHERE term >= ? AND term < ? LIMIT ?"));
        for (const QString &word : words) {
            if (TextFolding::length(word) >= 3) {
                terms.append(trigramsOf(word));
                continue;
            }
            QStringList any;
            beginning.bind(1, word);
            beginning.bind(2, word + QString::fromUcs4(U"\U0010ffff"));
            beginning.bind(3, qint64(rareTerms + 1));
            while (beginning.step())
                any.append(phrase(beginning.text(0)));
            beginning.reset();
            if (any.size() > rareTerms)
                continue;
            if (any.isEmpty()) {
                confirmNothing();
                return !stale();
            }
            terms.append(QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
        }
        if (indexed)
            *indexed = !terms.isEmpty();
        if (terms.isEmpty()) {
            scan(nullptr, hit);
            return !stale();
        }
        std::vector<bool> chosen;
        Statement matching(reader, QStringLiteral("SELECT rowid FROM trigrams WHERE trigrams MATCH ?"));
        matching.bind(1, QLatin1Char('(') + terms.join(QStringLiteral(") AND (")) + QLatin1Char(')'));
        bool matched = false;
        while (matching.step()) {
            matched = true;
            const qint64 rid = matching.integer(0);
            if (rid < 0 || rid > std::numeric_limits<qint32>::max())
                throw Failure(damagedText, disagreement);
            if (size_t(rid) >= chosen.size())
                chosen.resize(size_t(rid) + 1);
            chosen[size_t(rid)] = true;
        }
        if (!matched) {
            confirmNothing();
            return !stale();
        }
        scan(&chosen, hit);
    } catch (const Failure &failure) {
        if (failure.interrupted())
            return false;
        throw;
    }
    return !stale();
}
