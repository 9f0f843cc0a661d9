#pragma once

#include "analysis/ReportText.h"
#include "analysis/ResultPage.h"
#include "library/models/ServiceModel.h"
#include "analysis/Turn.h"
#include "desk/flows/Dialogs.h"
#include "desk/parts/Assign.h"
#include "desk/parts/ImportSheet.h"
#include "desk/parts/LibrarySearch.h"
#include "desk/parts/Models.h"
#include "desk/parts/Playback.h"
#include "desk/parts/Recorder.h"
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

/// Reports of the shown day (or week), by template name.
using ReportMap = QMap<QString, ResultPage>;

/// Writes an exported report into the file the user chose. The core writes plain text;
/// the window gives one that also makes documents, which take QtGui.
struct ReportWriter
{
    QString filter; ///< what the save dialog offers, ";;" between the kinds
    std::function<void(const ReportText::Outline &, const QString &path)> write;
};

/// The reports of one week (or, for a smart report that came late, one day), kept while
/// other days and weeks are shown.
/// What changed in the library since the shown week was read: that week's records read
/// again (or gone), every day with recordings, and every damaged record.
struct LibraryChanges
{
    RecordFiles::Changes week;
    QList<CatalogueDay> days;
    QStringList skipped;
};

struct WeekReports
{
    ReportMap reports;
    ReportMap full;
    ReportMap smart;
    /// Templates whose smart page was made before a recording of the week changed.
    QSet<QString> stale;

    bool operator==(const WeekReports &) const = default;
};

/// The workspace controller: the library in memory, the shown day and recording, and the
/// state of analysis, import, transcription and playback. Views read its properties, are
/// told of every real change by the NOTIFY signals (an equal assignment tells nobody) and
/// call its operations; they never touch the library, the engine or the audio themselves.
///
/// Lives on the main thread. The long flows are coroutines that run there too and only
/// send their blocking parts elsewhere; a view may drop the returned task, a test awaits it.
class Desk final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Desk)

    Q_PROPERTY(QList<Recording> records READ records NOTIFY recordsChanged)
    Q_PROPERTY(QStringList recordedDays READ recordedDays NOTIFY recordedDaysChanged)
    Q_PROPERTY(QDateTime day READ day NOTIFY dayChanged)
    Q_PROPERTY(QDateTime month READ month WRITE setMonth NOTIFY monthChanged)
    Q_PROPERTY(QString currentID READ currentID NOTIFY currentIDChanged)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString templateName READ templateName WRITE setTemplateName NOTIFY templateNameChanged)
    Q_PROPERTY(QStringList templates READ templates CONSTANT)
    Q_PROPERTY(bool chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(bool week READ week WRITE setWeek NOTIFY weekChanged)
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    Q_PROPERTY(QList<Turn> turns READ turns NOTIFY turnsChanged)
    Q_PROPERTY(ReportMap reports READ reports NOTIFY reportsChanged)
    Q_PROPERTY(bool useSmart READ useSmart WRITE setUseSmart NOTIFY useSmartChanged)
    Q_PROPERTY(bool showingDetails READ showingDetails WRITE setShowingDetails NOTIFY showingDetailsChanged)
    Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString analysing READ analysing NOTIFY analysingChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(std::optional<Recording> editing READ editing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(QString library READ library CONSTANT)
    Q_PROPERTY(QList<QueuedTranscription> transcriptions READ transcriptions NOTIFY transcriptionsChanged)
    Q_PROPERTY(std::optional<Recording> removed READ removed NOTIFY removedChanged)

public:
    /// The preferences and the clock outlive the Desk.
    Desk(Dialogs &dialogs, AudioPlayerFactory players, Locations locations, Preferences &preferences,
         const Clock &clock, QObject *parent = nullptr);
    ~Desk() override;

    // Observed members.
    /// The recordings in memory: those of the week that holds the shown day, in library order.
    QList<Recording> records() const { return m_records; }
    /// Every day of the library with recordings, in order, from the catalogue.
    QStringList recordedDays() const;
    /// The same days with how many recordings each has (and how many a transcript); follows recordedDays.
    QList<CatalogueDay> libraryDays() const { return m_libraryDays; }
    QDateTime day() const { return m_day; }
    QDateTime month() const { return m_month; }
    QString currentID() const { return m_currentID; }
    QString scope() const { return m_scope; }
    /// The chosen report template ("template" itself is a C++ keyword).
    QString templateName() const { return m_template; }
    static QStringList templates();
    bool chat() const { return m_chat; }
    /// Whether reports cover the week (Monday to Sunday) that holds the shown day.
    bool week() const { return m_week; }
    QString question() const { return m_question; }
    QList<Turn> turns() const { return m_turns; }
    ReportMap reports() const { return m_reports; }
    /// Whether questions go to the local model: until the user chooses, only while it is installed.
    bool useSmart() const { return m_useSmart; }
    bool showingDetails() const { return m_showingDetails; }
    /// What runs behind the window besides the transcriptions and the analysis, one line
    /// each: an import ("正在导入…"), a model's download or check. It holds nothing.
    QString busy() const { return m_busy; }
    /// "正在整理日报…" or "正在查找原话…" while a report or an answer is being made; unlike
    /// busy it holds nothing else of the window, and its result goes where it was asked for.
    QString analysing() const { return m_analysing; }
    std::optional<QString> error() const { return m_error; }
    std::optional<Recording> editing() const { return m_editing; }
    /// The transcriptions waiting and running in the background, the running one first.
    QList<QueuedTranscription> transcriptions() const { return m_transcriptions->jobs(); }
    /// The recording the user removed last (into the trash), while 撤销 is offered for it.
    std::optional<Recording> removed() const { return m_removed; }

    void setMonth(const QDateTime &month);
    void setScope(const QString &scope);
    /// Only stores the choice; the results pane calls refresh() after it.
    void setTemplateName(const QString &name);
    void setChat(bool chat);
    /// Switches reports between the day and its week, showing the kept reports of the week.
    void setWeek(bool week);
    void setQuestion(const QString &question);
    void setUseSmart(bool useSmart);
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
    /// The recordings of the shown day, in library order. Follows records and day.
    QList<Recording> today() const;
    /// The recording of today whose id is currentID. Follows records, day and currentID.
    std::optional<Recording> selected() const;
    /// The scope of questions about the whole week of the shown day; no recording id looks like it.
    static inline const QString weekScope = QStringLiteral("week");
    /// The recordings of the week that holds the shown day, in library order.
    QList<Recording> thisWeek() const;
    /// What reports cover: today, or this week while week is on.
    QList<Recording> span() const;
    /// What questions are about: all of today, the week (weekScope) or the one recording named by scope.
    QList<Recording> scoped() const;
    /// How many recordings of today have no transcript.
    int pendingCount() const;
    /// The report shown for the chosen template. Follows reports and templateName.
    std::optional<ResultPage> report() const;
    /// A smart report shows and the excerpt report can be shown instead.
    /// Follows reports, templateName and reportCachesChanged.
    bool hasFullReport() const;
    /// The excerpt report (or none) shows and a kept smart report can be shown instead.
    bool hasSmartReport() const;
    /// The week's shown smart report was made before one of its recordings changed.
    bool reportStale() const;
    /// Index of the transcript line being heard in the selected recording, -1 for none
    /// (also after a line's end, where it has one). Follows elapsed, currentID and records.
    int line() const;

    /// "正在转写 2 / 5 · 31%" while transcriptions wait or run, else empty. Follows transcriptions.
    QString transcriptionText() const { return m_transcriptions->text(); }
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
    void askDay();
    /// Makes questions about the whole week of the shown day.
    void askWeek();
    void retry(const Turn &turn);
    void showFullReport();
    void showSmartReport();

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
    /// Takes one recording, or every one, out of the background transcriptions.
    void cancelTranscription(const QString &id);
    void cancelTranscriptions();
    /// For quitting: stops the running transcription, leaving every waiting one written
    /// down in the library for the next start.
    void stopTranscriptions();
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
    void recordsChanged();
    void recordedDaysChanged();
    void dayChanged();
    void monthChanged();
    void currentIDChanged();
    void scopeChanged();
    void templateNameChanged();
    void chatChanged();
    void weekChanged();
    void questionChanged();
    void turnsChanged();
    void reportsChanged();
    void useSmartChanged();
    void showingDetailsChanged();
    void busyChanged();
    void analysingChanged();
    void errorChanged();
    void editingChanged();
    void transcriptionsChanged();
    void removedChanged();
    /// Is emitted when something went into the trash or out of it.
    void trashChanged();
    /// Is emitted when the kept excerpt or smart report of a template changes.
    void reportCachesChanged();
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

    void setRecords(const QList<Recording> &records);
    void setDay(const QDateTime &day);
    void setCurrentID(const QString &id);
    void setTurns(const QList<Turn> &turns);
    void setReports(const ReportMap &reports);
    /// Shows the kept page of the current template, or none.
    void showKept(const ReportMap &kept);
    void setCaches(const ReportMap &full, const ReportMap &smart);
    /// Sets (or, empty, ends) the line of one kind of work in busy.
    void setBusyLine(const QString &work, const QString &text);
    /// Follows the analysis model's state with useSmart until the user chose a method.
    void followAnalysisModel();
    void setAnalysing(const QString &analysing) { assign(m_analysing, analysing, &Desk::analysingChanged); }
    void endAnalysis(bool smart);
    /// Keeps a report made for a day or week that no longer shows, for when it shows again.
    void keepElsewhere(bool week, const QString &day, const QString &templateName, const ResultPage &page);

    QString dayKey() const;
    /// The day key, or the week's "week:" + Monday, naming what the shown reports cover.
    QString spanKey() const;
    void resetReports();
    /// Keeps the shown reports of a week for when it is shown again.
    void keepWeek();
    /// Marks the kept weeks whose recordings differ between the two lists.
    void markWeeks(const QList<Recording> &before, const QList<Recording> &after);
    /// Marks the kept reports of the week (by its Monday) as made from other recordings.
    void markWeekStale(const QString &monday);
    /// Queues the recordings behind the others, once the speech model is there, and ends
    /// when they are done; failures are told once the queue is empty.
    QCoro::Task<> transcribeInBackground(QList<Recording> recordings,
                                         std::optional<RecordingStore::SpeechModel::Choice> with = std::nullopt);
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
    void jobFinished(const Recording &recording, const std::optional<QString> &failure);

    Dialogs &m_dialogs;
    ReportWriter m_reportWriter = plainReportWriter();
    Locations m_locations;
    Preferences &m_preferences;
    const Clock &m_clock;
    QStringList m_skipped; ///< the damaged records last told of
    QSet<QString> m_noted; ///< the records whose left-out parts were told of
    QStringList m_lastImported;

    QList<Recording> m_records;
    std::shared_ptr<Catalogue> m_catalogue;
    QList<CatalogueDay> m_libraryDays;
    QString m_loadedWeek; ///< the Monday of the week whose recordings are in records
    /// What each week's recordings were when last in memory (qHash), to know a kept report stale.
    QMap<QString, size_t> m_weekBasis;
    QDateTime m_day;
    QDateTime m_month;
    QString m_currentID;
    QString m_scope;
    QString m_template;
    bool m_chat = false;
    bool m_week = false;
    QMap<QString, WeekReports> m_weeks; ///< by the week's Monday
    QString m_question;
    QList<Turn> m_turns;
    ReportMap m_reports;
    ReportMap m_fullReports;
    ReportMap m_smartReports;
    bool m_useSmart = true;
    bool m_smartChosen = false; ///< the user set useSmart; the model's state no longer moves it
    bool m_showingDetails = true;
    QString m_busy;
    QMap<QString, QString> m_busyLines; ///< by the kind of work
    /// Ends when the last import batch asked for has ended: batches run one after another.
    QFuture<void> m_importsDone;
    std::optional<Recording> m_removed;
    QHash<QString, RecordStamp> m_stamps; ///< of the week's record files as m_records was read
    QFileSystemWatcher m_watcher;
    QTimer m_followSoon; ///< gathers a burst of changes into one reading
    bool m_following = false;
    bool m_followAgain = false;
    int m_importBatches = 0; ///< asked for and not yet ended
    QString m_analysing;
    bool m_smartRunning = false;
    bool m_quickRunning = false;
    QString m_smartDoing; ///< what the running smart request says it does
    /// Counts the times the shown turns were emptied; an answer to an emptied one is dropped.
    quint64 m_conversation = 0;
    /// Reports made for days that were no longer shown when they came, by day key.
    QMap<QString, WeekReports> m_days;
    std::optional<QString> m_error;
    std::optional<Recording> m_editing;
    TranscriptionQueue *m_transcriptions;
    LibrarySearch *m_search;
    Playback *m_playback;
    Models *m_models;
    ImportSheet *m_importSheet;
    Recorder *m_recorder;
    QStringList m_jobFailures; ///< told once the queue is empty
    /// Templates of the shown day whose smart page was made before its material changed.
    QSet<QString> m_staleDay;
};
