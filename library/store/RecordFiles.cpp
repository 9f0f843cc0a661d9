#include "library/store/RecordFiles.h"

#include "library/store/RecordingStore.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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
    closedir(folder);
    return files;
}

RecordFiles::Changes RecordFiles::since(const QString &library, const QHash<QString, RecordStamp> &known)
{
    return between(library, known, scan(library));
}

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
            changes.gone.append(it.key());
            changes.skipped.append(problem);
        }
    }
    return changes;
}
