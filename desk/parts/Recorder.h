#pragma once

#include "desk/flows/CaptureFlow.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

/// What the window shows of a recording made on this computer, and what it can do with it:
/// one at a time, over CaptureFlow. Its properties change as the capture goes.
class TranscriptionQueue;

class Recorder final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)

public:
    enum class State { idle, starting, recording, paused, stopping };
    Q_ENUM(State)

    /// One input the user can choose.
    struct Input
    {
        QByteArray id;
        QString name;
        bool isDefault = false;
    };

    /// The clock outlives the recorder.
    Recorder(QString library, const Clock &clock, QObject *parent = nullptr);
    ~Recorder() override;

    static QList<Input> inputs();

    /// Recordings are transcribed as they record with what the queue transcribes (its
    /// model and words, as they are when one starts), when its speech model is installed;
    /// what is left when one stops is the queue's job. The queue outlives the recorder.
    void transcribeWith(const TranscriptionQueue &queue) { m_queue = &queue; }
    /// Whether lines are made as it records (the user's choice, on at first). Switched off,
    /// what is heard waits; on again, it is transcribed and goes on as it comes.
    bool live() const { return m_live; }
    void setLive(bool live);
    /// Whether the recording being made can be transcribed as it goes: a model is there, and
    /// it has not given up (a failure of the recogniser, or too long held back).
    bool canHear() const;
    /// Whether it is transcribed as it goes now: canHear() and live().
    bool hearing() const { return canHear() && m_live; }

    State state() const { return m_state; }
    /// What is recorded so far, pauses left out.
    double seconds() const { return m_seconds; }
    /// The loudest sample of the last moment, 1.0 for full scale (clipping).
    float level() const { return m_level; }
    /// Why it could not start, paused on its own or could not go on; empty when all is well.
    QString problem() const { return m_problem; }
    /// The recording being made; empty id when none.
    Recording recording() const;

    /// Starts a new recording of today from that input (empty: the default one).
    bool start(const QByteArray &device = {});
    void pause();
    /// Goes on on that input (empty: the one it recorded, else the default one).
    bool resume(const QByteArray &device = {});
    /// Ends it; the recording as kept, or nothing (problem() says why when something failed).
    QCoro::Task<std::optional<Recording>> stop();
    /// The same, done before it returns, for quitting: finished() is not told, so nothing
    /// starts on what was recorded.
    std::optional<Recording> stopNow();
    /// Whether a change of the recordings the reports are made of is only recordings being
    /// made (here or by another process) growing: their length, waveform and lines. Such a
    /// change is held back (true) unless the last one let through is reportPaceMs old; one
    /// held back with new lines is told by reportDue() once that time is up, and let through
    /// then. Nothing else is held back.
    bool holdsBack(const QList<Recording> &before, const QList<Recording> &after);
    /// While reportDue() is being told.
    bool reportDueNow() const { return m_reportDue; }
    static constexpr int reportPaceMs = 5000;

    /// Whether a recording is being made (or paused).
    bool active() const { return m_state == State::recording || m_state == State::paused; }

Q_SIGNALS:
    void stateChanged(Recorder::State state);
    void secondsChanged(double seconds);
    void levelChanged(float level);
    void problemChanged(const QString &problem);
    void liveChanged(bool live);
    /// The recording being made is transcribed as it goes, or no longer.
    void hearingChanged(bool hearing);
    /// The recording is in the library (started), or its record changed as it grows.
    void recordingChanged(const Recording &recording);
    /// Lines held back by holdsBack() are due in the reports now.
    void reportDue();
    /// It ended; what was kept, if anything.
    void finished(const std::optional<Recording> &recording);

private:
    void setState(State state);
    void setProblem(const QString &problem);
    void follow();

    QString m_library;
    const Clock &m_clock;
    std::unique_ptr<CaptureFlow> m_flow;
    State m_state = State::idle;
    double m_seconds = 0;
    float m_level = 0;
    QString m_problem;
    QTimer m_tick;
    const TranscriptionQueue *m_queue = nullptr;
    bool m_live = true;
    QTimer m_reportPace;
    QElapsedTimer m_sinceReport;
    bool m_reportDue = false;
};
