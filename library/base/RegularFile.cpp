/*
 * Opens files for reading only if they are regular, so that a pipe without a writer cannot stall
 * the caller. open() reports failure by its result and an optional reason, which read() turns into
 * a RecordingError; absentOrRegular() looks at the path without opening it.
 */
#include "RegularFile.h"

#include "library/base/SystemReason.h"
#include "records/RecordingError.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString notRegular = QStringLiteral("这不是普通文件。");

} // namespace

namespace RegularFile {

bool open(QFile &file, const QString &path, QString *reason)
{
    // O_NONBLOCK: opening a pipe waits for a writer otherwise.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (reason)
            *reason = systemReason(errno);
        return false;
    }
    struct stat info;
    // Asked of the descriptor, not the path, so the answer holds for the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (reason)
            *reason = notRegular;
        return false;
    }
    // Reads from a regular file never wait; the flag is cleared so that nothing sees it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (reason)
            *reason = systemReason(file);
        return false;
    }
    return true;
}

QByteArray read(const QString &path)
{
    QFile file;
    QString reason;
    if (!open(file, path, &reason))
        throw RecordingError(QStringLiteral("无法读取「%1」：%2").arg(path, reason));
    errno = 0;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw RecordingError(QStringLiteral("无法读取「%1」：%2").arg(path, systemReason(file)));
    return bytes;
}

bool absentOrRegular(const QString &path)
{
    struct stat info;
    // stat() follows links, so a dangling one counts as absent; a failure other than ENOENT gives
    // false.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

} // namespace RegularFile
