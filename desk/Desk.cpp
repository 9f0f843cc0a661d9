// The Desk's state, its derived values and the shown day. The flows it runs live beside
// it: DeskAnalysis.cpp, DeskImport.cpp, DeskPlayback.cpp, DeskSearch.cpp, DeskModels.cpp.

#include "desk/Desk.h"

#include "analysis/EngineContract.h"
#include "analysis/ReportText.h"
#include "analysis/Request.h"
#include "desk/ImportFlow.h"
#include "library/Leftovers.h"
#include "library/OffThread.h"
#include "library/RecordingStore.h"
#include "library/Transcription.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <ranges>

namespace {

const QString missingAudio = QStringLiteral("找不到可回听的音频，请检查原文件。");

// The first recording with the key, else the first of all; none for an empty list.
std::optional<Recording> target(const QList<Recording> &recordings, const std::optional<QString> &key)
{
    if (key) {
        if (auto found = Recording::find(recordings, *key))
            return found;
    }
    if (recordings.isEmpty())
        return std::nullopt;
    return recordings.first();
}

} // namespace


Desk::Desk(Dialogs &dialogs, AudioPlayerFactory players, Locations locations, Preferences &preferences,
           const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_players(std::move(players))
    , m_locations(std::move(locations))
    , m_preferences(preferences)
    , m_clock(clock)
    , m_analysisModel(ServiceModel::release())
    , m_speechModel(RecordingStore::speechModelFiles())
    , m_catalogue(std::make_shared<Catalogue>(m_locations.catalogue(), m_locations.library()))
    , m_day(clock.now())
    , m_month(m_day)
    , m_template(templates().first())
    , m_transcriptions(new TranscriptionQueue(m_locations, m_speechModel, QStringLiteral("whisper-small"), clock, this))
{
    connect(m_transcriptions, &TranscriptionQueue::jobsChanged, this, &Desk::transcriptionsChanged);
    connect(m_transcriptions, &TranscriptionQueue::finished, this, &Desk::jobFinished);
    m_followSoon.setSingleShot(true);
    m_followSoon.setInterval(100);
    connect(&m_followSoon, &QTimer::timeout, this, [this] { followDisk(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_followSoon, qOverload<>(&QTimer::start));
    connect(this, &Desk::modelsChanged, this, &Desk::followAnalysisModel);
    connect(this, &Desk::importsChanged, this, [this] { checkImports(); });
    followAnalysisModel();
    applySpeechChoice();
}

Desk::~Desk()
{
    // A first build of the index can take a while; it keeps what it did so far.
    m_stopIndexing->store(true);
    if (m_player)
        m_player->stop();
    // The queue goes after this Desk's members: it tells nobody of its stop, and leaves its
    // jobs written down for the next start.
    m_transcriptions->disconnect(this);
    m_transcriptions->stop();
}

QStringList Desk::templates()
{
    return EngineContract::templateNames();
}

void Desk::setMonth(const QDateTime &month) { assign(m_month, month, &Desk::monthChanged); }
void Desk::setScope(const QString &scope) { assign(m_scope, scope, &Desk::scopeChanged); }
void Desk::setTemplateName(const QString &name) { assign(m_template, name, &Desk::templateNameChanged); }
void Desk::setChat(bool chat) { assign(m_chat, chat, &Desk::chatChanged); }

void Desk::setWeek(bool week)
{
    if (m_week == week)
        return;
    m_week = week;
    Q_EMIT weekChanged();
    // Questions follow what is shown: 问本周 in the week view, 问全天 back on the day.
    if (week)
        setScope(weekScope);
    else if (m_scope == weekScope)
        setScope({});
    resetReports();
}
void Desk::setQuestion(const QString &question) { assign(m_question, question, &Desk::questionChanged); }
void Desk::setUseSmart(bool useSmart)
{
    m_smartChosen = true;
    assign(m_useSmart, useSmart, &Desk::useSmartChanged);
}

void Desk::followAnalysisModel()
{
    // Until the user picks a method, questions go to the model only once it is there.
    if (!m_smartChosen)
        assign(m_useSmart, modelStatus(LocalModel::Kind::analysis).state == LocalModel::State::installed,
               &Desk::useSmartChanged);
}
void Desk::setShowingDetails(bool showing) { assign(m_showingDetails, showing, &Desk::showingDetailsChanged); }
void Desk::setError(const std::optional<QString> &error) { assign(m_error, error, &Desk::errorChanged); }
void Desk::setEditing(const std::optional<Recording> &editing)
{
    if (editing && held(editing->id)) {
        setError(heldReason());
        return;
    }
    assign(m_editing, editing, &Desk::editingChanged);
}
void Desk::setImports(const QStringList &imports) { assign(m_imports, imports, &Desk::importsChanged); }
void Desk::setImportSheet(bool shown) { assign(m_importSheet, shown, &Desk::importSheetChanged); }

void Desk::setRate(float rate)
{
    assign(m_rate, rate, &Desk::rateChanged);
    if (m_player)
        m_player->setRate(m_rate);
}

void Desk::setRecords(const QList<Recording> &records) { assign(m_records, records, &Desk::recordsChanged); }
void Desk::setDay(const QDateTime &day) { assign(m_day, day, &Desk::dayChanged); }
void Desk::setCurrentID(const QString &id) { assign(m_currentID, id, &Desk::currentIDChanged); }
void Desk::setTurns(const QList<Turn> &turns) { assign(m_turns, turns, &Desk::turnsChanged); }
void Desk::setReports(const ReportMap &reports)
{
    assign(m_reports, reports, &Desk::reportsChanged);
    keepWeek();
}

void Desk::setBusyLine(const QString &work, const QString &text)
{
    if (text.isEmpty())
        m_busyLines.remove(work);
    else
        m_busyLines.insert(work, text);
    assign(m_busy, QStringList(m_busyLines.values()).join(QLatin1Char('\n')), &Desk::busyChanged);
}

void Desk::setElapsed(double elapsed) { assign(m_elapsed, elapsed, &Desk::elapsedChanged); }
void Desk::setSearchHits(const QList<SearchHit> &hits) { assign(m_searchHits, hits, &Desk::searchHitsChanged); }
void Desk::setSearchStatus(const QString &status) { assign(m_searchStatus, status, &Desk::searchStatusChanged); }
void Desk::setPlaying(bool playing) { assign(m_playing, playing, &Desk::playingChanged); }

// Derived values

QString Desk::library() const
{
    return m_locations.library();
}

QString Desk::dayKey() const
{
    return Day::key(m_day);
}

QString Desk::spanKey() const
{
    return m_week ? QStringLiteral("week:") + Day::week(dayKey()).first() : dayKey();
}

QList<Recording> Desk::today() const
{
    const QString key = dayKey();
    QList<Recording> recordings;
    for (const Recording &recording : m_records) {
        if (recording.date == key)
            recordings.append(recording);
    }
    return recordings;
}

QList<Recording> Desk::thisWeek() const
{
    const QStringList days = Day::week(dayKey());
    QList<Recording> recordings;
    for (const Recording &recording : m_records) {
        if (days.contains(recording.date))
            recordings.append(recording);
    }
    return recordings;
}

QList<Recording> Desk::span() const
{
    return m_week ? thisWeek() : today();
}

std::optional<Recording> Desk::selected() const
{
    if (m_currentID.isEmpty())
        return std::nullopt;
    return Recording::find(today(), m_currentID);
}

QList<Recording> Desk::scoped() const
{
    if (m_scope == weekScope)
        return thisWeek();
    QList<Recording> recordings = today();
    if (!m_scope.isEmpty())
        recordings.removeIf([this](const Recording &recording) { return recording.id != m_scope; });
    return recordings;
}

int Desk::pendingCount() const
{
    const QList<Recording> recordings = today();
    return int(std::ranges::count_if(recordings, [](const Recording &r) { return r.segments.isEmpty(); }));
}

std::optional<ResultPage> Desk::report() const
{
    const auto found = m_reports.constFind(m_template);
    if (found == m_reports.constEnd())
        return std::nullopt;
    return *found;
}

bool Desk::hasFullReport() const
{
    const auto shown = report();
    return shown && shown->credit && m_fullReports.contains(m_template);
}

bool Desk::hasSmartReport() const
{
    const auto shown = report();
    return (!shown || !shown->credit) && m_smartReports.contains(m_template);
}

bool Desk::reportStale() const
{
    const auto shown = report();
    if (!shown || !shown->credit)
        return false;
    if (!m_week)
        return m_staleDay.contains(m_template);
    return m_weeks.value(Day::week(dayKey()).first()).stale.contains(m_template);
}

QString Desk::heldReason()
{
    return QStringLiteral("这段录音正在转写，转写结束或取消后才能修改。");
}

int Desk::line() const
{
    const auto recording = selected();
    if (!recording)
        return -1;
    for (qsizetype i = recording->segments.size() - 1; i >= 0; --i) {
        const Segment &segment = recording->segments.at(i);
        if (segment.start <= m_elapsed + 0.001)
            // In the pause after a line whose end is known, no line is being heard.
            return segment.end && m_elapsed > *segment.end + 0.001 ? -1 : int(i);
    }
    return -1;
}

QString Desk::coverage(const QList<Recording> &recordings)
{
    return ReportText::coverage(recordings);
}

// Day and library

namespace {

// Kept out of the coroutine (see offThread). An abandoned import can hold gigabytes of
// audio, so it is removed off the main thread.
QFuture<Outcome<bool>> removeAbandonedOffThread(const Locations &where)
{
    return offThread([where] {
        Leftovers::removeAbandoned(where);
        return true;
    });
}

// Every record read into the catalogue, how far it got told as it goes (from another thread).
QFuture<Outcome<bool>> buildOffThread(std::shared_ptr<Catalogue> catalogue, std::function<void(const QString &)> tell)
{
    return offThread([catalogue, tell] {
        catalogue->refresh([tell](qsizetype done, qsizetype total) {
            // A library read in a moment says nothing.
            if (total >= 1000)
                tell(QStringLiteral("正在整理录音目录（第一次打开这个库时）：%1 / %2").arg(done).arg(total));
        });
        return true;
    });
}

} // namespace

QCoro::Task<> Desk::start()
{
    // What an import or a download cut short by a crash left behind, removed meanwhile: its
    // look through the library folder (one entry a recording) need not delay the list.
    QPointer<Desk> self(this);
    QFuture<Outcome<bool>> cleaning = removeAbandonedOffThread(m_locations);
    followAnalysisModel();
    // What was removed more than a month ago goes for good.
    if (Trash::expire(m_locations.root, m_clock.now()) > 0)
        Q_EMIT trashChanged();
    if (!m_catalogue->built()) {
        // The first start on this library (or after the catalogue was lost): every record is
        // read once, off the main thread, and how far it got shows.
        const auto tell = [desk = QPointer<Desk>(this)](const QString &text) {
            QMetaObject::invokeMethod(qApp, [desk, text] {
                if (desk)
                    desk->setBusyLine(QStringLiteral("catalogue"), text);
            }, Qt::QueuedConnection);
        };
        QFuture<Outcome<bool>> building = buildOffThread(m_catalogue, tell);
        co_await building;
        if (!self)
            co_return;
        setBusyLine(QStringLiteral("catalogue"), {});
    }
    // The shown day from the catalogue as it is; what changed while no window watched is
    // followed right after, as any other change is.
    load(std::nullopt, std::nullopt, false, false);
    co_await cleaning;
    if (!self)
        co_return;
    watchLibrary();
    m_catalogue->lookAtEveryRecordNext();
    QCoro::Task<> following = followDisk();
    co_await following;
    if (!self)
        co_return;
    // What a window or a command that ended before it was done left written down.
    m_transcriptions->resume(m_catalogue->withJobs());
    if (const QStringList files = ImportFlow::unfinished(m_locations.pendingImport()); !files.isEmpty()) {
        setImports(files);
        setImportSheet(true);
    }
}

void Desk::load(std::optional<QDateTime> date, std::optional<QString> key, bool preserveQuestions, bool refresh)
{
    const bool keep = preserveQuestions && date && Day::key(*date) == dayKey();
    const QList<Recording> before = today();
    if (!refreshCatalogue(refresh))
        return;
    // The day seen last while it has recordings, else the latest one's, else today.
    std::optional<QString> anchor;
    if (!date) {
        if (const std::optional<QString> mineDay = m_preferences.mineDay(); mineDay && m_catalogue->hasDay(*mineDay))
            anchor = mineDay;
        else
            anchor = m_catalogue->lastDay();
    }
    const QDateTime show = date ? *date : anchor ? Day::parse(*anchor) : m_clock.now();
    // Read again even when in memory: the catalogue may know of changes the watch has not told yet.
    readWeek(show, true);
    refreshIndex();

    if (keep) {
        markTurns(before);
        select(target(today(), key));
        if (!m_scope.isEmpty() && m_scope != weekScope)
            setScope(m_currentID);
        resetReports();
        return;
    }

    changeDay(show, key);
}

QStringList Desk::recordedDays() const
{
    QStringList keys;
    for (const CatalogueDay &day : m_libraryDays)
        keys.append(day.key);
    return keys;
}

bool Desk::refreshCatalogue(bool refresh)
{
    try {
        if (refresh)
            m_catalogue->refresh();
        assign(m_libraryDays, m_catalogue->days(), &Desk::recordedDaysChanged);
        tellSkipped(m_catalogue->skipped(), false);
    } catch (const std::exception &failure) {
        setError(errorText(failure));
        return false;
    }
    return true;
}

void Desk::tellSkipped(const QStringList &skipped, bool onlyNew)
{
    // Said once, not at every reload, unless other records go bad.
    QStringList fresh;
    for (const QString &problem : skipped) {
        if (!m_skipped.contains(problem))
            fresh.append(problem);
    }
    if (onlyNew ? fresh.isEmpty() : skipped == m_skipped) {
        return;
    }
    m_skipped = onlyNew ? m_skipped + fresh : skipped;
    if (const QStringList told = onlyNew ? fresh : skipped; !told.isEmpty())
        setError(RecordingStore::skippedMessage(told));
}

void Desk::tellNoted(const QList<Recording> &recordings)
{
    // Once for each record, like a skipped one.
    QList<Recording> fresh;
    for (const Recording &recording : recordings) {
        const QString told = recording.id + QLatin1Char('\n') + recording.notes.join(QString());
        if (!recording.notes.isEmpty() && !m_noted.contains(told)) {
            m_noted.insert(told);
            fresh.append(recording);
        }
    }
    if (!fresh.isEmpty())
        setError(RecordingStore::notedMessage(fresh));
}

void Desk::readWeek(const QDateTime &day, bool again)
{
    const QStringList days = Day::week(Day::key(day));
    const bool same = days.first() == m_loadedWeek;
    if (same && !again)
        return;
    // Taken first: a record changed between the two is read again by the next followDisk.
    const QHash<QString, RecordStamp> stamps = m_catalogue->stamps(days.first(), days.last());
    QStringList skipped;
    const QList<Recording> loaded = m_catalogue->read(days.first(), days.last(), &skipped);
    tellSkipped(skipped, true);
    tellNoted(loaded);
    const QList<Recording> all = m_records;
    if (!same && !m_loadedWeek.isEmpty())
        m_weekBasis.insert(m_loadedWeek, qHash(all));
    m_loadedWeek = days.first();
    m_stamps = stamps;
    setRecords(loaded);
    if (same) {
        markWeeks(all, loaded);
        markWeekTurns(all);
    } else if (const auto basis = m_weekBasis.constFind(days.first());
               basis != m_weekBasis.constEnd() && *basis != qHash(loaded)) {
        markWeekStale(days.first()); // changed while another week showed
    }
    m_weekBasis.insert(days.first(), qHash(loaded));
}

void Desk::markTurns(const QList<Recording> &before)
{
    QSet<QString> changed;
    for (const Recording &recording : today()) {
        if (!before.contains(recording))
            changed.insert(recording.id);
    }
    if (changed.isEmpty())
        return;
    QList<Turn> turns = m_turns;
    for (Turn &turn : turns) {
        if (turn.scope.isEmpty() || changed.contains(turn.scope))
            turn.stale = true;
    }
    setTurns(turns);
}

void Desk::markWeekTurns(const QList<Recording> &before)
{
    // A week's answer was made from the week's recordings as the engine reads them (time
    // and lines): a new title or a job written into a record leaves it as good as it was.
    const QStringList days = Day::week(dayKey());
    const bool changed = std::ranges::any_of(before, [&](const Recording &old) {
        if (!days.contains(old.date))
            return false;
        const auto now = Recording::find(m_records, old.id);
        return !now || now->date != old.date || Material::from(*now) != Material::from(old);
    });
    if (!changed)
        return;
    QList<Turn> turns = m_turns;
    for (Turn &turn : turns) {
        if (turn.scope == weekScope)
            turn.stale = true;
    }
    setTurns(turns);
}

void Desk::changeDay(const QDateTime &date, std::optional<QString> key)
{
    // Within the week, what was asked about the week stays, so a week's quote can show its day.
    const bool sameWeek = Day::week(Day::key(date)) == Day::week(dayKey());
    readWeek(date);
    assign(m_removed, std::optional<Recording>(), &Desk::removedChanged); // 撤销 is for right after
    setDay(date);
    setMonth(date);
    ++m_conversation;
    if (sameWeek && (m_week || m_scope == weekScope)) {
        QList<Turn> turns = m_turns;
        turns.removeIf([](const Turn &turn) { return turn.scope != weekScope; });
        setTurns(turns);
        if (m_scope != weekScope) {
            setQuestion({});
            setScope({});
            setChat(false);
        }
    } else {
        setQuestion({});
        setScope({});
        setTurns({});
        setChat(false);
    }
    m_preferences.setMineDay(Day::key(date));
    select(target(today(), key));
    resetReports();
}

void Desk::update(const Recording &recording, bool remove)
{
    if (held(recording.id)) {
        setError(heldReason());
        return;
    }
    // Never over what another process wrote since this one read the record.
    const std::optional<Recording> base =
        m_editing && m_editing->id == recording.id ? m_editing : Recording::find(m_records, recording.id);
    std::optional<Recording> stored;
    if (base && changedElsewhere(*base, stored))
        return;
    Recording saved = recording;
    if (stored)
        saved.job = stored->job;
    try {
        if (remove)
            Trash::put(saved, library(), m_locations.root, m_clock.now());
        else
            RecordingStore::save(saved, library());
    } catch (const std::exception &failure) {
        setError(errorText(failure));
        return;
    }
    load(Day::parse(recording.date), recording.id, !remove);
    if (remove) {
        assign(m_removed, std::optional(saved), &Desk::removedChanged);
        Q_EMIT trashChanged();
    }
}

void Desk::select(const std::optional<Recording> &recording)
{
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    setPlaying(false);
    setElapsed(0);
    setCurrentID(recording ? recording->id : QString());
    if (!recording)
        return;
    setShowingDetails(true);

    const QString audio = library() + QLatin1Char('/') + recording->id + QStringLiteral("/audio.wav");
    std::unique_ptr<AudioPlayer> player;
    try {
        if (m_players)
            player = m_players(audio);
    } catch (const std::exception &) {
        player.reset();
    }
    if (!player) {
        setError(missingAudio);
        return;
    }
    player->setRate(m_rate);
    m_player = std::move(player);
}

