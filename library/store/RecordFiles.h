#pragma once

#include "records/Recording.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

/// What tells one version of a record file from another without reading it: a save renames
/// a new file over the old one.
struct RecordStamp
{
    qint64 size = 0;
    qint64 mtime = 0; ///< nanoseconds
    qint64 inode = 0;
    bool operator==(const RecordStamp &) const = default;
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

} // namespace RecordFiles
