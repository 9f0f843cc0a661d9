// The Desk's import and transcription: the files the user chose, brought in and, when
// asked, transcribed on this computer.

#include "desk/Desk.h"

#include "desk/ImportFlow.h"
#include "desk/TranscriptionFlow.h"
#include "records/RecordingError.h"

#include <QPointer>

namespace {

const QString importingText = QStringLiteral("正在导入…");
const QString transcribing = QStringLiteral("正在本机转写…");

} // namespace

// Import and transcription

void Desk::chooseFiles()
{
    const QStringList files = m_dialogs.chooseAudioFiles(QStringLiteral("添加录音"));
    if (files.isEmpty())
        return;
    setImports(files);
    setImportSheet(true);
}

QCoro::Task<> Desk::addFiles(QDateTime date, QString source, bool transcribe)
{
    const QStringList files = m_imports;
    setImports({});
    // A time the clocks skip (the hour of a daylight-saving change) is no moment, but it is
    // what the user set: the wall-clock time is kept as given.
    const QString time = (date.isValid() ? date.toLocalTime().time() : date.time()).toString(QStringLiteral("HH:mm"));
    setBusy(importingText);

    QPointer<Desk> self(this);
    QCoro::Task<ImportFlow::Outcome> importing = ImportFlow::run(files, Day::key(date), time, source, library());
    const ImportFlow::Outcome outcome = co_await importing;
    QStringList errors = outcome.errors;
    const QList<Recording> &added = outcome.added;
    if (!self)
        co_return;
    m_lastImported.clear();
    for (const Recording &recording : added)
        m_lastImported.append(recording.id);

    if (transcribe && !added.isEmpty()) {
        // The new recordings show, not yet transcribed, while the transcription runs.
        load(date, added.last().id, true);
        QCoro::Task<QStringList> batch = transcribeBatch(added);
        const QStringList lines = co_await batch; // not inside += (see offThread)
        errors += lines;
        if (!self)
            co_return;
    }
    if (!added.isEmpty())
        load(date, added.last().id, true);
    setBusy({});
    if (!errors.isEmpty())
        setError(errors.join(QLatin1Char('\n')));
}

QCoro::Task<> Desk::transcribe(Recording recording)
{
    QList<Recording> one;
    one.append(recording);
    QCoro::Task<> running = transcribe(one, recording.id);
    co_await running;
}

QCoro::Task<> Desk::transcribePending()
{
    QList<Recording> pending = today();
    pending.removeIf([](const Recording &r) { return !r.segments.isEmpty(); });
    QCoro::Task<> running = transcribe(pending, m_currentID);
    co_await running;
}

QCoro::Task<> Desk::transcribe(QList<Recording> recordings, QString selecting)
{
    if (recordings.isEmpty() || !m_busy.isEmpty())
        co_return;
    setBusy(transcribing);

    QPointer<Desk> self(this);
    QCoro::Task<QStringList> batch = transcribeBatch(recordings);
    const QStringList errors = co_await batch;
    if (!self)
        co_return;
    load(m_day, selecting.isEmpty() ? std::nullopt : std::optional(selecting), true);
    if (!errors.isEmpty())
        setError(errors.join(QLatin1Char('\n')));
    setBusy({});
}

QCoro::Task<QStringList> Desk::transcribeBatch(QList<Recording> recordings)
{
    QStringList lines;
    QPointer<Desk> self(this);
    if (!recordings.isEmpty()) {
        QCoro::Task<std::optional<QString>> offering = offerModel(LocalModel::Kind::speech);
        const std::optional<QString> downloadFailure = co_await offering;
        if (!self)
            co_return lines;
        if (downloadFailure)
            lines.append(*downloadFailure);
    }
    QCoro::Task<QStringList> running = TranscriptionFlow::run(recordings, m_locations, m_speechModel, busyProgress());
    const QStringList failed = co_await running; // not inside += (see offThread)
    lines += failed;
    co_return lines;
}

