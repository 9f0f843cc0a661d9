#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;
class WaveWriter;

/// Records an audio input into the library's working format (16 kHz mono, 16 bits) as it
/// comes, asking the audio server for that format so that it resamples. The header is
/// brought up to date and put on the disk every few seconds (checkpointed), so a process
/// killed while it records leaves all but the last seconds, which mendWave() makes whole.
///
/// A device that disappears, an audio server that stops sending and a suspend of the
/// computer pause it with a message; resume() goes on in the same file, on the same device when it
/// is back, else on the default one. A failed write (a full disk) stops it, keeping what
/// was written.
class Capture final : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        Recording,
        Paused, // by the user, or by a lost device or a suspend (problem() says which)
        Stopped,
    };
    Q_ENUM(State)

    static constexpr int sampleRate = 16000;

    explicit Capture(QObject *parent = nullptr);
    ~Capture() override;

    /// The inputs there are now, the default one first; empty without an audio server.
    static QList<QAudioDevice> inputs();

    /// Starts recording the input with that id (empty: the default one) into a new file at
    /// path. False, with problem() saying why and no file left, when there is no input or
    /// the file cannot be made.
    bool start(const QString &path, const QByteArray &device = {});
    void pause();
    /// Goes on after pause() or a lost device, on `device` if given, else on the one it
    /// recorded when it is there, else on the default input. False with problem() when none.
    bool resume(const QByteArray &device = {});
    /// Finishes the file. What was recorded stays; a second stop does nothing.
    void stop();

    State state() const { return m_state; }
    /// Why it paused or could not go on, in the user's words; empty when nothing is wrong.
    QString problem() const { return m_problem; }
    /// Frames written so far: the elapsed time, pauses left out.
    qint64 frames() const;
    double seconds() const { return double(frames()) / sampleRate; }
    /// Frames on the disk with a header that says so.
    qint64 checkpointed() const { return m_checkpointed; }
    QAudioDevice device() const { return m_device; }
    /// The largest magnitude of each tenth of a second recorded, as a share of full scale:
    /// the waveform as it grows.
    const std::vector<float> &tenths() const { return m_tenths; }

    /// Records no more than this many frames: once there, it pauses and says so (limitReached).
    void setLimit(qint64 frames) { m_limit = frames; }
    /// How often the header is put on the disk.
    void setCheckpointInterval(int milliseconds) { m_checkpoint.setInterval(milliseconds); }

Q_SIGNALS:
    void stateChanged(Capture::State state);
    /// The loudest sample since the last one, as a share of full scale (1.0 is clipping),
    /// about twenty times a second while it records.
    void levelChanged(float peak);
    /// The header was put on the disk and holds `frames`.
    void checkpointReached(qint64 frames);
    /// These samples were just written to the file, after those of the last time: for
    /// whoever follows the speech as it comes. Valid only during the call.
    void written(const int16_t *samples, qint64 count);
    /// The limit of setLimit() is recorded.
    void limitReached();
    /// It stopped on its own, for the reason problem() gives; what was written is kept.
    void failed(const QString &message);

private:
    bool open(const QAudioDevice &device);
    void closeSource();
    void take();
    void checkpoint();
    void hold(bool close);
    void lose(const QString &message);
    void watch();
    void setState(State state);
    void fail(const QString &message);
    /// Closes the stream and the file; why, when given, is the problem it stopped for.
    void end(const QString &why);

    std::unique_ptr<WaveWriter> m_wave;
    QAudioSource *m_source = nullptr;
    QIODevice *m_input = nullptr;
    QAudioDevice m_device;
    State m_state = State::Idle;
    QString m_problem;
    QTimer m_checkpoint;
    QTimer m_watch;
    qint64 m_checkpointed = 0;
    qint64 m_limit = -1;
    qint64 m_sleepBasis = 0;
    float m_peak = 0;
    std::vector<float> m_tenths;
    int m_tenthLoudest = 0;
    qint64 m_tenthFrames = 0;
    QElapsedTimer m_sincePeak;
    QElapsedTimer m_sinceData;
    bool m_flowing = false; ///< whether this stream has sent anything yet
};
