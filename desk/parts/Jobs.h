#pragma once

#include "desk/flows/Dialogs.h"
#include "desk/flows/TranscriptionQueue.h"
#include "library/base/Locations.h"
#include "library/base/Preferences.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Models;

/// The transcriptions behind the window: the queue's jobs as the views show them, the
/// speech model a new job waits for, and the failures, told together once the queue is
/// empty. Owned by the Desk, which says what to transcribe and reads the records again as
/// jobs end.
class Jobs final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Jobs)

    Q_PROPERTY(QList<QueuedTranscription> transcriptions READ transcriptions NOTIFY transcriptionsChanged)

public:
    /// The dialogs, the queue and the models outlive the part.
    Jobs(Dialogs &dialogs, Locations locations, Preferences &preferences, TranscriptionQueue &queue, Models &models,
         QObject *parent = nullptr);

    /// The transcriptions waiting and running in the background, the running one first.
    QList<QueuedTranscription> transcriptions() const { return m_queue.jobs(); }
    /// "正在转写 2 / 5 · 31%" while transcriptions wait or run, else empty. Follows transcriptions.
    QString transcriptionText() const { return m_queue.text(); }

    /// Queues the recordings behind the others, once the speech model (the chosen one, or
    /// with) is there, and ends when they are done.
    QCoro::Task<> transcribe(QList<Recording> recordings,
                             std::optional<RecordingStore::SpeechModel::Choice> with = std::nullopt);
    /// Takes one recording out of the background transcriptions.
    void cancel(const QString &id);
    /// Takes every one out, once the user agreed when there is more than one.
    void cancelAll();
    /// For quitting: stops the running transcription, leaving every waiting one written
    /// down in the library for the next start.
    void stop();

Q_SIGNALS:
    void transcriptionsChanged();
    /// Is emitted when a job ended, done or failed; its record changed.
    void finished(const Recording &recording);
    /// Is emitted once the queue is empty with what failed since, one line each.
    void failed(const QString &failures);

private:
    Dialogs &m_dialogs;
    Locations m_locations;
    Preferences &m_preferences;
    TranscriptionQueue &m_queue;
    Models &m_models;
    QStringList m_failures; ///< told once the queue is empty
};
