#pragma once

#include <QFile>
#include <QString>

#include <cstdint>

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
    /// Patches the header and closes the file; throws std::runtime_error on failure.
    void finish();

    qint64 frames() const { return m_frames; }

private:
    [[noreturn]] void fail() const;

    QFile m_file;
    int m_channels;
    int m_sampleRate;
    qint64 m_frames = 0;
};

/// Reads a 16-bit PCM WAV file such as the working copy, in blocks of frames.
class WaveReader final
{
    Q_DISABLE_COPY_MOVE(WaveReader)

public:
    /// Opens the file and finds its audio; throws std::runtime_error when it cannot be
    /// read or is not 16-bit PCM.
    explicit WaveReader(const QString &path);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }

    /// Reads up to `frames` interleaved frames from the read position into `samples`;
    /// returns how many were read, 0 at the end. Throws std::runtime_error on a failed read.
    qint64 read(int16_t *samples, qint64 frames);

private:
    [[noreturn]] void fail(const QString &reason) const;

    QFile m_file;
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
    qint64 m_position = 0;
};
