/*
 * Provides small painted widgets and helpers for quiet text and scroll bars. ElidedLabel wraps its
 * text in lines, which both heightForWidth and paintEvent call, so the height asked for matches
 * what is drawn. Divider and ElidedLabel take their colours from the palette at each paint, while
 * makeSecondary and makeSlimScrollBars work theirs out once, when called, and have to be called
 * again to follow a later palette change.
 */
#include "ui/Controls.h"

#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QTextLayout>

Divider::Divider(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::faded(palette().color(QPalette::WindowText), 0.12));
}

// A maxLines below 1 counts as 1. lines relies on this: with 0 it would wait for a size of -1 and
// never stop at a limit.
ElidedLabel::ElidedLabel(int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_maxLines(qMax(1, maxLines))
    , m_colour([](const QPalette &palette) { return Theme::primary(palette); })
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // New text may wrap to another number of lines, so the layout has to ask for the height again.
    updateGeometry();
    update();
}

void ElidedLabel::setColour(std::function<QColor(const QPalette &)> colour)
{
    // paintEvent calls this function without a check, so it must not be empty. A colour leaves the
    // size alone, and a repaint is enough.
    m_colour = std::move(colour);
    update();
}

QStringList ElidedLabel::lines(int width) const
{
    QStringList result;
    if (m_text.isEmpty() || width <= 0)
        return result;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With m_maxLines 2, the first pass finds 0 lines and adds one; the second finds 1 and
        // takes the whole remainder. simplified turns line breaks in it into spaces, as it is
        // drawn on a single line, and elidedText shortens it only if it is too wide.
        if (result.size() == m_maxLines - 1) {
            // The last allowed line takes all that is left, elided.
            const QString rest = m_text.mid(line.textStart()).simplified();
            result << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        result << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(10, fontMetrics().height());
}

int ElidedLabel::heightForWidth(int width) const
{
    // Empty text gives no lines but still takes the height of one, so the label does not collapse.
    return qMax(1, int(lines(width).size())) * fontMetrics().height();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    QColor colour = m_colour(palette());
    if (!isEnabled())
        colour = Theme::faded(colour, 0.5);
    painter.setPen(colour);
    int y = 0;
    for (const QString &line : lines(width())) {
        painter.drawText(QRect(0, y, width(), fontMetrics().height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fontMetrics().height();
    }
}

int wrappedText(QPainter *painter, const QString &text, const QFont &font, int width, int lineSpacing)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, width));
        if (count > 0)
            y += lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++count;
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, QPointF(0, 0));
    return int(std::ceil(y));
}

void makeSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Theme::secondary(palette));
    widget->setPalette(palette);
}

QLabel *quietLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto label = new QLabel(text, parent);
    label->setFont(font);
    makeSecondary(label);
    return label;
}

namespace {

QString rgba(const QColor &colour)
{
    // The alpha is written on the same 0 to 255 scale as the other channels, so opaque black
    // becomes rgba(0,0,0,255).
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

void makeSlimScrollBars(QWidget *scrollArea)
{
    // setStyleSheet replaces a style sheet set on the widget before, so other rules for it have to
    // be joined with these.
    const QColor text = Theme::primary(scrollArea->palette());
    scrollArea->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: %2; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                                  .arg(rgba(Theme::faded(text, 0.22)), rgba(Theme::faded(text, 0.38))));
}
