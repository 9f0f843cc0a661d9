/*
 * Brings the chosen files into the library one after another, each off the calling thread, and
 * keeps a note on disk of those still to do. run writes the whole list first and shortens it after
 * each file, so a run cut short leaves its rest for unfinished to hand back. A file that fails
 * adds a line to the errors and the next one goes on.
 */
#include "desk/ImportFlow.h"

#include "library/OffThread.h"
#include "library/RecordingStore.h"
#include "records/RecordingError.h"

#include "library/AtomicFile.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ImportFlow {

namespace {

// Kept out of the coroutine (see offThread).
QFuture<::Outcome<Recording>> addOffThread(const QString &file, const QString &library, const QString &day,
                                           const QString &time, const QString &source)
{
    // Captured by copy, as the worker may run after this function has returned. Only the last
    // suffix is dropped for the name: "talk.v2.m4a" gives "talk.v2".
    return offThread([=] {
        return RecordingStore::add(file, library, QFileInfo(file).completeBaseName(), day, time, source);
    });
}

void writeDown(const QString &note, const QStringList &files)
{
    // Losing the note loses only the offer to go on, never a recording: no failure stops the import.
    try {
        if (files.isEmpty())
            QFile::remove(note);
        else
            AtomicFile::write(note, QJsonDocument(QJsonObject{{QStringLiteral("files"), QJsonArray::fromStringList(files)}})
                                        .toJson(QJsonDocument::Compact));
    } catch (const std::exception &) {
    }
}

} // namespace

// Reading uses the note up: a second call returns an empty list, so the caller must keep what it
// gets.
QStringList unfinished(const QString &note)
{
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray listed = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("files")).toArray();
    file.close();
    QFile::remove(note);
    QStringList files;
    for (const QJsonValue &value : listed) {
        // Files moved or deleted since the note was written are left out silently.
        if (value.isString() && QFileInfo(value.toString()).isFile())
            files.append(value.toString());
    }
    return files;
}

QCoro::Task<Outcome> run(QStringList files, QString day, QString time, QString source, QString library, QString note)
{
    Outcome outcome;
    QStringList waiting = files;
    writeDown(note, waiting);
    for (const QString &file : files) {
        std::exception_ptr failure;
        try {
            QFuture<::Outcome<Recording>> adding = addOffThread(file, library, day, time, source);
            ::Outcome<Recording> made = co_await adding;
            outcome.added.append(unwrap(std::move(made)));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            outcome.errors.append(QFileInfo(file).fileName() + QStringLiteral("  ") + errorText(failure));
        // Failed files leave the list too and are not offered again. Of a, b and c, the note holds
        // b and c while b is being added, then c, and is removed after c.
        waiting.removeFirst();
        writeDown(note, waiting);
    }
    co_return outcome;
}

} // namespace ImportFlow
