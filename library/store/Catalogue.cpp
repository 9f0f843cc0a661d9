#include "library/store/Catalogue.h"

#include "library/store/RecordingStore.h"
#include "library/base/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent>

#include <sqlite3.h>

using Sqlite::Failure;
using Sqlite::Statement;

namespace {

// Made again from the records when a file of another format is found.
constexpr int format = 3;

// Records read side by side, and committed together so that a first build cut short keeps
// what it did.
constexpr qsizetype batch = 256;

struct Read
{
    QString folder;
    RecordStamp stamp;
    std::optional<Recording> recording;
    QString problem;
};

// Records are read on threads of their own: a refresh itself runs on the global pool, whose
// threads may all be taken by work that waits, and would then wait for ever.
QThreadPool &readers()
{
    static QThreadPool pool;
    return pool;
}

void removeFiles(const QString &file)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
}

void makeTables(sqlite3 *db)
{
    // Several processes may open a new file at once: the first makes the tables, inside the
    // write lock, and the others find them made.
    Sqlite::Transaction transaction(db);
    transaction.begin();
    Sqlite::exec(db, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER)");
    Statement version(db, QStringLiteral("SELECT value FROM meta WHERE key = 'format'"));
    if (version.step()) {
        if (version.integer(0) != format)
            throw Failure(QStringLiteral("目录格式不同"), SQLITE_CORRUPT);
    } else {
        Sqlite::exec(db, "CREATE TABLE records(folder TEXT PRIMARY KEY, size INTEGER, mtime INTEGER, inode INTEGER, "
                         "problem TEXT, date TEXT, time TEXT, imported TEXT, title TEXT, source TEXT, "
                         "duration REAL, lines INTEGER, job INTEGER, bytes INTEGER, sha256 TEXT)");
        Sqlite::exec(db, "CREATE INDEX days ON records(date, time, imported, folder)");
        Sqlite::exec(db, "CREATE INDEX originals ON records(sha256)");
        // The month grid's days, counted as rows come and go, so that it reads one row a day.
        Sqlite::exec(db, "CREATE TABLE dayCounts(date TEXT PRIMARY KEY, recordings INTEGER, transcribed INTEGER) WITHOUT ROWID");
        Sqlite::exec(db, "CREATE TRIGGER counted AFTER INSERT ON records WHEN new.problem IS NULL BEGIN "
                         "INSERT INTO dayCounts VALUES(new.date, 1, new.lines > 0) ON CONFLICT(date) DO UPDATE SET "
                         "recordings = recordings + 1, transcribed = transcribed + (new.lines > 0); END");
        Sqlite::exec(db, "CREATE TRIGGER uncounted AFTER DELETE ON records WHEN old.problem IS NULL BEGIN "
                         "UPDATE dayCounts SET recordings = recordings - 1, transcribed = transcribed - (old.lines > 0) "
                         "WHERE date = old.date; DELETE FROM dayCounts WHERE date = old.date AND recordings <= 0; END");
        // Rows changed by anything but a refresh (which keeps its mark after its own changes)
        // make the journal's mark unknown: the next refresh looks at every record.
        for (const char *change : {"INSERT", "DELETE", "UPDATE"}) {
            Sqlite::exec(db, QStringLiteral("CREATE TRIGGER unmarked%1 AFTER %1 ON records BEGIN "
                                            "DELETE FROM meta WHERE key GLOB 'journal*'; END")
                                 .arg(QLatin1String(change)).toUtf8().constData());
        }
        Sqlite::exec(db, QStringLiteral("INSERT INTO meta VALUES('format', %1)").arg(format).toUtf8().constData());
    }
    // The records that cannot be read, told at every start, without a look at every row.
    Sqlite::exec(db, "CREATE INDEX IF NOT EXISTS problems ON records(folder) WHERE problem IS NOT NULL");
    transaction.commit();
}

} // namespace

Catalogue::Catalogue(QString file, QString library)
    : m_file(std::move(file))
    , m_library(std::move(library))
{
    open();
}

Catalogue::~Catalogue() = default;

void Catalogue::open()
{
    // A pipe or a folder in its place is not ours to remove, and SQLite would wait on a pipe.
    if (!RegularFile::absentOrRegular(m_file)) {
        openMemory(QStringLiteral("「%1」不是普通文件").arg(m_file));
        return;
    }
    try {
        openFile();
    } catch (const Failure &failure) {
        if (!failure.damaged()) {
            openMemory(QString::fromStdString(failure.what()));
            return;
        }
        // Derived from the records, so a damaged one is simply made again.
        m_db.reset();
        removeFiles(m_file);
        try {
            openFile();
        } catch (const Failure &again) {
            openMemory(QString::fromStdString(again.what()));
        }
    }
}

void Catalogue::openFile()
{
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    Sqlite::open(m_db, m_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3 *db = m_db.get();
    sqlite3_busy_timeout(db, 10'000);
    // Readers go on while another process writes.
    Sqlite::exec(db, "PRAGMA journal_mode = WAL");
    Sqlite::exec(db, "PRAGMA synchronous = NORMAL");
    makeTables(db);
    m_inMemory.reset();
    m_built = false;
}

void Catalogue::openMemory(const QString &why)
{
    m_db.reset();
    Sqlite::open(m_db, QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    makeTables(m_db.get());
    m_inMemory = why;
    m_built = false;
}

QStringList Catalogue::refresh(const Progress &progress, bool whole)
{
    QMutexLocker locked(&m_mutex);
    whole = m_wholeNext.exchange(false) || whole;
    try {
        return refreshOnce(progress, whole);
    } catch (const Failure &failure) {
        // Damaged on the way, or the disk stopped taking writes: start again from the records.
        m_db.reset();
        if (failure.damaged())
            removeFiles(m_file);
        if (failure.damaged() && !m_inMemory)
            open();
        else
            openMemory(QString::fromStdString(failure.what()));
        return refreshOnce(progress, true);
    }
}

QStringList Catalogue::refreshOnce(const Progress &progress, bool whole)
{
    // What the journal of changes names, or every record when it cannot say.
    const RecordFiles::Pending pending = RecordFiles::pending(m_db.get(), m_library, "folder", whole);
    return write(pending.differences.known, pending.differences.files, progress, pending.next);
}

QStringList Catalogue::check(const QString &from, const QString &to)
{
    QMutexLocker locked(&m_mutex);
    const auto checkOnce = [&] {
        sqlite3 *db = m_db.get();
        QHash<QString, RecordStamp> known;
        Statement rows(db, QStringLiteral("SELECT folder, size, mtime, inode FROM records WHERE date BETWEEN ? AND ?"));
        rows.bind(1, from);
        rows.bind(2, to);
        while (rows.step())
            known.insert(rows.text(0), {rows.integer(1), rows.integer(2), rows.integer(3)});
        const QHash<QString, RecordStamp> now = RecordFiles::stampsOf(m_library, known.keys());
        // The journal was followed as far as before: these rows change nothing of that.
        return write(known, now, {}, RecordFiles::markIn(db));
    };
    try {
        return checkOnce();
    } catch (const Failure &failure) {
        m_db.reset();
        if (failure.damaged())
            removeFiles(m_file);
        if (failure.damaged() && !m_inMemory)
            open();
        else
            openMemory(QString::fromStdString(failure.what()));
        refreshOnce({}, true);
        return checkOnce();
    }
}

QStringList Catalogue::write(const QHash<QString, RecordStamp> &known, const QHash<QString, RecordStamp> &now,
                             const Progress &progress, const JournalMark &mark)
{
    sqlite3 *db = m_db.get();
    const JournalMark was = RecordFiles::markIn(db);
    QStringList gone;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (!now.contains(it.key()))
            gone.append(it.key());
    }
    QList<Read> toRead;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (known.value(it.key(), RecordStamp{-1, -1, -1}) != it.value())
            toRead.append({it.key(), it.value(), std::nullopt, QString()});
    }
    if (gone.isEmpty() && toRead.isEmpty()) {
        if (mark != was || !m_built) {
            Sqlite::Transaction transaction(db);
            transaction.begin();
            Sqlite::exec(db, "INSERT OR IGNORE INTO meta VALUES('built', 1)");
            if (mark != was)
                RecordFiles::keepMark(db, mark);
            transaction.commit();
            m_built = true;
        }
        return {};
    }
    Sqlite::Transaction transaction(db);
    transaction.begin();
    {
        Statement remove(db, QStringLiteral("DELETE FROM records WHERE folder = ?"));
        for (const QString &folder : std::as_const(gone)) {
            remove.bind(1, folder);
            remove.run();
        }
    }
    // A changed row goes and comes again, so that the day counts' triggers see both.
    Statement drop(db, QStringLiteral("DELETE FROM records WHERE folder = ?"));
    Statement put(db, QStringLiteral("INSERT INTO records VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString library = m_library;
    QStringList changed = gone;
    for (qsizetype first = 0; first < toRead.size(); first += batch) {
        QList<Read> some = toRead.mid(first, batch);
        QtConcurrent::blockingMap(&readers(), some, [&library](Read &read) {
            read.recording = RecordingStore::read(library, read.folder, &read.problem);
        });
        for (const Read &read : std::as_const(some)) {
            drop.bind(1, read.folder);
            drop.run();
            put.bind(1, read.folder);
            put.bind(2, read.stamp.size);
            put.bind(3, read.stamp.mtime);
            put.bind(4, read.stamp.inode);
            if (const std::optional<Recording> &r = read.recording) {
                put.bindNull(5);
                put.bind(6, r->date);
                put.bind(7, r->time);
                put.bind(8, r->imported.value_or(QString()));
                put.bind(9, r->title);
                put.bind(10, r->source);
                put.bind(11, r->duration);
                put.bind(12, qint64(r->segments.size()));
                // Work left for the next start: a transcription, or a recording being made.
                put.bind(13, qint64(r->job.has_value() || r->capturing.has_value()));
                if (r->originalBytes && r->originalSha256) {
                    put.bind(14, *r->originalBytes);
                    put.bind(15, *r->originalSha256);
                } else {
                    put.bindNull(14);
                    put.bindNull(15);
                }
            } else {
                put.bind(5, read.problem);
                for (int column = 6; column <= 15; ++column)
                    put.bindNull(column);
            }
            put.run();
            changed.append(read.folder);
        }
        transaction.commit();
        if (progress)
            progress(std::min(first + batch, toRead.size()), toRead.size());
        transaction.begin();
    }
    Sqlite::exec(db, "INSERT OR REPLACE INTO meta VALUES('built', 1)");
    RecordFiles::keepMark(db, mark);
    transaction.commit();
    m_built = true;
    return changed;
}

bool Catalogue::built()
{
    QMutexLocker locked(&m_mutex);
    Statement row(m_db.get(), QStringLiteral("SELECT value FROM meta WHERE key = 'built'"));
    return row.step() && row.integer(0) == 1;
}

QList<CatalogueDay> Catalogue::days()
{
    QMutexLocker locked(&m_mutex);
    QList<CatalogueDay> days;
    Statement rows(m_db.get(), QStringLiteral("SELECT date, recordings, transcribed FROM dayCounts ORDER BY date"));
    while (rows.step())
        days.append({rows.text(0), int(rows.integer(1)), int(rows.integer(2))});
    return days;
}

QList<CatalogueDay> Catalogue::days(const QString &from, const QString &to)
{
    QMutexLocker locked(&m_mutex);
    QList<CatalogueDay> days;
    Statement rows(m_db.get(), QStringLiteral("SELECT date, recordings, transcribed FROM dayCounts WHERE date BETWEEN ? AND ? ORDER BY date"));
    rows.bind(1, from);
    rows.bind(2, to);
    while (rows.step())
        days.append({rows.text(0), int(rows.integer(1)), int(rows.integer(2))});
    return days;
}

QList<CatalogueDay> Catalogue::months()
{
    QMutexLocker locked(&m_mutex);
    QList<CatalogueDay> months;
    Statement rows(m_db.get(), QStringLiteral("SELECT substr(date, 1, 7) AS month, sum(recordings), sum(transcribed) FROM dayCounts "
                                              "GROUP BY month ORDER BY month"));
    while (rows.step())
        months.append({rows.text(0), int(rows.integer(1)), int(rows.integer(2))});
    return months;
}

std::optional<QString> Catalogue::lastDay()
{
    QMutexLocker locked(&m_mutex);
    // Down the day index from its end: the first readable one, not a look at every row.
    Statement row(m_db.get(), QStringLiteral("SELECT date FROM records WHERE problem IS NULL ORDER BY date DESC LIMIT 1"));
    if (!row.step() || row.text(0).isEmpty())
        return std::nullopt;
    return row.text(0);
}

bool Catalogue::hasDay(const QString &key)
{
    QMutexLocker locked(&m_mutex);
    Statement row(m_db.get(), QStringLiteral("SELECT 1 FROM records WHERE problem IS NULL AND date = ? LIMIT 1"));
    row.bind(1, key);
    return row.step();
}

QStringList Catalogue::folders(const QString &condition, const std::function<void(Statement &)> &bind)
{
    QMutexLocker locked(&m_mutex);
    Statement rows(m_db.get(), QStringLiteral("SELECT folder FROM records WHERE problem IS NULL AND ") + condition
                                   + QStringLiteral(" ORDER BY date, time, imported, folder"));
    if (bind)
        bind(rows);
    QStringList found;
    while (rows.step())
        found.append(rows.text(0));
    return found;
}

QList<Recording> Catalogue::read(const QString &from, const QString &to, QStringList *skipped)
{
    // What another program changed unseen on these days is found by the records' own stamps.
    check(from, to);
    QList<Recording> recordings = readFolders(folders(QStringLiteral("date BETWEEN ? AND ?"), [&](Statement &rows) {
        rows.bind(1, from);
        rows.bind(2, to);
    }), skipped);
    // Changed since the catalogue last looked: what now names another day is not of these.
    recordings.removeIf([&](const Recording &r) { return r.date < from || r.date > to; });
    return recordings;
}

QList<Recording> Catalogue::withJobs()
{
    QList<Recording> recordings = readFolders(folders(QStringLiteral("job")), nullptr);
    recordings.removeIf([](const Recording &r) { return !r.job; });
    return recordings;
}

QList<Recording> Catalogue::withCaptures()
{
    QList<Recording> recordings = readFolders(folders(QStringLiteral("job")), nullptr);
    recordings.removeIf([](const Recording &r) { return !r.capturing; });
    return recordings;
}

QList<Recording> Catalogue::readFolders(const QStringList &folders, QStringList *skipped)
{
    QList<Recording> recordings;
    recordings.reserve(folders.size());
    for (const QString &folder : folders) {
        QString problem;
        if (std::optional<Recording> recording = RecordingStore::read(m_library, folder, &problem))
            recordings.append(std::move(*recording));
        else if (skipped && QFileInfo::exists(m_library + QLatin1Char('/') + folder))
            skipped->append(problem);
    }
    RecordingStore::sort(recordings);
    return recordings;
}

std::optional<Recording> Catalogue::withOriginal(qint64 bytes, const QString &sha256)
{
    const QStringList found = folders(QStringLiteral("sha256 = ? AND bytes = ?"), [&](Statement &rows) {
        rows.bind(1, sha256);
        rows.bind(2, bytes);
    });
    // As it is now: a record changed since the last look may name another original.
    for (const Recording &recording : readFolders(found, nullptr)) {
        if (recording.originalBytes == bytes && recording.originalSha256 == sha256)
            return recording;
    }
    return std::nullopt;
}

QList<Recording> Catalogue::withoutOriginal()
{
    QStringList found = folders(QStringLiteral("sha256 IS NULL"));
    // Only those whose original is still there can be given its digest: the others are not read.
    found.removeIf([this](const QString &folder) {
        return QDir(m_library + QLatin1Char('/') + folder).entryList({QStringLiteral("original.*")}, QDir::Files).isEmpty();
    });
    return readFolders(found, nullptr);
}

QHash<QString, RecordStamp> Catalogue::stamps(const QString &from, const QString &to)
{
    QMutexLocker locked(&m_mutex);
    QHash<QString, RecordStamp> stamps;
    Statement rows(m_db.get(), QStringLiteral("SELECT folder, size, mtime, inode FROM records "
                                              "WHERE problem IS NULL AND date BETWEEN ? AND ?"));
    rows.bind(1, from);
    rows.bind(2, to);
    while (rows.step())
        stamps.insert(rows.text(0), {rows.integer(1), rows.integer(2), rows.integer(3)});
    return stamps;
}

QStringList Catalogue::skipped()
{
    QMutexLocker locked(&m_mutex);
    QStringList problems;
    Statement rows(m_db.get(), QStringLiteral("SELECT problem FROM records INDEXED BY problems WHERE problem IS NOT NULL ORDER BY folder"));
    while (rows.step())
        problems.append(rows.text(0));
    return problems;
}
