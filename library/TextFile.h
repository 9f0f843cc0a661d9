#pragma once

#include <QIODevice>
#include <QString>

/// Reading a transcript text that the user gives (a TXT, SRT or VTT file, or standard input).
namespace TextFile {

/// Texts longer than this are no transcript: ten hours of talk come to well under 1 MB.
constexpr qint64 maxBytes = 16 * 1024 * 1024;

/// The text of device as UTF-8. Throws RecordingError, naming the file by name, when it
/// cannot be read, is longer than maxBytes, holds a NUL byte (audio or other binary data)
/// or is not valid UTF-8. Reads no more than maxBytes + 1 bytes, so an endless device ends.
QString read(QIODevice &device, const QString &name);

/// The same for the file at path.
QString read(const QString &path);

} // namespace TextFile
