/*
 * Holds the report pages of the day or week on show, by template, together with the pages a switch
 * between excerpts and smart reports goes back to. A page with credit is a smart one, a page
 * without it an excerpt. For a week, setShown() and setCaches() also copy the pages into m_weeks
 * for the next show(); file() puts pages for a period not on show into m_weeks or m_days. When
 * recordings change, excerpts are dropped, while smart pages stay and can be marked stale.
 */
#include "desk/parts/Reports.h"

#include "analysis/EngineContract.h"
#include "desk/parts/Assign.h"

Reports::Reports(QObject *parent)
    : QObject(parent)
    , m_template(templates().first())
{
}

QStringList Reports::templates()
{
    return EngineContract::templateNames();
}

void Reports::setTemplateName(const QString &name)
{
    assignNotifying(this, m_template, name, &Reports::templateNameChanged);
}

void Reports::setShown(const ReportMap &shown)
{
    assignNotifying(this, m_shown, shown, &Reports::shownChanged);
    keepWeek();
}

void Reports::setCaches(const ReportMap &full, const ReportMap &smart)
{
    if (m_full == full && m_smart == smart)
        return;
    m_full = full;
    m_smart = smart;
    keepWeek();
    Q_EMIT cachesChanged();
}

QString Reports::monday() const
{
    return Day::week(m_day).first();
}

void Reports::keepWeek()
{
    if (!m_week)
        return;
    // Replaces the three maps but not the stale marks, which are changed in m_weeks directly.
    WeekReports &kept = m_weeks[monday()];
    kept.reports = m_shown;
    kept.full = m_full;
    kept.smart = m_smart;
}

bool Reports::shows(bool week, const QString &day) const
{
    // A Tuesday and a Friday of one week match as weeks; as days they must be the same.
    return week == m_week && (week ? Day::week(day) == Day::week(m_day) : day == m_day);
}

std::optional<ResultPage> Reports::report() const
{
    const auto found = m_shown.constFind(m_template);
    if (found == m_shown.constEnd())
        return std::nullopt;
    return *found;
}

bool Reports::hasFullReport() const
{
    const auto page = report();
    return page && page->credit && m_full.contains(m_template);
}

bool Reports::hasSmartReport() const
{
    const auto page = report();
    // Holds too when no page is shown, for instance after the excerpt was dropped and its smart
    // page kept.
    return (!page || !page->credit) && m_smart.contains(m_template);
}

bool Reports::reportStale() const
{
    const auto page = report();
    if (!page || !page->credit)
        return false;
    if (!m_week)
        return m_staleDay.contains(m_template);
    return m_weeks.value(monday()).stale.contains(m_template);
}

void Reports::showFullReport()
{
    showKept(m_full);
}

void Reports::showSmartReport()
{
    showKept(m_smart);
}

void Reports::showKept(const ReportMap &kept)
{
    ReportMap shown = m_shown;
    if (const auto page = kept.constFind(m_template); page != kept.constEnd())
        shown.insert(m_template, *page);
    else
        shown.remove(m_template);
    setShown(shown);
}

void Reports::show(const QString &day, bool week)
{
    m_day = day;
    m_week = week;
    // This has to be a copy: setShown() already runs keepWeek(), which writes the caches of the
    // period shown before into this week's entry, and setCaches() then puts the right ones back
    // from the copy. A week stays in m_weeks, while a day's pages are taken out of m_days.
    const WeekReports kept = week ? m_weeks.value(monday()) : m_days.take(day);
    m_staleDay = week ? QSet<QString>() : kept.stale;
    setShown(kept.reports);
    setCaches(kept.full, kept.smart);
}

void Reports::add(const QString &templateName, const ResultPage &page)
{
    ReportMap shown = m_shown;
    shown.insert(templateName, page);
    setShown(shown);
}

void Reports::noteOnExcerpt(const QString &templateName, const QString &notice)
{
    const auto page = m_shown.constFind(templateName);
    if (page == m_shown.constEnd() || page->credit)
        return;
    ReportMap shown = m_shown;
    shown[templateName].notice = notice;
    setShown(shown);
}

void Reports::file(bool week, const QString &day, const QString &templateName, const ResultPage &page, bool current)
{
    // An excerpt page it replaces is kept, to switch back to; not for a page that fell back to excerpts itself.
    const auto keepsExcerpt = [&page, &templateName](const ReportMap &pages) {
        const auto old = pages.constFind(templateName);
        return old != pages.constEnd() && !old->credit && !page.fallback.value_or(false);
    };
    if (!shows(week, day)) {
        WeekReports &kept = week ? m_weeks[Day::week(day).first()] : m_days[day];
        if (keepsExcerpt(kept.reports)) {
            kept.full.insert(templateName, kept.reports.value(templateName));
            kept.smart.insert(templateName, page);
        }
        kept.reports.insert(templateName, page);
        kept.stale.remove(templateName);
        return;
    }
    if (keepsExcerpt(m_shown)) {
        ReportMap full = m_full;
        ReportMap smart = m_smart;
        full.insert(templateName, m_shown.value(templateName));
        smart.insert(templateName, page);
        setCaches(full, smart);
    }
    ReportMap shown = m_shown;
    shown.insert(templateName, page);
    // Marked before setShown(), so that a receiver of shownChanged() asking reportStale() gets the
    // new answer.
    QSet<QString> &stale = m_week ? m_weeks[monday()].stale : m_staleDay;
    if (page.credit && current)
        stale.remove(templateName);
    else if (page.credit)
        stale.insert(templateName);
    setShown(shown);
    // Told even if the maps are the same, because setCaches() does not compare the stale marks.
    Q_EMIT cachesChanged();
}

void Reports::spanChanged()
{
    ReportMap shown = m_shown;
    shown.removeIf([](const auto &entry) { return !entry.value().credit; });
    if (!m_week) {
        // For a week the marks come from markWeekStale() instead.
        for (const QString &name : shown.keys())
            m_staleDay.insert(name);
    }
    setCaches({}, m_smart);
    setShown(shown);
    Q_EMIT cachesChanged(); // the kept smart pages are marked now
}

void Reports::markWeeks(const QList<Recording> &before, const QList<Recording> &after)
{
    for (auto kept = m_weeks.begin(); kept != m_weeks.end(); ++kept) {
        const QStringList days = Day::week(kept.key());
        const auto inWeek = [&days](QList<Recording> recordings) {
            recordings.removeIf([&days](const Recording &r) { return !days.contains(r.date); });
            return recordings;
        };
        // A recording whose date moves to another week is missing from one week's list and new in
        // the other's, so both are marked if kept. Marking alters an entry but adds or removes
        // none, so the loop's iterator stays valid.
        if (inWeek(before) != inWeek(after))
            markWeekStale(kept.key());
    }
}

// Touches the kept entry only: the pages on show change through spanChanged(), whose keepWeek()
// leaves these marks standing.
void Reports::markWeekStale(const QString &monday)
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
    // A smart page kept behind an excerpt is marked too, so it counts as stale once switched to.
    for (const QString &name : week.smart.keys())
        week.stale.insert(name);
}
