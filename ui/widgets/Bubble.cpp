/*
 * Paints a rounded background behind a word-wrapped label and works out its preferred size from
 * the text.
 */
#include "ui/widgets/Bubble.h"

#include "ui/Theme.h"

#include <QPainter>

Bubble::Bubble(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    // Markup in the text is shown literally, not interpreted.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setCursor(Qt::IBeamCursor);
    setContentsMargins(13, 13, 13, 13);
}

QSize Bubble::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics(font());
    int line = 0;
    // Each line is measured alone, as the metrics ignore breaks. A longest line of 200 gives 200 +
    // 26 + 2 = 228; one of 600 stops at 520.
    for (const QString &part : text().split(QLatin1Char('\n')))
        line = qMax(line, metrics.horizontalAdvance(part));
    const int width = qMin(widest, line + margins.left() + margins.right() + 2);
    return {width, heightForWidth(width)};
}

void Bubble::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before QLabel opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::faded(Theme::primary(palette()), Theme::isDark(palette()) ? 0.12 : 0.07));
        painter.drawRoundedRect(QRectF(rect()), 15, 15);
    }
    QLabel::paintEvent(event);
}
