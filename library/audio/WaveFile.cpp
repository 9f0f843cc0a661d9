/*
 * Writes and reads 16-bit PCM WAV files and repairs those whose writing was cut off. The writer
 * puts down a header with a data size of zero, appends samples while counting frames, and goes
 * back to fill in the size at each checkpoint and at the end. mendWave() accepts just that header
 * layout and works the size out again from the file's length. The reader is more lenient: its
 * constructor walks the chunks until it finds the samples, after which seeking and reading count
 * in frames. Failures leave as exceptions, plain runtime errors from the writer and WaveError from
 * the rest.
 */
#include "WaveFile.h"

#include "library/base/SystemReason.h"

#include <cerrno>

#include <unistd.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// 12 bytes of RIFF and WAVE, 24 of the format chunk and 8 of the data chunk's head; samples start
// right after.
constexpr qint64 headerSize = 44;
constexpr quint16 pcmFormat = 1;
constexpr quint16 extensibleFormat = 0xFFFE;

void put32(char *at, quint32 value) { qToLittleEndian(value, at); }
void put16(char *at, quint16 value) { qToLittleEndian(value, at); }

// Callers must keep dataBytes at least 36 below the 32-bit maximum, or the RIFF size wraps;
// write() and mendWave() both cap the frames for this.
std::array<char, headerSize> header(int sampleRate, int channels, quint32 dataBytes)
{
    std::array<char, headerSize> bytes{};
    char *h = bytes.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, pcmFormat);
    put16(h + 22, quint16(channels));
    put32(h + 24, quint32(sampleRate));
    // Bytes per second: 16000 * 1 * 2 = 32000 for 16 kHz mono.
    put32(h + 28, quint32(sampleRate * channels * 2));
    put16(h + 32, quint16(channels * 2));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    return bytes;
}

} // namespace

WaveWriter::WaveWriter(const QString &path, int sampleRate, int channels)
    : m_file(path)
    , m_channels(channels)
    , m_sampleRate(sampleRate)
{
    // fail() reports errno, so it is cleared before each group of file calls, lest an older error
    // be blamed.
    errno = 0;
    // Unbuffered, so that a failed write is seen where it happens, with its reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        fail();
    // NewOnly has made sure no existing file is overwritten. Until the first checkpoint the size
    // stays 0, which WaveReader takes to mean the rest of the file.
    const auto placeholder = header(sampleRate, channels, 0);
    if (m_file.write(placeholder.data(), headerSize) != headerSize)
        fail();
}

void WaveWriter::write(const int16_t *samples, qint64 frames)
{
    if (frames <= 0)
        return;
    errno = 0;
    // 32-bit RIFF sizes end at 4 GiB, some 37 hours of the working format.
    const qint64 limit = (std::numeric_limits<quint32>::max() - 36) / (2 * m_channels);
    // Checked before anything is written, so a block that would pass the limit is refused whole
    // and the sizes in the header still fit.
    if (m_frames + frames > limit)
        throw std::runtime_error(QStringLiteral("「%1」超过 WAV 文件的大小上限。")
                                     .arg(m_file.fileName()).toStdString());
    const qint64 bytes = frames * m_channels * qint64(sizeof(int16_t));
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        QByteArray little(bytes, Qt::Uninitialized);
        // The caller's samples are const, so the swap to little endian goes into a copy.
        qToLittleEndian<int16_t>(samples, frames * m_channels, little.data());
        if (m_file.write(little) != bytes)
            fail();
    } else if (m_file.write(reinterpret_cast<const char *>(samples), bytes) != bytes) {
        fail();
    }
    // Counted only once the whole block is written. After a failed write the header therefore
    // never claims the partial block.
    m_frames += frames;
}

void WaveWriter::patchHeader()
{
    errno = 0;
    // Computed from the counted frames, not the file's length: 32000 mono frames give 44 + 64000 =
    // 64044. Seeking back there after the header is what lets the next write() go on behind the
    // last counted sample.
    const qint64 end = headerSize + m_frames * m_channels * 2;
    const auto now = header(m_sampleRate, m_channels, quint32(m_frames * m_channels * 2));
    if (!m_file.seek(0) || m_file.write(now.data(), headerSize) != headerSize || !m_file.seek(end))
        fail();
    // On the disk before the record that describes it is written.
    if (::fsync(m_file.handle()) != 0)
        fail();
}

void WaveWriter::checkpoint()
{
    patchHeader();
}

void WaveWriter::finish()
{
    patchHeader();
    m_file.close();
    // close() returns nothing, so its outcome is read from error().
    if (m_file.error() != QFileDevice::NoError)
        fail();
}

void WaveWriter::fail() const
{
    // Saved first, because building the message may change errno. When it is 0, Qt's own error
    // text is used instead.
    const int error = errno;
    throw std::runtime_error(QStringLiteral("无法写入「%1」：%2")
                                 .arg(m_file.fileName(), error != 0 ? systemReason(error) : m_file.errorString())
                                 .toStdString());
}

// Makes a recording whole after its writer was interrupted and returns its frames. The sizes in
// the old header are ignored, so running it again on a mended file changes nothing in the result.
qint64 mendWave(const QString &path)
{
    using enum WaveError::Problem;
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadWrite))
        throw WaveError(Unreadable, path, systemReason(file));
    std::array<char, headerSize> begun{};
    if (file.read(begun.data(), headerSize) != headerSize)
        throw WaveError(Incomplete, path, QStringLiteral("找不到音频数据"));
    const char *h = begun.data();
    const quint16 channels = qFromLittleEndian<quint16>(h + 22);
    const quint32 rate = qFromLittleEndian<quint32>(h + 24);
    // Only the plain header WaveWriter writes: anything else was not left by a recording.
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0
        || qFromLittleEndian<quint32>(h + 16) != 16 || qFromLittleEndian<quint16>(h + 20) != pcmFormat
        || qFromLittleEndian<quint16>(h + 34) != 16 || std::memcmp(h + 36, "data", 4) != 0
        || channels == 0 || rate == 0)
        throw WaveError(Unsupported, path, QStringLiteral("不是录音时写下的 WAV 文件"));
    const qint64 block = 2 * qint64(channels);
    const qint64 limit = (std::numeric_limits<quint32>::max() - 36) / block;
    // Division drops a half-written last frame: a mono file of 64045 bytes has 64001 after the
    // header, so 32000 frames, and is cut to 64044 bytes.
    const qint64 frames = std::min((file.size() - headerSize) / block, limit);
    const auto mended = header(int(rate), channels, quint32(frames * block));
    if (!file.resize(headerSize + frames * block) || !file.seek(0)
        || file.write(mended.data(), headerSize) != headerSize || ::fsync(file.handle()) != 0)
        throw WaveError(Unreadable, path, systemReason(file));
    return frames;
}

// what() carries the full sentence with the file name, while the bare reason is kept apart.
WaveError::WaveError(Problem problem, const QString &file, const QString &reason)
    : std::runtime_error(QStringLiteral("无法读取「%1」：%2").arg(file, reason).toStdString())
    , m_problem(problem)
    , m_reason(reason)
{
}

WaveReader::WaveReader(const QString &path)
    : m_file(path)
{
    using enum WaveError::Problem;
    errno = 0;
    if (!m_file.open(QIODevice::ReadOnly))
        fail(Unreadable, systemReason(m_file));
    char riff[12];
    if (m_file.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0)
        fail(NotWave, QStringLiteral("不是 WAV 文件"));

    bool haveFormat = false;
    const qint64 fileSize = m_file.size();
    // Each pass consumes at least the 8-byte chunk head, so the loop ends at a data chunk or in an
    // exception, even for chunks of size 0 or sizes reaching past the end of the file.
    for (;;) {
        char chunk[8];
        if (m_file.read(chunk, 8) != 8)
            fail(Incomplete, QStringLiteral("找不到音频数据"));
        const quint32 size = qFromLittleEndian<quint32>(chunk + 4);
        // Remembered because reading the format moves the position; the jump to the next chunk is
        // measured from here.
        const qint64 body = m_file.pos();
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16)
                fail(Unsupported, QStringLiteral("格式块不完整"));
            // 40 bytes hold the extensible form; anything after it is of no use here.
            const QByteArray format = m_file.read(std::min<quint32>(size, 40));
            if (format.size() < 16)
                fail(Incomplete, QStringLiteral("格式块不完整"));
            const char *f = format.constData();
            quint16 encoding = qFromLittleEndian<quint16>(f);
            // The extensible form carries the real format in the first two bytes of its sub-format GUID.
            if (encoding == extensibleFormat && format.size() >= 26)
                encoding = qFromLittleEndian<quint16>(f + 24);
            m_channels = qFromLittleEndian<quint16>(f + 2);
            m_sampleRate = int(qFromLittleEndian<quint32>(f + 4));
            m_blockAlign = qFromLittleEndian<quint16>(f + 12);
            const quint16 bits = qFromLittleEndian<quint16>(f + 14);
            if (encoding != pcmFormat || bits != 16 || m_channels < 1 || m_sampleRate < 1)
                fail(Unsupported, QStringLiteral("不是 16 位 PCM"));
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame count below is derived from the channels, so the format has to be known by
            // now.
            if (!haveFormat)
                fail(Unsupported, QStringLiteral("音频数据前缺少格式块"));
            // A writer that could not seek back leaves the size open (0 or all ones): take the
            // rest of the file. A file cut short holds fewer frames than its header claims.
            const qint64 rest = std::max<qint64>(0, fileSize - body);
            // With 64000 bytes claimed but 50001 present, the smaller number counts, which makes
            // 25000 whole mono frames.
            const qint64 bytes = (size == 0 || size == 0xFFFFFFFFu) ? rest : std::min<qint64>(size, rest);
            m_dataStart = body;
            m_frames = bytes / (2 * m_channels);
            return;
        }
        // Chunks are padded to an even length.
        if (!m_file.seek(body + size + (size & 1)))
            fail(Incomplete, QStringLiteral("找不到音频数据"));
    }
}

void WaveReader::seek(qint64 frame)
{
    // Out-of-range frames are clamped, not refused; at m_frames the next read() returns 0.
    m_position = std::clamp<qint64>(frame, 0, m_frames);
    if (!m_file.seek(m_dataStart + m_position * m_channels * 2))
        fail(WaveError::Problem::Unreadable, m_file.errorString());
}

// Returns the frames delivered, 0 at the end. The buffer must hold frames * channels samples,
// since the channels are interleaved.
qint64 WaveReader::read(int16_t *samples, qint64 frames)
{
    frames = std::min(frames, m_frames - m_position);
    if (frames <= 0)
        return 0;
    const qint64 bytes = frames * m_channels * 2;
    const qint64 got = m_file.read(reinterpret_cast<char *>(samples), bytes);
    if (got < 0)
        fail(WaveError::Problem::Unreadable, m_file.errorString());
    // Only whole frames count: 10 bytes of stereo are 2 frames, and the odd 2 bytes are ignored.
    const qint64 whole = got / (m_channels * 2);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        qFromLittleEndian<int16_t>(samples, whole * m_channels, samples);
    m_position += whole;
    // A short read means the file shrank under us; treat it as the end rather than loop on it.
    if (whole < frames)
        m_frames = m_position;
    return whole;
}

// Always throws; the constructor and the other methods rely on it not returning, as they have no
// checks after it.
void WaveReader::fail(WaveError::Problem problem, const QString &reason) const
{
    throw WaveError(problem, m_file.fileName(), reason);
}
