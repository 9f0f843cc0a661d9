#pragma once

#include "records/Recording.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The library on disk: one folder per recording, named by its id, holding record.json,
/// original.<ext> and audio.wav. Every operation is handed the library folder and touches
/// nothing outside it; the file system is the only state.
///
/// Own messages are thrown as RecordingError; file-system failures as std::runtime_error
/// with the system's reason.
namespace RecordingStore {

/// Every recording of the library, by date, time and import moment. A missing library
/// folder is an empty library. A record that cannot be read, or whose id is not its
/// folder's name, is skipped without touching it; skipped, when given, gets one line for
/// each: the folder and why.
QList<Recording> load(const QString &library, QStringList *skipped = nullptr);

/// In the order load() gives: by day, time and import.
void sort(QList<Recording> &recordings);

/// The record in the library's folder `name`, checked against that name; nothing when it
/// cannot be used, and then problem (when given) gets the line load() tells of it.
std::optional<Recording> read(const QString &library, const QString &name, QString *problem = nullptr);

/// What the user reads about skipped records (the lines of load), or nothing for none.
QString skippedMessage(const QStringList &skipped);

/// Replaces the recording's record.json atomically. The recording's folder must exist.
void save(const Recording &recording, const QString &library);

/// Deletes the recording's folder with everything in it.
void remove(const Recording &recording, const QString &library);

/// Imports one audio file: copies it into a new recording folder, converts it to the
/// working 16 kHz mono WAV, measures it and saves the record. Blocking; run it off the
/// main thread. On any failure the new folder is gone again and the first error is thrown.
Recording add(const QString &file, const QString &library, const QString &title,
              const QString &date, const QString &time, const QString &source);

} // namespace RecordingStore
