/*
 * Turns an arc by advancing m_angle on a timer and repainting. The timer runs only from
 * showEvent() to hideEvent(), so a hidden spinner causes no wakeups, and the arc resumes where it
 * stopped.
 */
#include "ui/widgets/Spinner.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("正在整理"));
    m_timer->setInterval(40);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 360 / 18 = 20 steps of 40 ms make one turn in about 0.8 seconds.
        m_angle = (m_angle + 18) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(Theme::faded(Theme::primary(palette()), 0.12), 2.2));
    painter.drawEllipse(ring);
    QPen arc(Theme::secondary(palette()), 2.2);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // drawArc() takes sixteenths of a degree, counted anticlockwise, so the minus sign makes the
    // arc turn clockwise.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
