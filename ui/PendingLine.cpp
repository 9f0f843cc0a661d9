/*
 * Tells how many recordings wait for a transcript and starts their transcription through the desk.
 * Nothing here listens for changes: the texts stay empty until the first sync(), and the owner has
 * to call it again whenever the counts may have changed.
 */
#include "ui/PendingLine.h"

#include "desk/Desk.h"
#include "ui/Controls.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/widgets/ProminentButton.h"

#include <QHBoxLayout>
#include <QLabel>

PendingLine::PendingLine(Desk &desk, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto mark = new QLabel(this);
    mark->setPixmap(Icons::pixmap(QStringLiteral("waveform.badge.exclamationmark"), 13, Theme::secondary(palette()),
                                  devicePixelRatioF()));
    row->addWidget(mark);
    m_label = quietLabel(QString(), Theme::font(Theme::Style::Callout), this);
    row->addWidget(m_label);
    m_button = new ProminentButton(QString(), this);
    m_button->setFont(Theme::font(Theme::Style::Callout));
    connect(m_button, &QPushButton::clicked, this, [this] { m_desk.transcribePending(); });
    row->addWidget(m_button);
    row->addStretch(1);
}

QString PendingLine::pendingText(int pending)
{
    return QString::number(pending) + QStringLiteral(" 段待转写");
}

QString PendingLine::pendingAction(int pending, int recordings)
{
    // With 3 recordings, 3 pending reads as transcribing everything and 2 pending as transcribing
    // the rest.
    return pending == recordings ? QStringLiteral("全部转写") : QStringLiteral("转写剩余录音");
}

void PendingLine::sync()
{
    const int pending = m_desk.shownDay().pendingCount();
    m_label->setText(pendingText(pending));
    m_button->setText(pendingAction(pending, int(m_desk.shownDay().today().size())));
    // The new text may need another width, so the row is asked to lay the button out again.
    m_button->updateGeometry();
}
