#include "library/store/Trash.h"

#include "library/base/AtomicFile.h"
#include "library/base/RegularFile.h"
#include "library/store/RecordingStore.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// Beside the record in the removed folder; taken away again on restore.
const QString removedName = QStringLiteral(".removed");

QString noteOf(const QString &root, const QString &id)
{
    return Trash::folder(root) + QLatin1Char('/') + id + QLatin1Char('/') + removedName;
}

} // namespace

QString Trash::folder(const QString &root)
{
    return root + QStringLiteral("/trash");
}

void Trash::put(const Recording &recording, const QString &library, const QString &root, const QDateTime &now)
{
    const QString destination = folder(root) + QLatin1Char('/') + recording.id;
    // The same recording removed again after a restore: the older copy gives way.
    if (QFileInfo::exists(destination))
        RecordingStore::remove(recording, folder(root));
    RecordingStore::move(recording, library, destination);
    AtomicFile::write(noteOf(root, recording.id), now.toUTC().toString(Qt::ISODate).toUtf8());
}

QList<Trash::Item> Trash::list(const QString &root)
{
    QList<Item> items;
    const QString trash = folder(root);
    for (const QString &id : QDir(trash).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::optional<Recording> recording = RecordingStore::read(trash, id);
        QFile note;
        if (!recording || !RegularFile::open(note, noteOf(root, id)))
            continue;
        const QDateTime removed = QDateTime::fromString(QString::fromUtf8(note.readAll().trimmed()), Qt::ISODate);
        items.append({std::move(*recording), removed.isValid() ? removed.toLocalTime() : QDateTime()});
    }
    std::ranges::stable_sort(items, std::greater{}, &Item::removed);
    return items;
}

void Trash::restore(const Recording &recording, const QString &library, const QString &root)
{
    RecordingStore::move(recording, folder(root), library + QLatin1Char('/') + recording.id);
    QFile::remove(library + QLatin1Char('/') + recording.id + QLatin1Char('/') + removedName);
}

QString Trash::removedLabel(const QDateTime &removed, const QDateTime &now)
{
    // A minute's grace for a clock that was set back a little since.
    if (!removed.isValid() || removed > now.addSecs(60))
        return QStringLiteral("时间不明");
    const QDateTime at = removed.toLocalTime();
    return Day::label(Day::key(at), now.date()) + QLatin1Char(' ') + at.toString(QStringLiteral("HH:mm"));
}

void Trash::erase(const Recording &recording, const QString &root)
{
    RecordingStore::remove(recording, folder(root));
}

int Trash::expire(const QString &root, const QDateTime &now)
{
    int gone = 0;
    for (const Item &item : list(root)) {
        // A note that cannot be read keeps its recording: nothing goes on a guess.
        if (!item.removed.isValid() || item.removed.daysTo(now) <= keptDays)
            continue;
        try {
            erase(item.recording, root);
            ++gone;
        } catch (const std::exception &) {
            // Left for the next start.
        }
    }
    return gone;
}
