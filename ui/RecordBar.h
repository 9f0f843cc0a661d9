#pragma once

#include "desk/parts/Recorder.h"

#include <QElapsedTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

/// How loud the input is now: a bar that turns red at clipping, and says when it hears
/// nothing for a few seconds (a muted or wrong microphone).
class LevelMeter final : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget *parent = nullptr);

    void setLevel(float level);
    /// Starts over, as for a new recording: nothing heard yet, and no silence either.
    void reset();
    /// Whether it has heard nothing for a few seconds.
    bool silent() const { return m_sinceSound.elapsed() > quietMilliseconds; }
    bool clipping() const { return m_sinceClipping.isValid() && m_sinceClipping.elapsed() < 1000; }

    QSize sizeHint() const override { return {90, 10}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int quietMilliseconds = 3000;

    float m_level = 0;
    QElapsedTimer m_sinceSound;
    QElapsedTimer m_sinceClipping;
};

/// The recording made on this computer while it runs: elapsed time, the input's level,
/// 暂停/继续 and 停止, the choice of lines as it records (边录边转写), and why it paused when it did so on its own. Hidden while nothing
/// records, but for a problem to read.
class RecordBar final : public QWidget
{
    Q_OBJECT

public:
    explicit RecordBar(Recorder &recorder, QWidget *parent = nullptr);

    QLabel *timeLabel() const { return m_time; }
    QLabel *problemLabel() const { return m_problem; }
    QLabel *silenceLabel() const { return m_silence; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *stopButton() const { return m_stop; }
    QComboBox *inputChoice() const { return m_inputs; }
    QCheckBox *liveChoice() const { return m_live; }
    LevelMeter *meter() const { return m_meter; }

    /// "00:12" or "1:02:03".
    static QString elapsed(double seconds);

private:
    void update();
    void fillInputs();

    Recorder &m_recorder;
    QLabel *m_dot;
    QLabel *m_time;
    LevelMeter *m_meter;
    QLabel *m_silence;
    QPushButton *m_pause;
    QPushButton *m_stop;
    QComboBox *m_inputs;
    QCheckBox *m_live;
    QLabel *m_problem;
    QPushButton *m_dismiss;
};
