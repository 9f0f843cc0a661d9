#pragma once

#include "analysis/ResultPage.h"
#include "desk/flows/Dialogs.h"
#include "desk/flows/ModelFlow.h"
#include "library/base/Locations.h"
#include "library/base/Preferences.h"
#include "library/models/LocalModel.h"
#include "library/models/ServiceModel.h"
#include "library/speech/Transcription.h"

#include <QCoroTask>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class TranscriptionQueue;

/// The local models behind the window: which speech model transcribes and with which of the
/// user's words, their downloads and installs (one at a time per model, each told to all who
/// wait for it), the damage check of the analysis model and the models dialog's operations.
/// Owned by the Desk. A model being fetched, or used by a job, is left as it is.
class Models final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Models)

    Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)

public:
    using Kind = LocalModel::Kind;
    using Choice = RecordingStore::SpeechModel::Choice;

    /// The dialogs, the preferences and the queue outlive the part; analysing tells whether
    /// the analysis model is at work now.
    Models(Dialogs &dialogs, Locations locations, Preferences &preferences, TranscriptionQueue &transcriptions,
           std::function<bool()> analysing, QObject *parent = nullptr);

    /// The model smart analysis needs; the released one unless a build or a test says otherwise.
    const ServiceModel &analysisModel() const { return m_analysisModel; }
    void setAnalysisModel(const ServiceModel &model);
    /// The speech model files; those of RecordingStore::speechModelFiles() unless told otherwise.
    void setSpeechModel(const QList<ServiceModel> &model);
    /// The model of this part: the build's, or what a test set.
    LocalModel localModel(Kind kind) const;
    static Kind kindOf(Choice choice);

    /// What the models' work behind the window says now, one line each (a download, a
    /// check); empty when none runs. The Desk's busy holds these lines too.
    QString busy() const { return m_busy; }

    /// What lies on disk now of the analysis model or the speech model.
    ModelStatus modelStatus(Kind kind) const;
    /// Whether the model is being downloaded or installed now.
    bool fetching(Kind kind) const { return m_fetches.contains(kind); }
    /// The download or install of the model that runs now; its result is the failure, if any.
    QFuture<std::optional<QString>> running(Kind kind) const { return m_fetches.value(kind); }
    /// Where model files are downloaded from: the user's mirror or the build's hub.
    QUrl modelHub() const;
    /// Keeps what the user typed as the download address; a wrong one is only told.
    void setModelHub(const QString &text);
    /// Downloads what is missing of the model behind the window, with the progress in the
    /// busy line; asking for it is the consent.
    QCoro::Task<> downloadModel(Kind kind);
    /// Lets the user pick the model's file (a folder for the speech model) and installs
    /// it from there, checked like a download.
    QCoro::Task<> installModelFrom(Kind kind);
    /// Removes the model once the user has confirmed.
    void removeModel(Kind kind);
    /// The speech model that transcribes: the user's choice, kept in the preferences.
    Choice speechChoice() const;
    /// Keeps the choice for the transcriptions asked for from now on.
    void setSpeechChoice(Choice choice);
    /// The user's own words (用户词表), one entry each, handed to the recogniser.
    QStringList speechWords() const { return m_preferences.speechWords(); }
    void setSpeechWords(const QStringList &words);
    /// Saves what an editor that showed `shown` now holds, keeping words another process
    /// (norva words add) added meanwhile; false, with failed() told, when the list is held
    /// by another process for longer than it waits.
    bool editSpeechWords(const QStringList &shown, const QStringList &edited);

    /// Offers the model when it is not installed: its download, the user's own files or
    /// later. Whether it is installed afterwards, and the failure, if any.
    QCoro::Task<ModelFlow::Offered> offerModel(Kind kind);
    /// Starts the download (or, from the user's files, the install) behind the window; the
    /// future tells its failure, if any, even to one who looks after it ended.
    QFuture<std::optional<QString>> startFetch(LocalModel model, std::optional<QString> from);
    /// Offers the analysis model (see offerModel) and tells a failure; whether it is there afterwards.
    QCoro::Task<bool> readyForAnalysis();
    /// After a smart page that fell back to excerpts: an analysis model whose digest is
    /// wrong is damaged; it is removed and the user told once how to reinstall it.
    QCoro::Task<> checkDamage(ResultPage page);
    /// Gives the queue the chosen speech model and the user's words.
    void applySpeechChoice();

Q_SIGNALS:
    /// Is emitted when a model was installed or removed, or the download address changed.
    void modelsChanged();
    /// Is emitted when a build or a test set another analysis model.
    void analysisModelChanged();
    void busyChanged();
    /// A line of the window's busy text for one kind of work; empty when it ended.
    void busyLine(const QString &work, const QString &text);
    /// Something the user must be told.
    void failed(const QString &message);

private:
    QCoro::Task<std::optional<QString>> fetchModel(LocalModel model, std::optional<QString> from);
    /// Whether a job uses the model now, which is then told: it is not changed under the job.
    bool modelInUse(Kind kind);
    std::function<void(const QString &)> busyProgress(const QString &work);
    /// Sets (or, empty, ends) the line of one kind of work, in busy and for the Desk.
    void setBusyLine(const QString &work, const QString &text);

    Dialogs &m_dialogs;
    Locations m_locations;
    Preferences &m_preferences;
    TranscriptionQueue &m_transcriptions;
    std::function<bool()> m_analysing;
    ServiceModel m_analysisModel;
    QList<ServiceModel> m_speechModel;
    QString m_soundModel; ///< the analysis model file whose digest was found right, with its time
    /// The downloads and installs running, each told to those who wait for it.
    QMap<Kind, QFuture<std::optional<QString>>> m_fetches;
    QMap<QString, QString> m_busyLines; ///< by the kind of work
    QString m_busy;
};
