// The Desk's import and transcription: the files the user chose, brought in and, when
// asked, transcribed on this computer.

#include "desk/Desk.h"

#include "desk/ImportFlow.h"
#include "records/RecordingError.h"

#include <QPointer>

namespace {

const QString importingText = QStringLiteral("正在导入…");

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
    QCoro::Task<ImportFlow::Outcome> importing = ImportFlow::run(files, Day::key(date), time, source, library(),
                                                                m_locations.pendingImport());
    const ImportFlow::Outcome outcome = co_await importing;
    QStringList errors = outcome.errors;
    const QList<Recording> &added = outcome.added;
    if (!self)
        co_return;
    m_lastImported.clear();
    for (const Recording &recording : added)
        m_lastImported.append(recording.id);

    if (!added.isEmpty())
        load(date, added.last().id, true);
    setBusy({});
    if (!errors.isEmpty())
        setError(errors.join(QLatin1Char('\n')));
    if (transcribe && !added.isEmpty()) {
        // The new recordings show, not yet transcribed, while they wait for the recogniser.
        QCoro::Task<> transcribing = transcribeInBackground(added);
        co_await transcribing;
    }
}

QCoro::Task<> Desk::transcribe(Recording recording, std::optional<RecordingStore::SpeechModel::Choice> with)
{
    if (!m_busy.isEmpty() || held(recording.id))
        co_return;
    // The user's own corrections are not replaced unasked; what is replaced stays for one step back.
    if (recording.method == QStringLiteral("已校对") && !recording.segments.isEmpty()
        && !m_dialogs.ask(QStringLiteral("这段录音的文字校对过，重新转写会替换它。"),
                          QStringLiteral("校对过的文字会留着：转写后在录音详情里点“恢复原来的文字”即可换回。"),
                          QStringLiteral("重新转写"), QStringLiteral("取消")))
        co_return;
    QList<Recording> one;
    one.append(recording);
    QCoro::Task<> running = transcribeInBackground(one, with);
    co_await running;
}

void Desk::restoreTranscript(const QString &id)
{
    std::optional<Recording> recording = Recording::find(m_records, id);
    if (!recording || !recording->restoreReplaced())
        return;
    update(*recording, false);
}

QCoro::Task<> Desk::transcribePending()
{
    if (!m_busy.isEmpty())
        co_return;
    QList<Recording> pending = today();
    pending.removeIf([this](const Recording &r) { return !r.segments.isEmpty() || held(r.id); });
    QCoro::Task<> running = transcribeInBackground(pending);
    co_await running;
}

QCoro::Task<> Desk::transcribeInBackground(QList<Recording> recordings,
                                           std::optional<RecordingStore::SpeechModel::Choice> with)
{
    if (recordings.isEmpty())
        co_return;
    QPointer<Desk> self(this);
    const RecordingStore::SpeechModel::Choice choice = with.value_or(speechChoice());
    QCoro::Task<std::optional<QString>> offering = offerModel(kindOf(choice));
    const std::optional<QString> downloadFailure = co_await offering;
    if (!self)
        co_return;
    if (downloadFailure)
        m_jobFailures.append(*downloadFailure);
    m_jobFailures += m_transcriptions->enqueue(recordings, RecordingStore::SpeechModel::of(choice).folder);
    QStringList ids;
    for (const Recording &recording : recordings)
        ids.append(recording.id);
    QCoro::Task<> waiting = m_transcriptions->done(ids);
    co_await waiting;
    if (self && m_transcriptions->jobs().isEmpty() && !m_jobFailures.isEmpty()) {
        // Added to what is still shown (the import's failures), so that one alert tells both.
        const QString failures = m_jobFailures.join(QLatin1Char('\n'));
        setError(m_error ? *m_error + QLatin1Char('\n') + failures : failures);
        m_jobFailures.clear();
    }
}

void Desk::cancelTranscription(const QString &id)
{
    m_transcriptions->cancel(id);
}

void Desk::cancelTranscriptions()
{
    m_transcriptions->cancelAll();
}

void Desk::stopTranscriptions()
{
    m_transcriptions->stop();
}

bool Desk::confirmQuit()
{
    const qsizetype n = m_transcriptions->jobs().size();
    if (n == 0)
        return true;
    if (!m_dialogs.ask(QStringLiteral("还有 %1 段录音在转写。").arg(n), QStringLiteral("退出后，下次启动时会继续。"),
                       QStringLiteral("退出"), QStringLiteral("取消")))
        return false;
    stopTranscriptions();
    return true;
}

void Desk::jobFinished(const Recording &recording, const std::optional<QString> &failure)
{
    Q_UNUSED(recording)
    if (failure)
        m_jobFailures.append(*failure);
    reloadAfterJob();
}
