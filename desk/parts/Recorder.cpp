/*
 * Runs one recording at a time and turns what its CaptureFlow reports into state, seconds, level
 * and problem signals for the window. start() makes the flow and wires its signals once it has
 * begun; pause(), resume() and stop() act on that flow, and stop() or stopNow() lets go of it. A
 * timer polls the length through follow(). Apart from that, holdsBack() and the pace timer decide
 * together when a growing recording may reach the reports.
 */
#include "Recorder.h"

#include "desk/flows/TranscriptionQueue.h"
#include "library/speech/Transcription.h"

#include <QMediaDevices>

Recorder::Recorder(QString library, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_clock(clock)
{
    // The elapsed time is shown by the second; the capture's own pace is finer.
    m_tick.setInterval(200);
    connect(&m_tick, &QTimer::timeout, this, &Recorder::follow);
    m_reportPace.setSingleShot(true);
    // The flag is up only while the signal is being told, so a receiver that calls holdsBack()
    // directly from it gets its change through; one reached later over a queued connection would
    // find the flag down.
    connect(&m_reportPace, &QTimer::timeout, this, [this] {
        m_reportDue = true;
        Q_EMIT reportDue();
        m_reportDue = false;
    });
}

Recorder::~Recorder() = default;

QList<Recorder::Input> Recorder::inputs()
{
    QList<Input> all;
    for (const QAudioDevice &device : Capture::inputs())
        all.append({device.id(), device.description(), device.isDefault()});
    return all;
}

Recording Recorder::recording() const
{
    return m_flow ? m_flow->recording() : Recording{};
}

bool Recorder::start(const QByteArray &device)
{
    // Refuses also while stop() still waits for the flow, which a new one would replace under it.
    if (m_state != State::idle)
        return false;
    m_flow = std::make_unique<CaptureFlow>(m_library, m_clock);
    if (m_queue && RecordingStore::speechAvailable(m_queue->where(), m_queue->model()))
        m_flow->transcribeLive(LiveSpeech{m_queue->where(), m_queue->name(), m_queue->words(), m_queue->coresGiven()});
    setState(State::starting);
    const std::optional<Recording> begun = m_flow->start({}, {}, device);
    if (!begun) {
        setProblem(m_flow->problem());
        m_flow.reset();
        setState(State::idle);
        return false;
    }
    Capture &capture = m_flow->capture();
    connect(&capture, &Capture::levelChanged, this, [this](float peak) {
        if (peak != m_level)
            Q_EMIT levelChanged(m_level = peak);
    });
    // The capture can pause without pause() being called. Only a running recording follows it, so
    // a pause told during stopping does not bring the state back.
    connect(&capture, &Capture::stateChanged, this, [this](Capture::State state) {
        setProblem(m_flow->capture().problem());
        if (state == Capture::State::Paused && m_state == State::recording)
            setState(State::paused);
    });
    connect(m_flow.get(), &CaptureFlow::recordingChanged, this, &Recorder::recordingChanged);
    if (LiveLines *lines = m_flow->lines()) {
        lines->setHearing(m_live);
        connect(lines, &LiveLines::ended, this, [this] { Q_EMIT hearingChanged(false); });
        Q_EMIT hearingChanged(hearing());
    }
    connect(m_flow.get(), &CaptureFlow::interrupted, this, [this](const QString &message) {
        setProblem(message);
        // A full disk: what was written is closed as a recording of its own.
        QCoro::Task<std::optional<Recording>> closing = stop();
        // Nobody awaits the task here: stop() has begun when called and runs on after the task
        // object is gone, telling its result through finished().
        Q_UNUSED(closing);
    });
    setProblem({});
    m_seconds = 0;
    Q_EMIT secondsChanged(0);
    m_tick.start();
    setState(State::recording);
    Q_EMIT recordingChanged(*begun);
    return true;
}

void Recorder::setLive(bool live)
{
    if (m_live == live)
        return;
    // Taken before the switch changes, to compare with afterwards: without live lines hearing() is
    // false both times, and only liveChanged() is told.
    const bool before = hearing();
    m_live = live;
    if (m_flow && m_flow->lines())
        m_flow->lines()->setHearing(live);
    Q_EMIT liveChanged(live);
    if (hearing() != before)
        Q_EMIT hearingChanged(hearing());
}

bool Recorder::canHear() const
{
    LiveLines *lines = m_flow ? m_flow->lines() : nullptr;
    return lines && !lines->stopped();
}

bool Recorder::holdsBack(const QList<Recording> &before, const QList<Recording> &after)
{
    if (m_reportDue) {
        m_sinceReport.start();
        return false;
    }
    // Growing: held by a recording process in the later list, and there before already.
    QList<Recording> others = after;
    QList<Recording> othersBefore = before;
    bool newLines = false;
    for (const Recording &grown : after) {
        if (!grown.capturing)
            continue;
        const std::optional<Recording> was = Recording::find(before, grown.id);
        // A recording that has just begun to capture is more than growth, so it passes at once.
        if (!was || !was->capturing)
            return false;
        newLines = newLines || was->segments != grown.segments;
        others.removeIf([&grown](const Recording &r) { return r.id == grown.id; });
        othersBefore.removeIf([&grown](const Recording &r) { return r.id == grown.id; });
    }
    // Equal sizes mean nothing was growing. Otherwise both lists now lack the growing recordings,
    // and a difference left, such as a deleted one, passes at once.
    if (others.size() == after.size() || others != othersBefore)
        return false;
    if (!newLines)
        return true; // only its length and waveform, which no report reads
    if (!m_sinceReport.isValid() || m_sinceReport.elapsed() >= reportPaceMs) {
        m_reportPace.stop();
        m_sinceReport.start();
        return false;
    }
    // With 1800 ms gone since the clock was started, the timer gets 5000 - 1800 = 3200 ms. Further
    // lines meanwhile find it active and share that one signal.
    if (!m_reportPace.isActive())
        m_reportPace.start(int(reportPaceMs - m_sinceReport.elapsed()));
    return true;
}

void Recorder::pause()
{
    if (m_state != State::recording)
        return;
    m_flow->capture().pause();
    setState(State::paused);
    follow();
}

bool Recorder::resume(const QByteArray &device)
{
    if (m_state != State::paused)
        return false;
    const bool going = m_flow->capture().resume(device);
    setProblem(m_flow->capture().problem());
    // A failed try leaves the state paused, so resume() can be called again, with another input
    // too.
    if (going)
        setState(State::recording);
    return going;
}

QCoro::Task<std::optional<Recording>> Recorder::stop()
{
    if (m_state != State::recording && m_state != State::paused)
        co_return std::nullopt;
    // Set before the wait, so a second stop(), a pause() or a resume() meanwhile does nothing.
    setState(State::stopping);
    m_tick.stop();
    QCoro::Task<std::optional<Recording>> closing = m_flow->stop();
    const std::optional<Recording> kept = co_await closing;
    follow();
    // A problem the capture had stays to be read; the flow's own, if any, is the later word.
    if (!m_flow->problem().isEmpty())
        setProblem(m_flow->problem());
    m_flow.reset();
    if (m_level != 0)
        Q_EMIT levelChanged(m_level = 0);
    // The flow is gone before idle and finished() are told, so a receiver can start the next
    // recording right away.
    setState(State::idle);
    Q_EMIT finished(kept);
    co_return kept;
}

std::optional<Recording> Recorder::stopNow()
{
    // While stop() waits, active() is false and the flow is left to it.
    if (!active())
        return std::nullopt;
    m_tick.stop();
    const std::optional<Recording> kept = m_flow->stopNow();
    m_flow.reset();
    setState(State::idle);
    return kept;
}

void Recorder::follow()
{
    if (!m_flow)
        return;
    const double now = m_flow->capture().seconds();
    if (now != m_seconds)
        Q_EMIT secondsChanged(m_seconds = now);
}

void Recorder::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void Recorder::setProblem(const QString &problem)
{
    if (m_problem == problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged(problem);
}
