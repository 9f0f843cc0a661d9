#include "Leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>

#include <cstring>

#include <dirent.h>
#include <signal.h>

namespace {

bool alive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The process a leftover's name says made it, or 0 for a name that is none of ours.
qint64 ownerOf(const QString &name, const QString &kind)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.([a-z]+)-(\\d+)-[0-9a-f]+(\\.[a-z]+)?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch() || match.captured(1) != kind)
        return 0;
    return match.captured(2).toLongLong();
}

// The entries of the folder whose name begins ".kind-", read name by name: the library
// folder holds one folder per recording, tens of thousands, which QDir would each look at.
QFileInfoList named(const QString &folder, const QString &kind, QDir::Filters filters)
{
    QFileInfoList found;
    DIR *listing = opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return found;
    const QByteArray prefix = '.' + kind.toUtf8() + '-';
    while (const dirent *entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        const QFileInfo info(folder + QLatin1Char('/') + QFile::decodeName(entry->d_name));
        if ((filters & QDir::Dirs && info.isDir()) || (filters & QDir::Files && info.isFile()))
            found.append(info);
    }
    closedir(listing);
    return found;
}

void removeIn(const QString &folder, const QString &kind, QDir::Filters filters)
{
    const QFileInfoList entries = named(folder, kind, filters);
    for (const QFileInfo &entry : entries) {
        const qint64 owner = ownerOf(entry.fileName(), kind);
        if (owner == 0 || alive(owner))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

namespace Leftovers {

QString ownName(const QString &kind)
{
    return QStringLiteral(".%1-%2-%3")
        .arg(kind)
        .arg(QCoreApplication::applicationPid())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
}

void removeAbandoned(const Locations &locations)
{
    removeIn(locations.library(), QStringLiteral("staging"), QDir::Dirs);
    // A record's save writes its temporary in the library folder, the import's note in the
    // storage root.
    removeIn(locations.library(), QStringLiteral("save"), QDir::Files);
    removeIn(locations.root, QStringLiteral("save"), QDir::Files);
    // The model files sit in models/ or one folder below it, their downloads beside them.
    const QString models = locations.root + QStringLiteral("/models");
    removeIn(models, QStringLiteral("download"), QDir::Files);
    for (const QFileInfo &folder : QDir(models).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        removeIn(folder.absoluteFilePath(), QStringLiteral("download"), QDir::Files);
}

} // namespace Leftovers
