#pragma once

#include <QIODevice>
#include <QString>

/// Reading a transcript text that the user gives (a TXT, SRT or VTT file, or standard input).
namespace TextFile {

/// Texts longer than this are no transcript: ten hours of talk come to well under 1 MB.
constexpr qint64 maxBytes = 16 * 1024 * 1024;

/// The text of device: UTF-16 or UTF-32 when it begins with their byte-order mark, else
/// UTF-8 (with or without one), else Big5 where uchardet finds Big5 and the bytes decode
/// cleanly as Big5, else GB18030 (which covers GBK and GB2312) where the bytes decode cleanly
/// as GB18030 and uchardet finds GB or, for a text too short for it, nearly all of the
/// characters are common GB2312 ones, else Big5 where nearly all are common Big5 ones. Throws RecordingError, naming the file by
/// name, when it cannot be read, is longer than maxBytes, holds a NUL character (audio or
/// other binary data) or is none of these. Reads no more than maxBytes + 1 bytes, so an
/// endless device ends.
QString read(QIODevice &device, const QString &name);

/// The same for the file at path.
QString read(const QString &path);

} // namespace TextFile
