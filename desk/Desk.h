#pragma once

#include "analysis/ReportText.h"
#include "analysis/ResultPage.h"
#include "library/models/ServiceModel.h"
#include "analysis/Turn.h"
#include "desk/flows/Dialogs.h"
#include "desk/parts/Assign.h"
#include "desk/parts/Conversation.h"
#include "desk/parts/ImportSheet.h"
#include "desk/parts/Jobs.h"
#include "desk/parts/LibrarySearch.h"
#include "desk/parts/Models.h"
#include "desk/parts/Playback.h"
#include "desk/parts/Recorder.h"
#include "desk/parts/Reports.h"
#include "desk/parts/ShownDay.h"
#include "desk/flows/ImportFlow.h"
#include "desk/flows/TranscriptionQueue.h"
#include "library/store/Catalogue.h"
#include "library/store/ImportCheck.h"
#include "library/models/LocalModel.h"
#include "library/base/Locations.h"
#include "library/base/Preferences.h"
#include "library/store/RecordFiles.h"
#include "library/store/Trash.h"
#include "records/Clock.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/// Writes an exported report into the file the user chose. The core writes plain text;
/// the window gives one that also makes documents, which take QtGui.
struct ReportWriter
{
    QString filter; ///< what the save dialog offers, ";;" between the kinds
    std::function<void(const ReportText::Outline &, const QString &path)> write;
};

/// What changed in the library since the shown week was read: that week's records read
/// again (or gone), every day with recordings, and every damaged record.
struct LibraryChanges
{
    RecordFiles::Changes week;
    QList<CatalogueDay> days;
    QStringList skipped;
};

/// The workspace controller: it owns the parts (the shown day and its recordings, the
/// conversation, the reports, the jobs, playback, search, the models, the import panel,
/// recording) and moves them together when another day shows or a record changes. Views read its properties and its parts', are
/// told of every real change by the NOTIFY signals (an equal assignment tells nobody) and
/// call its operations; they never touch the library, the engine or the audio themselves.
///
/// Lives on the main thread. The long flows are coroutines that run there too and only
/// send their blocking parts elsewhere; a view may drop the returned task, a test awaits it.
class Desk final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Desk)

    Q_PROPERTY(bool showingDetails READ showingDetails WRITE setShowingDetails NOTIFY showingDetailsChanged)
    Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString analysing READ analysing NOTIFY analysingChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(std::optional<Recording> editing READ editing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(QString library READ library CONSTANT)
    Q_PROPERTY(std::optional<Recording> removed READ removed NOTIFY removedChanged)

public:
    /// The preferences and the clock outlive the Desk.
    Desk(Dialogs &dialogs, AudioPlayerFactory players, Locations locations, Preferences &preferences,
         const Clock &clock, QObject *parent = nullptr);
    ~Desk() override;

    // Observed members.
    bool showingDetails() const { return m_showingDetails; }
    /// What runs behind the window besides the transcriptions and the analysis, one line
    /// each: an import ("正在导入…"), a model's download or check. It holds nothing.
    QString busy() const { return m_busy; }
    /// "正在整理日报…" or "正在查找原话…" while a report or an answer is being made; unlike
    /// busy it holds nothing else of the window, and its result goes where it was asked for.
    QString analysing() const { return m_analysing; }
    std::optional<QString> error() const { return m_error; }
    std::optional<Recording> editing() const { return m_editing; }
    /// The recording the user removed last (into the trash), while 撤销 is offered for it.
    std::optional<Recording> removed() const { return m_removed; }

    /// Switches reports between the day and its week, showing the kept reports of the week.
    void setWeek(bool week);
    void setShowingDetails(bool showing);
    void setError(const std::optional<QString> &error);
    void setEditing(const std::optional<Recording> &editing);

    // Derived values, worked out on every read.
    /// The library folder, one subfolder per recording.
    QString library() const;
    const Locations &locations() const { return m_locations; }
    Preferences &preferences() const { return m_preferences; }
    /// What "now" and "today" are, for the Desk and the views over it.
    const Clock &clock() const { return m_clock; }
    /// What questions are about: all of today, the week or the one recording the conversation's scope names.
    QList<Recording> scoped() const;
    /// Index of the transcript line being heard in the selected recording, -1 for none
    /// (also after a line's end, where it has one). Follows elapsed, currentID and records.
    int line() const;

    /// Whether a background job holds the recording, or it is being recorded: it can be
    /// read, not changed (nor played while it records).
    bool held(const QString &id) const;
    /// The job of this process's queue that holds the recording, or the one another process
    /// runs on it (elsewhere).
    std::optional<QueuedTranscription> transcriptionOf(const QString &id) const;
    /// Why a held recording cannot be changed now, for the views to show.
    static QString heldReason();

    /// The local models: their state, downloads, installs and the speech model's choice.
    Models &models() const { return *m_models; }
    const TranscriptionQueue &transcriptionQueue() const { return *m_transcriptions; }
    /// The files waiting in the import panel.
    ImportSheet &importSheet() const { return *m_importSheet; }
    /// Playing the selected recording.
    Playback &playback() const { return *m_playback; }
    /// Recording on this computer.
    Recorder &recorder() const { return *m_recorder; }
    /// The search across the library: its text, hits and status.
    LibrarySearch &search() const { return *m_search; }
    /// The shown day and week's recordings, the days of the library and the selection.
    ShownDay &shownDay() const { return *m_shown; }
    /// The questions about the shown day or week and their answers.
    Conversation &conversation() const { return *m_conversation; }
    /// The reports of the shown day or week, and those kept of others.
    Reports &reports() const { return *m_reports; }
    /// The transcriptions behind the window.
    Jobs &jobs() const { return *m_jobs; }

    /// "n 段录音" when every one has a transcript, else "t / n 段有转写".
    static QString coverage(const QList<Recording> &recordings);

    /// Records the user has already been told were skipped (lines of RecordingStore::load);
    /// a reload tells only when the damaged ones change.
    void setSkipped(const QStringList &skipped) { m_skipped = skipped; }
    /// The ids the last import batch added, in order.
    QStringList lastImported() const { return m_lastImported; }

    // Day and library.
    QCoro::Task<> start();
    /// Shows the day (with none: the day seen last, else the latest recording's, else today),
    /// reading the catalogue again first unless told not to.
    void load(std::optional<QDateTime> date, std::optional<QString> key, bool preserveQuestions, bool refresh = true);
    void changeDay(const QDateTime &date, std::optional<QString> key = std::nullopt);
    void update(const Recording &recording, bool remove = false);
    void select(const std::optional<Recording> &recording);

    // Analysis.
    /// Starts the background excerpt report of the chosen template when it is missing and
    /// the day has a transcript; the returned task ends when its page was kept or dropped.
    QCoro::Task<> refresh();
    /// "ask" answers question; anything else makes the smart daily report.
    QCoro::Task<> analyze(QString kind, bool consent = false);
    void askSelected();

    // The trash: removed recordings, kept Trash::keptDays.
    /// Puts the last removed recording back where it was.
    void undoRemoval();
    /// What the trash holds, the latest removed first.
    QList<Trash::Item> trashed() const;
    void restoreFromTrash(const Recording &recording);
    /// Deletes everything in the trash for good, once the user has confirmed.
    void emptyTrash();

    // Import and transcription.
    /// Imports every waiting file at the one moment given.
    QCoro::Task<> addFiles(QDateTime date, QString source, bool transcribe = false);
    /// Imports these files, each at its own day and time, and lets go of the waiting ones.
    QCoro::Task<> addFiles(QList<ImportFlow::Item> items, QString source, bool transcribe = false);
    /// Transcribes the recording (again) in the background with the model given, the chosen
    /// one when none. A proofread transcript is only replaced when the user agrees; the lines
    /// replaced stay in the record for restoreTranscript().
    QCoro::Task<> transcribe(Recording recording, std::optional<RecordingStore::SpeechModel::Choice> with = std::nullopt);
    /// One step back after a transcription replaced a transcript: the lines it replaced.
    void restoreTranscript(const QString &id);
    QCoro::Task<> transcribePending();
    /// Whether the window may close now: with transcriptions waiting or running the user is
    /// asked, and on 退出 they are stopped (and resumed at the next start).
    bool confirmQuit();

    // Playback.
    void listen(const Quote &quote);
    /// Shows the hit's day, selects its recording and plays from the line, as a quote does.
    void listen(const SearchHit &hit);

    // Export.
    /// The shown report as text: onto the clipboard, or (save) into a file the user picks.
    void takeReport(bool save);
    /// The text that takeReport copies or saves.
    QString reportText() const;
    /// Lets the window save reports as documents too.
    void setReportWriter(ReportWriter writer) { m_reportWriter = std::move(writer); }
    /// The core's own: plain text only.
    static ReportWriter plainReportWriter();
    /// Saves the recording's transcript where the user picks: the editor's text (TXT) or
    /// SRT or WebVTT subtitles, by the kind chosen.
    void takeTranscript(const Recording &recording);

Q_SIGNALS:
    void showingDetailsChanged();
    void busyChanged();
    void analysingChanged();
    void errorChanged();
    void editingChanged();
    void removedChanged();
    /// Is emitted when something went into the trash or out of it.
    void trashChanged();
    /// Is emitted when a background excerpt report has come back, kept, dropped or failed.
    void excerptSettled();
    /// Is emitted when a report or a transcript was saved at path.
    void exported(const QString &path);

private:
    template<typename T, typename Signal>
    void assign(T &member, const T &value, Signal changed)
    {
        assignNotifying(this, member, value, changed);
    }

    /// Sets (or, empty, ends) the line of one kind of work in busy.
    void setBusyLine(const QString &work, const QString &text);
    /// Has the conversation follow whether the analysis model is installed.
    void followAnalysisModel();
    void setAnalysing(const QString &analysing) { assign(m_analysing, analysing, &Desk::analysingChanged); }
    void endAnalysis(bool smart);

    QString dayKey() const { return m_shown->dayKey(); }
    QString spanKey() const { return m_shown->spanKey(); }
    bool showsWeek() const { return m_shown->week(); }
    void resetReports();
    /// Brings the catalogue up to date and takes its days; a damaged record is told of once.
    /// False when even that fails, which is told.
    bool refreshCatalogue(bool refresh = true);
    /// Tells of the damaged records: all when they differ from those told of, else only new ones.
    void tellSkipped(const QStringList &skipped, bool onlyNew);
    void tellNoted(const QList<Recording> &recordings);
    /// Reads the recordings of the week that holds the day into records, unless they are the
    /// ones in memory; a kept report of that week made from other recordings is marked.
    void readWeek(const QDateTime &day, bool again = false);
    /// Marks the turns about recordings of the shown day that differ from before.
    void markTurns(const QList<Recording> &before);
    /// Marks the week's turns when a recording they were made from (of the shown week, in
    /// the records before) changed what the engine reads of it, or went.
    void markWeekTurns(const QList<Recording> &before);
    /// After a background job changed a record: the records again, and what shows them,
    /// without interrupting the user (a smart report stays, marked).
    void reloadAfterJob();
    /// Watches the library folder for what other processes change.
    void watchLibrary();
    /// Reads again the records whose files changed since they were read, off the main
    /// thread, and shows them as reloadAfterJob does.
    QCoro::Task<> followDisk();
    void applyChanges(const LibraryChanges &changes);
    void applyRecords(const QList<Recording> &records);
    /// Whether the record on disk differs from base (what the editor or the window read)
    /// in more than its job note; then the newer one shows and the user is told. stored gets
    /// what is on disk.
    bool changedElsewhere(const Recording &base, std::optional<Recording> &stored);

    Dialogs &m_dialogs;
    ReportWriter m_reportWriter = plainReportWriter();
    Locations m_locations;
    Preferences &m_preferences;
    const Clock &m_clock;
    QStringList m_skipped; ///< the damaged records last told of
    QSet<QString> m_noted; ///< the records whose left-out parts were told of
    QStringList m_lastImported;

    std::shared_ptr<Catalogue> m_catalogue;
    QString m_loadedWeek; ///< the Monday of the week whose recordings are in records
    /// What each week's recordings were when last in memory (qHash), to know a kept report stale.
    QMap<QString, size_t> m_weekBasis;
    bool m_showingDetails = true;
    QString m_busy;
    QMap<QString, QString> m_busyLines; ///< by the kind of work
    /// Ends when the last import batch asked for has ended: batches run one after another.
    QFuture<void> m_importsDone;
    std::optional<Recording> m_removed;
    QHash<QString, RecordStamp> m_stamps; ///< of the week's record files as the records were read
    QFileSystemWatcher m_watcher;
    QTimer m_followSoon; ///< gathers a burst of changes into one reading
    bool m_following = false;
    bool m_followAgain = false;
    int m_importBatches = 0; ///< asked for and not yet ended
    QString m_analysing;
    bool m_smartRunning = false;
    bool m_quickRunning = false;
    QString m_smartDoing; ///< what the running smart request says it does
    std::optional<QString> m_error;
    std::optional<Recording> m_editing;
    ShownDay *m_shown;
    TranscriptionQueue *m_transcriptions;
    LibrarySearch *m_search;
    Conversation *m_conversation;
    Reports *m_reports;
    Playback *m_playback;
    Models *m_models;
    ImportSheet *m_importSheet;
    Recorder *m_recorder;
    Jobs *m_jobs;
};
