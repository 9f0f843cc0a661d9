#include "AudioConverter.h"

#include "WaveFile.h"
#include "records/RecordingError.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct FormatClose { void operator()(AVFormatContext *c) const { avformat_close_input(&c); } };
struct CodecFree { void operator()(AVCodecContext *c) const { avcodec_free_context(&c); } };
struct PacketFree { void operator()(AVPacket *p) const { av_packet_free(&p); } };
struct FrameFree { void operator()(AVFrame *f) const { av_frame_free(&f); } };
struct ResamplerFree { void operator()(SwrContext *s) const { swr_free(&s); } };
struct LayoutFree { void operator()(AVChannelLayout *l) const { av_channel_layout_uninit(l); delete l; } };

using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;
using LayoutPtr = std::unique_ptr<AVChannelLayout, LayoutFree>;

// One block of the working format is written per second of audio.
constexpr int outputBlock = AudioConverter::sampleRate;

[[noreturn]] void undecodable()
{
    throw RecordingError(QStringLiteral("录音无法解码，请检查文件或重新导出为 M4A 或 WAV。"));
}

// The library reports failures itself; FFmpeg's own chatter would only reach stderr.
void quietLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

/// Feeds decoded frames through libswresample into the WAV writer. The resampler is set
/// up from the first frame, and set up again (after draining) should the stream change
/// its rate, layout or sample format midway.
class Resampler final
{
    Q_DISABLE_COPY_MOVE(Resampler)

public:
    explicit Resampler(WaveWriter &writer)
        : m_writer(writer)
        , m_block(outputBlock)
    {
    }

    void push(const AVFrame &frame, int samples)
    {
        if (samples <= 0)
            return;
        if (!matches(frame)) {
            drain();
            setUp(frame);
        }
        convert(const_cast<const uint8_t **>(frame.extended_data), samples);
    }

    /// Flushes what the resampler still holds and writes the last partial block.
    void finish()
    {
        drain();
        writeBlock();
    }

private:
    bool matches(const AVFrame &frame) const
    {
        return m_resampler && frame.sample_rate == m_rate && frame.format == m_format
            && av_channel_layout_compare(&frame.ch_layout, m_layout.get()) == 0;
    }

    void setUp(const AVFrame &frame)
    {
        LayoutPtr layout(new AVChannelLayout{});
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels < 1) {
            if (frame.ch_layout.nb_channels < 1)
                undecodable();
            av_channel_layout_default(layout.get(), frame.ch_layout.nb_channels);
        } else if (av_channel_layout_copy(layout.get(), &frame.ch_layout) < 0) {
            undecodable();
        }
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext *raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, AudioConverter::sampleRate,
                                layout.get(), AVSampleFormat(frame.format), frame.sample_rate, 0,
                                nullptr) < 0)
            undecodable();
        ResamplerPtr resampler(raw);
        // For integer output libswresample scales the down-mix so its gains sum to at
        // most one; that is what keeps a loud stereo source from clipping in mono.
        if (swr_init(resampler.get()) < 0)
            undecodable();
        m_resampler = std::move(resampler);
        m_rate = frame.sample_rate;
        m_format = frame.format;
        // Compare against the frame's own layout next time, not the normalised one.
        LayoutPtr seen(new AVChannelLayout{});
        if (av_channel_layout_copy(seen.get(), &frame.ch_layout) < 0)
            undecodable();
        m_layout = std::move(seen);
    }

    void drain()
    {
        if (!m_resampler)
            return;
        // A null input drains the filter's delay line; without it the last samples are lost.
        while (convert(nullptr, 0) > 0) {
        }
        m_resampler.reset();
    }

    int convert(const uint8_t **input, int samples)
    {
        const int room = swr_get_out_samples(m_resampler.get(), samples);
        if (room < 0)
            undecodable();
        if (m_filled + room > qsizetype(m_block.size()))
            m_block.resize(m_filled + room);
        uint8_t *output = reinterpret_cast<uint8_t *>(m_block.data() + m_filled);
        const int got = swr_convert(m_resampler.get(), &output, room, input, samples);
        if (got < 0)
            undecodable();
        m_filled += got;
        if (m_filled >= outputBlock)
            writeBlock();
        return got;
    }

    void writeBlock()
    {
        m_writer.write(m_block.data(), m_filled);
        m_filled = 0;
    }

    WaveWriter &m_writer;
    std::vector<int16_t> m_block;
    qsizetype m_filled = 0;
    ResamplerPtr m_resampler;
    int m_rate = 0;
    int m_format = -1;
    LayoutPtr m_layout;
};

} // namespace

void AudioConverter::convert(const QString &source, const QString &wav)
{
    quietLogs();

    AVFormatContext *rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, QFile::encodeName(source).constData(), nullptr, nullptr) < 0)
        undecodable();
    FormatPtr format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        undecodable();
    const AVCodec *codec = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        undecodable();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream *stream = format->streams[index];
    CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        undecodable();

    // The decoder already drops the encoder's priming samples, but AAC in MP4 also carries
    // up to a frame of padding at the end that only the track's duration tells apart.
    qint64 remaining = std::numeric_limits<qint64>::max();
    const bool mp4 = QByteArray(format->iformat->name).split(',').contains("mp4");
    if (mp4 && stream->duration > 0 && stream->codecpar->sample_rate > 0)
        remaining = av_rescale_q(stream->duration, stream->time_base,
                                 AVRational{1, stream->codecpar->sample_rate});

    WaveWriter writer(wav, AudioConverter::sampleRate, AudioConverter::channels);
    Resampler resampler(writer);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        undecodable();

    // Like the ffmpeg tool, a packet the decoder rejects as invalid is skipped: files joined
    // from two recordings, or with junk between frames, still play. A file of which
    // nothing at all decodes is undecodable; any other decoder or read error is as well.
    bool rejected = false;
    bool decoded = false;
    auto check = [&](int result) {
        if (result == AVERROR_INVALIDDATA)
            rejected = true;
        else if (result < 0)
            undecodable();
    };
    auto receive = [&] {
        for (;;) {
            const int result = avcodec_receive_frame(decoder.get(), frame.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            check(result);
            if (result < 0)
                return;
            decoded = true;
            const qint64 samples = std::min<qint64>(frame->nb_samples, remaining);
            remaining -= samples;
            resampler.push(*frame, int(samples));
            av_frame_unref(frame.get());
        }
    };

    for (;;) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            undecodable();
        if (packet->stream_index == index) {
            check(avcodec_send_packet(decoder.get(), packet.get()));
            receive();
        }
        av_packet_unref(packet.get());
    }
    // A null packet drains the frames the decoder still holds back.
    check(avcodec_send_packet(decoder.get(), nullptr));
    receive();
    if (rejected && !decoded)
        undecodable();

    resampler.finish();
    writer.finish();
}
