#include "ui/widgets/ProminentButton.h"

#include "ui/Theme.h"

#include <QPainter>

ProminentButton::ProminentButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setFont(Theme::font(Theme::Style::Body));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 10};
}

void ProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::fill();
    if (!isEnabled())
        fill = Theme::faded(fill, 0.4);
    else if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::faded(Qt::white, 0.7), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4.5, 4.5);
    }
    painter.setPen(isEnabled() ? QColor(Qt::white) : Theme::faded(Qt::white, 0.75));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
