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

QuoteView::QuoteView(Desk &desk, const Quote &item, bool stale, QWidget *parent, bool week)
    : QWidget(parent)
    , m_desk(desk)
    , m_item(item)
    , m_stale(stale)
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
    const QList<Recording> today = week ? desk.thisWeek() : desk.today();
    const auto recording = std::find_if(today.cbegin(), today.cend(),
                                        [&](const Recording &r) { return r.id == item.id; });
    if (recording == today.cend())
        return;

    QList<Recording> sameDay = today;
    sameDay.removeIf([&](const Recording &r) { return r.date != recording->date; });
    const QString when = week ? Day::weekday(recording->date) + QLatin1Char(' ') : QString();
    m_chip = new Chip(QStringLiteral("play.fill"), week ? weekChipText(today, *recording) : chipText(today, *recording),
                      this);
    if (sharesTime(sameDay, *recording))
        m_chip->setMaximumWidth(chipTitleWidth);
    m_chip->setToolTip(QStringLiteral("回听 ") + when + recording->title + QStringLiteral("  ") + durationLabel(item.start));
    m_chip->setAccessibleName(QStringLiteral("回听 ") + when + recording->time + QLatin1Char(' ') + recording->title
                              + QLatin1Char(' ') + durationLabel(item.start));
    // The chip's text sits 4 points into the chip; lower it onto the quote's first baseline.
    const int chipAscent = 4 + QFontMetrics(m_chip->font()).ascent();
    auto chipBox = new QWidget(this);
    auto chipColumn = new QVBoxLayout(chipBox);
    chipColumn->setContentsMargins(0, qMax(0, quoteMetrics.ascent() - chipAscent), 0, 0);
    chipColumn->addWidget(m_chip);
    row->addWidget(chipBox, 0, Qt::AlignTop);

    connect(m_chip, &Chip::clicked, this, [this] { m_desk.listen(m_item); });
    connect(&desk.playback(), &Playback::elapsedChanged, this, &QuoteView::markCurrent);
    connect(&desk, &Desk::currentIDChanged, this, &QuoteView::markCurrent);
    connect(&desk, &Desk::recordsChanged, this, &QuoteView::markCurrent);
    markCurrent();
}

bool QuoteView::sharesTime(const QList<Recording> &today, const Recording &recording)
{
    return std::any_of(today.cbegin(), today.cend(), [&](const Recording &other) {
        return other.id != recording.id && other.time == recording.time;
    });
}

QString QuoteView::chipText(const QList<Recording> &today, const Recording &recording)
{
    return QStringLiteral("回听 ") + (sharesTime(today, recording) ? recording.title : recording.time);
}

QString QuoteView::weekChipText(const QList<Recording> &week, const Recording &recording)
{
    // Only recordings of the same day can be told apart by their time.
    QList<Recording> sameDay = week;
    sameDay.removeIf([&](const Recording &r) { return r.date != recording.date; });
    return QStringLiteral("回听 ") + Day::weekday(recording.date) + QLatin1Char(' ')
        + (sharesTime(sameDay, recording) ? recording.title : recording.time);
}

void QuoteView::markCurrent()
{
    if (!m_chip)
        return;
    bool current = false;
    if (m_desk.currentID() == m_item.id) {
        const int line = m_desk.line();
        const std::optional<Recording> selected = m_desk.selected();
        current = line >= 0 && selected && line < selected->segments.size()
            && selected->segments.at(line).start == m_item.start;
    }
    m_chip->setCurrent(current);
}
