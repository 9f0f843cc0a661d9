/*
 * Draws a push button entirely by itself, from its size to its background, symbol and text.
 * sizeHint and paintEvent must use the same paddings and symbol width, or the content no longer
 * fits the size the layout gives. paintFace takes any button, so others can share the background
 * and focus ring.
 */
#include "ui/widgets/BorderedButton.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QPainter>

namespace {

constexpr int padH = 10;
constexpr int padV = 4;
constexpr int symbolSize = 13;
constexpr int gap = 5;

} // namespace

BorderedButton::BorderedButton(const QString &text, const QString &symbol, bool stampSymbol, QWidget *parent)
    : QPushButton(text, parent)
    , m_symbol(symbol)
    , m_stampSymbol(stampSymbol)
{
    setFont(Theme::font(Theme::Style::Body));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Repaints the button when the pointer enters or leaves; paintFace reads underMouse and would
    // otherwise show an old state.
    setAttribute(Qt::WA_Hover);
}

// Measured with the current font, so a font set after construction counts. With a symbol and text
// 40 wide, the width is 20 + 18 + 40 = 78.
QSize BorderedButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbol = m_symbol.isEmpty() ? 0 : symbolSize + gap;
    return {2 * padH + symbol + metrics.horizontalAdvance(text()), 2 * padV + metrics.height()};
}

void BorderedButton::paintFace(QPainter &painter, const QAbstractButton &button)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Theme::primary(button.palette());
    // The light fill goes from 0.05 to 0.085 under the pointer and 0.12 when pressed, the dark one
    // from 0.10 to 0.17 and 0.24. Pressed wins over hovered.
    qreal fill = Theme::isDark(button.palette()) ? 0.10 : 0.05;
    if (button.isDown())
        fill *= 2.4;
    else if (button.underMouse() && button.isEnabled())
        fill *= 1.7;
    painter.setPen(QPen(Theme::faded(ink, button.isEnabled() ? 0.16 : 0.08), 1));
    painter.setBrush(Theme::faded(ink, fill));
    painter.drawRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // The ring only once the keyboard moved focus in this window, as Qt's own styles do:
    // the window's first focus or a click shows none.
    if (button.hasFocus() && button.window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::faded(Theme::stamp(), 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(button.rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
}

void BorderedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFace(painter, *this);
    const qreal ink = isEnabled() ? 1.0 : 0.4;
    const QFontMetrics metrics(font());
    const int symbol = m_symbol.isEmpty() ? 0 : symbolSize + gap;
    // Symbol, gap and text are centred together as one group.
    int x = (width() - symbol - metrics.horizontalAdvance(text())) / 2;
    if (!m_symbol.isEmpty()) {
        const QColor tone = Theme::faded(m_stampSymbol ? Theme::stamp() : Theme::primary(palette()), ink);
        const QPixmap mark = Icons::pixmap(m_symbol, symbolSize, tone, devicePixelRatioF());
        painter.drawPixmap(QRectF(x, (height() - symbolSize) / 2.0, symbolSize, symbolSize), mark, QRectF(mark.rect()));
        x += symbol;
    }
    painter.setPen(Theme::faded(Theme::primary(palette()), ink));
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
