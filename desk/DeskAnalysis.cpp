// The Desk's reports and answers: the excerpt report made in the background for what is
// shown, the smart report and answers on request, the week's kept reports, and the export.

#include "desk/Desk.h"

#include "analysis/ReportText.h"
#include "desk/AnalysisFlow.h"
#include "library/AtomicFile.h"
#include "records/RecordingError.h"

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

// Analysis

void Desk::resetReports()
{
    m_staleDay.clear();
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
    }

    std::optional<ResultPage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<ResultPage> running = isAsk ? AnalysisFlow::answer(recordings, question, smart, where, consent)
                                                : AnalysisFlow::report(recordings, templateName, smart, where, consent);
        page = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setError(errorText(failure));
        setBusy({});
        co_return;
    }
    if (page->error) {
        setError(*page->error);
        setBusy({});
        co_return;
    }
    if (smart && page->fallback.value_or(false)) {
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
        if (!m_week && page->credit)
            m_staleDay.remove(templateName);
        setReports(reports);
    }
    setBusy({});
}

void Desk::askSelected()
{
    if (m_currentID.isEmpty() || !Recording::find(today(), m_currentID))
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

// Export

QString Desk::reportText() const
{
    return ReportText::report(report(), span(), dayKey(), m_template, m_week);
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
        setError(errorText(std::current_exception()));
    }
}

