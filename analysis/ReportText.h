#pragma once

#include "analysis/ResultPage.h"
#include "records/Recording.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// Reports and answers as plain text: what the export saves, the clipboard gets and the
/// command line prints.
namespace ReportText {

/// "n 段录音" when every one has a transcript, else "t / n 段有转写".
QString coverage(const QList<Recording> &recordings);
/// The same for n recordings of which t have a transcript.
QString coverage(qsizetype n, qsizetype t);

/// A template as it is named over a day or a week: over a week 每日回顾 is 每周回顾; the
/// others read the same. The engine knows them by their day names only.
QString templateTitle(const QString &templateName, bool week);

/// A quote with where it was said: "• 原话 〔09:30 周会 / 01:05〕", the weekday first when
/// asked for ("〔周二 09:30 …〕"), only the moment when its recording is unknown.
QString quoteLine(const Quote &quote, const std::optional<Recording> &recording, bool weekday = false);
/// The same without the bullet, for documents that set their own.
QString quoteText(const Quote &quote, const std::optional<Recording> &recording, bool weekday = false);

/// The exported report in parts, for the plain text and the documents made from it.
struct Outline
{
    /// Quotes said on one day; day is empty in a day's report.
    struct Day
    {
        QString day;
        QString heading; ///< the day's label, over its quotes in a week
        QStringList quotes; ///< each a quoteText
    };
    struct Section
    {
        QString heading;
        QList<Day> days;
    };
    QString title;    ///< "2025-03-07   每日回顾 · Norva"
    QString coverage; ///< "全天 · 2 / 3 段有转写  本机智能分析"
    QList<Section> sections;
};

/// The report of the shown page over the day (or, with week, the week that holds the
/// day): each section with its quotes, under the day they were said over a week, named for
/// today. Quotes of unknown recordings are left out.
Outline outline(const std::optional<ResultPage> &shown, const QList<Recording> &span, const QString &dayKey,
                const QString &templateName, bool week, const QDate &today);

/// The outline as the plain text that is copied and saved.
QString plain(const Outline &outline);

/// The exported report of the shown page over the day (or, with week, the week that holds
/// the day): a title line, the coverage and the page's mode, then each section with its
/// quotes, under the day they were said over a week. Quotes of unknown recordings are left out.
QString report(const std::optional<ResultPage> &shown, const QList<Recording> &span, const QString &dayKey,
               const QString &templateName, bool week, const QDate &today);

/// An answer's lines: its summary, one per quote, each part under its question, the notice.
QStringList answer(const ResultPage &page, const QList<Recording> &recordings, bool weekday);

} // namespace ReportText
