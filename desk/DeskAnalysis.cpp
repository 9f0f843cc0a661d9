// The Desk's reports and answers: the excerpt report made in the background for what is
// shown, the smart report and answers on request, the week's kept reports, and the export.

#include "desk/Desk.h"

#include "analysis/ReportText.h"
#include "desk/flows/AnalysisFlow.h"
#include "library/base/AtomicFile.h"
#include "records/RecordingError.h"
#include "records/TranscriptText.h"

#include <QPointer>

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
        if (inWeek(before) != inWeek(after))
            markWeekStale(kept.key());
    }
}

void Desk::markWeekStale(const QString &monday)
{
    const auto kept = m_weeks.find(monday);
    if (kept == m_weeks.end())
        return;
    // Excerpts are quick to make again; a smart page took minutes, so it stays, marked.
    WeekReports &week = kept.value();
    week.reports.removeIf([](const auto &entry) { return !entry.value().credit; });
    week.full.clear();
    for (const QString &name : week.reports.keys())
        week.stale.insert(name);
    for (const QString &name : week.smart.keys())
        week.stale.insert(name);
}

// Analysis

void Desk::resetReports()
{
    // A smart page that came for this day while another was shown is shown now, once.
    const WeekReports kept = m_week ? m_weeks.value(Day::week(dayKey()).first()) : m_days.take(dayKey());
    m_staleDay = m_week ? QSet<QString>() : kept.stale;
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
    if (!Recording::anyTranscribed(recordings))
        co_return;

    QPointer<Desk> self(this);
    std::optional<ResultPage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<ResultPage> running = AnalysisFlow::report(recordings, templateName, false, m_locations);
        page = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(errorText(failure));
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
    // One smart request at a time, and one quick one beside it (a quick question while the
    // model writes a report); neither holds anything else of the window.
    const bool isAsk = kind == QLatin1String("ask");
    const QString question = m_conversation->question().trimmed();
    const bool smart = !isAsk || m_conversation->useSmart();
    bool &lock = smart ? m_smartRunning : m_quickRunning;
    if (lock)
        co_return;
    const QString templateName = m_template;
    const QString scope = m_conversation->scope();
    // Where the result goes, whatever the user looks at by the time it comes.
    const QString key = spanKey();
    const QString day = dayKey();
    const bool week = m_week;
    const quint64 round = m_conversation->round();

    QList<Recording> recordings;
    QString doing;
    if (isAsk) {
        recordings = scoped();
        if (question.isEmpty())
            co_return;
        doing = AnalysisFlow::answering();
    } else {
        recordings = span();
        doing = AnalysisFlow::makingReport(m_week);
    }
    lock = true;
    if (smart)
        m_smartDoing = doing;
    if (smart || !m_smartRunning)
        setAnalysing(doing);
    m_conversation->setChat(isAsk);

    QPointer<Desk> self(this);
    const Locations where = m_locations;

    // Without the model a question still gets its answer, from excerpts, and says why.
    bool useModel = smart;
    if (smart) {
        QCoro::Task<ModelFlow::Offered> offering = m_models->offerModel(LocalModel::Kind::analysis);
        const ModelFlow::Offered offered = co_await offering;
        if (!self)
            co_return;
        if (offered.failure)
            setError(*offered.failure);
        if (!offered.installed) {
            if (!isAsk) {
                // The excerpt report stays and says why it is not the smart one.
                const auto shown = m_reports.constFind(templateName);
                if (spanKey() == key && shown != m_reports.constEnd() && !shown->credit) {
                    ReportMap reports = m_reports;
                    reports[templateName].notice = AnalysisFlow::withoutModel();
                    setReports(reports);
                }
                endAnalysis(smart);
                co_return;
            }
            useModel = false;
        }
    }

    QCoro::Task<AnalysisFlow::Outcome> running =
        AnalysisFlow::request(recordings, isAsk ? std::optional(question) : std::nullopt, templateName, smart, useModel,
                              where, consent);
    AnalysisFlow::Outcome outcome = co_await running;
    if (!self)
        co_return;
    if (outcome.failure) {
        setError(*outcome.failure);
        endAnalysis(smart);
        co_return;
    }
    std::optional<ResultPage> &page = outcome.page;
    if (useModel) {
        QCoro::Task<> checking = m_models->checkDamage(*page);
        co_await checking;
        if (!self)
            co_return;
    }

    if (isAsk) {
        // The turns it belonged to are gone once another day shows (a week's stay within the week).
        const bool kept = scope == Conversation::weekScope ? Day::week(dayKey()) == Day::week(day)
                                                            : round == m_conversation->round();
        if (kept)
            m_conversation->answered(Turn::create(question, scope, *page));
    } else if (spanKey() == key) {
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
        // Made from what the span held when it was asked for; a job may have changed it since.
        const bool current = span() == recordings;
        QSet<QString> &stale = m_week ? m_weeks[Day::week(dayKey()).first()].stale : m_staleDay;
        if (page->credit && current)
            stale.remove(templateName);
        else if (page->credit)
            stale.insert(templateName);
        setReports(reports);
        Q_EMIT reportCachesChanged();
    } else {
        keepElsewhere(week, day, templateName, *page);
    }
    endAnalysis(smart);
}

void Desk::endAnalysis(bool smart)
{
    (smart ? m_smartRunning : m_quickRunning) = false;
    // What still runs says so; the quick one tells nothing once it is done.
    setAnalysing(m_smartRunning ? m_smartDoing : QString());
}

void Desk::keepElsewhere(bool week, const QString &day, const QString &templateName, const ResultPage &page)
{
    WeekReports &kept = week ? m_weeks[Day::week(day).first()] : m_days[day];
    const auto old = kept.reports.constFind(templateName);
    if (old != kept.reports.constEnd() && !old->credit && !page.fallback.value_or(false)) {
        kept.full.insert(templateName, *old);
        kept.smart.insert(templateName, page);
    }
    kept.reports.insert(templateName, page);
    kept.stale.remove(templateName);
}

void Desk::askSelected()
{
    if (m_currentID.isEmpty() || !Recording::find(today(), m_currentID))
        return;
    m_conversation->ask(m_currentID);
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

// Export

QString Desk::reportText() const
{
    return ReportText::report(report(), span(), dayKey(), m_template, m_week, m_clock.today());
}

ReportWriter Desk::plainReportWriter()
{
    return {QStringLiteral("纯文本 (*.txt)"), [](const ReportText::Outline &outline, const QString &path) {
                AtomicFile::write(path, ReportText::plain(outline).toUtf8());
            }};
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
    const QString name = QStringLiteral("Norva-") + covered + QLatin1Char('-') + ReportText::templateTitle(m_template, m_week)
        + QStringLiteral(".txt");
    const std::optional<QString> path =
        m_dialogs.chooseSaveLocation(m_week ? QStringLiteral("导出周报") : QStringLiteral("导出日报"), name,
                                     m_reportWriter.filter);
    if (!path || path->isEmpty())
        return;

    try {
        m_reportWriter.write(ReportText::outline(report(), span(), dayKey(), m_template, m_week, m_clock.today()), *path);
    } catch (...) {
        setError(errorText(std::current_exception()));
        return;
    }
    Q_EMIT exported(*path);
}

void Desk::takeTranscript(const Recording &recording)
{
    // A title may hold what a file name cannot.
    QString title = recording.title;
    title.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString name = QStringLiteral("Norva-") + recording.date + QLatin1Char('-') + title + QStringLiteral(".txt");
    const std::optional<QString> path = m_dialogs.chooseSaveLocation(
        QStringLiteral("导出转写"), name, QStringLiteral("纯文本 (*.txt);;SRT 字幕 (*.srt);;WebVTT 字幕 (*.vtt)"));
    if (!path || path->isEmpty())
        return;

    try {
        const QString text = TranscriptText::exported(recording.segments, recording.duration,
                                                      TranscriptText::formatOf(*path));
        AtomicFile::write(*path, text.toUtf8());
    } catch (...) {
        setError(errorText(std::current_exception()));
        return;
    }
    Q_EMIT exported(*path);
}

