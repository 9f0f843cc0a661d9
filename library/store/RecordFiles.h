#pragma once

#include "records/Recording.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// What tells one version of a record file from another without reading it: a save renames
/// a new file over the old one.
struct RecordStamp
{
    qint64 size = 0;
    qint64 mtime = 0; ///< nanoseconds
    qint64 inode = 0;
    bool operator==(const RecordStamp &) const = default;
};

struct sqlite3;

/// Where a reader of the library's journal of changes got to: the journal file, how far
/// into it, and the library folder's signature then (folderSignature).
struct JournalMark
{
    qint64 inode = -1;
    qint64 offset = 0;
    qint64 folder = -1; ///< see folderSignature
    bool operator==(const JournalMark &) const = default;
};

/// The record files of a library as they are on disk, for readers that follow the changes
/// other processes make (the window, the search cache). A record's save passes through the
/// library folder itself (RecordingStore::save), so a watch on that folder sees every change.
namespace RecordFiles {

/// Every recording folder of the library with a record file, with that file's stamp.
QHash<QString, RecordStamp> scan(const QString &library);

/// What changed since known was scanned: the records that are new or differ (read again),
/// the ones gone or that cannot be read any more (those also in skipped, named as the load
/// names them), and the stamps to know from now on.
struct Changes
{
    QList<Recording> changed;
    QStringList gone;
    QStringList skipped;
    QHash<QString, RecordStamp> stamps;

    bool isEmpty() const { return changed.isEmpty() && gone.isEmpty() && skipped.isEmpty(); }
};
Changes since(const QString &library, const QHash<QString, RecordStamp> &known);
/// The same between the stamps known and those now (of all records, or of a part of them).
Changes between(const QString &library, const QHash<QString, RecordStamp> &known, const QHash<QString, RecordStamp> &now);

/// The folders whose record changed since mark, when the journal explains every change of the
/// library folder since then; nothing when only a look at every record can tell (another
/// program changed the folder, or the journal was started again). next is the mark to keep
/// once those are followed, or once every record was looked at.
///
/// Every writer of a record notes it in the journal (a file in the library folder) right
/// after the write, with the library folder's signature (folderSignature) before and after it: a
/// record's save, its removal and a new recording all change that folder (see
/// RecordingStore::save), so while each note's signature before is the last one's after, and
/// the folder's signature is the last one noted, the folder was changed by those writes only.
struct Followed
{
    std::optional<QStringList> folders;
    JournalMark next;
};
Followed follow(const QString &library, const JournalMark &since);
/// The mark a cache keeps in its table meta(key, value), read and kept in its own
/// transaction; none in a new one.
JournalMark markIn(sqlite3 *db);
void keepMark(sqlite3 *db, const JournalMark &mark);
/// What tells one state of the library folder from another: its modification time and its
/// number of links; -1 when it cannot be read.
qint64 folderSignature(const QString &library);
/// Notes in the library's journal that the record of this folder was written or removed,
/// with the library folder's signature before it. Never throws: a note that cannot be
/// written leaves readers a look at every record.
void noteChange(const QString &library, const QString &folder, qint64 before);
/// Where the record files differ from what a cache knows of them: the stamps on both sides
/// of only the folders that are new, changed or gone. known gives the cache's rows one by one
/// in the byte order of their names (a query ordered by name) until it returns false; one
/// sorted listing of the folder is held, not a map of every record on each side.
struct Differences
{
    QHash<QString, RecordStamp> known;
    QHash<QString, RecordStamp> files;
};
Differences differences(const QString &library, const std::function<bool(QByteArray &name, RecordStamp &stamp)> &known);
/// The stamps of the record files of these folders, where there is one.
QHash<QString, RecordStamp> stampsOf(const QString &library, const QStringList &folders);

/// What a cache of the records has to look at again: the stamps it knows and those on disk of
/// the records that may have changed since its mark (see markIn), and the mark to keep once
/// they are followed (the journal's next one, or was when nothing moved).
struct Pending
{
    Differences differences;
    JournalMark was;
    JournalMark next;
};
/// The records the journal names since the cache's mark, or, when it cannot say or whole is
/// asked, those whose stamps differ in a look at every record. The cache keeps its stamps in
/// table records(size, mtime, inode), named by key, and its mark in meta (markIn).
Pending pending(sqlite3 *db, const QString &library, const char *key, bool whole);

} // namespace RecordFiles
