#pragma once

#include "analysis/ReportText.h"
#include "analysis/ResultPage.h"
#include "library/ServiceModel.h"
#include "analysis/Turn.h"
#include "desk/AudioPlayer.h"
#include "desk/Dialogs.h"
#include "desk/ImportFlow.h"
#include "desk/TranscriptionQueue.h"
#include "library/Catalogue.h"
#include "library/ImportCheck.h"
#include "library/LocalModel.h"
#include "library/Locations.h"
#include "library/Preferences.h"
#include "library/RecordFiles.h"
#include "library/SearchIndex.h"
#include "library/Trash.h"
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
    Q_PROPERTY(QStringList imports READ imports WRITE setImports NOTIFY importsChanged)
    Q_PROPERTY(bool importSheet READ importSheet WRITE setImportSheet NOTIFY importSheetChanged)
    Q_PROPERTY(QList<ImportCandidate> importChecks READ importChecks NOTIFY importChecksChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(QString playbackNote READ playbackNote NOTIFY playbackNoteChanged)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(QString library READ library CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QList<SearchHit> searchHits READ searchHits NOTIFY searchHitsChanged)
    Q_PROPERTY(QString searchStatus READ searchStatus NOTIFY searchStatusChanged)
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
    /// Whether the model is being downloaded or installed now.
    bool fetching(LocalModel::Kind kind) const { return m_fetches.contains(kind); }
    /// "正在整理日报…" or "正在查找原话…" while a report or an answer is being made; unlike
    /// busy it holds nothing else of the window, and its result goes where it was asked for.
    QString analysing() const { return m_analysing; }
    std::optional<QString> error() const { return m_error; }
    std::optional<Recording> editing() const { return m_editing; }
    QStringList imports() const { return m_imports; }
    bool importSheet() const { return m_importSheet; }
    /// The files of imports as read off the main thread: each one's own time and whether
    /// the library holds it already. Follows imports, a moment later.
    QList<ImportCandidate> importChecks() const { return m_importChecks; }
    double elapsed() const { return m_elapsed; }
    bool playing() const { return m_playing; }
    /// Why the last press of play played nothing, shown beside the player rather than as an
    /// alert; empty once something plays.
    QString playbackNote() const { return m_playbackNote; }
    float rate() const { return m_rate; }
    QString searchText() const { return m_searchText; }
    /// The first lines found for searchText, newest day first (at most searchPage).
    QList<SearchHit> searchHits() const { return m_searchHits; }
    /// "找到 37 句", or why there is nothing to show; empty while searchText is blank.
    QString searchStatus() const { return m_searchStatus; }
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
    void setImports(const QStringList &imports);
    void setImportSheet(bool shown);
    /// Stores the speed for every player to come and hands it to the open one at once.
    void setRate(float rate);
    /// Stores the text and searches the whole library for it off the main thread; the hits
    /// of an older text that come back later are dropped.
    void setSearchText(const QString &text);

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
    /// Whether a background job holds the recording: it can be read and played, not changed.
    bool held(const QString &id) const { return transcriptionOf(id).has_value(); }
    /// The job of this process's queue that holds the recording, or the one another process
    /// runs on it (elsewhere).
    std::optional<QueuedTranscription> transcriptionOf(const QString &id) const;
    /// Why a held recording cannot be changed now, for the views to show.
    static QString heldReason();

    /// The open player of the selected recording; not observed, views leave it alone.
    AudioPlayer *player() const { return m_player.get(); }

    /// "n 段录音" when every one has a transcript, else "t / n 段有转写".
    static QString coverage(const QList<Recording> &recordings);

    /// The model smart analysis needs; the released one unless a build or a test says otherwise.
    void setAnalysisModel(const ServiceModel &model)
    {
        m_analysisModel = model;
        followAnalysisModel();
    }
    /// The speech model files; those of RecordingStore::speechModelFiles() unless told otherwise.
    void setSpeechModel(const QList<ServiceModel> &model)
    {
        m_speechModel = model;
        applySpeechChoice();
    }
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

    // Import and transcription.
    void chooseFiles();
    // The trash: removed recordings, kept Trash::keptDays.
    /// Puts the last removed recording back where it was.
    void undoRemoval();
    /// What the trash holds, the latest removed first.
    QList<Trash::Item> trashed() const;
    void restoreFromTrash(const Recording &recording);
    /// Deletes everything in the trash for good, once the user has confirmed.
    void emptyTrash();

    /// Opens the import panel with files handed over from outside, joined to those of a
    /// panel already open so that nothing chosen there is lost; no job holds them back.
    void offerFiles(const QStringList &files);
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
    void jump(double seconds, bool play);
    void listen(const Quote &quote);
    /// Shows the hit's day, selects its recording and plays from the line, as a quote does.
    void listen(const SearchHit &hit);
    void togglePlay();
    void tick();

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

    // Local models (the models dialog). A model being fetched, or used by a job, is left as it is.
    /// What lies on disk now of the analysis model or the speech model.
    ModelStatus modelStatus(LocalModel::Kind kind) const;
    /// Where model files are downloaded from: the user's mirror or the build's hub.
    QUrl modelHub() const;
    /// Keeps what the user typed as the download address; a wrong one only sets error.
    void setModelHub(const QString &text);
    /// Downloads what is missing of the model behind the window, with the progress in busy;
    /// asking for it is the consent.
    QCoro::Task<> downloadModel(LocalModel::Kind kind);
    /// Lets the user pick the model's file (a folder for the speech model) and installs
    /// it from there, checked like a download.
    QCoro::Task<> installModelFrom(LocalModel::Kind kind);
    /// Removes the model once the user has confirmed.
    void removeModel(LocalModel::Kind kind);
    /// The speech model that transcribes: the user's choice, kept in the preferences.
    RecordingStore::SpeechModel::Choice speechChoice() const;
    /// Keeps the choice for the transcriptions asked for from now on.
    void setSpeechChoice(RecordingStore::SpeechModel::Choice choice);
    /// The user's own words (用户词表), one entry each, handed to the recogniser.
    QStringList speechWords() const { return m_preferences.speechWords(); }
    void setSpeechWords(const QStringList &words);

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
    void importsChanged();
    void importSheetChanged();
    void importChecksChanged();
    void elapsedChanged();
    void playingChanged();
    void playbackNoteChanged();
    /// Is emitted at every press of play that played nothing, also when playbackNote stays the same.
    void playbackRefused();
    void rateChanged();
    void searchTextChanged();
    void searchHitsChanged();
    void searchStatusChanged();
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
    /// Is emitted when a model was installed or removed, or the download address changed.
    void modelsChanged();

private:
    /// Sets the member and tells of it, only when the value really changes.
    template<typename T, typename Signal>
    void assign(T &member, const T &value, Signal changed)
    {
        if (member == value)
            return;
        member = value;
        Q_EMIT(this->*changed)();
    }

    void setRecords(const QList<Recording> &records);
    void setImportChecks(const QList<ImportCandidate> &checks);
    /// Reads the waiting files' times and digests off the main thread into importChecks.
    QCoro::Task<> checkImports();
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
    void setElapsed(double elapsed);
    void setPlaying(bool playing);
    void setSearchHits(const QList<SearchHit> &hits);
    void setSearchStatus(const QString &status);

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
    /// Gives the queue the chosen speech model and the user's words.
    void applySpeechChoice();
    static LocalModel::Kind kindOf(RecordingStore::SpeechModel::Choice choice);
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
    /// Shows a flow's progress as the work's line in busy while this Desk lives.
    std::function<void(const QString &)> busyProgress(const QString &work);
    /// Whether a job uses the model now, which is then told: it is not changed under the job.
    bool modelInUse(LocalModel::Kind kind);
    /// The model of this Desk: the build's, or what a test set.
    LocalModel localModel(LocalModel::Kind kind) const;
    /// Offers the model when it is not installed: its download, the user's own files or
    /// later. The failure's message, if any.
    QCoro::Task<std::optional<QString>> offerModel(LocalModel::Kind kind);
    /// Downloads the missing files, or installs from the user's files, with busy showing
    /// the progress; the failure's message, if any.
    QCoro::Task<std::optional<QString>> fetchModel(LocalModel model, std::optional<QString> from);
    /// Starts that behind the window; the future tells its failure, if any, even to one
    /// who looks after it ended.
    QFuture<std::optional<QString>> startFetch(LocalModel model, std::optional<QString> from);
    /// After a smart page that fell back to excerpts: an analysis model whose digest is
    /// wrong is damaged; it is removed and the user told once how to reinstall it.
    QCoro::Task<> checkDamage();
    /// Brings the search index up to date with the library off the main thread, once more
    /// when the library changed meanwhile, then searches the current text again.
    QCoro::Task<> refreshIndex();
    QCoro::Task<> search();

    Dialogs &m_dialogs;
    ReportWriter m_reportWriter = plainReportWriter();
    AudioPlayerFactory m_players;
    Locations m_locations;
    Preferences &m_preferences;
    const Clock &m_clock;
    ServiceModel m_analysisModel;
    QList<ServiceModel> m_speechModel;
    QStringList m_skipped; ///< the damaged records last told of
    QSet<QString> m_noted; ///< the records whose left-out parts were told of
    QStringList m_lastImported;
    QString m_soundModel; ///< the analysis model file whose digest was found right, with its time
    QString m_playbackNote;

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
    /// The downloads and installs running, each told to those who wait for it.
    QMap<LocalModel::Kind, QFuture<std::optional<QString>>> m_fetches;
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
    QStringList m_imports;
    bool m_importSheet = false;
    QList<ImportCandidate> m_importChecks;
    double m_elapsed = 0;
    bool m_playing = false;
    float m_rate = 1.0f;
    std::unique_ptr<AudioPlayer> m_player;
    TranscriptionQueue *m_transcriptions;
    QStringList m_jobFailures; ///< told once the queue is empty
    /// Templates of the shown day whose smart page was made before its material changed.
    QSet<QString> m_staleDay;

    QString m_searchText;
    QList<SearchHit> m_searchHits;
    QString m_searchStatus;
    std::shared_ptr<SearchIndex> m_index; ///< none until its first update is done
    std::optional<QString> m_indexProblem; ///< why the index could not be brought up to date
    bool m_indexing = false;
    bool m_indexBehind = false; ///< the library changed while the index was being updated
    std::shared_ptr<std::atomic_bool> m_stopIndexing = std::make_shared<std::atomic_bool>(false);
    quint64 m_searches = 0;
};
