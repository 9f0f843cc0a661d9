/*
 * Checks, installs, measures and removes the files of a model under a storage root, and decides
 * which hub address they are downloaded from. state() builds on missing(), which asks
 * ServiceModel::installed() about each file, and status() joins that state with the sizes.
 * installFrom() works in stages: check, copy under temporary names while hashing, then rename.
 * damage() hashes installed files again with the same digestOf(). In ModelHub, parse() vets typed
 * text, set() stores an address, and apply() uses current() to redirect a file's source.
 */
#include "library/models/LocalModel.h"

#include "library/base/SystemReason.h"
#include "records/RecordingError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

QString fileName(const ServiceModel &file)
{
    return QFileInfo(file.path).fileName();
}

[[noreturn]] void cannotSave(const QString &path, const QString &reason)
{
    throw std::runtime_error(QStringLiteral("无法保存「%1」：%2").arg(path, reason).toStdString());
}

[[noreturn]] void cannotSave(const QString &path, int error)
{
    cannotSave(path, systemReason(error));
}

// The SHA-256 of everything read from in, as lowercase hex, written on to copy as it is
// read when there is one; total gets the number of bytes read.
QString digestOf(QFile &in, QFile *copy, qint64 &total)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    total = 0;
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            throw RecordingError(QStringLiteral("无法读取「%1」：%2").arg(in.fileName(), in.errorString()));
        if (n == 0)
            break;
        // The chunk that is written is the one that is hashed, so the digest speaks for the bytes
        // handed to the copy even if the source changes meanwhile.
        if (copy && copy->write(chunk.constData(), n) != n)
            cannotSave(copy->fileName(), systemReason(*copy));
        hash.addData(QByteArrayView(chunk.constData(), n));
        total += n;
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString wrongDigest(const QString &file, const QString &model)
{
    return QStringLiteral("「%1」的 SHA-256 校验不符：文件已损坏，或不是这一版所用的%2。").arg(file, model);
}

// Hidden copies on their way in, removed unless they were renamed into place.
struct Staged
{
    QStringList names;
    ~Staged()
    {
        for (const QString &name : names)
            QFile::remove(name);
    }
};

} // namespace

QString LocalModel::name() const
{
    switch (kind) {
    case Kind::speech:
        return QStringLiteral("中文转写模型 · 标准");
    case Kind::accurateSpeech:
        return QStringLiteral("中文转写模型 · 高精度");
    case Kind::analysis:
        break;
    }
    return QStringLiteral("本机分析模型");
}

QString LocalModel::text(State state)
{
    switch (state) {
    case State::installed:
        return QStringLiteral("已安装");
    case State::incomplete:
        return QStringLiteral("文件不完整");
    case State::missing:
        break;
    }
    return QStringLiteral("未安装");
}

// A one-file model is placed at its file, a larger one at the folder of its first file. onDisk()
// and remove() take that folder whole, so the files of such a model must share a folder that holds
// nothing foreign.
QString LocalModel::place(const QString &root) const
{
    if (files.isEmpty())
        return {};
    const QString first = files.first().file(root);
    return files.size() == 1 ? first : QFileInfo(first).absolutePath();
}

LocalModel::State LocalModel::state(const QString &root) const
{
    // Without this, a model with no files would have none missing and pass for installed.
    if (files.isEmpty())
        return State::missing;
    if (missing(root).isEmpty())
        return State::installed;
    // Only its own files count: an empty folder an interrupted copy left is not a model.
    const bool any = std::ranges::any_of(files, [&root](const ServiceModel &file) {
        const QFileInfo info(file.file(root));
        // exists() follows links and is false for a broken one; isSymLink() makes that count as
        // incomplete rather than missing.
        return info.exists() || info.isSymLink();
    });
    return any ? State::incomplete : State::missing;
}

qint64 LocalModel::onDisk(const QString &root) const
{
    const QFileInfo info(place(root));
    if (info.isFile())
        return info.size();
    if (!info.isDir())
        return 0;
    qint64 total = 0;
    QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

qint64 LocalModel::bytes() const
{
    qint64 total = 0;
    for (const ServiceModel &file : files)
        total += file.bytes;
    return total;
}

QList<ServiceModel> LocalModel::missing(const QString &root) const
{
    QList<ServiceModel> left = files;
    left.removeIf([&root](const ServiceModel &file) { return ServiceModel::installed(root, file); });
    return left;
}

ModelStatus LocalModel::status(const QString &root) const
{
    // What the recogniser made from the files (the converted model beside the kept source
    // files) is part of the installed model too, so both figures count it.
    qint64 ownOnDisk = 0;
    for (const ServiceModel &file : files) {
        const QFileInfo info(file.file(root));
        if (info.isFile())
            ownOnDisk += info.size();
    }
    const qint64 all = onDisk(root);
    // Suppose 100 bytes are listed, 60 of them are on disk and the recogniser added 30: all is 90,
    // made is 30, and the full size reported is 130. The floor of 0 covers a listed file lying
    // outside the folder, which onDisk() does not count.
    const qint64 made = std::max<qint64>(0, all - ownOnDisk);
    return {name(), state(root), all, bytes() + made, place(root)};
}

// No file gets its real name until every one has been copied and its digest matched. The checks
// run from cheap to costly: presence and size of the sources, then obstacles at the destinations,
// then the full read. from may be a folder or, for a one-file model, the file itself.
void LocalModel::installFrom(const QString &root, const QString &from) const
{
    const QFileInfo given(from);
    if (!given.exists())
        throw RecordingError(QStringLiteral("找不到「%1」。").arg(from));
    const bool folder = given.isDir();
    QStringList names;
    for (const ServiceModel &file : files)
        names.append(fileName(file));
    if (!folder && files.size() != 1)
        throw RecordingError(QStringLiteral("请选择%1所在的文件夹，其中须有 %2。").arg(name(), names.join(QStringLiteral("、"))));

    // The quick checks of every file first, so that a wrong choice is told at once.
    QStringList sources;
    for (const ServiceModel &file : files) {
        // In a folder the expected name must match; a file picked directly may have any name, as
        // its size and digest decide.
        const QString source = folder ? QDir(from).filePath(fileName(file)) : from;
        const QFileInfo info(source);
        if (!info.isFile())
            throw RecordingError(folder ? QStringLiteral("「%1」里没有 %2，%3需要 %4。")
                                              .arg(from, fileName(file), name(), names.join(QStringLiteral("、")))
                                        : QStringLiteral("「%1」不是普通文件。").arg(from));
        if (info.size() != file.bytes)
            throw RecordingError(QStringLiteral("「%1」大小不符：应为 %2 字节，实为 %3 字节。文件不完整，或不是这一版所用的%4。")
                                     .arg(source)
                                     .arg(file.bytes)
                                     .arg(info.size())
                                     .arg(name()));
        sources.append(source);
    }

    // Something other than a file where one goes would take some files and not the others.
    for (const ServiceModel &file : files) {
        // A regular file already there is no obstacle, since the rename replaces it. A broken link
        // fails exists() but still counts as one.
        const QFileInfo in(file.file(root));
        if ((in.exists() || in.isSymLink()) && !(in.isFile() && !in.isSymLink()))
            throw RecordingError(QStringLiteral("「%1」是%2，不是文件，挡住了%3的文件；请移走它后重试。")
                                     .arg(in.filePath(), in.isDir() && !in.isSymLink() ? QStringLiteral("一个文件夹")
                                                                                          : QStringLiteral("一个链接或特殊文件"),
                                          name()));
    }

    // Each copy is checked by what was actually read into it.
    Staged staged;
    QStringList destinations;
    const QString folderOfModel = QFileInfo(place(root)).absoluteFilePath();
    const bool madeFolder = files.size() > 1 && !QFileInfo::exists(folderOfModel);
    // A folder this install made goes again when it fails, so nothing of it is left.
    auto cleanUp = qScopeGuard([&] {
        if (madeFolder)
            QDir().rmdir(folderOfModel);
    });
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ServiceModel &file = files.at(i);
        const QString destination = file.file(root);
        const QString folderOfFile = QFileInfo(destination).absolutePath();
        if (!QDir().mkpath(folderOfFile))
            cannotSave(folderOfFile, errno);
        QFile in(sources.at(i));
        if (!in.open(QIODevice::ReadOnly))
            throw RecordingError(QStringLiteral("无法读取「%1」：%2").arg(in.fileName(), in.errorString()));
        // std::rename cannot move across file systems, so the temporary name is made from the
        // destination's folder. It is listed before the file is opened, so that a failure during
        // the copy still removes it.
        staged.names.append(ServiceModel::temporaryName(folderOfFile));
        QFile out(staged.names.last());
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            cannotSave(out.fileName(), systemReason(out));
        qint64 read = 0;
        const QString digest = digestOf(in, &out, read);
        // Tested before the digest, so that a source that grew or shrank since the size check is
        // reported as changed, not as damaged.
        if (read != file.bytes)
            throw RecordingError(QStringLiteral("「%1」在复制时变了大小，请重试。").arg(in.fileName()));
        if (digest != file.sha256)
            throw RecordingError(wrongDigest(in.fileName(), name()));
        // On disk before it gets the real name, as a download is.
        if (!out.flush() || ::fsync(out.handle()) != 0)
            cannotSave(out.fileName(), systemReason(out));
        destinations.append(destination);
    }
    for (qsizetype i = 0; i < destinations.size(); ++i) {
        if (std::rename(QFile::encodeName(staged.names.at(i)).constData(),
                        QFile::encodeName(destinations.at(i)).constData()) != 0) {
            // Kept at once, because the removals below may overwrite errno.
            const int error = errno;
            // All or nothing: the files already moved in go again.
            for (qsizetype done = 0; done < i; ++done)
                QFile::remove(destinations.at(done));
            cannotSave(destinations.at(i), systemReason(error));
        }
    }
    cleanUp.dismiss();
}

void LocalModel::remove(const QString &root) const
{
    const QString where = place(root);
    const QFileInfo info(where);
    if (where.isEmpty() || (!info.exists() && !info.isSymLink()))
        return;
    // A link is removed itself and its target left alone, even when that is a folder. A real
    // folder goes with everything in it, including what was made from the files.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(where).removeRecursively() : QFile::remove(where);
    if (!removed)
        throw RecordingError(QStringLiteral("无法移除「%1」，请检查文件权限。").arg(where));
}

// Reads installed files in full until one fails, which takes time with large models. Files not
// installed are skipped, so nullopt means that no damage was found, not that the model is
// complete; state() tells that.
std::optional<QString> LocalModel::damage(const QString &root) const
{
    for (const ServiceModel &file : files) {
        if (!ServiceModel::installed(root, file))
            continue;
        QFile in(file.file(root));
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("无法读取「%1」：%2").arg(in.fileName(), in.errorString());
        qint64 read = 0;
        if (digestOf(in, nullptr, read) != file.sha256)
            return wrongDigest(in.fileName(), name());
    }
    return std::nullopt;
}

namespace ModelHub {

QUrl standard()
{
    const QUrl pinned = ServiceModel::release().source;
    QUrl hub;
    hub.setScheme(pinned.scheme());
    hub.setHost(pinned.host());
    hub.setPort(pinned.port());
    return hub;
}

QUrl current(const Preferences &preferences)
{
    const std::optional<QUrl> saved = preferences.modelHub();
    // The saved address is tested again on each use, and one that is no longer acceptable gives
    // way to the standard hub.
    return saved && saved->isValid() && ServiceModel::allowedSource(*saved) ? *saved : standard();
}

QUrl parse(const QString &text)
{
    QString typed = text.trimmed();
    if (typed.isEmpty())
        throw RecordingError(QStringLiteral("请填写下载地址，例如 https://hf-mirror.com。"));
    // Looking for "://" rather than a colon lets "host:8080" be read as host and port instead of
    // as a scheme named "host".
    if (!typed.contains(QStringLiteral("://")))
        typed.prepend(QStringLiteral("https://"));
    QUrl url(typed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw RecordingError(QStringLiteral("「%1」不是有效的网址。").arg(text.trimmed()));
    if (!ServiceModel::allowedSource(url))
        throw RecordingError(QStringLiteral("下载地址须以 https:// 开头（http 只用于这台电脑上的服务）：%1").arg(text.trimmed()));
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        throw RecordingError(QStringLiteral("下载地址只写主机和路径，不带 ?、# 或用户名：%1").arg(text.trimmed()));
    QString path = url.path();
    // "/a//" becomes "/a" and a lone "/" becomes empty, so the standard address typed with a slash
    // at its end still equals standard(), which has no path.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path);
    return url;
}

void set(Preferences &preferences, const QUrl &hub)
{
    // With nothing saved for the standard hub, current() follows the pinned source if that
    // changes.
    preferences.setModelHub(hub == standard() ? std::nullopt : std::optional(hub));
}

ServiceModel apply(const ServiceModel &file, const Preferences &preferences)
{
    const QUrl hub = standard();
    const QUrl &from = file.source;
    // port() is -1 when an address names none, so a source with ":443" written out does not match
    // a hub without it. Files from elsewhere come back unchanged.
    const bool onHub = from.scheme() == hub.scheme() && from.host().compare(hub.host(), Qt::CaseInsensitive) == 0
        && from.port() == hub.port();
    return onHub ? file.from(current(preferences)) : file;
}

} // namespace ModelHub
