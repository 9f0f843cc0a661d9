#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

class Playback;

/// The bars of a recording's waveform for a drawing area, and where the playhead stands.
struct WaveShape
{
    struct Bar
    {
        QRectF rect;
        bool played = false;
    };

    QList<Bar> bars;
    QRectF playhead;

    /// B = ⌊W ÷ 3.5⌋ bars (at least one) of width 0.63 of their pitch; each bar averages its
    /// share of the peaks (0…100) and stands H × (a ÷ 100)^1.6 high, at least 3, centred.
    /// Bars left of the played edge W × elapsed ÷ duration count as played.
    static WaveShape of(const QList<int> &peaks, double width, double height, double elapsed, double duration);
    static int barCount(double width);
    /// The moment under a horizontal position: duration × x ÷ width, not clamped.
    static double timeAt(double x, double width, double duration);
};

/// The waveform of the shown recording, which doubles as its seek bar: a press or a drag
/// jumps there through Playback.jump, keeping playback running or paused as it was.
class Waveform final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Waveform)

public:
    explicit Waveform(Playback &playback, QWidget *parent = nullptr);

    void setRecording(const QList<int> &peaks, double duration);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void seek(double x);

    Playback &m_playback;
    QList<int> m_peaks;
    double m_duration = 0;
};
