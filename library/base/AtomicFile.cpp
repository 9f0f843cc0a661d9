#include "AtomicFile.h"

#include "library/base/Leftovers.h"
#include "library/base/SystemReason.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &path, int error)
{
    throw std::runtime_error(
        QStringLiteral("无法保存「%1」：%2").arg(path, systemReason(error)).toStdString());
}

} // namespace

namespace AtomicFile {

int writeAll(int fd, const char *data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += n;
    }
    return 0;
}

void write(const QString &path, const QByteArray &bytes, const QString &temporaryFolder)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        // A pipe nobody reads would hold the writer for ever; it is refused (ENXIO) instead.
        const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            fail(path, errno);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const int error = writeAll(fd, bytes.constData(), bytes.size());
        if (::close(fd) != 0 && error == 0)
            fail(path, errno);
        if (error != 0)
            fail(path, error);
        return;
    }

    const QFileInfo info(path);
    // Named for this process, so that one a kill left is removed at a later start.
    const QByteArray temporary =
        QFile::encodeName((temporaryFolder.isEmpty() ? info.absolutePath() : temporaryFolder) + QLatin1Char('/')
                          + Leftovers::ownName(QStringLiteral("save")) + QStringLiteral(".part"));
    // A new file keeps the old one's permissions, or the usual ones for a new file.
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        fail(path, errno);
    int error = writeAll(fd, bytes.constData(), bytes.size());
    // The data must be on the disk before the name points at it, or a crash right after
    // the rename can leave an empty file under the old name.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        fail(path, error);
    }
    // The rename itself lives in the folder; sync it too. A failure here cannot undo the
    // rename, and the new content is already whole.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace AtomicFile
