/*
 * Lays out one quote as a row of marker, selectable words and, where its recording is found, a
 * chip that plays the quoted moment. The constructor decides once whether there is a chip: a stale
 * quote, or one whose recording is not in the shown day or week, leaves m_chip null and connects
 * nothing. Otherwise signals from the shown day and the playback run relabel() for the chip's
 * words and markCurrent() for its lit state. Both look the recording up again through the Desk
 * instead of keeping a copy of it, and both return at once without a chip.
 */
#include "ui/QuoteView.h"

#include "desk/Desk.h"
#include "ui/Theme.h"
#include "ui/widgets/Chip.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int quoteSize = 15;
constexpr int lineGap = 6;
constexpr int chipTitleWidth = 132;

// Escaping has to come before the newlines become break tags, or the tags would be escaped too and
// shown as text. The words go in with the last arg() call, so a "%1" inside a quote stays as it
// was written.
QString quoteHtml(const QString &text)
{
    // The extra distance between lines only takes in rich text.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<div style=\"line-height:%1px; -qt-line-height-type:line-distance;\">%2</div>")
        .arg(lineGap)
        .arg(escaped);
}

} // namespace

// The desk is held by reference and must outlive the view. The quote is copied into m_item, which
// the click handler and the later refreshes use after the caller's item may be gone.
QuoteView::QuoteView(Desk &desk, const Quote &item, bool stale, QWidget *parent, bool week)
    : QWidget(parent)
    , m_desk(desk)
    , m_item(item)
    , m_stale(stale)
    , m_week(week)
    , m_text(new QLabel(this))
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    const QFont quoteFont = Theme::font(quoteSize);
    const QFontMetrics quoteMetrics(quoteFont);

    // The row is aligned on the first baseline: smaller texts beside the quote are lowered
    // by the difference of the ascents.
    auto marker = new QLabel(this);
    QPalette markerPalette = marker->palette();
    if (item.label) {
        marker->setText(*item.label);
        marker->setFont(Theme::font(Theme::Style::Callout));
        markerPalette.setColor(QPalette::WindowText, Theme::secondary(palette()));
    } else {
        marker->setText(QStringLiteral("•"));
        marker->setFont(quoteFont);
        marker->setFixedWidth(15);
        marker->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        markerPalette.setColor(QPalette::WindowText, Theme::faded(Theme::primary(palette()), 0.35));
    }
    marker->setPalette(markerPalette);
    // With a quote ascent of 16 and a marker ascent of 13, the marker gets a top margin of 3. A
    // marker font with the larger ascent would give a negative margin, so it stops at 0.
    marker->setContentsMargins(0, qMax(0, quoteMetrics.ascent() - QFontMetrics(marker->font()).ascent()), 0, 0);
    row->addWidget(marker, 0, Qt::AlignTop);

    m_text->setTextFormat(Qt::RichText);
    m_text->setText(quoteHtml(item.text));
    m_text->setFont(quoteFont);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setCursor(Qt::IBeamCursor);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keep the policy that word wrap set up: it carries the height-for-width flag.
    QSizePolicy policy = m_text->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    m_text->setSizePolicy(policy);
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::WindowText, stale ? Theme::secondary(palette()) : Theme::primary(palette()));
    m_text->setPalette(textPalette);
    // No alignment here: an aligned item is sized from its size hint, not its height for the width.
    row->addWidget(m_text, 1);

    if (stale)
        return;
    // For a week's quote this list holds the whole week, whatever its name says. relabel() makes
    // the same choice, so both search the same recordings.
    const QList<Recording> today = week ? desk.shownDay().thisWeek() : desk.shownDay().today();
    const auto recording = std::find_if(today.cbegin(), today.cend(),
                                        [&](const Recording &r) { return r.id == item.id; });
    if (recording == today.cend())
        return;

    m_chip = new Chip(QStringLiteral("play.fill"), QString(), this);
    // The chip starts without words and relabel() fills them in. It has to run after m_chip is
    // set, since it does nothing while that is null.
    relabel();
    // The chip's text sits 4 points into the chip; lower it onto the quote's first baseline.
    const int chipAscent = 4 + QFontMetrics(m_chip->font()).ascent();
    // The top margin belongs to a wrapper, so lowering the chip does not enlarge the chip itself
    // or the area that takes clicks.
    auto chipBox = new QWidget(this);
    auto chipColumn = new QVBoxLayout(chipBox);
    chipColumn->setContentsMargins(0, qMax(0, quoteMetrics.ascent() - chipAscent), 0, 0);
    chipColumn->addWidget(m_chip);
    row->addWidget(chipBox, 0, Qt::AlignTop);

    connect(m_chip, &Chip::clicked, this, [this] { m_desk.listen(m_item); });
    connect(&desk.shownDay(), &ShownDay::currentIDChanged, this, &QuoteView::relabel);
    connect(&desk.shownDay(), &ShownDay::recordsChanged, this, &QuoteView::relabel);
    // Playback moves from line to line within a recording, which can change the lit state but not
    // the words, so this signal reaches markCurrent() alone.
    connect(&desk.playback(), &Playback::elapsedChanged, this, &QuoteView::markCurrent);
    connect(&desk.shownDay(), &ShownDay::currentIDChanged, this, &QuoteView::markCurrent);
    connect(&desk.shownDay(), &ShownDay::recordsChanged, this, &QuoteView::markCurrent);
    // The connections report only later changes; the state at creation is set here.
    markCurrent();
}

QString QuoteView::chipText(const Recording &recording, double start, bool week, bool selected)
{
    const QDateTime moment = Day::moment(recording.date, recording.time, start);
    QString text = QStringLiteral("回听 ");
    // Without a valid moment there is no clock time to work out, so the recording's own time text
    // is shown as it stands, with no day before it.
    if (!moment.isValid()) {
        text += recording.time;
    } else {
        // The day is that of the quoted moment, not of the recording. A recording begun at 23:50
        // with a quote 900 seconds in gives 00:05 on the next day, so a day's quote reads "回听 次日
        // 00:05", and a week's quote names the weekday after the recording's.
        const QString day = Day::key(moment);
        if (week)
            text += Day::weekday(day) + QLatin1Char(' ');
        else if (day != recording.date)
            text += QStringLiteral("次日 ");
        text += moment.toString(QStringLiteral("HH:mm"));
    }
    if (!selected)
        text += QStringLiteral(" · ") + recording.title;
    return text;
}

void QuoteView::relabel()
{
    if (!m_chip)
        return;
    const QList<Recording> shown = m_week ? m_desk.shownDay().thisWeek() : m_desk.shownDay().today();
    // The recording may have left the list since the chip was made; the chip then keeps its last
    // words.
    const std::optional<Recording> recording = Recording::find(shown, m_item.id);
    if (!recording)
        return;
    const bool selected = m_desk.shownDay().currentID() == recording->id;
    const QString text = chipText(*recording, m_item.start, m_week, selected);
    if (text == m_chip->text())
        return;
    m_chip->setText(text);
    // A title may be long: the moment before it stays whole, the title gives way.
    m_chip->setMaximumWidth(selected ? QWIDGETSIZE_MAX : chipTitleWidth);
    m_chip->setElideMode(selected ? Qt::ElideMiddle : Qt::ElideRight);
    // Passing true for selected leaves the title out, and mid(3) drops the two characters and the
    // space of "回听 ", so "回听 周二 14:03" becomes "周二 14:03". A change to that prefix in chipText()
    // must change this number too.
    const QString when = chipText(*recording, m_item.start, m_week, true).mid(3);
    m_chip->setToolTip(QStringLiteral("回听 ") + when + QLatin1Char(' ') + recording->title + QStringLiteral("  ")
                       + durationLabel(m_item.start));
    m_chip->setAccessibleName(QStringLiteral("回听 ") + when + QLatin1Char(' ') + recording->title + QLatin1Char(' ')
                              + durationLabel(m_item.start));
}

void QuoteView::markCurrent()
{
    if (!m_chip)
        return;
    bool current = false;
    if (m_desk.shownDay().currentID() == m_item.id) {
        const int line = m_desk.line();
        const std::optional<Recording> selected = m_desk.shownDay().selected();
        // The line index is checked against the selected recording's segments before at() is used,
        // which does not allow an index out of range. The starts are compared exactly: a quote at
        // 62.5 lights up only while the heard line's segment starts at 62.5.
        current = line >= 0 && selected && line < selected->segments.size()
            && selected->segments.at(line).start == m_item.start;
    }
    m_chip->setCurrent(current);
}
