// The Desk's import and transcription: the files the user chose, brought in and, when
// asked, transcribed on this computer.

#include "desk/Desk.h"

#include "desk/flows/ImportFlow.h"
#include "desk/flows/ModelFlow.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

namespace {

const QString importingText = QStringLiteral("正在导入…");

} // namespace

// Import and transcription

QCoro::Task<> Desk::addFiles(QDateTime date, QString source, bool transcribe)
{
    QCoro::Task<> adding = addFiles(ImportFlow::atOneTime(m_importSheet->imports(), date), source, transcribe);
    co_await adding;
}

QCoro::Task<> Desk::addFiles(QList<ImportFlow::Item> items, QString source, bool transcribe)
{
    m_importSheet->setImports({});
    if (items.isEmpty())
        co_return; // every file was in the library already and left out
    // Batches run one after another behind the window, in the order they were asked for.
    QPointer<Desk> self(this);
    const QFuture<void> before = m_importsDone;
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    m_importsDone = ended->future();
    const auto finish = qScopeGuard([ended] { ended->finish(); });
    ++m_importBatches;
    setBusyLine(QStringLiteral("import"), importingText);
    if (before.isValid() && !before.isFinished()) {
        QFuture<void> waiting = before;
        co_await waiting;
        if (!self)
            co_return;
    }
    const QDateTime shownDay = m_day;
    const QString shownID = m_currentID;

    QCoro::Task<ImportFlow::Outcome> importing = ImportFlow::run(items, source, library(), m_locations.pendingImport(), m_clock);
    const ImportFlow::Outcome outcome = co_await importing;
    QStringList errors = outcome.errors;
    const QList<Recording> &added = outcome.added;
    if (!self)
        co_return;
    m_lastImported.clear();
    for (const Recording &recording : added)
        m_lastImported.append(recording.id);

    // The new recordings show where they went, unless the user has moved on meanwhile:
    // then they are only added to what shows.
    if (!added.isEmpty() && m_day == shownDay && m_currentID == shownID)
        load(Day::parse(added.last().date), added.last().id, true);
    else if (!added.isEmpty())
        reloadAfterJob();
    // Told as one piece of work until the last batch waiting has ended.
    if (--m_importBatches == 0)
        setBusyLine(QStringLiteral("import"), {});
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
    if (held(recording.id))
        co_return;
    // The user's own corrections are not replaced unasked; what is replaced stays for one step back.
    if (recording.proofread()
        && !m_dialogs.ask(Recording::proofreadWarning(),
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
    const RecordingStore::SpeechModel::Choice choice = with.value_or(m_models->speechChoice());
    const LocalModel model = m_models->localModel(Models::kindOf(choice));
    QFuture<std::optional<QString>> download;
    if (m_models->fetching(model.kind)) {
        download = m_models->running(model.kind);
    } else {
        const ModelFlow::Answer answer = ModelFlow::ask(m_dialogs, model, m_locations.root, m_preferences);
        if (answer.fetch)
            download = m_models->startFetch(model, answer.from);
        else if (!model.missing(m_locations.root).isEmpty())
            co_return; // later, the user said: they stay waiting for the model, and the details say so
    }
    // Written down at once, so that the rows say so and a quit keeps them; they start once
    // the model is there.
    auto ready = std::make_shared<QPromise<void>>();
    ready->start();
    if (download.isValid())
        m_transcriptions->holdUntil(ready->future());
    m_jobFailures += m_transcriptions->enqueue(recordings, RecordingStore::SpeechModel::of(choice).folder);
    QStringList ids;
    for (const Recording &recording : recordings)
        ids.append(recording.id);
    if (download.isValid()) {
        const std::optional<QString> failure = co_await download;
        if (!self)
            co_return;
        if (failure) {
            // They stay to be transcribed once the model is there.
            for (const QString &id : std::as_const(ids))
                m_transcriptions->cancel(id);
            m_jobFailures.append(*failure);
        }
    }
    ready->finish();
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
    // More than one job is work the user may not mean to throw away with one click.
    const qsizetype n = m_transcriptions->jobs().size();
    if (n > 1
        && !m_dialogs.askDestructive(QStringLiteral("取消全部 %1 段录音的转写？").arg(n),
                                     QStringLiteral("正在转写的一段会停下，其余的不再排队。录音都留着，之后可以随时再转写。"),
                                     QStringLiteral("全部取消"), QStringLiteral("继续转写")))
        return;
    m_transcriptions->cancelAll();
}

void Desk::stopTranscriptions()
{
    m_transcriptions->stop();
}

bool Desk::confirmQuit()
{
    if (m_recorder->active()) {
        if (!m_dialogs.ask(QStringLiteral("正在录音。"), QStringLiteral("退出会结束录音，已经录下的都会保存。"),
                           QStringLiteral("结束录音并退出"), QStringLiteral("取消")))
            return false;
        m_recorder->stopNow();
    }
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
