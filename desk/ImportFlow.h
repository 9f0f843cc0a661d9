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
/// behind and the batch goes on with the next.
QCoro::Task<Outcome> run(QStringList files, QString day, QString time, QString source, QString library);

} // namespace ImportFlow
