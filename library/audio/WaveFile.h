#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <span>
#include <stdexcept>

/// Writes the library's working format (16-bit PCM, little-endian) block by block.
/// The RIFF sizes are only known at the end, so the header is written with zeros and
/// patched by finish(); a file that never reaches finish() is not a valid recording.
class WaveWriter final
{
    Q_DISABLE_COPY_MOVE(WaveWriter)

public:
    /// Creates the file; throws std::runtime_error when it cannot be created.
    WaveWriter(const QString &path, int sampleRate, int channels);

    /// Appends interleaved frames; throws std::runtime_error on a failed write.
    void write(const int16_t *samples, qint64 frames);
    /// Patches the header for what is written so far and puts it on the disk, so that a
    /// process killed later leaves a valid file up to here; the file stays open for more.
    /// Throws std::runtime_error on failure.
    void checkpoint();
    /// Patches the header and closes the file; throws std::runtime_error on failure.
    void finish();

    qint64 frames() const { return m_frames; }

private:
    [[noreturn]] void fail() const;
    void patchHeader();

    QFile m_file;
    int m_channels;
    int m_sampleRate;
    qint64 m_frames = 0;
};

/// What WaveReader throws: what() names the file and the reason, problem() sorts it for
/// callers that word their own messages.
class WaveError final : public std::runtime_error
{
public:
    enum class Problem {
        Unreadable,  // the file could not be opened, read or seeked
        NotWave,     // no RIFF/WAVE header
        Incomplete,  // the header ends before the audio starts
        Unsupported, // a WAV, but not 16-bit PCM laid out as we read it
    };

    WaveError(Problem problem, const QString &file, const QString &reason);

    Problem problem() const { return m_problem; }
    QString reason() const { return m_reason; }

private:
    Problem m_problem;
    QString m_reason;
};

/// Makes a working-format WAV whose writer was stopped before finish() (killed, power lost)
/// valid again: its sizes are set from the whole frames on the disk and a torn last frame is
/// cut. Returns the frames it holds. Throws WaveError when it is not a file WaveWriter began.
qint64 mendWave(const QString &path);

/// Reads a 16-bit PCM WAV file such as the working copy, in blocks of frames, from any frame.
class WaveReader final
{
    Q_DISABLE_COPY_MOVE(WaveReader)

public:
    /// Opens the file and finds its audio; throws WaveError when it cannot be read or is
    /// not 16-bit PCM (plain or WAVE_FORMAT_EXTENSIBLE).
    explicit WaveReader(const QString &path);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    /// As the header states it; frames are read as channels × 2 bytes whatever it says.
    int blockAlign() const { return m_blockAlign; }
    qint64 frames() const { return m_frames; }

    /// Puts the read position at a frame, clamped to the data. Throws WaveError on failure.
    void seek(qint64 frame);
    qint64 position() const { return m_position; }
    bool atEnd() const { return m_position >= m_frames; }

    /// Reads up to `frames` interleaved frames from the read position into `samples`;
    /// returns how many were read, 0 at the end. Throws WaveError on a failed read.
    qint64 read(int16_t *samples, qint64 frames);
    /// As above, as many whole frames as fit.
    qint64 read(std::span<int16_t> samples) { return read(samples.data(), qint64(samples.size()) / m_channels); }

private:
    [[noreturn]] void fail(WaveError::Problem problem, const QString &reason) const;

    QFile m_file;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_blockAlign = 0;
    qint64 m_dataStart = 0;
    qint64 m_frames = 0;
    qint64 m_position = 0;
};
