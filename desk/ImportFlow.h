#pragma once

#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

/// Bringing audio files into the library: the part the window and the command line share.
namespace ImportFlow {

/// What one batch did: the recordings made, in the order of the files, and one line for
/// each file that failed ("会议.m4a  reason").
struct Outcome
{
    QList<Recording> added;
    QStringList errors;
};

/// Imports the files one after another, off the main thread, as recordings of the day at
/// the time from the source, each titled after its file. A failed file leaves nothing
/// behind and the batch goes on with the next. The files not yet taken are written down in
/// `note` as it goes (gone once the batch is done), so that a process that ends midway
/// leaves them for unfinished() to name.
QCoro::Task<Outcome> run(QStringList files, QString day, QString time, QString source, QString library, QString note);

/// The files an ended batch had not taken yet and that are still there; forgets the note.
QStringList unfinished(const QString &note);

} // namespace ImportFlow
