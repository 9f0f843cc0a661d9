#include "analysis/ReportText.h"

#include <QDate>
#include <QStringList>

#include <algorithm>

namespace ReportText {

QString coverage(const QList<Recording> &recordings)
{
    const qsizetype n = recordings.size();
    const qsizetype t = std::ranges::count_if(recordings, [](const Recording &r) { return !r.segments.isEmpty(); });
    if (t == n)
        return QStringLiteral("%1 段录音").arg(n);
    return QStringLiteral("%1 / %2 段有转写").arg(t).arg(n);
}

QString quoteLine(const Quote &quote, const std::optional<Recording> &recording, bool weekday)
{
    QString where = durationLabel(quote.start);
    if (recording) {
        where = recording->time + QLatin1Char(' ') + recording->title + QStringLiteral(" / ") + where;
        if (weekday)
            where = Day::weekday(recording->date) + QLatin1Char(' ') + where;
    }
    return QStringLiteral("• ") + quote.text + QStringLiteral(" 〔") + where + QStringLiteral("〕");
}

QString report(const std::optional<ResultPage> &shown, const QList<Recording> &span, const QString &dayKey,
               const QString &templateName, bool week)
{
    const QStringList days = Day::week(dayKey);
    QStringList lines;
    lines.append((week ? days.first() + QStringLiteral(" – ") + days.last() : dayKey) + QStringLiteral("   ")
                 + templateName + QStringLiteral(" · Norva"));
    lines.append((week ? QStringLiteral("本周 · ") : QStringLiteral("全天 · ")) + coverage(span) + QStringLiteral("  ")
                 + (shown ? shown->mode() : QString()));
    if (!shown || !shown->groups)
        return lines.join(QLatin1Char('\n'));
    for (const SectionResult &section : *shown->groups) {
        lines.append(QString());
        lines.append(section.heading);
        // Over a week the quotes stand under the day they were said, days in calendar order.
        const QStringList under = week ? days : QStringList{QString()};
        for (const QString &day : under) {
            bool headed = !week;
            for (const Quote &quote : section.items) {
                const auto recording = Recording::find(span, quote.id);
                if (!recording || (week && recording->date != day))
                    continue;
                if (!headed) {
                    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
                    lines.append(Day::weekday(day) + QStringLiteral(" %1月%2日").arg(date.month()).arg(date.day()));
                    headed = true;
                }
                lines.append(quoteLine(quote, recording));
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList answer(const ResultPage &page, const QList<Recording> &recordings, bool weekday)
{
    QStringList lines;
    if (page.summary)
        lines.append(*page.summary);
    for (const Quote &quote : page.items.value_or(QList<Quote>()))
        lines.append(quoteLine(quote, Recording::find(recordings, quote.id), weekday));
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
