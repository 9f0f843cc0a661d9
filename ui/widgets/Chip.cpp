/*
 * Draws a small clickable label with an optional symbol, coloured by whether it is current,
 * enabled or hovered. It prefers the width of its full text but may be squeezed, in which case
 * shownText shortens the text to what textRoom leaves.
 */
#include "ui/widgets/Chip.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QPainter>

namespace {

constexpr int padH = 7;
constexpr int padV = 4;
constexpr int gap = 4;
constexpr int symbolSize = 9;
constexpr qreal corner = 7;

} // namespace

Chip::Chip(const QString &symbol, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    setFont(Theme::font(12, QFont::Normal, true));
    setCursor(Qt::PointingHandCursor);
    // Tab alone gives focus, not a click, so the ring in paintEvent does not appear on clicking.
    setFocusPolicy(Qt::TabFocus);
    // The preferred width is the upper limit; a layout may shrink the chip down to
    // minimumSizeHint.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Chip::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    update();
}

QSize Chip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbol = m_symbol.isEmpty() ? 0 : symbolSize + gap;
    // The extra 1 keeps rounding from shortening a text that just fits.
    return {2 * padH + symbol + metrics.horizontalAdvance(text()) + 1, 2 * padV + metrics.height()};
}

QSize Chip::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbol = m_symbol.isEmpty() ? 0 : symbolSize + gap;
    // At its narrowest the chip still has room for this short sample, whatever its own text is.
    return {2 * padH + symbol + metrics.horizontalAdvance(QStringLiteral("回听…")),
            2 * padV + metrics.height()};
}

// A chip 100 wide leaves 100 - 14 - 13 = 73 with a symbol and 86 without; too narrow a chip gives
// 0, not a negative width.
int Chip::textRoom() const
{
    const int symbol = m_symbol.isEmpty() ? 0 : symbolSize + gap;
    return qMax(0, width() - 2 * padH - symbol);
}

QString Chip::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), m_elide, textRoom());
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tone = m_current ? Theme::stampInk(palette()) : Theme::secondary(palette());
    if (!isEnabled())
        tone = Theme::faded(tone, 0.5);
    // Built from the tone already dimmed for a disabled chip, so the background fades along with
    // the text.
    QColor back = Theme::faded(tone, underMouse() && isEnabled() ? 0.18 : 0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(back);
    painter.drawRoundedRect(QRectF(rect()), corner, corner);

    int x = padH;
    if (!m_symbol.isEmpty()) {
        const QPixmap mark = Icons::pixmap(m_symbol, symbolSize, tone, devicePixelRatioF());
        painter.drawPixmap(QRectF(x, (height() - symbolSize) / 2.0, symbolSize, symbolSize), mark,
                           QRectF(mark.rect()));
        x += symbolSize + gap;
    }
    painter.setPen(tone);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, textRoom(), height()), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    if (hasFocus()) {
        painter.setPen(QPen(Theme::faded(Theme::stamp(), 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), corner - 1, corner - 1);
    }
}

void Chip::enterEvent(QEnterEvent *event)
{
    // The background depends on underMouse, so entering and leaving must each ask for a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void Chip::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}
