#include "desk/Desk.h"

#include "analysis/Agent.h"
#include "library/AtomicFile.h"
#include "library/Leftovers.h"
#include "library/OffThread.h"
#include "library/RecordingStore.h"
#include "library/Transcription.h"
#include "records/RecordingError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <memory>
#include <exception>
#include <ranges>

namespace {

const QString mineDayKey = QStringLiteral("mineDay");
const QString importing = QStringLiteral("正在导入…");
const QString transcribing = QStringLiteral("正在本机转写…");
const QString missingAudio = QStringLiteral("找不到可回听的音频，请检查原文件。");

QSettings preferences()
{
    return QSettings(QStringLiteral("Norva"), QStringLiteral("Norva"));
}

// Every co_await below waits on a named task: g++ 12 mishandles temporaries (a lambda, an
// optional, a std::function) that live inside a co_await expression and destroys them twice.

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return errorText(error);
    } catch (...) {
        return QStringLiteral("未知错误。");
    }
}

std::optional<Recording> find(const QList<Recording> &recordings, const QString &id)
{
    const auto found = std::ranges::find(recordings, id, &Recording::id);
    if (found == recordings.end())
        return std::nullopt;
    return *found;
}

// The first recording with the key, else the first of all; none for an empty list.
std::optional<Recording> target(const QList<Recording> &recordings, const std::optional<QString> &key)
{
    if (key) {
        if (auto found = find(recordings, *key))
            return found;
    }
    if (recordings.isEmpty())
        return std::nullopt;
    return recordings.first();
}

} // namespace

Desk::Desk(Dialogs &dialogs, AudioPlayerFactory players, Locations locations, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_players(std::move(players))
    , m_locations(std::move(locations))
    , m_analysisModel(ServiceModel::release())
    , m_speechModel(RecordingStore::speechModelFiles())
    , m_day(QDateTime::currentDateTime())
    , m_month(m_day)
    , m_template(templates().first())
{
}

Desk::~Desk()
{
    // A first build of the index can take a while; it keeps what it did so far.
    m_stopIndexing->store(true);
    if (m_player)
        m_player->stop();
}

template<typename T, typename Signal>
void Desk::assign(T &member, const T &value, Signal changed)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(this->*changed)();
}

QStringList Desk::templates()
{
    return {QStringLiteral("每日回顾"), QStringLiteral("承诺与待办"), QStringLiteral("沟通复盘")};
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
    resetReports();
}
void Desk::setQuestion(const QString &question) { assign(m_question, question, &Desk::questionChanged); }
void Desk::setUseSmart(bool useSmart) { assign(m_useSmart, useSmart, &Desk::useSmartChanged); }
void Desk::setShowingDetails(bool showing) { assign(m_showingDetails, showing, &Desk::showingDetailsChanged); }
void Desk::setError(const std::optional<QString> &error) { assign(m_error, error, &Desk::errorChanged); }
void Desk::setEditing(const std::optional<Recording> &editing) { assign(m_editing, editing, &Desk::editingChanged); }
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
void Desk::setBusy(const QString &busy) { assign(m_busy, busy, &Desk::busyChanged); }
void Desk::setElapsed(double elapsed) { assign(m_elapsed, elapsed, &Desk::elapsedChanged); }
void Desk::setSearchHits(const QList<SearchHit> &hits) { assign(m_searchHits, hits, &Desk::searchHitsChanged); }
void Desk::setSearchStatus(const QString &status) { assign(m_searchStatus, status, &Desk::searchStatusChanged); }
void Desk::setPlaying(bool playing) { assign(m_playing, playing, &Desk::playingChanged); }

void Desk::setCaches(const ReportMap &full, const ReportMap &smart)
{
    if (m_fullReports == full && m_smartReports == smart)
        return;
    m_fullReports = full;
    m_smartReports = smart;
    keepWeek();
    Q_EMIT reportCachesChanged();
}

void Desk::keepWeek()
{
    if (!m_week)
        return;
    WeekReports &kept = m_weeks[Day::week(dayKey()).first()];
    kept.reports = m_reports;
    kept.full = m_fullReports;
    kept.smart = m_smartReports;
}

void Desk::markWeeks(const QList<Recording> &before, const QList<Recording> &after)
{
    for (auto kept = m_weeks.begin(); kept != m_weeks.end(); ++kept) {
        const QStringList days = Day::week(kept.key());
        const auto inWeek = [&days](QList<Recording> recordings) {
            recordings.removeIf([&days](const Recording &r) { return !days.contains(r.date); });
            return recordings;
        };
        if (inWeek(before) == inWeek(after))
            continue;
        // Excerpts are quick to make again; a smart page took minutes, so it stays, marked.
        WeekReports &week = kept.value();
        week.reports.removeIf([](const auto &entry) { return !entry.value().credit; });
        week.full.clear();
        for (const QString &name : week.reports.keys())
            week.stale.insert(name);
        for (const QString &name : week.smart.keys())
            week.stale.insert(name);
    }
}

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
    return find(today(), m_currentID);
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
    return m_week && shown && shown->credit
        && m_weeks.value(Day::week(dayKey()).first()).stale.contains(m_template);
}

int Desk::line() const
{
    const auto recording = selected();
    if (!recording)
        return -1;
    for (qsizetype i = recording->segments.size() - 1; i >= 0; --i) {
        if (recording->segments.at(i).start <= m_elapsed + 0.001)
            return int(i);
    }
    return -1;
}

QString Desk::coverage(const QList<Recording> &recordings)
{
    const qsizetype n = recordings.size();
    const qsizetype t = std::ranges::count_if(recordings, [](const Recording &r) { return !r.segments.isEmpty(); });
    if (t == n)
        return QStringLiteral("%1 段录音").arg(n);
    return QStringLiteral("%1 / %2 段有转写").arg(t).arg(n);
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

} // namespace

QCoro::Task<> Desk::start()
{
    // What an import or a download cut short by a crash left behind.
    QPointer<Desk> self(this);
    QFuture<Outcome<bool>> cleaning = removeAbandonedOffThread(m_locations);
    co_await cleaning;
    if (!self)
        co_return;
    load(std::nullopt, std::nullopt, false);
}

void Desk::load(std::optional<QDateTime> date, std::optional<QString> key, bool preserveQuestions)
{
    const bool keep = preserveQuestions && date && Day::key(*date) == dayKey();
    const QList<Recording> before = today();
    const QList<Recording> all = m_records;

    QList<Recording> loaded;
    QStringList skipped;
    try {
        loaded = RecordingStore::load(library(), &skipped);
    } catch (const std::exception &failure) {
        setError(errorText(failure));
        return;
    }
    // Said once, not at every reload, unless other records go bad.
    if (skipped != m_skipped) {
        m_skipped = skipped;
        if (!skipped.isEmpty())
            setError(RecordingStore::skippedMessage(skipped));
    }
    const QVariant mineDay = preferences().value(mineDayKey);
    setRecords(loaded);
    markWeeks(all, loaded);
    refreshIndex();

    if (keep) {
        QSet<QString> changed;
        for (const Recording &recording : today()) {
            if (!before.contains(recording))
                changed.insert(recording.id);
        }
        if (!changed.isEmpty()) {
            QList<Turn> turns = m_turns;
            for (Turn &turn : turns) {
                if (turn.scope.isEmpty() || turn.scope == weekScope || changed.contains(turn.scope))
                    turn.stale = true;
            }
            setTurns(turns);
        }
        select(target(today(), key));
        if (!m_scope.isEmpty() && m_scope != weekScope)
            setScope(m_currentID);
        resetReports();
        return;
    }

    std::optional<Recording> anchor;
    if (mineDay.isValid()) {
        const QString shown = mineDay.toString();
        const auto last = std::ranges::find(loaded | std::views::reverse, shown, &Recording::date);
        if (last != (loaded | std::views::reverse).end())
            anchor = *last;
    }
    if (!anchor && !loaded.isEmpty())
        anchor = loaded.last();
    const QDateTime show = date ? *date : anchor ? Day::parse(anchor->date) : QDateTime::currentDateTime();
    changeDay(show, key);
}

void Desk::changeDay(const QDateTime &date, std::optional<QString> key)
{
    // Within the week, what was asked about the week stays, so a week's quote can show its day.
    const bool sameWeek = Day::week(Day::key(date)) == Day::week(dayKey());
    setDay(date);
    setMonth(date);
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
    preferences().setValue(mineDayKey, Day::key(date));
    select(target(today(), key));
    resetReports();
}

void Desk::update(const Recording &recording, bool remove)
{
    try {
        if (remove)
            RecordingStore::remove(recording, library());
        else
            RecordingStore::save(recording, library());
    } catch (const std::exception &failure) {
        setError(errorText(failure));
        return;
    }
    load(Day::parse(recording.date), recording.id, !remove);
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

// Analysis

void Desk::resetReports()
{
    const WeekReports kept = m_week ? m_weeks.value(Day::week(dayKey()).first()) : WeekReports();
    setReports(kept.reports);
    setCaches(kept.full, kept.smart);
    refresh();
}

QCoro::Task<> Desk::refresh()
{
    const QString key = spanKey();
    const QString templateName = m_template;
    const QList<Recording> recordings = span();
    if (m_reports.contains(templateName))
        co_return;
    if (std::ranges::none_of(recordings, [](const Recording &r) { return !r.segments.isEmpty(); }))
        co_return;

    QPointer<Desk> self(this);
    const QString action = QStringLiteral("quick");
    const std::optional<QString> noQuestion;
    const Locations where = m_locations;
    std::optional<ResultPage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<ResultPage> running = Agent::run(action, recordings, noQuestion, templateName, false, where);
        page = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(describe(failure));
    } else if (spanKey() == key && span() == recordings && !m_reports.contains(templateName)) {
        // Anything else means the page was asked for other material and is of no use now.
        ReportMap reports = m_reports;
        reports.insert(templateName, *page);
        setReports(reports);
    }
    Q_EMIT excerptSettled();
}

QCoro::Task<> Desk::analyze(QString kind, bool consent)
{
    if (!m_busy.isEmpty())
        co_return;
    const bool isAsk = kind == QLatin1String("ask");
    const QString question = m_question.trimmed();
    const bool smart = !isAsk || m_useSmart;
    const QString templateName = m_template;
    const QString scope = m_scope;

    QList<Recording> recordings;
    if (isAsk) {
        recordings = scoped();
        if (question.isEmpty())
            co_return;
        setBusy(QStringLiteral("正在查找原话…"));
    } else {
        recordings = span();
        setBusy(m_week ? QStringLiteral("正在整理周报…") : QStringLiteral("正在整理日报…"));
    }
    setChat(isAsk);

    QPointer<Desk> self(this);
    const Locations where = m_locations;
    const ServiceModel model = m_analysisModel;

    QString action = QStringLiteral("quick");
    if (smart) {
        QCoro::Task<std::optional<QString>> offering = offerModel(LocalModel::Kind::analysis);
        const std::optional<QString> offerFailure = co_await offering;
        if (!self)
            co_return;
        if (offerFailure)
            setError(*offerFailure);
        if (!ServiceModel::installed(where.root, model)) {
            setBusy({});
            co_return;
        }
        action = QStringLiteral("smart");
    }

    std::optional<QString> asked;
    std::optional<QString> reportTemplate;
    if (isAsk)
        asked = question;
    else
        reportTemplate = templateName;
    std::optional<ResultPage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<ResultPage> running = Agent::run(action, recordings, asked, reportTemplate, consent, where);
        page = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(describe(failure));
        setBusy({});
        co_return;
    }
    if (page->error) {
        setError(*page->error);
        setBusy({});
        co_return;
    }
    if (action == QLatin1String("smart") && page->fallback.value_or(false)) {
        QCoro::Task<> checking = checkDamage();
        co_await checking;
        if (!self)
            co_return;
    }

    if (isAsk) {
        QList<Turn> turns = m_turns;
        turns.append(Turn::create(question, scope, *page));
        setTurns(turns);
        setQuestion({});
    } else {
        ReportMap reports = m_reports;
        const auto old = m_reports.constFind(templateName);
        if (old != m_reports.constEnd() && !old->credit && !page->fallback.value_or(false)) {
            ReportMap full = m_fullReports;
            ReportMap smartPages = m_smartReports;
            full.insert(templateName, *old);
            smartPages.insert(templateName, *page);
            setCaches(full, smartPages);
        }
        reports.insert(templateName, *page);
        if (m_week && page->credit)
            m_weeks[Day::week(dayKey()).first()].stale.remove(templateName);
        setReports(reports);
    }
    setBusy({});
}

void Desk::askSelected()
{
    if (m_currentID.isEmpty() || !find(today(), m_currentID))
        return;
    setScope(m_currentID);
    setChat(true);
}

void Desk::askDay()
{
    setScope({});
    setChat(true);
}

void Desk::askWeek()
{
    setScope(weekScope);
    setChat(true);
}

void Desk::retry(const Turn &turn)
{
    setQuestion(turn.question);
    setScope(turn.scope);
    setChat(true);
}

void Desk::showFullReport()
{
    showKept(m_fullReports);
}

void Desk::showSmartReport()
{
    showKept(m_smartReports);
}

void Desk::showKept(const ReportMap &kept)
{
    ReportMap reports = m_reports;
    if (const auto page = kept.constFind(m_template); page != kept.constEnd())
        reports.insert(m_template, *page);
    else
        reports.remove(m_template);
    setReports(reports);
}

// Import and transcription

void Desk::chooseFiles()
{
    const QStringList files = m_dialogs.chooseAudioFiles(QStringLiteral("添加录音"));
    if (files.isEmpty())
        return;
    setImports(files);
    setImportSheet(true);
}

QCoro::Task<> Desk::addFiles(QDateTime date, QString source, bool transcribe)
{
    const QStringList files = m_imports;
    setImports({});
    // A time the clocks skip (the hour of a daylight-saving change) is no moment, but it is
    // what the user set: the wall-clock time is kept as given.
    const QString time = (date.isValid() ? date.toLocalTime().time() : date.time()).toString(QStringLiteral("HH:mm"));
    setBusy(importing);

    QPointer<Desk> self(this);
    const QString folder = library();
    const QString day = Day::key(date);
    QStringList errors;
    QList<Recording> added;
    for (const QString &file : files) {
        const QFileInfo info(file);
        const QString title = info.completeBaseName();
        std::exception_ptr failure;
        try {
            QFuture<Outcome<Recording>> adding =
                offThread([=] { return RecordingStore::add(file, folder, title, day, time, source); });
            Outcome<Recording> made = co_await adding;
            added.append(unwrap(std::move(made)));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            errors.append(info.fileName() + QStringLiteral("  ") + describe(failure));
    }
    if (!self)
        co_return;
    m_lastImported.clear();
    for (const Recording &recording : added)
        m_lastImported.append(recording.id);

    if (transcribe && !added.isEmpty()) {
        // The new recordings show, not yet transcribed, while the transcription runs.
        load(date, added.last().id, true);
        QCoro::Task<QStringList> batch = transcribeBatch(added);
        const QStringList lines = co_await batch; // g++ 12 loses a co_await inside +=
        errors += lines;
        if (!self)
            co_return;
    }
    if (!added.isEmpty())
        load(date, added.last().id, true);
    setBusy({});
    if (!errors.isEmpty())
        setError(errors.join(QLatin1Char('\n')));
}

QCoro::Task<> Desk::transcribe(Recording recording)
{
    QList<Recording> one;
    one.append(recording);
    QCoro::Task<> running = transcribe(one, recording.id);
    co_await running;
}

QCoro::Task<> Desk::transcribePending()
{
    QList<Recording> pending = today();
    pending.removeIf([](const Recording &r) { return !r.segments.isEmpty(); });
    QCoro::Task<> running = transcribe(pending, m_currentID);
    co_await running;
}

QCoro::Task<> Desk::transcribe(QList<Recording> recordings, QString selecting)
{
    if (recordings.isEmpty() || !m_busy.isEmpty())
        co_return;
    setBusy(transcribing);

    QPointer<Desk> self(this);
    QCoro::Task<QStringList> batch = transcribeBatch(recordings);
    const QStringList errors = co_await batch;
    if (!self)
        co_return;
    load(m_day, selecting.isEmpty() ? std::nullopt : std::optional(selecting), true);
    if (!errors.isEmpty())
        setError(errors.join(QLatin1Char('\n')));
    setBusy({});
}

QCoro::Task<QStringList> Desk::transcribeBatch(QList<Recording> recordings)
{
    QStringList lines;
    QPointer<Desk> self(this);
    if (!recordings.isEmpty()) {
        QCoro::Task<std::optional<QString>> offering = offerModel(LocalModel::Kind::speech);
        const std::optional<QString> downloadFailure = co_await offering;
        if (!self)
            co_return lines;
        if (downloadFailure)
            lines.append(*downloadFailure);
    }
    const QString folder = library();
    const Locations where = m_locations;
    const QList<ServiceModel> model = m_speechModel;
    const qsizetype n = recordings.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Recording &recording = recordings.at(i);
        const QString position = QStringLiteral("正在本机转写 · %1 / %2").arg(i + 1).arg(n);
        if (self)
            setBusy(position);
        // Progress arrives on a worker thread; the text is set on this one. A report that
        // arrives after this recording is done is dropped.
        const auto current = std::make_shared<std::atomic<bool>>(true);
        RecordingStore::SpeechWatch watch;
        watch.progress = [self, position, current](double share) {
            const QString text = position + QStringLiteral(" · %1%").arg(int(share * 100));
            // The application outlives every batch; self is only read on the main thread.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, text, current] {
                if (self && *current)
                    self->setBusy(text);
            }, Qt::QueuedConnection);
        };
        std::exception_ptr failure;
        try {
            QCoro::Task<Recording> running = RecordingStore::transcribe(recording, folder, where, model, watch);
            const Recording done = co_await running;
            if (done.failure)
                lines.append(recording.title + QStringLiteral(" · ") + *done.failure);
        } catch (...) {
            failure = std::current_exception();
        }
        *current = false;
        if (failure)
            lines.append(recording.title + QStringLiteral(" · ") + describe(failure));
    }
    co_return lines;
}

// Playback

void Desk::jump(double seconds, bool play)
{
    if (!m_player)
        return;
    // Written so that a NaN lands at 0 as well.
    double t = seconds >= 0 ? seconds : 0;
    const double duration = m_player->duration();
    if (duration < t)
        t = duration;
    m_player->setCurrentTime(t);
    setElapsed(m_player->currentTime());
    if (!play)
        return;
    const bool started = m_player->play();
    setPlaying(started);
    // Said once: every press of play would otherwise bring the same alert.
    if (!started && !m_toldUnplayable) {
        m_toldUnplayable = true;
        setError(QStringLiteral("无法播放：这台电脑没有可用的音频输出。"));
    }
}

void Desk::listen(const Quote &quote)
{
    // A quote of a week report or answer can be from another day of the week.
    const bool overWeek = m_week || m_scope == weekScope;
    if (const auto recording = find(thisWeek(), quote.id); overWeek && recording && recording->date != dayKey())
        changeDay(Day::parse(recording->date), quote.id);
    else if (m_currentID != quote.id)
        select(find(today(), quote.id));
    setShowingDetails(true);
    jump(quote.start, true);
}

void Desk::listen(const SearchHit &hit)
{
    if (Day::key(m_day) != hit.date)
        changeDay(Day::parse(hit.date), hit.id);
    else if (m_currentID != hit.id)
        select(find(today(), hit.id));
    if (m_currentID != hit.id)
        return; // removed since it was found
    setShowingDetails(true);
    jump(hit.start, true);
}

void Desk::togglePlay()
{
    if (!m_player)
        return;
    if (m_player->isPlaying()) {
        m_player->pause();
        setPlaying(false);
        return;
    }
    if (m_elapsed >= m_player->duration() - 0.01)
        jump(0, true);
    else
        jump(m_elapsed, true);
}

void Desk::tick()
{
    if (!m_playing || !m_player)
        return;
    const bool running = m_player->isPlaying();
    setPlaying(running);
    // A player that stopped by itself ran out of audio: show it played to the end.
    setElapsed(running ? m_player->currentTime() : m_player->duration());
}

// Search

namespace {

// Kept out of the coroutines (see offThread).
QFuture<Outcome<std::shared_ptr<SearchIndex>>> updateIndexOffThread(std::shared_ptr<SearchIndex> index,
                                                                     const Locations &where,
                                                                     std::shared_ptr<std::atomic_bool> stop)
{
    return offThread([index, where, stop] {
        const std::shared_ptr<SearchIndex> updated = index ? index : std::make_shared<SearchIndex>(where.searchIndex());
        updated->update(where.library(), stop.get());
        return updated;
    });
}

QFuture<Outcome<std::optional<SearchResults>>> searchOffThread(std::shared_ptr<SearchIndex> index, const QString &text)
{
    return offThread([index, text] { return index->search(text, std::nullopt, std::nullopt, searchPage); });
}

QString unavailable(const QString &why)
{
    return QStringLiteral("搜索暂不可用：") + why;
}

QString foundText(const SearchResults &results)
{
    if (results.found == 0)
        return QStringLiteral("没有找到相关的话");
    if (results.more)
        return QStringLiteral("找到 %1 句以上，显示最新的 %2 句").arg(results.found).arg(results.hits.size());
    if (results.hits.size() < results.found)
        return QStringLiteral("找到 %1 句，显示最新的 %2 句").arg(results.found).arg(results.hits.size());
    return QStringLiteral("找到 %1 句").arg(results.found);
}

} // namespace

void Desk::setSearchText(const QString &text)
{
    assign(m_searchText, text, &Desk::searchTextChanged);
    search();
}

QCoro::Task<> Desk::refreshIndex()
{
    if (m_indexing) {
        m_indexBehind = true;
        co_return;
    }
    m_indexing = true;
    QPointer<Desk> self(this);
    do {
        m_indexBehind = false;
        QFuture<Outcome<std::shared_ptr<SearchIndex>>> updating = updateIndexOffThread(m_index, m_locations, m_stopIndexing);
        Outcome<std::shared_ptr<SearchIndex>> updated = co_await updating;
        if (!self)
            co_return;
        try {
            m_index = unwrap(std::move(updated));
            m_indexProblem.reset();
        } catch (const std::exception &failure) {
            m_indexProblem = errorText(failure);
        }
    } while (m_indexBehind);
    m_indexing = false;
    search();
}

QCoro::Task<> Desk::search()
{
    const QString text = m_searchText;
    const quint64 ticket = ++m_searches;
    if (text.trimmed().isEmpty()) {
        setSearchHits({});
        setSearchStatus({});
        co_return;
    }
    if (m_indexProblem || !m_index) {
        // Searched again once the index is ready.
        setSearchHits({});
        setSearchStatus(m_indexProblem ? unavailable(*m_indexProblem) : QStringLiteral("正在更新搜索索引…"));
        co_return;
    }
    QPointer<Desk> self(this);
    QFuture<Outcome<std::optional<SearchResults>>> searching = searchOffThread(m_index, text);
    Outcome<std::optional<SearchResults>> outcome = co_await searching;
    if (!self || ticket != m_searches)
        co_return;
    try {
        const std::optional<SearchResults> results = unwrap(std::move(outcome));
        if (!results)
            co_return; // a newer search took over
        setSearchHits(results->hits);
        setSearchStatus(foundText(*results));
    } catch (const std::exception &failure) {
        setSearchHits({});
        setSearchStatus(unavailable(errorText(failure)));
        refreshIndex(); // a damaged index is made again
    }
}

// Export

QString Desk::reportText() const
{
    const QList<Recording> recordings = span();
    const std::optional<ResultPage> shown = report();
    const QStringList days = Day::week(dayKey());
    QStringList lines;
    lines.append((m_week ? days.first() + QStringLiteral(" – ") + days.last() : dayKey()) + QStringLiteral("   ")
                 + m_template + QStringLiteral(" · Norva"));
    lines.append((m_week ? QStringLiteral("本周 · ") : QStringLiteral("全天 · ")) + coverage(recordings)
                 + QStringLiteral("  ") + (shown ? shown->mode() : QString()));
    const auto quoteLine = [](const Quote &quote, const Recording &recording) {
        return QStringLiteral("• ") + quote.text + QStringLiteral(" 〔") + recording.time + QLatin1Char(' ')
            + recording.title + QStringLiteral(" / ") + durationLabel(quote.start) + QStringLiteral("〕");
    };
    if (shown && shown->groups) {
        for (const SectionResult &section : *shown->groups) {
            lines.append(QString());
            lines.append(section.heading);
            if (!m_week) {
                for (const Quote &quote : section.items) {
                    if (const auto recording = find(recordings, quote.id))
                        lines.append(quoteLine(quote, *recording));
                }
                continue;
            }
            // A week's quotes stand under the day they were said, days in calendar order.
            for (const QString &day : days) {
                bool headed = false;
                for (const Quote &quote : section.items) {
                    const auto recording = find(recordings, quote.id);
                    if (!recording || recording->date != day)
                        continue;
                    if (!headed) {
                        const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
                        lines.append(Day::weekday(day) + QStringLiteral(" %1月%2日").arg(date.month()).arg(date.day()));
                        headed = true;
                    }
                    lines.append(quoteLine(quote, *recording));
                }
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void Desk::takeReport(bool save)
{
    const QString text = reportText();
    if (!save) {
        m_dialogs.setClipboardText(text);
        return;
    }
    const QStringList days = Day::week(dayKey());
    const QString covered = m_week ? days.first() + QStringLiteral("至") + days.last() : dayKey();
    const QString name = QStringLiteral("Norva-") + covered + QLatin1Char('-') + m_template + QStringLiteral(".txt");
    const std::optional<QString> path = m_dialogs.chooseSaveLocation(name, QStringLiteral("纯文本 (*.txt)"));
    if (!path || path->isEmpty())
        return;

    try {
        AtomicFile::write(*path, text.toUtf8());
    } catch (...) {
        setError(describe(std::current_exception()));
    }
}
