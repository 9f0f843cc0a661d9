#pragma once

#include <QByteArray>
#include <QString>

/// Writing a file whole, so that it holds either its old content or the new one.
///
/// The bytes go to a hidden temporary file beside the target (or in the folder given), which
/// is flushed to the disk and only then renamed over the target; any failure on the way (a
/// full disk among them) removes the temporary file, leaves the target as it was and throws std::runtime_error
/// with a Chinese message that names the file. A target that exists and is not a regular
/// file (a device, a pipe) is written directly, since it cannot be replaced.
namespace AtomicFile {

/// The temporary file is made in temporaryFolder when one is given (it must be on the same
/// disk as path), beside the target otherwise.
void write(const QString &path, const QByteArray &bytes, const QString &temporaryFolder = {});

/// Writes all of data to the open file fd, again after interruptions; the errno of the
/// failure, or 0.
int writeAll(int fd, const char *data, qsizetype size);

} // namespace AtomicFile
