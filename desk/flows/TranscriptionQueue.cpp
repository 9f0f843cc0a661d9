#include "desk/flows/TranscriptionQueue.h"

#include "library/base/OffThread.h"
#include "library/base/ProcessStamp.h"
#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"
#include "records/RecordingError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QDateTime>
#include <QPointer>
#include <QThread>

#include <algorithm>

TranscriptionQueue::TranscriptionQueue(Locations where, QList<ServiceModel> model, QString name, const Clock &clock,
                                       QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_clock(clock)
    , m_model(std::move(model))
    , m_name(std::move(name))
{
    connect(this, &TranscriptionQueue::jobsChanged, this, [this] { settleWaiters(false); });
}

TranscriptionQueue::~TranscriptionQueue()
{
    stop();
    settleWaiters(true);
}

int TranscriptionQueue::cores()
{
    // Every core as the ceiling, at a lower priority: the recogniser takes, window by window,
    // the cores that sat idle just before (engine/speech/cores.mjs), so it neither leaves an
    // idle machine half unused nor stalls on cores other work holds.
    return std::max(1, QThread::idealThreadCount());
}

namespace {

QueuedTranscription queuedOf(const Recording &recording)
{
    QueuedTranscription job;
    job.id = recording.id;
    job.title = recording.title;
    // A job an ended run had got into goes on from there, and so does its share.
    if (recording.job && recording.job->heard > 0 && recording.duration > 0)
        job.progress = std::clamp(recording.job->heard / recording.duration, 0.0, 1.0);
    return job;
}

} // namespace

QString QueuedTranscription::label() const
{
    if (elsewhere)
        return state == TranscriptionJob::State::running ? QStringLiteral("命令行转写中") : QStringLiteral("命令行排队中");
    if (preparing)
        return QStringLiteral("准备模型 %1%").arg(int(*preparing * 100));
    if (state == TranscriptionJob::State::running)
        return QStringLiteral("转写中 %1%").arg(int(progress * 100));
    return QStringLiteral("排队中");
}

qsizetype TranscriptionQueue::indexOf(const QString &id) const
{
    const auto found = std::ranges::find(m_jobs, id, &QueuedTranscription::id);
    return found == m_jobs.end() ? -1 : found - m_jobs.begin();
}

std::optional<QueuedTranscription> TranscriptionQueue::job(const QString &id) const
{
    const qsizetype at = indexOf(id);
    if (at < 0)
        return std::nullopt;
    return m_jobs.at(at);
}

QString TranscriptionQueue::text() const
{
    if (m_jobs.isEmpty())
        return {};
    const auto running = std::ranges::find(m_jobs, TranscriptionJob::State::running, &QueuedTranscription::state);
    if (running != m_jobs.end() && running->preparing)
        return QStringLiteral("首次使用，正在准备中文转写模型 · %1%").arg(int(*running->preparing * 100));
    // Waiting for the speech model: nothing is transcribed yet, the download line says which.
    if (m_ready.isValid() && !m_ready.isFinished())
        return QStringLiteral("模型下载完成后转写 %1 段录音").arg(m_jobs.size());
    const int share = running == m_jobs.end() ? 0 : int(running->progress * 100);
    return QStringLiteral("正在转写 %1 / %2 · %3%").arg(m_ended + 1).arg(m_ended + m_jobs.size()).arg(share);
}

void TranscriptionQueue::writeJob(const QString &id, const std::optional<TranscriptionJob> &job)
{
    std::optional<Recording> record = RecordingStore::read(m_where.library(), id);
    if (!record || record->job == job)
        return;
    record->job = job;
    RecordingStore::save(*record, m_where.library());
}

QStringList TranscriptionQueue::enqueue(const QList<Recording> &recordings, const std::optional<QString> &model)
{
    QStringList failures;
    const QDateTime moment = m_clock.now();
    const QString now = moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODateWithMs);
    bool added = false;
    for (const Recording &recording : recordings) {
        if (holds(recording.id))
            continue;
        // Read again: the record given may be older than another process's note.
        const std::optional<Recording> stored = RecordingStore::read(m_where.library(), recording.id);
        if (stored && heldElsewhere(*stored)) {
            failures.append(recording.title + QStringLiteral(" · 另一个 Norva（窗口或命令行）正在转写它，这里不再重复。"));
            continue;
        }
        try {
            TranscriptionJob job{TranscriptionJob::State::queued, model.value_or(m_name), now, ProcessStamp::mine()};
            // Asked again before the next start resumed it: what an ended run heard still counts.
            if (stored && stored->job && stored->job->model == job.model) {
                job.heard = stored->job->heard;
                job.lines = stored->job->lines;
            }
            writeJob(recording.id, job);
        } catch (const std::exception &failure) {
            failures.append(recording.title + QStringLiteral(" · ") + errorText(failure));
            continue;
        }
        m_jobs.append(queuedOf(stored.value_or(recording)));
        added = true;
    }
    if (added) {
        m_stopped = false;
        Q_EMIT jobsChanged();
        if (!m_running)
            run();
    }
    return failures;
}

void TranscriptionQueue::resume(const QList<Recording> &library)
{
    QList<Recording> waiting = library;
    waiting.removeIf([this](const Recording &r) { return !r.job || holds(r.id) || heldElsewhere(r); });
    // What was running goes on first, then the rest in the order they were asked for.
    std::ranges::stable_sort(waiting, {}, [](const Recording &r) {
        return std::pair(r.job->state != TranscriptionJob::State::running, QDateTime::fromString(r.job->queued, Qt::ISODateWithMs));
    });
    bool taken = false;
    for (const Recording &recording : std::as_const(waiting)) {
        // Taken over in the record too, so that others leave it to this queue from now on.
        std::optional<Recording> stored;
        try {
            stored = RecordingStore::read(m_where.library(), recording.id);
            if (!stored || !stored->job || heldElsewhere(*stored))
                continue;
            TranscriptionJob job = *stored->job;
            job.owner = ProcessStamp::mine();
            writeJob(recording.id, job);
        } catch (const std::exception &) {
            continue; // cannot be written: left for a start that can
        }
        m_jobs.append(queuedOf(*stored));
        taken = true;
    }
    if (!taken)
        return;
    m_stopped = false;
    Q_EMIT jobsChanged();
    if (!m_running)
        run();
}

void TranscriptionQueue::setProgress(const QString &id, double share, bool preparing)
{
    const auto found = std::ranges::find(m_jobs, id, &QueuedTranscription::id);
    if (found == m_jobs.end())
        return;
    const std::optional<double> model = preparing ? std::optional(share) : std::nullopt;
    const double done = preparing ? 0 : share;
    if (found->progress == done && found->preparing == model)
        return;
    found->progress = done;
    found->preparing = model;
    Q_EMIT jobsChanged();
}

void TranscriptionQueue::cancel(const QString &id)
{
    const auto found = std::ranges::find(m_jobs, id, &QueuedTranscription::id);
    if (found == m_jobs.end())
        return;
    if (found->state == TranscriptionJob::State::running) {
        // The run ends it and forgets its job.
        if (m_cancel)
            m_cancel->store(true);
        return;
    }
    m_jobs.erase(found);
    try {
        writeJob(id, std::nullopt);
    } catch (const std::exception &) {
        // Still written down: the next start resumes it, which is no loss.
    }
    Q_EMIT jobsChanged();
}

void TranscriptionQueue::cancelAll()
{
    const QList<QueuedTranscription> all = m_jobs;
    for (const QueuedTranscription &job : all)
        cancel(job.id);
}

void TranscriptionQueue::stop()
{
    m_stopped = true;
    if (m_cancel)
        m_cancel->store(true);
    if (m_jobs.isEmpty())
        return;
    m_jobs.clear();
    Q_EMIT jobsChanged();
}

bool TranscriptionQueue::heldElsewhere(const Recording &recording)
{
    return recording.job && recording.job->owner != ProcessStamp::mine() && ProcessStamp::alive(recording.job->owner);
}

bool TranscriptionQueue::holdsAny(const QStringList &ids) const
{
    return std::ranges::any_of(ids, [this](const QString &id) { return holds(id); });
}

QList<ServiceModel> TranscriptionQueue::filesOf(const QString &model) const
{
    if (model == m_name)
        return m_model;
    const std::optional<RecordingStore::SpeechModel> known = RecordingStore::SpeechModel::byFolder(model);
    return known ? known->files() : m_model;
}

RecordingStore::SpeechWatch TranscriptionQueue::watch(const QString &id, std::shared_ptr<std::atomic_bool> cancel,
                                                      const QString &model)
{
    RecordingStore::SpeechWatch watch;
    watch.cancel = std::move(cancel);
    watch.cores = m_cores;
    watch.model = model;
    watch.words = m_words;
    // Told on a worker thread, shown on this one; the queue may be gone by then.
    QPointer<TranscriptionQueue> self(this);
    const auto tell = [self, id](bool preparing) {
        return [self, id, preparing](double share) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, share, preparing] {
                if (self)
                    self->setProgress(id, share, preparing);
            }, Qt::QueuedConnection);
        };
    };
    watch.progress = tell(false);
    watch.preparing = tell(true);
    // Written on the recogniser's thread, so that every note comes before the run's own save
    // of the transcript; and only while the record still holds this queue's running job.
    watch.heard = [library = m_where.library(), id](double seconds, const QList<Segment> &lines) {
        try {
            std::optional<Recording> record = RecordingStore::read(library, id);
            if (!record || !record->job || record->job->state != TranscriptionJob::State::running
                || record->job->owner != ProcessStamp::mine())
                return;
            record->job->heard = seconds;
            record->job->lines = lines;
            RecordingStore::save(*record, library);
        } catch (const std::exception &) {
            // A note not written costs only time: the next start hears that part again.
        }
    };
    return watch;
}

QFuture<void> TranscriptionQueue::whenDone(const QStringList &ids)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (holdsAny(ids))
        m_waiters.append({ids, promise});
    else
        promise->finish();
    return promise->future();
}

void TranscriptionQueue::settleWaiters(bool all)
{
    for (qsizetype i = m_waiters.size() - 1; i >= 0; --i) {
        if (all || !holdsAny(m_waiters.at(i).first)) {
            m_waiters.at(i).second->finish();
            m_waiters.removeAt(i);
        }
    }
}

QCoro::Task<> TranscriptionQueue::done(QStringList ids)
{
    // A future, not the signal: jobsChanged comes in bursts, and an awaited signal that
    // fires twice before the first is delivered would resume the coroutine twice.
    QFuture<void> ending = whenDone(ids);
    co_await ending;
}

QCoro::Task<> TranscriptionQueue::run()
{
    m_running = true;
    m_ended = 0;
    QPointer<TranscriptionQueue> self(this);
    while (self && !m_stopped && !m_jobs.isEmpty()) {
        if (m_ready.isValid() && !m_ready.isFinished()) {
            QFuture<void> ready = m_ready;
            co_await ready;
            continue;
        }
        QueuedTranscription &next = m_jobs.first();
        next.state = TranscriptionJob::State::running;
        const QString id = next.id;
        const QString title = next.title;
        Q_EMIT jobsChanged();

        std::optional<QString> failure;
        std::optional<Recording> done;
        bool cancelled = false;
        const auto cancel = std::make_shared<std::atomic_bool>(false);
        m_cancel = cancel;
        try {
            std::optional<Recording> recording = RecordingStore::read(m_where.library(), id);
            if (recording && heldElsewhere(*recording))
                recording.reset(); // another process took it meanwhile
            if (recording) {
                // The model the job asked for, also when the queue's own has changed since.
                const QString model = recording->job && !recording->job->model.isEmpty() ? recording->job->model : m_name;
                const QList<ServiceModel> files = filesOf(model);
                TranscriptionJob job{TranscriptionJob::State::running, model,
                                     recording->job ? recording->job->queued : QString(), ProcessStamp::mine()};
                RecordingStore::SpeechWatch watching = watch(id, cancel, RecordingStore::SpeechModel::folderOf(files));
                // What an earlier run heard with this model is kept, and only the rest is heard.
                if (recording->job && recording->job->model == model && recording->job->heard > 0) {
                    job.heard = recording->job->heard;
                    job.lines = recording->job->lines;
                    watching.from = job.heard;
                    watching.before = job.lines;
                }
                setProgress(id, recording->duration > 0 ? std::clamp(job.heard / recording->duration, 0.0, 1.0) : 0.0, false);
                writeJob(id, job);
                recording->job.reset();
                QCoro::Task<Recording> running = RecordingStore::transcribe(*recording, m_where.library(), m_where, files,
                                                                            std::move(watching));
                done = co_await running;
                if (done->failure)
                    failure = title + QStringLiteral(" · ") + *done->failure;
            }
        } catch (const RecordingStore::Cancelled &) {
            cancelled = true;
        } catch (const std::exception &error) {
            failure = title + QStringLiteral(" · ") + errorText(error);
        }
        if (!self)
            co_return;
        m_cancel.reset();
        if (cancelled && m_stopped)
            break; // left written down for the next start
        if (cancelled) {
            try {
                writeJob(id, std::nullopt);
            } catch (const std::exception &) {
            }
        }
        // Gone already when the queue was stopped after the recognition had ended.
        if (const qsizetype at = indexOf(id); at >= 0)
            m_jobs.removeAt(at);
        // A cancelled one is no longer of the batch: "2 / 2" after one of three is cancelled.
        if (!cancelled)
            ++m_ended;
        if (done)
            Q_EMIT finished(*done, failure);
        Q_EMIT jobsChanged();
    }
    if (self)
        m_running = false;
}
