/*
 * Shows a recording in progress with its time, input level and controls, and passes the user's
 * presses on to the Recorder. Signals from the recorder lead to update(), which reads the state
 * and seconds again and decides what is visible and enabled. The problem text is also kept in its
 * label, so that it can be dismissed there. Levels go straight to the meter, which paints them and
 * is asked by update() whether the silence hint is due. fillInputs() looks after the choice of
 * input separately.
 */
#include "RecordBar.h"

#include "ui/Controls.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor recordingRed(0xd7, 0x3a, 0x2f);

} // namespace

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("输入音量"));
    reset();
}

// The sound timer starts as though something had just been heard, so quiet is counted from here
// and not from an earlier stretch. The clipping timer is made invalid because no peak has been
// seen yet.
void LevelMeter::reset()
{
    m_level = 0;
    m_sinceSound.start();
    m_sinceClipping.invalidate();
    QWidget::update();
}

void LevelMeter::setLevel(float level)
{
    m_level = std::clamp(level, 0.0f, 1.0f);
    // About -50 dBFS: a room with a live microphone is never this quiet.
    if (m_level >= 0.003f)
        m_sinceSound.start();
    // The time of a peak is kept, not just the level, because the next quieter level overwrites
    // m_level. The threshold of 0.99 lies about 0.09 dB below full scale.
    if (m_level >= 0.99f)
        m_sinceClipping.start();
    QWidget::update();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath back;
    back.addRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.fillPath(back, Theme::faded(Theme::secondary(palette()), 0.18));
    // On a scale of decibels, so that speech moves the bar and not only shouts.
    const double decibels = m_level > 0 ? 20 * std::log10(double(m_level)) : -60;
    // Maps -60 to 0 dB onto an empty to a full bar. A level of 0.1 is -20 dB and fills two thirds
    // of the track, where a linear bar would fill a tenth; 0.001 is -60 dB and draws no bar.
    const double share = std::clamp((decibels + 60) / 60, 0.0, 1.0);
    if (share <= 0)
        return;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), track.height() / 2,
                       track.height() / 2);
    painter.fillPath(bar, clipping() ? recordingRed : QColor(0x3a, 0xa6, 0x5c));
}

// The recorder is held by reference and read on every refresh, so it must outlive the bar. The
// closing update() sets the first visibility, which hides the bar if the recorder is idle.
RecordBar::RecordBar(Recorder &recorder, QWidget *parent)
    : QWidget(parent)
    , m_recorder(recorder)
{
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    auto row = new QHBoxLayout;
    row->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setPixmap(Icons::pixmap(QStringLiteral("record.circle"), 12, recordingRed, devicePixelRatioF()));
    row->addWidget(m_dot);
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("recordTime"));
    m_time->setFont(Theme::font(14, QFont::Medium));
    m_time->setAccessibleName(QStringLiteral("已录时间"));
    row->addWidget(m_time);
    m_meter = new LevelMeter(this);
    row->addWidget(m_meter, 1);
    column->addLayout(row);

    m_silence = quietLabel(QStringLiteral("听不到声音，请检查麦克风。"), Theme::font(Theme::Style::Callout), this);
    m_silence->hide();
    column->addWidget(m_silence);

    m_inputs = new QComboBox(this);
    m_inputs->setAccessibleName(QStringLiteral("录音设备"));
    m_inputs->hide();
    column->addWidget(m_inputs);

    auto buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_pause = new BorderedButton(QStringLiteral("暂停"), QStringLiteral("pause.fill"), false, this);
    m_stop = new BorderedButton(QStringLiteral("停止"), QStringLiteral("stop.fill"), false, this);
    buttons->addWidget(m_pause, 1);
    buttons->addWidget(m_stop, 1);
    column->addLayout(buttons);

    // Lines as it records; off, what is heard waits until it is on again or it stops.
    m_live = new QCheckBox(QStringLiteral("边录边转写"), this);
    // Set before toggled is connected, so taking over the recorder's value does not send it back
    // as a user's choice.
    m_live->setChecked(m_recorder.live());
    m_live->setToolTip(QStringLiteral("每段话说完就转写，文字随录随出；停止后转写剩下的部分。"));
    column->addWidget(m_live);

    auto problemRow = new QHBoxLayout;
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("recordProblem"));
    m_problem->setWordWrap(true);
    m_problem->setFont(Theme::font(Theme::Style::Callout));
    problemRow->addWidget(m_problem, 1);
    m_dismiss = new QPushButton(this);
    m_dismiss->setFlat(true);
    m_dismiss->setIcon(Icons::icon(QStringLiteral("xmark"), Theme::secondary(palette())));
    m_dismiss->setAccessibleName(QStringLiteral("关闭"));
    problemRow->addWidget(m_dismiss, 0, Qt::AlignTop);
    column->addLayout(problemRow);

    // update() enables this button only while recording or paused, so the second branch means
    // resume. The chosen input's id is passed on only while the picker is showing; otherwise the
    // id is empty.
    connect(m_pause, &QPushButton::clicked, this, [this] {
        if (m_recorder.state() == Recorder::State::recording)
            m_recorder.pause();
        else
            m_recorder.resume(m_inputs->isVisible() ? m_inputs->currentData().toByteArray() : QByteArray());
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // A QCoro task starts at once and runs on after its handle is destroyed, so the handler
        // need not wait for it. The finished recording it yields is not used here.
        QCoro::Task<std::optional<Recording>> stopping = m_recorder.stop();
        Q_UNUSED(stopping);
    });
    connect(m_live, &QCheckBox::toggled, &m_recorder, &Recorder::setLive);
    // Together with the connection above this keeps box and recorder in step both ways. It does
    // not go round in circles, because setChecked() emits toggled only when the value changes.
    connect(&m_recorder, &Recorder::liveChanged, m_live, &QCheckBox::setChecked);
    connect(&m_recorder, &Recorder::hearingChanged, this, &RecordBar::update);
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        // Only the label is emptied; the recorder's own problem() is left alone. update() then
        // hides the bar, as the dismiss button shows only while idle.
        m_problem->clear();
        update();
    });
    // The meter is reset on each entry into recording, a resume included, and before update(),
    // which asks it for silence. Otherwise the time spent paused could count as quiet.
    connect(&m_recorder, &Recorder::stateChanged, this, [this](Recorder::State state) {
        if (state == Recorder::State::recording)
            m_meter->reset();
        fillInputs();
        update();
    });
    // The regular refresh while recording: besides the clock, it lets the silence hint come and
    // go, since levelChanged reaches only the meter.
    connect(&m_recorder, &Recorder::secondsChanged, this, &RecordBar::update);
    connect(&m_recorder, &Recorder::problemChanged, this, [this](const QString &problem) {
        m_problem->setText(problem);
        // The offer of inputs depends on both state and problem, so both signals call
        // fillInputs(), whichever of them comes first.
        fillInputs();
        update();
    });
    connect(&m_recorder, &Recorder::levelChanged, m_meter, &LevelMeter::setLevel);
    update();
}

QString RecordBar::elapsed(double seconds)
{
    // Rounded down, so a second counts only once it is complete. 3725.9 becomes 3725, which gives
    // 1 hour, 2 minutes and 5 seconds and reads "1:02:05"; 65 reads "01:05", as hours appear only
    // from 3600 on.
    const qint64 whole = qint64(std::floor(seconds));
    const QString minutesAndSeconds = QStringLiteral("%1:%2").arg(whole / 60 % 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
    return whole >= 3600 ? QStringLiteral("%1:%2").arg(whole / 3600).arg(minutesAndSeconds) : minutesAndSeconds;
}

void RecordBar::fillInputs()
{
    // The choice of input is offered where it matters: when the one recorded went away.
    const bool offer = m_recorder.state() == Recorder::State::paused && !m_recorder.problem().isEmpty();
    m_inputs->setVisible(offer);
    if (!offer)
        return;
    // The list is built anew at each offer, so it shows the inputs present now, and the selection
    // starts again at the first. Each id is stored as item data, where the pause button's handler
    // reads it.
    m_inputs->clear();
    for (const Recorder::Input &input : Recorder::inputs())
        m_inputs->addItem(input.isDefault ? QStringLiteral("%1（默认）").arg(input.name) : input.name, input.id);
}

// Hides QWidget::update(), which is not virtual: a call through a QWidget pointer would only
// repaint. Repainting by name is written QWidget::update().
void RecordBar::update()
{
    const Recorder::State state = m_recorder.state();
    const bool active = state != Recorder::State::idle;
    m_time->setText(state == Recorder::State::paused ? QStringLiteral("已暂停 %1").arg(elapsed(m_recorder.seconds()))
                                                     : QStringLiteral("录音中 %1").arg(elapsed(m_recorder.seconds())));
    // The list type is spelled out because the parts are pointers to different classes, from which
    // no common type would be deduced.
    for (QWidget *part : std::initializer_list<QWidget *>{m_dot, m_time, m_meter, m_pause, m_stop})
        part->setVisible(active);
    m_pause->setText(state == Recorder::State::paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
    // In an active state other than these two the buttons stay in view but cannot be pressed.
    m_pause->setEnabled(state == Recorder::State::recording || state == Recorder::State::paused);
    m_stop->setEnabled(m_pause->isEnabled());
    m_silence->setVisible(state == Recorder::State::recording && m_meter->silent());
    // Offered while a recording can be transcribed as it goes: a model is there for it.
    m_live->setVisible(active && m_recorder.canHear());
    // The label's text is tested here and below, not isVisible(), which is false for every child
    // while the bar itself is hidden.
    m_problem->setVisible(!m_problem->text().isEmpty());
    m_dismiss->setVisible(!active && !m_problem->text().isEmpty());
    // With no recording and no message the whole bar goes away. A problem left from a recording
    // that ended keeps it in view until dismissed.
    setVisible(active || !m_problem->text().isEmpty());
}
