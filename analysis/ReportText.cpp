/*
 * Turns a result page and the recordings it cites into plain text. There are two paths: report()
 * builds an Outline and flattens it with plain(), while answer() goes straight from the page to
 * lines. Both look up a quote's recording by id and word it through quoteText. They differ on
 * unknown ids: the outline drops such a quote, the answer keeps it with only its moment.
 */
#include "analysis/ReportText.h"

#include <QDate>
#include <QStringList>

#include <algorithm>

namespace ReportText {

QString coverage(const QList<Recording> &recordings)
{
    return coverage(recordings.size(), std::ranges::count_if(recordings, [](const Recording &r) { return !r.segments.isEmpty(); }));
}

QString coverage(qsizetype n, qsizetype t)
{
    // No recordings at all also lands here and reads "0 段录音"; with n = 3 and t = 2 the line below
    // gives "2 / 3 段有转写".
    if (t == n)
        return QStringLiteral("%1 段录音").arg(n);
    return QStringLiteral("%1 / %2 段有转写").arg(t).arg(n);
}

QString quoteLine(const Quote &quote, const std::optional<Recording> &recording, bool weekday)
{
    return QStringLiteral("• ") + quoteText(quote, recording, weekday);
}

QString quoteText(const Quote &quote, const std::optional<Recording> &recording, bool weekday)
{
    // Built from the inside out: the moment first, then time and title put before it, then the
    // weekday before those.
    QString where = durationLabel(quote.start);
    if (recording) {
        where = recording->time + QLatin1Char(' ') + recording->title + QStringLiteral(" / ") + where;
        if (weekday)
            where = Day::weekday(recording->date) + QLatin1Char(' ') + where;
    }
    return quote.text + QStringLiteral(" 〔") + where + QStringLiteral("〕");
}

QString templateTitle(const QString &templateName, bool week)
{
    return week && templateName == QStringLiteral("每日回顾") ? QStringLiteral("每周回顾") : templateName;
}

Outline outline(const std::optional<ResultPage> &shown, const QList<Recording> &span, const QString &dayKey,
                const QString &templateName, bool week, const QDate &today)
{
    const QStringList days = Day::week(dayKey);
    Outline result;
    result.title = (week ? days.first() + QStringLiteral(" – ") + days.last() : dayKey) + QStringLiteral("   ")
        + templateTitle(templateName, week) + QStringLiteral(" · Norva");
    result.coverage = (week ? Day::weekName(dayKey, today) + QStringLiteral(" · ") : QStringLiteral("全天 · ")) + coverage(span)
        + QStringLiteral("  ") + (shown ? shown->mode() : QString());
    // Without a page or without groups the outline still carries its title and coverage, just no
    // sections.
    if (!shown || !shown->groups)
        return result;
    for (const SectionResult &group : *shown->groups) {
        Outline::Section section{group.heading, {}};
        // Over a week the quotes stand under the day they were said, days in calendar order.
        for (const QString &day : week ? days : QStringList{QString()}) {
            // A day's report makes a single pass with an empty day, which leaves the heading empty
            // and switches off the date check below.
            Outline::Day under{day, day.isEmpty() ? QString() : Day::label(day, today), {}};
            for (const Quote &quote : group.items) {
                const auto recording = Recording::find(span, quote.id);
                // Over a week, a quote whose recording is dated outside these days matches no pass
                // and is left out.
                if (recording && (!week || recording->date == day))
                    under.quotes.append(quoteText(quote, recording));
            }
            // A week skips days without quotes, but a day's report keeps its one entry even when
            // empty. The section itself is added either way, so its heading can stand alone.
            if (!week || !under.quotes.isEmpty())
                section.days.append(under);
        }
        result.sections.append(section);
    }
    return result;
}

QString plain(const Outline &outline)
{
    QStringList lines{outline.title, outline.coverage};
    for (const Outline::Section &section : outline.sections) {
        // The blank line goes before a section, so the text never ends in one.
        lines.append(QString());
        lines.append(section.heading);
        for (const Outline::Day &day : section.days) {
            if (!day.heading.isEmpty())
                lines.append(day.heading);
            for (const QString &quote : day.quotes)
                lines.append(QStringLiteral("• ") + quote);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString report(const std::optional<ResultPage> &shown, const QList<Recording> &span, const QString &dayKey,
               const QString &templateName, bool week, const QDate &today)
{
    return plain(outline(shown, span, dayKey, templateName, week, today));
}

QStringList answer(const ResultPage &page, const QList<Recording> &recordings, bool weekday)
{
    QStringList lines;
    if (page.summary)
        lines.append(*page.summary);
    for (const Quote &quote : page.items.value_or(QList<Quote>()))
        lines.append(quoteLine(quote, Recording::find(recordings, quote.id), weekday));
    // Each part starts with a blank line, so an answer made only of parts begins with an empty
    // line.
    for (const AnswerPart &part : page.parts.value_or(QList<AnswerPart>())) {
        lines.append(QString());
        lines.append(part.question);
        if (!part.summary.isEmpty())
            lines.append(part.summary);
        for (const Quote &quote : part.items)
            lines.append(quoteLine(quote, Recording::find(recordings, quote.id), weekday));
    }
    if (page.notice)
        lines.append(*page.notice);
    return lines;
}

} // namespace ReportText
