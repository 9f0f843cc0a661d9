/*
 * Imports items one by one and keeps a JSON note of the files still to be taken. run writes the
 * whole list down, hands each item to RecordingStore::add on another thread and shortens the note
 * after each. unfinished reads what a process that ended midway left there, and has to be called
 * before the next run with the same note, which overwrites it at once.
 */
#include "desk/flows/ImportFlow.h"

#include "library/base/OffThread.h"
#include "library/store/RecordingStore.h"
#include "library/audio/RecordingTime.h"
#include "records/RecordingError.h"

#include "library/base/AtomicFile.h"
#include "library/base/RegularFile.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ImportFlow {

namespace {

// Kept out of the coroutine (see offThread).
QFuture<::Outcome<Recording>> addOffThread(const Item &item, const QString &library, const QString &source,
                                           const QDateTime &imported)
{
    // Everything is captured by value, since the references given to this function may be gone
    // before the work runs.
    return offThread([=] {
        // The title loses only the last extension: "周会.v2.m4a" becomes "周会.v2".
        return RecordingStore::add(item.file, library, QFileInfo(item.file).completeBaseName(), item.day, item.time,
                                   source, imported, item.timeSource);
    });
}

void writeDown(const QString &note, const QStringList &files)
{
    // Losing the note loses only the offer to go on, never a recording: no failure stops the import.
    try {
        // An empty list removes the note, so a note that exists stands for files still waiting.
        if (files.isEmpty())
            QFile::remove(note);
        else
            AtomicFile::write(note, QJsonDocument(QJsonObject{{QStringLiteral("files"), QJsonArray::fromStringList(files)}})
                                        .toJson(QJsonDocument::Compact));
    } catch (const std::exception &) {
    }
}

} // namespace

QStringList unfinished(const QString &note)
{
    QFile file;
    if (!RegularFile::open(file, note))
        return {};
    // Text that is not valid JSON falls through as an empty object and then an empty array, and so
    // names no files.
    const QJsonArray listed = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("files")).toArray();
    // Closed before it is removed, because some platforms refuse to delete an open file.
    file.close();
    QFile::remove(note);
    QStringList files;
    for (const QJsonValue &value : listed) {
        if (value.isString() && QFileInfo(value.toString()).isFile())
            files.append(value.toString());
    }
    return files;
}

// Seconds are dropped, not rounded: a local 09:41:50 becomes "09:41" for each file.
QList<Item> atOneTime(const QStringList &files, const QDateTime &moment)
{
    // A time the clocks skip (the hour of a daylight-saving change) is no moment, but it is
    // what the user set: the wall-clock time is kept as given.
    const QString time = (moment.isValid() ? moment.toLocalTime().time() : moment.time()).toString(QStringLiteral("HH:mm"));
    QList<Item> items;
    for (const QString &file : files)
        items.append({file, Day::key(moment), time, RecordingTime::user});
    return items;
}

QCoro::Task<Outcome> run(QList<Item> items, QString source, QString library, QString note, const Clock &clock)
{
    Outcome outcome;
    QStringList waiting;
    for (const Item &item : std::as_const(items))
        waiting.append(item.file);
    // Written before the first import, so that a process ending during that one still leaves its
    // file named.
    writeDown(note, waiting);
    for (const Item &item : std::as_const(items)) {
        const QString &file = item.file;
        std::exception_ptr failure;
        try {
            QFuture<::Outcome<Recording>> adding = addOffThread(item, library, source, clock.now());
            ::Outcome<Recording> made = co_await adding;
            outcome.added.append(unwrap(std::move(made)));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            outcome.errors.append(QFileInfo(file).fileName() + QStringLiteral("  ") + errorText(failure));
        // The items and the waiting files have the same order, so the first is the one just
        // handled. It goes whether it was imported or failed: with a, b and c, the note holds only
        // c after b fails.
        waiting.removeFirst();
        writeDown(note, waiting);
    }
    co_return outcome;
}

} // namespace ImportFlow
