// The Desk's state, its derived values and the shown day. What it runs lives beside it
// (DeskAnalysis.cpp, DeskImport.cpp, DeskFollow.cpp); its parts live in parts/.

#include "desk/Desk.h"

#include "analysis/EngineContract.h"
#include "analysis/ReportText.h"
#include "analysis/Request.h"
#include "desk/flows/CaptureFlow.h"
#include "desk/flows/ImportFlow.h"
#include "library/base/Leftovers.h"
#include "library/base/OffThread.h"
#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"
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
    , m_locations(std::move(locations))
    , m_preferences(preferences)
    , m_clock(clock)
    , m_catalogue(std::make_shared<Catalogue>(m_locations.catalogue(), m_locations.library()))
    , m_shown(new ShownDay(clock.now(), this))
    , m_transcriptions(new TranscriptionQueue(m_locations, RecordingStore::speechModelFiles(), RecordingStore::SpeechModel::of(RecordingStore::SpeechModel::Choice::standard).folder, clock, this))
    , m_search(new LibrarySearch(m_locations, this))
    , m_conversation(new Conversation(this))
    , m_reports(new Reports(this))
    , m_playback(new Playback(std::move(players), this))
    , m_models(new Models(dialogs, m_locations, preferences, *m_transcriptions, [this] { return m_smartRunning; }, this))
    , m_importSheet(new ImportSheet(dialogs, m_locations.library(), m_catalogue, this))
    , m_recorder(new Recorder(m_locations.library(), clock, this))
    , m_jobs(new Jobs(dialogs, m_locations, preferences, *m_transcriptions, *m_models, this))
{
    connect(m_models, &Models::modelsChanged, this, &Desk::followAnalysisModel);
    connect(m_models, &Models::analysisModelChanged, this, &Desk::followAnalysisModel);
    connect(m_models, &Models::busyLine, this, &Desk::setBusyLine);
    connect(m_models, &Models::failed, this, [this](const QString &message) { setError(message); });
    connect(m_jobs, &Jobs::finished, this, &Desk::reloadAfterJob);
    connect(m_jobs, &Jobs::failed, this, [this](const QString &failures) {
        // Added to what is still shown (the import's failures), so that one alert tells both.
        setError(m_error ? *m_error + QLatin1Char('\n') + failures : failures);
    });
    // A recording shows in its day from its first second, grows there and is transcribed
    // once it stops, as an import is.
    m_recorder->transcribeWith(*m_transcriptions);
    connect(m_recorder, &Recorder::reportDue, this, [this] { applyRecords(m_shown->records()); });
    connect(m_recorder, &Recorder::recordingChanged, &m_followSoon, qOverload<>(&QTimer::start));
    connect(m_recorder, &Recorder::finished, this, [this](const std::optional<Recording> &kept) {
        m_followSoon.start();
        if (!kept)
            return;
        if (m_shown->currentID() == kept->id)
            select(*kept); // it plays now
        QList<Recording> recorded;
        recorded.append(*kept);
        m_jobs->transcribe(recorded);
    });
    m_followSoon.setSingleShot(true);
    m_followSoon.setInterval(100);
    connect(&m_followSoon, &QTimer::timeout, this, [this] { followDisk(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_followSoon, qOverload<>(&QTimer::start));
    followAnalysisModel();
    m_models->applySpeechChoice();
}

Desk::~Desk()
{
    if (AudioPlayer *player = m_playback->player())
        player->stop();
    // The queue goes after this Desk's members: it tells nobody of its stop, and leaves its
    // jobs written down for the next start.
    m_transcriptions->disconnect(this);
    m_transcriptions->disconnect(m_jobs);
    m_transcriptions->stop();
}


void Desk::setWeek(bool week)
{
    if (m_shown->week() == week)
        return;
    m_shown->setWeek(week);
    // Questions follow what is shown: 问本周 in the week view, 问全天 back on the day.
    if (week)
        m_conversation->setScope(Conversation::weekScope);
    else if (m_conversation->aboutWeek())
        m_conversation->setScope({});
    resetReports();
}

void Desk::followAnalysisModel()
{
    // Until the user picks a method, questions go to the model only once it is there.
    m_conversation->followModel(m_models->modelStatus(LocalModel::Kind::analysis).state == LocalModel::State::installed);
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


void Desk::setBusyLine(const QString &work, const QString &text)
{
    if (text.isEmpty())
        m_busyLines.remove(work);
    else
        m_busyLines.insert(work, text);
    assign(m_busy, QStringList(m_busyLines.values()).join(QLatin1Char('\n')), &Desk::busyChanged);
}


// Derived values

QString Desk::library() const
{
    return m_locations.library();
}

QList<Recording> Desk::scoped() const
{
    if (m_conversation->aboutWeek())
        return m_shown->thisWeek();
    QList<Recording> recordings = m_shown->today();
    const QString scope = m_conversation->scope();
    if (!scope.isEmpty())
        recordings.removeIf([&scope](const Recording &recording) { return recording.id != scope; });
    return recordings;
}

bool Desk::held(const QString &id) const
{
    if (transcriptionOf(id))
        return true;
    const std::optional<Recording> recording = Recording::find(m_shown->records(), id);
    return recording && recording->capturing;
}

QString Desk::heldReason()
{
    return QStringLiteral("这段录音正在转写，转写结束或取消后才能修改。");
}

int Desk::line() const
{
    const auto recording = m_shown->selected();
    if (!recording)
        return -1;
    const double elapsed = m_playback->elapsed();
    for (qsizetype i = recording->segments.size() - 1; i >= 0; --i) {
        const Segment &segment = recording->segments.at(i);
        if (segment.start <= elapsed + 0.001)
            // In the pause after a line whose end is known, no line is being heard.
            return segment.end && elapsed > *segment.end + 0.001 ? -1 : int(i);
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
    // A recording whose process was cut off is kept as far as it got, and said so.
    if (const QStringList mended = mendCutOff(m_catalogue->withCaptures(), m_locations.library()); !mended.isEmpty()) {
        setError(mended.join(QLatin1Char('\n')));
        QCoro::Task<> again = followDisk();
        co_await again;
        if (!self)
            co_return;
    }
    // What a window or a command that ended before it was done left written down.
    m_transcriptions->resume(m_catalogue->withJobs());
    if (const QStringList files = ImportFlow::unfinished(m_locations.pendingImport()); !files.isEmpty()) {
        m_importSheet->setImports(files);
        m_importSheet->setImportSheet(true);
    }
}

void Desk::load(std::optional<QDateTime> date, std::optional<QString> key, bool preserveQuestions, bool refresh)
{
    const bool keep = preserveQuestions && date && Day::key(*date) == dayKey();
    const QList<Recording> before = m_shown->today();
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
    m_search->refreshIndex();

    if (keep) {
        markTurns(before);
        select(target(m_shown->today(), key));
        if (!m_conversation->scope().isEmpty() && !m_conversation->aboutWeek())
            m_conversation->setScope(m_shown->currentID());
        resetReports();
        return;
    }

    changeDay(show, key);
}

bool Desk::refreshCatalogue(bool refresh)
{
    try {
        if (refresh)
            m_catalogue->refresh();
        m_shown->setLibraryDays(m_catalogue->days());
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
    const QList<Recording> all = m_shown->records();
    if (!same && !m_loadedWeek.isEmpty())
        m_weekBasis.insert(m_loadedWeek, qHash(all));
    m_loadedWeek = days.first();
    m_stamps = stamps;
    m_shown->setRecords(loaded);
    if (same) {
        m_reports->markWeeks(all, loaded);
        markWeekTurns(all);
    } else if (const auto basis = m_weekBasis.constFind(days.first());
               basis != m_weekBasis.constEnd() && *basis != qHash(loaded)) {
        m_reports->markWeekStale(days.first()); // changed while another week showed
    }
    m_weekBasis.insert(days.first(), qHash(loaded));
}

void Desk::markTurns(const QList<Recording> &before)
{
    QSet<QString> changed;
    for (const Recording &recording : m_shown->today()) {
        if (!before.contains(recording))
            changed.insert(recording.id);
    }
    m_conversation->markDay(changed);
}

void Desk::markWeekTurns(const QList<Recording> &before)
{
    // A week's answer was made from the week's recordings as the engine reads them (time
    // and lines): a new title or a job written into a record leaves it as good as it was.
    const QStringList days = Day::week(dayKey());
    const bool changed = std::ranges::any_of(before, [&](const Recording &old) {
        if (!days.contains(old.date))
            return false;
        const auto now = Recording::find(m_shown->records(), old.id);
        return !now || now->date != old.date || Material::from(*now) != Material::from(old);
    });
    if (changed)
        m_conversation->markWeek();
}

void Desk::changeDay(const QDateTime &date, std::optional<QString> key)
{
    // Within the week, what was asked about the week stays, so a week's quote can show its day.
    const bool sameWeek = Day::week(Day::key(date)) == Day::week(dayKey());
    readWeek(date);
    assign(m_removed, std::optional<Recording>(), &Desk::removedChanged); // 撤销 is for right after
    m_shown->setDay(date);
    m_shown->setMonth(date);
    m_conversation->leaveDay(sameWeek && (showsWeek() || m_conversation->aboutWeek()));
    m_preferences.setMineDay(Day::key(date));
    select(target(m_shown->today(), key));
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
        m_editing && m_editing->id == recording.id ? m_editing : Recording::find(m_shown->records(), recording.id);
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
    m_playback->close();
    m_shown->setCurrentID(recording ? recording->id : QString());
    if (!recording)
        return;
    setShowingDetails(true);
    // A recording being made plays once it has stopped; until then its audio grows.
    if (recording->capturing)
        return;

    const QString audio = library() + QLatin1Char('/') + recording->id + QStringLiteral("/audio.wav");
    if (!m_playback->open(audio))
        setError(missingAudio);
}

void Desk::listen(const Quote &quote)
{
    // A quote of a week report or answer can be from another day of the week.
    const bool overWeek = showsWeek() || m_conversation->aboutWeek();
    if (const auto recording = Recording::find(m_shown->thisWeek(), quote.id); overWeek && recording && recording->date != dayKey())
        changeDay(Day::parse(recording->date), quote.id);
    else if (m_shown->currentID() != quote.id)
        select(Recording::find(m_shown->today(), quote.id));
    setShowingDetails(true);
    m_playback->jump(quote.start, true);
}

void Desk::listen(const SearchHit &hit)
{
    if (Day::key(m_shown->day()) != hit.date)
        changeDay(Day::parse(hit.date), hit.id);
    else if (m_shown->currentID() != hit.id)
        select(Recording::find(m_shown->today(), hit.id));
    if (m_shown->currentID() != hit.id)
        return; // removed since it was found
    setShowingDetails(true);
    m_playback->jump(hit.start, true);
}

