/*
 * Plays a 16 kHz mono 16-bit WAV at adjustable speed by pulling it in blocks through a tempo
 * stretcher into a sound output. play() resets the pipeline and runs feed() once, after which a 20
 * ms timer repeats it; each run moves audio from the file through the stretcher and m_pending
 * until the output takes no more. Since stretching changes the number of frames, feed() leaves
 * marks that pair output frames with source frames, and the current position is worked out from
 * them. Pausing, seeking and running out all go through halt(), which saves that position.
 */
#include "playback/WavPlayer.h"

#include "records/RecordingError.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QLocalSocket>
#include <QMediaDevices>
#include <QtEndian>

#include <SoundTouch.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

constexpr qsizetype blockFrames = 2048;

RecordingError notWav()
{
    return RecordingError(QStringLiteral("音频文件不是 WAV 格式。"));
}

RecordingError wrongFormat()
{
    return RecordingError(QStringLiteral("音频文件的格式不受支持，需要 16 kHz 单声道 16 位 PCM 的 WAV。"));
}

RecordingError incomplete()
{
    return RecordingError(QStringLiteral("音频文件不完整，找不到音频数据。"));
}

/// The reader's failures in the player's own words; a file that cannot be opened keeps the system's.
[[noreturn]] void rethrow(const WaveError &error)
{
    switch (error.problem()) {
    case WaveError::Problem::NotWave:
        throw notWav();
    case WaveError::Problem::Incomplete:
        throw incomplete();
    case WaveError::Problem::Unsupported:
        throw wrongFormat();
    case WaveError::Problem::Unreadable:
        break;
    }
    throw std::runtime_error(error.reason().toStdString());
}

/// A QAudioSink on the default output in push mode, written to on the main thread, so no locking is needed.
class SinkOutput final : public SoundOutput
{
public:
    bool start() override
    {
        // A reason left by an earlier attempt must not be reported for this one; only the case of
        // no outputs sets a new one.
        m_failure.reset();
        // Looked up at every start: an output that came since is taken.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            m_failure = WavPlayer::lateOutput(WavPlayer::soundServerSockets());
            return false;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(WavPlayer::sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            return false;
        m_sink = std::make_unique<QAudioSink>(device, format);
        // Ask for a quarter of a second: enough to ride over a busy main thread, small enough for snappy seeks.
        m_sink->setBufferSize(WavPlayer::sampleRate / 2);
        m_device = m_sink->start();
        if (!m_device || m_sink->error() != QAudio::NoError) {
            stop();
            return false;
        }
        return true;
    }

    void stop() override
    {
        // The sink owns the device it returned from start(), so the pointer is dropped together
        // with it.
        if (m_sink)
            m_sink->stop();
        m_device = nullptr;
        m_sink.reset();
    }

    qint64 bytesFree() const override { return m_sink ? m_sink->bytesFree() : 0; }

    qint64 bytesBuffered() const override
    {
        // An idle sink has run dry, so whatever was written counts as played; feed() waits for
        // this zero before it ends playback.
        if (!m_sink || m_sink->state() == QAudio::IdleState || m_sink->state() == QAudio::StoppedState)
            return 0;
        return std::max<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
    }

    qint64 write(const char *data, qint64 size) override
    {
        // A write error (-1) becomes 0, which feed() treats like a full sink: the frames stay
        // pending until the next tick.
        return m_device ? std::max<qint64>(0, m_device->write(data, size)) : 0;
    }

    std::optional<QString> failure() const override { return m_failure; }

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_device = nullptr;
    std::optional<QString> m_failure;
};

} // namespace

Stretcher::Stretcher()
    : m_touch(std::make_unique<soundtouch::SoundTouch>())
{
    m_touch->setSampleRate(WavPlayer::sampleRate);
    m_touch->setChannels(1);
    m_touch->setTempo(1.0);
}

Stretcher::~Stretcher() = default;

float Stretcher::clampRate(float rate)
{
    // NaN fails every comparison and would pass through std::clamp unchanged, so it is caught
    // first and means normal speed.
    if (std::isnan(rate))
        return 1.0f;
    return std::clamp(rate, minRate, maxRate);
}

void Stretcher::setRate(float rate)
{
    m_rate = clampRate(rate);
    m_touch->setTempo(m_rate);
}

void Stretcher::put(std::span<const qint16> in)
{
    m_floats.resize(in.size());
    std::ranges::transform(in, m_floats.begin(), [](qint16 s) { return float(s) / 32768.0f; });
    m_touch->putSamples(m_floats.data(), uint(in.size()));
}

void Stretcher::finish()
{
    m_touch->flush();
}

qsizetype Stretcher::available() const
{
    return m_touch->numSamples();
}

qsizetype Stretcher::take(std::span<qint16> out)
{
    m_floats.resize(out.size());
    const uint got = m_touch->receiveSamples(m_floats.data(), uint(out.size()));
    // Stretched samples can overshoot full scale: 1.0 gives 32768, one more than qint16 holds, and
    // is clamped to 32767 instead of wrapping to a loud negative.
    for (uint i = 0; i < got; ++i)
        out[i] = qint16(std::clamp(std::lround(m_floats[i] * 32768.0f), -32768L, 32767L));
    return got;
}

void Stretcher::clear()
{
    m_touch->clear();
}

// Stretches a whole buffer without a sound output. It drains after each block, and once more after
// finish(), which pushes out the tail the stretcher still holds back.
std::vector<qint16> Stretcher::render(std::span<const qint16> input, float rate)
{
    Stretcher stretcher;
    stretcher.setRate(rate);
    std::vector<qint16> output;
    std::array<qint16, blockFrames> block;
    auto drain = [&] {
        while (qsizetype got = stretcher.take(block))
            output.insert(output.end(), block.begin(), block.begin() + got);
    };
    for (std::size_t at = 0; at < input.size(); at += blockFrames) {
        stretcher.put(input.subspan(at, std::min<std::size_t>(blockFrames, input.size() - at)));
        drain();
    }
    stretcher.finish();
    drain();
    return output;
}

// The try covers the member initialisers too, so a WaveError from opening m_file reaches the
// handler below and leaves in the player's own words.
WavPlayer::WavPlayer(const QString &file, std::unique_ptr<SoundOutput> output)
try
    : m_file(file)
    , m_output(output ? std::move(output) : std::make_unique<SinkOutput>())
{
    // The reader takes 16-bit PCM of any shape; the sink and the stretcher take only this one.
    if (m_file.channels() != 1 || m_file.sampleRate() != sampleRate || m_file.blockAlign() != 2)
        throw wrongFormat();
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        // A read error here has no caller to go to; playback ends as if the audio ran out.
        try {
            feed();
        } catch (const std::exception &) {
            halt();
        }
    });
} catch (const WaveError &error) {
    rethrow(error);
}

WavPlayer::~WavPlayer()
{
    halt();
}

std::unique_ptr<AudioPlayer> WavPlayer::open(const QString &file)
{
    return std::make_unique<WavPlayer>(file);
}

AudioPlayerFactory WavPlayer::factory()
{
    return &WavPlayer::open;
}

double WavPlayer::duration() const
{
    return double(m_file.frames()) / sampleRate;
}

double WavPlayer::currentTime() const
{
    if (!m_playing)
        return m_position;
    // The flush at the end can add blank samples beyond the source, so the computed position is
    // capped at the duration.
    return std::min(playingFrame() / WavPlayer::sampleRate, duration());
}

void WavPlayer::setCurrentTime(double seconds)
{
    const double target = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, duration());
    if (!m_playing) {
        m_position = target;
        return;
    }
    // Audio already buffered belongs to the old position, so playback is torn down and started
    // afresh. halt() writes m_position itself, hence the target is set after it.
    halt();
    m_position = target;
    play();
}

// Audio already taken from the stretcher still plays at the old speed, and its marks keep that
// rate. The setting outlasts halt(), since clearing the stretcher empties its buffers but leaves
// the tempo.
void WavPlayer::setRate(float rate)
{
    // Frames already inside the stretcher follow the new tempo too; the marks credit each
    // frame with the rate it was taken at, so the position drifts by a few milliseconds at most.
    m_stretcher.setRate(rate);
}

bool WavPlayer::play()
{
    if (m_playing)
        return true;
    // The fraction of a frame is kept for the first mark while the file seeks to the whole frame:
    // 1.25 s is frame 20000. Nothing of the playing state changes until the output has started, so
    // a failed start leaves the player paused where it was.
    m_startFrame = m_position * WavPlayer::sampleRate;
    m_file.seek(qint64(std::floor(m_startFrame)));
    if (!m_output->start())
        return false;
    m_stretcher.clear();
    m_finished = false;
    m_taken = 0;
    m_handed = 0;
    // This first mark ties output frame 0 to the start position; playingFrame() and feed() both
    // rely on the list never being empty during playback.
    m_marks.assign({Mark{0, m_startFrame}});
    m_pending.clear();
    m_pendingOffset = 0;
    m_playing = true;
    feed();
    // feed() may already have ended playback, as when starting at the very end of the file; the
    // timer must then stay off.
    if (m_playing)
        m_timer.start();
    return true;
}

void WavPlayer::pause()
{
    halt();
}

// Keeps the position just as pause() does; it does not rewind.
void WavPlayer::stop()
{
    halt();
}

QStringList WavPlayer::soundServerSockets()
{
    QStringList sockets;
    // PULSE_SERVER may list several, "unix:/path" or a bare path; network servers are left out.
    for (const QString &server : qEnvironmentVariable("PULSE_SERVER").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "unix:/run/a" gives "/run/a", while "tcp:host" has no leading slash and is dropped.
        const QString path = server.startsWith(QStringLiteral("unix:")) ? server.mid(5) : server;
        if (path.startsWith(QLatin1Char('/')))
            sockets.append(path);
    }
    if (const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH"); !runtime.isEmpty())
        sockets.append(runtime + QStringLiteral("/native"));
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        sockets.append(runtime + QStringLiteral("/pulse/native"));
    sockets.removeDuplicates();
    return sockets;
}

// Asked when no audio output is listed, to tell a sound server that is running from none at all.
// It blocks for up to 200 ms per socket, which is why duplicates are removed from the list
// beforehand.
std::optional<QString> WavPlayer::lateOutput(const QStringList &sockets)
{
    for (const QString &path : sockets) {
        // A socket file of a server that has gone stays behind: only one that answers counts.
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(200)) {
            socket.abort();
            return QStringLiteral("无法播放：音频输出是在 Norva 打开之后才接上的，请重新打开 Norva 后再播放。");
        }
    }
    return std::nullopt;
}

bool WavPlayer::isPlaying() const
{
    return m_playing;
}

void WavPlayer::halt()
{
    if (!m_playing)
        return;
    // Must come first: currentTime() needs m_playing still set and the sink still holding its
    // buffer, otherwise the position would be stale or count unheard audio as played.
    m_position = currentTime();
    m_playing = false;
    m_timer.stop();
    m_output->stop();
    m_stretcher.clear();
    m_pending.clear();
}

double WavPlayer::playingFrame() const
{
    // Handed frames less those still buffered, at 2 bytes a frame: 3072 handed with 4096 bytes
    // buffered means 1024 have been heard.
    const qint64 played = std::max<qint64>(0, m_handed - m_output->bytesBuffered() / 2);
    auto next = std::ranges::find_if(m_marks, [&](const Mark &m) { return m.outputEnd >= played; });
    if (next == m_marks.end())
        return m_marks.back().sourceEnd;
    if (next == m_marks.begin())
        return next->sourceEnd;
    // Interpolates between the marks around the played frame. At double speed, marks (0, 0) and
    // (2048, 4096) with 1024 frames played give a share of 0.5 and source frame 2048. The earlier
    // mark lies strictly below played, so the divisor is never zero.
    const Mark &before = *std::prev(next);
    const double share = double(played - before.outputEnd) / double(next->outputEnd - before.outputEnd);
    return before.sourceEnd + share * (next->sourceEnd - before.sourceEnd);
}

// Each pass takes the step nearest the output that has work: pending frames, then the stretcher,
// then the file, then the final flush. Upstream stages run only once those after them are empty,
// so little audio is held ahead of the sink.
void WavPlayer::feed()
{
    if (!m_playing)
        return;
    std::array<qint16, blockFrames> block;
    for (;;) {
        if (m_pendingOffset < qsizetype(m_pending.size())) {
            const qint64 room = m_output->bytesFree() / 2;
            if (room <= 0)
                break;
            const qint64 frames = std::min<qint64>(room, qint64(m_pending.size()) - m_pendingOffset);
            const qint64 written =
                m_output->write(reinterpret_cast<const char *>(m_pending.data() + m_pendingOffset), frames * 2) / 2;
            m_pendingOffset += written;
            m_handed += written;
            // A short write means the sink is full; the rest waits in m_pending for the next tick.
            if (written < frames)
                break;
            continue;
        }
        if (m_stretcher.available() > 0) {
            const qsizetype got = m_stretcher.take(block);
            for (qsizetype i = 0; i < got; ++i)
                block[i] = qToLittleEndian(block[i]);
            m_pending.assign(block.begin(), block.begin() + got);
            m_pendingOffset = 0;
            // m_taken counts frames out of the stretcher, m_handed those the sink accepted. Each
            // output frame stands for rate() source frames, so 2048 taken at 1.5 advance the
            // source by 3072.
            m_taken += got;
            m_marks.push_back(Mark{m_taken, m_marks.back().sourceEnd + double(got) * m_stretcher.rate()});
            continue;
        }
        if (!m_file.atEnd()) {
            const qint64 got = m_file.read(block);
            m_stretcher.put(std::span<const qint16>(block.data(), std::size_t(got)));
            continue;
        }
        // Flushed only once per playback: the flag lets the next pass go on to the end check after
        // the tail has been taken, where flushing again would loop forever.
        if (!m_finished) {
            m_stretcher.finish();
            m_finished = true;
            continue;
        }
        // Everything is handed over; the end comes once the sink has played it out.
        if (m_output->bytesBuffered() <= 0) {
            halt();
            // Set after halt(), which saves the position estimated from the marks; this puts it
            // exactly at the end.
            m_position = duration();
            return;
        }
        break;
    }
    // Marks the sink has fully played are no longer needed; keep one as the base to count from.
    const qint64 played = m_handed - m_output->bytesBuffered() / 2;
    // With marks ending at 0, 2048 and 4096 and 3000 frames played, the first goes and 2048 stays
    // as the base.
    while (m_marks.size() > 1 && m_marks[1].outputEnd <= played)
        m_marks.pop_front();
}
