/*
 * Shows a symbol from Icons in the colour of its tone on a flat tool button and draws a focus ring
 * over it. The icon is made for one colour, so setSymbol(), setTone() and a palette change each go
 * through paintSymbol() to replace it.
 */
#include "ui/widgets/PlainButton.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

PlainButton::PlainButton(const QString &symbol, const QString &toolTip, QWidget *parent)
    : QToolButton(parent)
    , m_symbol(symbol)
{
    setAutoRaise(true);
    setToolTip(toolTip);
    // No text is shown at first, so the tool tip also serves as the name for assistive tools.
    setAccessibleName(toolTip);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    paintSymbol();
}

void PlainButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    paintSymbol();
}

void PlainButton::setTone(Tone tone)
{
    m_tone = tone;
    paintSymbol();
}

void PlainButton::setSymbolSize(int size)
{
    setIconSize(QSize(size, size));
}

void PlainButton::setTitle(const QString &title)
{
    setText(title);
    setToolButtonStyle(title.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // A name that is already set, such as the tool tip, wins over the title.
    if (!title.isEmpty() && accessibleName().isEmpty())
        setAccessibleName(title);
}

void PlainButton::paintSymbol()
{
    QColor colour;
    switch (m_tone) {
    case Tone::Primary:
        colour = Theme::faded(Theme::primary(palette()), 0.8);
        break;
    case Tone::Secondary:
        colour = Theme::secondary(palette());
        break;
    case Tone::Stamp:
        colour = Theme::stamp();
        break;
    }
    setIcon(Icons::icon(m_symbol, colour));
}

void PlainButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
    QToolButton::changeEvent(event);
}

void PlainButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::stamp(), 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the stroke is not clipped at the widget's edge.
    const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A difference of up to 2 still counts as square: 24 by 26 gets the ellipse, 24 by 27 the
    // rounded rectangle.
    if (toolButtonStyle() == Qt::ToolButtonIconOnly && std::abs(width() - height()) <= 2)
        painter.drawEllipse(ring);
    else
        painter.drawRoundedRect(ring, 5, 5);
}
