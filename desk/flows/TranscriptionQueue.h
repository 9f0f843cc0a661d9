#pragma once

#include "library/base/Locations.h"
#include "library/models/ServiceModel.h"
#include "library/speech/Transcription.h"
#include "records/Clock.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

/// One transcription of the queue, as views show it.
struct QueuedTranscription
{
    QString id;
    QString title;
    TranscriptionJob::State state = TranscriptionJob::State::queued;
    /// The share of the audio done, 0 to 1, while it runs.
    double progress = 0;
    /// The share of the speech model made ready on its first use, while that goes on.
    std::optional<double> preparing;
    /// Held by another process's queue (the command line's), which this one leaves alone.
    bool elsewhere = false;

    bool operator==(const QueuedTranscription &) const = default;

    /// "排队中", "转写中 43%" or, while the model is made ready, "准备模型 25%"; for a job
    /// held elsewhere "命令行排队中" or "命令行转写中".
    QString label() const;
};

/// The transcriptions waiting and running, one recording at a time, off the main thread.
/// Each is written into its record (`job`) before it waits, and the lines heard so far are
/// added to it after each pass of the recogniser, so a process that ends in any way leaves
/// it there for the next start to resume() from where it got to. Holds no window state:
/// the window and the command line each run one over the same library.
class TranscriptionQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TranscriptionQueue)

public:
    /// model names the speech model's files that transcribe unless a job asks for another;
    /// name is what jobs and records note of it (its folder, as "whisper-small").
    /// The clock outlives the queue.
    TranscriptionQueue(Locations where, QList<ServiceModel> model, QString name, const Clock &clock,
                       QObject *parent = nullptr);
    ~TranscriptionQueue() override;

    void setModel(const QList<ServiceModel> &model) { m_model = model; }
    /// The model for jobs queued from now on that ask for none.
    void setModel(const QList<ServiceModel> &model, const QString &name)
    {
        m_model = model;
        m_name = name;
    }
    /// The user's own words, handed to the recogniser from the next transcription on.
    void setWords(const QStringList &words) { m_words = words; }
    /// The cores the recogniser is given from now on, in place of cores() (benchmarks).
    void setCores(int cores) { m_cores = cores; }

    /// What the queue's jobs transcribe with: for a recording transcribed as it records,
    /// whose job then joins this queue.
    const Locations &where() const { return m_where; }
    const QList<ServiceModel> &model() const { return m_model; }
    const QString &name() const { return m_name; }
    const QStringList &words() const { return m_words; }
    int coresGiven() const { return m_cores; }

    /// Writes down each recording's job and queues it behind the others; one already queued
    /// stays where it is. model is the folder of the speech model for these jobs (a
    /// SpeechModel's), the queue's own when none. One line for each whose record could not
    /// be written, or that another process transcribes.
    QStringList enqueue(const QList<Recording> &recordings, const std::optional<QString> &model = std::nullopt);
    /// Queues the jobs the records hold, oldest first (what a process that ended left); those
    /// of a process still running are left to it.
    void resume(const QList<Recording> &library);

    QList<QueuedTranscription> jobs() const { return m_jobs; }
    std::optional<QueuedTranscription> job(const QString &id) const;
    bool holds(const QString &id) const { return job(id).has_value(); }
    /// "正在转写 2 / 5 · 31%"; empty when nothing waits.
    QString text() const;

    /// Starts nothing until ready has finished (the speech model is being fetched).
    void holdUntil(QFuture<void> ready) { m_ready = std::move(ready); }

    /// Takes the recording out of the queue, stopping it when it runs; its record forgets the job.
    void cancel(const QString &id);
    void cancelAll();
    /// Stops the running transcription and queues nothing more, leaving every record as it
    /// is, so that the next start resumes them. For quitting.
    void stop();

    /// Ends once none of the ids waits or runs any more.
    QCoro::Task<> done(QStringList ids);

    /// Whether the recording's job belongs to another process that still runs.
    static bool heldElsewhere(const Recording &recording);

    /// The most cores the recogniser may use; it takes those idle at each window.
    static int cores();

Q_SIGNALS:
    /// Is emitted when a job was added, started, advanced or ended.
    void jobsChanged();
    /// Is emitted once a recording's transcription has ended and its record is saved:
    /// failure is the line to tell ("title · reason") when it gave no transcript.
    void finished(const Recording &recording, const std::optional<QString> &failure);

private:
    QCoro::Task<> run();
    /// Kept out of the coroutine (see offThread).
    RecordingStore::SpeechWatch watch(const QString &id, std::shared_ptr<std::atomic_bool> cancel, const QString &model);
    /// The files of the model a job names: the queue's own for its name, else the build's.
    QList<ServiceModel> filesOf(const QString &model) const;
    bool holdsAny(const QStringList &ids) const;
    /// Ends once none of the ids is held; every one ends when the queue goes.
    QFuture<void> whenDone(const QStringList &ids);
    void settleWaiters(bool all);
    qsizetype indexOf(const QString &id) const;
    void setProgress(const QString &id, double share, bool preparing);
    /// Writes the record again with the job as given (none to forget it).
    void writeJob(const QString &id, const std::optional<TranscriptionJob> &job);

    Locations m_where;
    const Clock &m_clock;
    QList<ServiceModel> m_model;
    QString m_name;
    QStringList m_words;
    QList<QueuedTranscription> m_jobs;
    int m_ended = 0; ///< of this run of the queue, for "2 / 5"
    bool m_running = false;
    bool m_stopped = false;
    int m_cores = cores();
    std::shared_ptr<std::atomic_bool> m_cancel; ///< of the running one
    QFuture<void> m_ready;
    QList<std::pair<QStringList, std::shared_ptr<QPromise<void>>>> m_waiters;
};
