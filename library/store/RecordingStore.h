#pragma once

#include "records/Recording.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

/// The library on disk: one folder per recording, named by its id, holding record.json,
/// original.<ext> and audio.wav. Every operation is handed the library folder and touches
/// nothing outside it; the file system is the only state.
///
/// Own messages are thrown as RecordingError; file-system failures as std::runtime_error
/// with the system's reason.
namespace RecordingStore {

/// The extensions import takes, in lower case; any case of them is accepted.
const QStringList &acceptedTypes();

/// Every recording of the library, by date, time, import moment and id. A missing library
/// folder is an empty library. A record that cannot be read, whose id is not its folder's
/// name, or whose folder is a link (out of the library), is skipped without touching it;
/// skipped, when given, gets one line for each: the folder and why.
QList<Recording> load(const QString &library, QStringList *skipped = nullptr);

/// In the order load() gives: by day, time, import and id.
void sort(QList<Recording> &recordings);

/// The record in the library's folder `name`, checked against that name; nothing when it
/// cannot be used, and then problem (when given) gets the line load() tells of it.
std::optional<Recording> read(const QString &library, const QString &name, QString *problem = nullptr);

/// What the user reads about skipped records (the lines of load), or nothing for none.
QString skippedMessage(const QStringList &skipped);

/// What the user reads about the parts of records left out on reading (Recording::notes),
/// or nothing when none of the recordings has any.
QString notedMessage(const QList<Recording> &recordings);

/// Replaces the recording's record.json atomically. The recording's folder must exist.
void save(const Recording &recording, const QString &library);

/// Deletes the recording's folder with everything in it; a link inside it is removed, not
/// what it leads to. A folder that is itself a link is refused (RecordingError), untouched.
void remove(const Recording &recording, const QString &library);

/// Moves the recording's folder whole from the library (or any folder of recordings) to
/// destination, a folder not there yet; a folder that is a link is refused as by remove.
void move(const Recording &recording, const QString &library, const QString &destination);

/// Imports one audio file: copies it into a new recording folder (with its size and
/// digest, to know it when it comes again), converts it to the working 16 kHz mono WAV,
/// measures it and saves the record, imported at the given moment; timeSource says where
/// date and time came from. Blocking; run it off the main thread. On any failure the new
/// folder is gone again and the first error is thrown.
Recording add(const QString &file, const QString &library, const QString &title,
              const QString &date, const QString &time, const QString &source, const QDateTime &imported,
              const std::optional<QString> &timeSource = std::nullopt);

/// The library's working WAV of the recording.
QString audioOf(const Recording &recording, const QString &library);

/// Starts a recording made on this computer: its folder in the library and a record of the
/// moment it started, held by `owner` (a ProcessStamp) until closeCapture(). Its audio is
/// audioOf(), for the recorder to write.
Recording beginCapture(const QString &library, const QString &title, const QString &source,
                       const QDateTime &started, const QString &owner);
/// Ends a recording made on this computer, as it stopped or as a process that was cut off
/// left it: the audio mended to its last whole frame, its length and waveform, the capture
/// as its own original, the record saved free. A recording without audio is removed and
/// nothing is returned. Blocking: it reads the audio through.
std::optional<Recording> closeCapture(Recording recording, const QString &library);

/// The waveform of a record from the largest magnitudes of its stretches in order (a share
/// of full scale each), at most 400 values against the loudest.
QList<int> peaksFrom(std::span<const float> maxima);

/// A file's size and SHA-256 (lower-case hex).
struct Original
{
    qint64 bytes = 0;
    QString sha256;

    bool operator==(const Original &) const = default;
};

/// The file read through once for its size and digest. Blocking.
Original digest(const QString &file);

/// The copy of the imported file in the recording's folder, if it is still there.
std::optional<QString> originalOf(const Recording &recording, const QString &library);

} // namespace RecordingStore
