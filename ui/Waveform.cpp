/*
 * Turns a recording's peaks into bars and a playhead, draws them and lets the mouse seek in them.
 * WaveShape does the arithmetic without a widget; Waveform holds the peaks and the duration and
 * reads the elapsed time from Playback at each paint. A seek only calls Playback.jump and does not
 * repaint: the redraw follows from elapsedChanged.
 */
#include "ui/Waveform.h"

#include "desk/parts/Playback.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

int WaveShape::barCount(double width)
{
    const double bars = std::trunc(width / 3.5);
    return bars < 1 ? 1 : int(bars);
}

double WaveShape::timeAt(double x, double width, double duration)
{
    if (width <= 0)
        return 0;
    return duration * x / width;
}

WaveShape WaveShape::of(const QList<int> &peaks, double width, double height, double elapsed, double duration)
{
    WaveShape shape;
    const int count = barCount(width);
    // The pitch is stretched from 3.5 so that whole bars fill the width: a width of 100 gives 28
    // bars about 3.57 apart.
    const double pitch = width / count;
    // Without a length there is nothing played yet; dividing by it would give no number at all.
    const double edge = duration > 0 ? width * elapsed / duration : 0;
    const qint64 n = peaks.size();
    shape.bars.reserve(count);
    for (int t = 0; t < count; ++t) {
        // Integer bounds share out the peaks without gap or overlap: 10 peaks over 4 bars give
        // 0–2, 2–5, 5–7 and 7–10, ends excluded. With fewer peaks than bars some shares are empty,
        // and those bars keep an average of 0 and the least height.
        const qint64 from = n * t / count;
        const qint64 to = n * (t + 1) / count;
        double a = 0;
        if (to > from) {
            double sum = 0;
            for (qint64 i = from; i < to; ++i)
                sum += peaks[i];
            a = sum / double(to - from);
        }
        // The exponent holds middling levels down so that loud ones stand out: an average of 50 in
        // a height of 58 gives about 19, not 29.
        double h = height * std::pow(qBound(0.0, a, 100.0) / 100.0, 1.6);
        if (h < 3)
            h = 3;
        const double left = t * pitch;
        // The left side decides, so the bar the playhead is crossing already counts as played in
        // full.
        shape.bars.append({QRectF(left, (height - h) * 0.5, 0.63 * pitch, h), left < edge});
    }
    shape.playhead = QRectF(edge, 0, 1.5, height);
    return shape;
}

Waveform::Waveform(Playback &playback, QWidget *parent)
    : QWidget(parent)
    , m_playback(playback)
{
    setFixedHeight(58);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("播放进度"));
    connect(&m_playback, &Playback::elapsedChanged, this, qOverload<>(&QWidget::update));
}

void Waveform::setRecording(const QList<int> &peaks, double duration)
{
    // Setting the same recording again costs no repaint.
    if (peaks == m_peaks && duration == m_duration)
        return;
    m_peaks = peaks;
    m_duration = duration;
    update();
}

void Waveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const WaveShape shape = WaveShape::of(m_peaks, width(), height(), m_playback.elapsed(), m_duration);
    const QColor played = Theme::stamp();
    const QColor rest = Theme::faded(Theme::secondary(palette()), 0.68);
    for (const WaveShape::Bar &bar : shape.bars) {
        QPainterPath path;
        path.addRoundedRect(bar.rect, 1.2, 1.2);
        painter.fillPath(path, bar.played ? played : rest);
    }
    painter.fillRect(shape.playhead, played);
}

void Waveform::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        seek(event->position().x());
}

void Waveform::mouseMoveEvent(QMouseEvent *event)
{
    // In a move event button() is always NoButton; the buttons held down are in buttons().
    if (event->buttons() & Qt::LeftButton)
        seek(event->position().x());
}

void Waveform::seek(double x)
{
    // During a drag x can lie outside the widget, so the time handed to jump() can be below 0 or
    // beyond m_duration.
    m_playback.jump(WaveShape::timeAt(x, width(), m_duration), m_playback.playing());
}
