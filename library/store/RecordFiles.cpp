/*
 * Tracks which record files of a library have changed by comparing size, modification time and
 * inode, without opening the records. Writers take the folder's signature before a write and
 * append a note to a journal after it; a reader hands its last mark to follow(), which trusts the
 * notes only if their signatures link up from that mark to the folder's present state. When they
 * do not, differences() merges one sorted listing of the folder with the cache's ordered rows.
 * pending() chooses between the two ways for an SQLite cache, while since() and between() work on
 * stamps held in memory and read the changed records again.
 */
#include "library/store/RecordFiles.h"

#include "library/store/RecordingStore.h"
#include "library/base/Sqlite.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <limits>

QHash<QString, RecordStamp> RecordFiles::scan(const QString &library)
{
    QHash<QString, RecordStamp> files;
    DIR *folder = opendir(QFile::encodeName(library).constData());
    if (!folder)
        return files; // no library yet
    const int descriptor = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        // Some file systems report no type, so DT_UNKNOWN goes on to fstatat, which decides. Links
        // pass too and are followed there; RecordingStore::read then refuses a linked folder, so
        // it ends up among the skipped ones instead of vanishing silently.
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            continue;
        const QByteArray path = QByteArray(entry->d_name) + "/record.json";
        struct stat info;
        if (fstatat(descriptor, path.constData(), &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        files.insert(QFile::decodeName(entry->d_name),
                     {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                      qint64(info.st_ino)});
    }
    // This also closes the descriptor that dirfd gave, so that one must not be closed separately.
    closedir(folder);
    return files;
}

namespace {

// The journal of changes, in the library folder (a dot file: no recording's folder).
const char journalName[] = ".norva-changes";
// Started again past this size; its readers then look at every record once.
constexpr qint64 journalLimit = 1 << 20;

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The folder's modification time, and its number of links, which a folder made or removed
// changes even within one tick of the clock that times the folder.
qint64 signatureOf(const struct stat &folder)
{
    // The product is taken unsigned because it overflows for present-day times and must wrap. The
    // mask clears the sign bit, which keeps -1 free for a folder that cannot be read. With a time
    // of 2 ns and 5 links the result is 2 × 1000003 + 5 = 2000011.
    return qint64(quint64(nanoseconds(folder.st_mtim)) * 1'000'003u + quint64(folder.st_nlink)) & std::numeric_limits<qint64>::max();
}

std::optional<RecordStamp> stampAt(int folder, const QByteArray &name)
{
    const QByteArray path = name + "/record.json";
    struct stat info;
    if (fstatat(folder, path.constData(), &info, 0) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return RecordStamp{qint64(info.st_size), nanoseconds(info.st_mtim), qint64(info.st_ino)};
}

} // namespace

// Returns without folders whenever the chain of notes cannot be proved, but with next filled in as
// far as it got, so the caller can look at every record and still keep a usable mark.
RecordFiles::Followed RecordFiles::follow(const QString &library, const JournalMark &since)
{
    Followed followed;
    const QByteArray folder = QFile::encodeName(library);
    struct stat info;
    if (::stat(folder.constData(), &info) != 0)
        return followed; // no library yet
    // Taken before the journal is read: a write that lands in between adds a note whose signature
    // differs from this one, and the final comparison then fails instead of missing the change.
    followed.next.folder = signatureOf(info);
    const int journal = ::open((folder + '/' + journalName).constData(), O_RDONLY | O_CLOEXEC);
    if (journal < 0) {
        // Without a journal, next has inode -1 and offset 0, so equality means the folder's
        // signature has not moved either. The empty list says that nothing changed, unlike an
        // unset one, which says that it is unknown.
        if (since == followed.next)
            followed.folders = QStringList();
        return followed;
    }
    struct stat file;
    if (fstat(journal, &file) != 0) {
        ::close(journal);
        return followed;
    }
    followed.next.inode = qint64(file.st_ino);
    followed.next.offset = qint64(file.st_size);
    // Another inode or a shorter file means the journal was started again, so the old offset
    // points at nothing meaningful. next already stands at the end of the present journal.
    if (since.inode != followed.next.inode || since.offset > followed.next.offset) {
        ::close(journal);
        return followed;
    }
    QByteArray added(followed.next.offset - since.offset, Qt::Uninitialized);
    const ssize_t got = pread(journal, added.data(), size_t(added.size()), since.offset);
    ::close(journal);
    if (got != ssize_t(added.size()))
        return followed;
    // A line still being written is read next time.
    const qsizetype complete = added.lastIndexOf('\n') + 1;
    // With a mark at 100 and 70 new bytes whose last newline is at index 59, complete is 60 and
    // the next mark is 160. With no newline, lastIndexOf gives -1, complete is 0 and the mark
    // stays put.
    followed.next.offset = since.offset + complete;
    // Each change follows the one before: the folder's signature before it is the one after the
    // last one, and the folder is as the last one left it. Anything between them (another
    // program, or two writers at once) breaks the chain.
    QStringList folders;
    // From a mark of 10, the notes "a 10 12" and "b 12 15" lead to 15; the folders a and b are
    // returned only if the folder's signature is 15 now.
    qint64 last = since.folder;
    for (const QByteArray &line : QByteArrayView(added).first(complete).toByteArray().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The split leaves an empty piece after the last newline, which is dropped here. Skipping
        // a malformed line leaves last untouched, so the change it stood for still shows as a gap
        // in the chain.
        if (fields.size() != 3 || fields.at(0).isEmpty())
            continue;
        if (fields.at(1).toLongLong() != last)
            return followed;
        folders.append(QFile::decodeName(fields.at(0)));
        last = fields.at(2).toLongLong();
    }
    if (last == followed.next.folder) {
        folders.removeDuplicates();
        followed.folders = folders;
    }
    return followed;
}

qint64 RecordFiles::folderSignature(const QString &library)
{
    struct stat info;
    return ::stat(QFile::encodeName(library).constData(), &info) == 0 ? signatureOf(info) : -1;
}

// The caller must take before ahead of its own write and call this after it. Appending to an
// existing journal does not alter the library folder's modification time, so the note does not
// invalidate the signature it holds.
void RecordFiles::noteChange(const QString &library, const QString &folder, qint64 before)
{
    const QByteArray path = QFile::encodeName(library) + '/' + journalName;
    int journal = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (journal < 0)
        return;
    struct stat file;
    // The fresh journal is created while the old one still exists, so it has a different inode, by
    // which follow() notices the restart. The descriptor stays valid across the rename, and the
    // note below goes into the new file.
    if (fstat(journal, &file) == 0 && file.st_size > journalLimit) {
        ::close(journal);
        const QByteArray fresh = path + ".new";
        journal = ::open(fresh.constData(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (journal < 0 || std::rename(fresh.constData(), path.constData()) != 0) {
            if (journal >= 0)
                ::close(journal);
            return;
        }
    }
    // The folder's signature after the write and after the journal was made or started again.
    if (const qint64 after = folderSignature(library); after >= 0) {
        // One write of a line, which O_APPEND keeps whole beside other writers' lines.
        const QByteArray line = QFile::encodeName(folder) + '\t' + QByteArray::number(before) + '\t'
            + QByteArray::number(after) + '\n';
        [[maybe_unused]] const ssize_t written = ::write(journal, line.constData(), size_t(line.size()));
    }
    ::close(journal);
}

JournalMark RecordFiles::markIn(sqlite3 *db)
{
    JournalMark mark;
    Sqlite::Statement rows(db, QStringLiteral("SELECT key, value FROM meta WHERE key IN ('journalInode', 'journalOffset', 'journalFolder')"));
    int found = 0;
    while (rows.step()) {
        const QString key = rows.text(0);
        // The rows come in no particular order, so each is placed by its key; the query admits
        // three keys, which leaves journalFolder for the last branch.
        qint64 &field = key == QLatin1String("journalInode") ? mark.inode : key == QLatin1String("journalOffset") ? mark.offset : mark.folder;
        field = rows.integer(1);
        ++found;
    }
    // An inode of -2 matches neither a real journal nor the -1 that stands for none, so an
    // incomplete mark makes follow() give no folders and every record is looked at.
    return found == 3 ? mark : JournalMark{-2, 0, -2}; // a mark no journal has
}

void RecordFiles::keepMark(sqlite3 *db, const JournalMark &mark)
{
    Sqlite::Statement keep(db, QStringLiteral("INSERT OR REPLACE INTO meta VALUES(?, ?)"));
    for (const auto &[key, value] : {std::pair{"journalInode", mark.inode}, std::pair{"journalOffset", mark.offset},
                                     std::pair{"journalFolder", mark.folder}}) {
        keep.bind(1, QString::fromLatin1(key));
        keep.bind(2, value);
        keep.run();
    }
}

// Walks two lists in step, so known must deliver names in ascending byte order; a name out of
// order would be reported as different although its stamps agree. If the library cannot be opened
// the listing is empty and every cached row counts as gone.
RecordFiles::Differences RecordFiles::differences(const QString &library,
                                                 const std::function<bool(QByteArray &, RecordStamp &)> &known)
{
    std::vector<std::pair<QByteArray, RecordStamp>> listing;
    if (DIR *folder = opendir(QFile::encodeName(library).constData())) {
        const int descriptor = dirfd(folder);
        while (const dirent *entry = readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
                continue;
            const QByteArray name(entry->d_name);
            if (const std::optional<RecordStamp> stamp = stampAt(descriptor, name))
                listing.emplace_back(name, *stamp);
        }
        closedir(folder);
    }
    // readdir promises no order, and the merge below needs the same byte order as the cache's
    // rows.
    std::sort(listing.begin(), listing.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    Differences differences;
    auto file = listing.cbegin();
    QByteArray name;
    RecordStamp stamp;
    const auto onlyFile = [&] {
        differences.files.insert(QFile::decodeName(file->first), file->second);
        ++file;
    };
    // With a, c, d on disk and a, b, c cached, all stamps equal: a matches, b is found only in the
    // cache, c matches, and d is left for the loop after this one. So known gets b and files gets
    // d.
    while (known(name, stamp)) {
        while (file != listing.cend() && file->first < name)
            onlyFile();
        if (file != listing.cend() && file->first == name) {
            // A changed record goes into both maps, while one in known alone is gone and one in
            // files alone is new.
            if (file->second != stamp) {
                differences.known.insert(QFile::decodeName(name), stamp);
                differences.files.insert(QFile::decodeName(name), file->second);
            }
            ++file;
        } else {
            differences.known.insert(QFile::decodeName(name), stamp);
        }
    }
    while (file != listing.cend())
        onlyFile();
    return differences;
}

// A folder missing from the result has no regular record file now, which pending() passes on as a
// removed record.
QHash<QString, RecordStamp> RecordFiles::stampsOf(const QString &library, const QStringList &folders)
{
    QHash<QString, RecordStamp> stamps;
    const int descriptor = ::open(QFile::encodeName(library).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return stamps;
    for (const QString &folder : folders) {
        const QByteArray name = QFile::encodeName(folder);
        // The names come from the journal's text; only a single visible folder name directly
        // inside the library is looked up.
        if (name.isEmpty() || name.startsWith('.') || name.contains('/'))
            continue;
        if (const std::optional<RecordStamp> stamp = stampAt(descriptor, name))
            stamps.insert(folder, *stamp);
    }
    ::close(descriptor);
    return stamps;
}

RecordFiles::Pending RecordFiles::pending(sqlite3 *db, const QString &library, const char *key, bool whole)
{
    Pending pending;
    pending.was = markIn(db);
    // Asked even when whole is set, since its next mark is needed either way. It is taken before
    // the records are looked at, so a write during the look is noted beyond the mark and followed
    // next time.
    const Followed followed = follow(library, pending.was);
    pending.next = followed.next;
    if (followed.folders && !whole) {
        pending.differences.files = stampsOf(library, *followed.folders);
        // A column name cannot be bound as a parameter, so key becomes part of the SQL text and
        // must be a column name fixed in the code.
        Sqlite::Statement row(db, QStringLiteral("SELECT size, mtime, inode FROM records WHERE %1 = ?").arg(QLatin1String(key)));
        for (const QString &folder : *followed.folders) {
            row.bind(1, folder);
            // No row means a record new to the cache. Unlike differences(), this way also lists
            // folders whose stamps turn out equal on both sides.
            if (row.step())
                pending.differences.known.insert(folder, {row.integer(0), row.integer(1), row.integer(2)});
            row.reset();
        }
        return pending;
    }
    // The ordering is what differences() relies on to merge the rows with its listing.
    Sqlite::Statement rows(db, QStringLiteral("SELECT %1, size, mtime, inode FROM records ORDER BY %1").arg(QLatin1String(key)));
    pending.differences = differences(library, [&](QByteArray &name, RecordStamp &stamp) {
        if (!rows.step())
            return false;
        name = rows.bytes(0).toByteArray();
        stamp = {rows.integer(1), rows.integer(2), rows.integer(3)};
        return true;
    });
    return pending;
}

RecordFiles::Changes RecordFiles::since(const QString &library, const QHash<QString, RecordStamp> &known)
{
    return between(library, known, scan(library));
}

// known and now must cover the same set of records, because a name missing from now is reported as
// gone.
RecordFiles::Changes RecordFiles::between(const QString &library, const QHash<QString, RecordStamp> &known,
                                          const QHash<QString, RecordStamp> &now)
{
    Changes changes;
    changes.stamps = now;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (!changes.stamps.contains(it.key()))
            changes.gone.append(it.key());
    }
    for (auto it = changes.stamps.cbegin(); it != changes.stamps.cend(); ++it) {
        if (known.value(it.key(), RecordStamp{-1, -1, -1}) == it.value())
            continue;
        QString problem;
        if (std::optional<Recording> recording = RecordingStore::read(library, it.key(), &problem))
            changes.changed.append(std::move(*recording));
        else {
            // Its stamp stays in changes.stamps, so a reader that keeps those stamps does not try
            // the unreadable record again until the file changes.
            changes.gone.append(it.key());
            changes.skipped.append(problem);
        }
    }
    return changes;
}
