#pragma once

#include "desk/flows/CaptureFlow.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

/// What the window shows of a recording made on this computer, and what it can do with it:
/// one at a time, over CaptureFlow. Its properties change as the capture goes.
class Recorder final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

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

Q_SIGNALS:
    void stateChanged(Recorder::State state);
    void secondsChanged(double seconds);
    void levelChanged(float level);
    void problemChanged(const QString &problem);
    /// The recording is in the library (started), or its record changed as it grows.
    void recordingChanged(const Recording &recording);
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
};
