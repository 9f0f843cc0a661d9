#pragma once

#include "records/Recording.h"

#include <QDateTime>
#include <QList>
#include <QString>

/// Removed recordings, kept whole in the storage root's trash/ folder for keptDays before
/// they go for good. The library, its search cache and the window's watch never look there.
namespace Trash {

inline constexpr int keptDays = 30;

struct Item
{
    Recording recording;
    QDateTime removed;
};

QString folder(const QString &root);

/// Moves the recording out of the library into the trash, noting when.
void put(const Recording &recording, const QString &library, const QString &root, const QDateTime &now);

/// What the trash holds, the latest removed first; a folder that cannot be read is left out.
QList<Item> list(const QString &root);

/// Moves it back into the library as it was; fails when the library holds that id again.
void restore(const Recording &recording, const QString &library, const QString &root);

/// When it was removed, as the trash lists it: "4月2日 周四 09:30", or 时间不明 for a note
/// that cannot be read or names a moment after now (a clock set wrong, a hand-made note).
QString removedLabel(const QDateTime &removed, const QDateTime &now);

/// Deletes one removed recording for good.
void erase(const Recording &recording, const QString &root);

/// Deletes what was removed more than keptDays before now; how many went.
int expire(const QString &root, const QDateTime &now);

} // namespace Trash
