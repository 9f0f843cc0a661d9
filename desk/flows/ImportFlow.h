#pragma once

#include "records/Clock.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// Bringing audio files into the library: the part the window and the command line share.
namespace ImportFlow {

/// What one batch did: the recordings made, in the order of the files, and one line for
/// each file that failed ("会议.m4a  reason").
struct Outcome
{
    QList<Recording> added;
    QStringList errors;
};

/// One file to import and when it was recorded.
struct Item
{
    QString file;
    QString day;  ///< day key
    QString time; ///< "HH:mm"
    /// Where day and time came from (RecordingTime's sources, or "user").
    std::optional<QString> timeSource;

    bool operator==(const Item &) const = default;
};

/// The items for files all recorded at one moment, as the user set it.
QList<Item> atOneTime(const QStringList &files, const QDateTime &moment);

/// Imports the files one after another, off the main thread, as recordings of their own
/// day and time from the source, each titled after its file. A failed file leaves nothing
/// behind and the batch goes on with the next. The files not yet taken are written down in
/// `note` as it goes (gone once the batch is done), so that a process that ends midway
/// leaves them for unfinished() to name. Each is stamped imported at the clock's moment; the
/// clock outlives the flow.
QCoro::Task<Outcome> run(QList<Item> items, QString source, QString library, QString note, const Clock &clock);

/// The files an ended batch had not taken yet and that are still there; forgets the note.
QStringList unfinished(const QString &note);

} // namespace ImportFlow
