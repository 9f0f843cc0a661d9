/*
 * Stacks a symbol, title, description and optional button in a centred column and keeps their
 * colours in step with the palette. The constructor builds the column once and ends with
 * paintSymbol(), which changeEvent() runs again on a palette change because the symbol is a pixmap
 * painted in one fixed colour. A click on the button leaves the widget as triggered().
 */
#include "ui/widgets/EmptyState.h"

#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/widgets/ProminentButton.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int symbolSize = 40;

} // namespace

EmptyState::EmptyState(const QString &symbol, const QString &title, const QString &description,
                       const QString &action, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_mark(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(description, this))
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    m_mark->setAlignment(Qt::AlignCenter);
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    m_title->setFont(Theme::font(17, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(6);
    m_description->setFont(Theme::font(Theme::Style::Body));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    // An empty action leaves m_action null, and then nothing in this class emits triggered().
    if (!action.isEmpty()) {
        column->addSpacing(16);
        m_action = new ProminentButton(action, this);
        connect(m_action, &QPushButton::clicked, this, &EmptyState::triggered);
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    // Shares the spare height equally with the stretch above the symbol, which centres the column.
    column->addStretch(1);
    paintSymbol();
}

void EmptyState::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString EmptyState::title() const
{
    return m_title->text();
}

QString EmptyState::description() const
{
    return m_description->text();
}

void EmptyState::paintSymbol()
{
    m_mark->setPixmap(Icons::pixmap(m_symbol, symbolSize, Theme::faded(Theme::primary(palette()), 0.35),
                                    devicePixelRatioF()));
    // Change one role in a copy of the label's palette, so its other colours stay. The label gets
    // the resulting change event, not this widget, so changeEvent() does not run again.
    QPalette quiet = m_description->palette();
    quiet.setColor(QPalette::WindowText, Theme::secondary(palette()));
    m_description->setPalette(quiet);
}

void EmptyState::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
    QWidget::changeEvent(event);
}
