#include "LiveLines.h"

#include "library/audio/WaveFile.h"
#include "library/base/OffThread.h"
#include "library/speech/Transcription.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace {

constexpr double rate = SpeechStretches::sampleRate;

// One stretch as a file of its own for the recogniser, in the storage root beside the models.
QString writeStretch(const QString &root, const std::vector<int16_t> &samples)
{
    QDir().mkpath(root);
    const QString path = root + QStringLiteral("/live-%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    try {
        WaveWriter writer(path, SpeechStretches::sampleRate, 1);
        writer.write(samples.data(), qint64(samples.size()));
        writer.finish();
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    return path;
}

Segment shifted(Segment segment, double by)
{
    segment.start += by;
    if (segment.end)
        *segment.end += by;
    return segment;
}

} // namespace

LiveLines::LiveLines(LiveSpeech speech, QObject *parent)
    : QObject(parent)
    , m_speech(std::move(speech))
{
}

LiveLines::~LiveLines()
{
    stop();
}

void LiveLines::take(const int16_t *samples, qint64 count)
{
    if (m_stopped || count <= 0)
        return;
    m_audio.insert(m_audio.end(), samples, samples + count);
    const QList<SpeechStretches::Stretch> ended = m_stretches.add(samples, count);
    if (ended.isEmpty()) {
        // Silence before any speech need not be kept: a stretch begins a moment before it.
        if (!m_running && m_waiting.isEmpty() && !m_stretches.open())
            drop(m_stretches.frames() - SpeechStretches::sampleRate);
        return;
    }
    for (const SpeechStretches::Stretch &stretch : ended) {
        if (!stretch.empty)
            m_waiting.append(stretch);
    }
    if (m_waiting.isEmpty()) {
        // Only silence and clicks so far: nothing to hear in them.
        if (!m_running)
            drop(m_heard = ended.last().end);
        return;
    }
    if (!m_hearing && double(m_audio.size()) / rate > maxWaitingSeconds) {
        stop(); // held back too long: the rest is heard after the recording
        return;
    }
    if (!m_running && m_hearing)
        run();
}

void LiveLines::setHearing(bool hearing)
{
    if (m_hearing == hearing || m_stopped)
        return;
    m_hearing = hearing;
    if (m_hearing && !m_running && !m_waiting.isEmpty())
        run();
}

void LiveLines::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_waiting.clear();
    std::vector<int16_t>().swap(m_audio);
    if (m_cancel)
        m_cancel->store(true);
    Q_EMIT ended();
}

void LiveLines::drop(qint64 frame)
{
    const qint64 gone = std::clamp<qint64>(frame - m_audioStart, 0, qint64(m_audio.size()));
    m_audio.erase(m_audio.begin(), m_audio.begin() + gone);
    m_audioStart += gone;
}

QCoro::Task<> LiveLines::run()
{
    m_running = true;
    QPointer<LiveLines> self(this);
    while (self && !m_stopped && m_hearing && !m_waiting.isEmpty()) {
        // What ended while the last one was heard goes together, silence between included:
        // the recogniser leaves that out as it would in the file.
        const qint64 start = std::max({m_heard, m_waiting.first().start, m_audioStart});
        const qint64 end = m_waiting.last().end;
        m_waiting.clear();
        const std::vector<int16_t> samples(m_audio.begin() + (start - m_audioStart), m_audio.begin() + (end - m_audioStart));
        const QString root = m_speech.where.root;
        RecordingStore::SpeechWatch watch;
        watch.cancel = m_cancel = std::make_shared<std::atomic_bool>(false);
        watch.model = m_speech.model;
        watch.words = m_speech.words;
        watch.cores = m_speech.cores;
        QElapsedTimer clock;
        clock.start();
        QList<Segment> recognised;
        std::optional<QString> failure;
        QString path;
        try {
            path = writeStretch(root, samples);
            QCoro::Task<QList<Segment>> recognizing = RecordingStore::detail::recognize(path, m_speech.where, watch);
            QList<Segment> recognized = co_await recognizing;
            recognised = std::move(recognized);
        } catch (const RecordingStore::Cancelled &) {
            if (!path.isEmpty())
                QFile::remove(path);
            break; // stopped: self may be gone
        } catch (const std::exception &error) {
            failure = QString::fromStdString(error.what());
        }
        if (!path.isEmpty())
            QFile::remove(path);
        if (!self || m_stopped)
            co_return;
        if (failure) {
            // What is not heard now is heard by the transcription of the rest.
            m_running = false;
            Q_EMIT failed(*failure);
            stop();
            co_return;
        }
        const double seconds = clock.elapsed() / 1000.0;
        const double from = start / rate;
        for (const Segment &line : std::as_const(recognised))
            m_lines.append(shifted(line, from));
        m_heard = end;
        drop(end);
        Q_EMIT stretchHeard(from, end / rate, seconds);
        Q_EMIT linesHeard(heard(), m_lines);
    }
    if (self)
        m_running = false;
}
