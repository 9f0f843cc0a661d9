#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

/// Reading the files the program keeps in the storage root (records, notes, the lock, the
/// catalogue). Something else put in their place (a pipe with nobody writing, a device, a
/// folder) would block the reader for ever or feed it without end; only a regular file is
/// read, and it is opened without waiting.
namespace RegularFile {

/// Opens path for reading into file. False when it cannot be opened or is not a regular
/// file; reason then says why, in the user's words.
bool open(QFile &file, const QString &path, QString *reason = nullptr);

/// The whole of the file at path; throws RecordingError naming it and the reason.
QByteArray read(const QString &path);

/// Whether what lies at path may be opened as one of our files: nothing there yet, or a
/// regular file. A link is followed, as open() does.
bool absentOrRegular(const QString &path);

} // namespace RegularFile
