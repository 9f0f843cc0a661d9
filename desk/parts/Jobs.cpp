#include "desk/parts/Jobs.h"

#include "desk/flows/ModelFlow.h"
#include "desk/parts/Models.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>

#include <memory>

Jobs::Jobs(Dialogs &dialogs, Locations locations, Preferences &preferences, TranscriptionQueue &queue, Models &models,
           QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_locations(std::move(locations))
    , m_preferences(preferences)
    , m_queue(queue)
    , m_models(models)
{
    connect(&m_queue, &TranscriptionQueue::jobsChanged, this, &Jobs::transcriptionsChanged);
    connect(&m_queue, &TranscriptionQueue::finished, this,
            [this](const Recording &recording, const std::optional<QString> &failure) {
                if (failure)
                    m_failures.append(*failure);
                Q_EMIT finished(recording);
            });
}

QCoro::Task<> Jobs::transcribe(QList<Recording> recordings, std::optional<RecordingStore::SpeechModel::Choice> with)
{
    if (recordings.isEmpty())
        co_return;
    QPointer<Jobs> self(this);
    const RecordingStore::SpeechModel::Choice choice = with.value_or(m_models.speechChoice());
    const LocalModel model = m_models.localModel(Models::kindOf(choice));
    QFuture<std::optional<QString>> download;
    if (m_models.fetching(model.kind)) {
        download = m_models.running(model.kind);
    } else {
        const ModelFlow::Answer answer = ModelFlow::ask(m_dialogs, model, m_locations.root, m_preferences);
        if (answer.fetch)
            download = m_models.startFetch(model, answer.from);
        else if (!model.missing(m_locations.root).isEmpty())
            co_return; // later, the user said: they stay waiting for the model, and the details say so
    }
    // Written down at once, so that the rows say so and a quit keeps them; they start once
    // the model is there.
    auto ready = std::make_shared<QPromise<void>>();
    ready->start();
    if (download.isValid())
        m_queue.holdUntil(ready->future());
    m_failures += m_queue.enqueue(recordings, RecordingStore::SpeechModel::of(choice).folder);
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
                m_queue.cancel(id);
            m_failures.append(*failure);
        }
    }
    ready->finish();
    QCoro::Task<> waiting = m_queue.done(ids);
    co_await waiting;
    if (self && m_queue.jobs().isEmpty() && !m_failures.isEmpty()) {
        const QString failures = m_failures.join(QLatin1Char('\n'));
        m_failures.clear();
        Q_EMIT failed(failures);
    }
}

void Jobs::cancel(const QString &id)
{
    m_queue.cancel(id);
}

void Jobs::cancelAll()
{
    // More than one job is work the user may not mean to throw away with one click.
    const qsizetype n = m_queue.jobs().size();
    if (n > 1
        && !m_dialogs.askDestructive(QStringLiteral("取消全部 %1 段录音的转写？").arg(n),
                                     QStringLiteral("正在转写的一段会停下，其余的不再排队。录音都留着，之后可以随时再转写。"),
                                     QStringLiteral("全部取消"), QStringLiteral("继续转写")))
        return;
    m_queue.cancelAll();
}

void Jobs::stop()
{
    m_queue.stop();
}
