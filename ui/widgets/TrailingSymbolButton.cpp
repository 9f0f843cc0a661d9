/*
 * Builds a push button from two labels, the text and then the symbol, over a face painted by
 * BorderedButton::paintFace(). The button's own text() stays empty, so title() and sizeHint() read
 * the title label, and changeEvent() has to hand font and palette changes on to the labels.
 */
#include "ui/widgets/TrailingSymbolButton.h"

#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int symbolSize = 10;

} // namespace

TrailingSymbolButton::TrailingSymbolButton(const QString &text, const QString &symbol, QWidget *parent)
    : QPushButton(parent)
    , m_symbol(symbol)
    , m_title(new QLabel(text, this))
    , m_mark(new QLabel(this))
{
    // The text lives in a label so the symbol can follow it.
    setAccessibleName(text);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    // Lets presses and hovering reach the button instead of the labels that cover it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    paintSymbol();
}

QString TrailingSymbolButton::title() const
{
    return m_title->text();
}

QSize TrailingSymbolButton::sizeHint() const
{
    const QFontMetrics metrics(m_title->font());
    // Repeats the row's margins of 12 and 6 and its spacing of 6, so change them together. A title
    // 80 wide gives 12 + 80 + 6 + 10 + 12 + 2 = 122.
    return {12 + metrics.horizontalAdvance(m_title->text()) + 6 + symbolSize + 12 + 2,
            qMax(metrics.height(), symbolSize) + 12};
}

void TrailingSymbolButton::paintSymbol()
{
    // The constructor comes through here too, which gives the label the button's font from the
    // start.
    m_title->setFont(font());
    m_mark->setPixmap(Icons::pixmap(m_symbol, symbolSize, Theme::secondary(palette()), devicePixelRatioF()));
}

void TrailingSymbolButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_title->setFont(font());
    else if (event->type() == QEvent::PaletteChange)
        paintSymbol();
    QPushButton::changeEvent(event);
}

void TrailingSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BorderedButton::paintFace(painter, *this);
}
