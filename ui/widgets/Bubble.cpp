#include "ui/widgets/Bubble.h"

#include "ui/Theme.h"

#include <QPainter>

Bubble::Bubble(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setCursor(Qt::IBeamCursor);
    setContentsMargins(13, 13, 13, 13);
}

void Bubble::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::faded(Theme::primary(palette()), Theme::isDark(palette()) ? 0.12 : 0.07));
        painter.drawRoundedRect(QRectF(rect()), 15, 15);
    }
    QLabel::paintEvent(event);
}
