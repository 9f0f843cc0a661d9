/*
 * Turns one finished report page into a column of widgets, built once in the constructor and not
 * updated afterwards. Each group of the page becomes a section with an icon, a heading and one
 * QuoteView per quote. For a single day the quotes follow in the page's order; for a week they are
 * sorted under day headings by looking up each quote's recording in the span the desk shows. The
 * desk is read during construction, so ResultsPane makes a new view when the page or the span
 * changes.
 */
#include "ui/ReportView.h"

#include "analysis/EngineContract.h"

#include "analysis/ReportText.h"
#include "analysis/ResultPage.h"
#include "desk/Desk.h"
#include "ui/Controls.h"
#include "ui/Icons.h"
#include "ui/QuoteView.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ReportView::ReportView(Desk &desk, const ResultPage &report, QWidget *parent)
    : QWidget(parent)
{
    auto sections = new QVBoxLayout(this);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(20);
    // A page without a group list and one with an empty list end up the same here, and both show
    // the quiet line.
    const QList<SectionResult> groups = report.groups.value_or(QList<SectionResult>());
    if (groups.isEmpty()) {
        auto none = quietLabel(QStringLiteral("暂无相关摘录，可以换一个模板。"), Theme::font(Theme::Style::Body), this);
        none->setObjectName(QStringLiteral("noSections"));
        sections->addWidget(none);
    }
    for (const SectionResult &group : groups) {
        auto section = new QWidget(this);
        auto column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto heading = new QHBoxLayout;
        heading->setContentsMargins(0, 6, 0, 0);
        heading->setSpacing(9);
        auto mark = new QLabel(section);
        mark->setPixmap(Icons::pixmap(groupIcon(group.heading), 16, Theme::stamp(), devicePixelRatioF()));
        // The icon's name doubles as the object name, so the mark can be looked up by the symbol
        // it shows.
        mark->setObjectName(groupIcon(group.heading));
        heading->addWidget(mark);
        auto title = new QLabel(group.heading, section);
        // Without this, QLabel guesses the format, and a heading that looks like markup would be
        // rendered as rich text.
        title->setTextFormat(Qt::PlainText);
        title->setFont(Theme::font(16, QFont::DemiBold));
        heading->addWidget(title, 1);
        column->addLayout(heading);
        if (!desk.shownDay().week()) {
            for (const Quote &quote : group.items)
                column->addWidget(new QuoteView(desk, quote, false, section));
        } else {
            // As the export has it: the quotes under the day they were said, days in order.
            const QList<Recording> span = desk.shownDay().span();
            // Gives the date of the recording a quote came from, or an empty string when the span
            // has no such recording. An empty string matches no day in the loop below, which
            // leaves those quotes to the last loop. It holds span by reference, so it must not
            // outlive this block.
            const auto dayOf = [&span](const Quote &quote) {
                const auto recording = Recording::find(span, quote.id);
                return recording ? recording->date : QString();
            };
            // The group is scanned once per day, so quotes keep their order within a day. With
            // quotes dated Tuesday, Monday, Tuesday, the result is Monday's one quote, then the
            // two of Tuesday.
            for (const QString &day : Day::week(Day::key(desk.shownDay().day()))) {
                bool headed = false;
                for (const Quote &quote : group.items) {
                    if (dayOf(quote) != day)
                        continue;
                    // The label is made at the first quote found, so a day without quotes in this
                    // group gets no heading.
                    if (!headed) {
                        auto label = new QLabel(Day::label(day, desk.clock().today()), section);
                        label->setObjectName(QStringLiteral("dayHeading"));
                        label->setFont(Theme::font(14, QFont::DemiBold));
                        label->setContentsMargins(0, 4, 0, 0);
                        column->addWidget(label);
                        headed = true;
                    }
                    column->addWidget(new QuoteView(desk, quote, false, section, true));
                }
            }
            // A quote of a recording that is gone still shows, as it does on a day.
            for (const Quote &quote : group.items) {
                if (dayOf(quote).isEmpty())
                    column->addWidget(new QuoteView(desk, quote, false, section, true));
            }
        }
        sections->addWidget(section);
    }
}

// Matches the heading's exact text. A heading not named here falls through to the flag, so a new
// kind of section still gets an icon.
QString ReportView::groupIcon(const QString &heading)
{
    using namespace EngineContract::Heading;
    if (heading == nextSteps || heading == firmCommitments || heading == arrangements || heading == followUps)
        return QStringLiteral("checkmark.square");
    // 其他记录 is no heading of today's engine; pages kept from before may still carry it.
    if (heading == toConfirm || heading == QStringLiteral("其他记录"))
        return QStringLiteral("text.alignleft");
    return QStringLiteral("flag");
}
