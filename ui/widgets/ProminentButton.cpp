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

namespace {

// Qt's own push button centres icon and text as if 4 apart and draws the text 2 after the icon.
constexpr int iconGap = 2;
constexpr int centringGap = 4;

} // namespace

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    if (icon().isNull())
        return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 10};
    return {iconSize().width() + centringGap + metrics.horizontalAdvance(text()) + 28,
            qMax(metrics.height(), iconSize().height()) + 10};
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
    // The ring only once the keyboard moved focus in this window, as Qt's own styles do:
    // the window's first focus or a click shows none.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::faded(Qt::white, 0.7), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4.5, 4.5);
    }
    const qreal ink = isEnabled() ? 1.0 : 0.75;
    const QFontMetrics metrics(font());
    QRect label = rect();
    if (!icon().isNull()) {
        // The icon and the text are centred together, the icon drawn as it is (white).
        const QSize size = iconSize();
        const int x = (width() - size.width() - centringGap - metrics.horizontalAdvance(text())) / 2;
        painter.setOpacity(ink);
        painter.drawPixmap(QRect(QPoint(x, (height() - size.height()) / 2), size),
                           icon().pixmap(size, devicePixelRatioF()));
        painter.setOpacity(1.0);
        label.setLeft(x + size.width() + iconGap);
    }
    painter.setPen(Theme::faded(Qt::white, ink));
    painter.setFont(font());
    painter.drawText(label, (icon().isNull() ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, text());
}
