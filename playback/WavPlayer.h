#pragma once

#include "playback/AudioPlayer.h"
#include "library/audio/WaveFile.h"

#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

/// Changes the tempo of 16 kHz mono audio at natural pitch (SoundTouch underneath).
class Stretcher final
{
public:
    static constexpr float minRate = 0.75f;
    static constexpr float maxRate = 2.0f;

    Stretcher();
    ~Stretcher();
    Q_DISABLE_COPY_MOVE(Stretcher)

    /// Clamped to minRate..maxRate; anything not a number counts as 1.
    static float clampRate(float rate);

    void setRate(float rate);
    float rate() const { return m_rate; }
    void put(std::span<const qint16> in);
    /// Pushes out what is still inside once no more input follows.
    void finish();
    qsizetype available() const;
    qsizetype take(std::span<qint16> out);
    /// Forgets all input and output, as after a seek.
    void clear();

    /// Stretches a whole buffer at once.
    static std::vector<qint16> render(std::span<const qint16> input, float rate);

private:
    std::unique_ptr<soundtouch::SoundTouch> m_touch;
    std::vector<float> m_floats;
    float m_rate = 1.0f;
};

/// Where the player's samples go. The real one is a QAudioSink in push mode.
class SoundOutput
{
public:
    virtual ~SoundOutput() = default;
    /// Opens the device for 16 kHz mono 16-bit audio; false when there is none or it fails.
    virtual bool start() = 0;
    /// Why the last start() failed, when there is more to say than that no output is there.
    virtual std::optional<QString> failure() const { return std::nullopt; }
    virtual void stop() = 0;
    virtual qint64 bytesFree() const = 0;
    /// Bytes handed over that have not been heard yet.
    virtual qint64 bytesBuffered() const = 0;
    /// Returns how many bytes were taken.
    virtual qint64 write(const char *data, qint64 size) = 0;
};

/// Plays a working-copy WAV on the default audio output, streaming it from disk.
/// Everything runs on the thread that made it: a timer there tops up the sink's buffer.
/// pause() and stop() both release the output and keep the position; play() resumes from it.
class WavPlayer final : public AudioPlayer
{
public:
    static constexpr int sampleRate = 16000;

    /// Throws RecordingError when the file is not a 16 kHz mono 16-bit PCM WAV,
    /// std::runtime_error when it is missing or unreadable.
    explicit WavPlayer(const QString &file, std::unique_ptr<SoundOutput> output = {});
    ~WavPlayer() override;
    Q_DISABLE_COPY_MOVE(WavPlayer)

    static std::unique_ptr<AudioPlayer> open(const QString &file);
    static AudioPlayerFactory factory();

    /// What to say when a sound server answers at one of the sockets although Qt's audio
    /// found none: Qt's PulseAudio client connects once, when it is first used, and never
    /// looks again, so an output that started after that is heard only by a new process.
    /// None when no socket answers (there is no output at all).
    static std::optional<QString> lateOutput(const QStringList &sockets);
    /// Where a PulseAudio (or PipeWire's PulseAudio) server listens for this user.
    static QStringList soundServerSockets();

    double duration() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    void setRate(float rate) override;
    bool play() override;
    std::optional<QString> playFailure() const override { return m_output->failure(); }
    void pause() override;
    void stop() override;
    bool isPlaying() const override;

private:
    // A stretch of output frames taken from the stretcher and the source frames they stand for.
    struct Mark
    {
        qint64 outputEnd;
        double sourceEnd;
    };

    void feed();
    void halt();
    double playingFrame() const;

    WaveReader m_file;
    Stretcher m_stretcher;
    std::unique_ptr<SoundOutput> m_output;
    QTimer m_timer;
    bool m_playing = false;
    double m_position = 0; // seconds, the truth whenever not playing
    // While playing:
    double m_startFrame = 0;
    bool m_finished = false;
    qint64 m_taken = 0;
    qint64 m_handed = 0;
    std::deque<Mark> m_marks;
    std::vector<qint16> m_pending;
    qsizetype m_pendingOffset = 0;
};
