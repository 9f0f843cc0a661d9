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
/// other processes make (the window, the search cache).
namespace RecordFiles {

/// The library's name of the file a save renews, so that watchers of the library folder see
/// changes to records inside their own folders too.
inline constexpr char changedName[] = ".changed";

/// Every recording folder of the library with a record file, with that file's stamp.
QHash<QString, RecordStamp> scan(const QString &library);

/// Tells those who watch the library folder that a record changed.
void announce(const QString &library);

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

} // namespace RecordFiles
