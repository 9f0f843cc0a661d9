/*
 * Records from an input into the library and keeps the record on disk in step with the audio.
 * start makes the record and then the capture; checkpoints come in through follow and recognised
 * lines through hear, which both change m_recording and write it with save; stop or stopNow closes
 * it. These four do nothing unless m_recording has an id and its capturing mark. mendCutOff does
 * the closing for recordings whose process is gone.
 */
#include "CaptureFlow.h"

#include "library/base/OffThread.h"
#include "library/base/ProcessStamp.h"
#include "library/store/RecordingStore.h"

#include <QCoroFuture>

#include <cmath>
#include <stdexcept>

namespace {

// Fractions of a second are cut off: 724.9 gives "12:04". From an hour on the hours stand in front
// without padding, so 3725 gives "1:02:05".
QString clockText(double seconds)
{
    const qint64 whole = qint64(std::floor(seconds));
    return whole >= 3600 ? QStringLiteral("%1:%2:%3").arg(whole / 3600).arg(whole / 60 % 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'))
                         : QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

CaptureFlow::CaptureFlow(QString library, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_library(std::move(library))
    , m_clock(clock)
{
    connect(&m_capture, &Capture::checkpointReached, this, &CaptureFlow::follow);
    // A failed capture is only passed on as a signal; its record stays open until stop or stopNow
    // closes it.
    connect(&m_capture, &Capture::failed, this, &CaptureFlow::interrupted);
}

bool CaptureFlow::running() const
{
    return m_capture.state() == Capture::State::Recording || m_capture.state() == Capture::State::Paused;
}

std::optional<Recording> CaptureFlow::start(const QString &title, const QString &source, const QByteArray &device)
{
    if (m_capture.state() != Capture::State::Idle)
        return std::nullopt;
    const QDateTime started = m_clock.now();
    Recording begun;
    try {
        // The record comes first because the path of the audio is derived from it. The process
        // stamp lets mendCutOff tell later whether the owner is still alive.
        begun = RecordingStore::beginCapture(m_library,
                                             title.isEmpty() ? QStringLiteral("录音 %1").arg(started.toString(QStringLiteral("HH:mm"))) : title,
                                             source.isEmpty() ? CaptureFlow::source() : source, started, ProcessStamp::mine());
    } catch (const std::exception &error) {
        m_problem = QString::fromStdString(error.what());
        return std::nullopt;
    }
    if (!m_capture.start(RecordingStore::audioOf(begun, m_library), device)) {
        m_problem = m_capture.problem();
        // The record just made is taken back when the input does not start, so the library keeps
        // no recording without audio.
        RecordingStore::remove(begun, m_library);
        return std::nullopt;
    }
    // Set only once the capture runs: a failed start leaves the previous recording in place.
    m_recording = begun;
    if (m_speech) {
        // A stopped LiveLines takes no more samples, so each live recording gets its own. Deleting
        // the old one also undoes its connections.
        m_lines = std::make_unique<LiveLines>(*m_speech);
        // Direct: the samples are valid only during the signal.
        connect(&m_capture, &Capture::written, m_lines.get(), &LiveLines::take, Qt::DirectConnection);
        connect(m_lines.get(), &LiveLines::linesHeard, this, &CaptureFlow::hear);
        connect(m_lines.get(), &LiveLines::failed, this, &CaptureFlow::linesFailed);
    }
    return m_recording;
}

void CaptureFlow::follow(qint64 frames)
{
    if (m_recording.id.isEmpty() || !m_recording.capturing)
        return;
    m_recording.duration = double(frames) / Capture::sampleRate;
    m_recording.peaks = RecordingStore::peaksFrom(m_capture.tenths());
    save();
}

// The list holds all lines heard so far, not just the newest stretch, so it replaces the segments
// instead of being added to them.
void CaptureFlow::hear(double seconds, const QList<Segment> &lines)
{
    if (m_recording.id.isEmpty() || !m_recording.capturing || !m_speech)
        return;
    // Shown as the transcript, and noted as a job's heard point for the transcription of
    // the rest; the job is this process's until it ends.
    m_recording.segments = lines;
    m_recording.method = TranscriptMethod::recognised;
    m_recording.speechModel = m_speech->model;
    m_recording.failure.reset();
    // The job is made with the first lines; later calls only move its heard point and lines on,
    // and its moment stays that of the first.
    if (!m_recording.job) {
        // The conversion puts the offset from UTC into the text; Qt writes a plain local time
        // without one.
        const QDateTime moment = m_clock.now();
        m_recording.job = TranscriptionJob{TranscriptionJob::State::queued, m_speech->model,
                                           moment.toOffsetFromUtc(moment.offsetFromUtc()).toString(Qt::ISODateWithMs),
                                           ProcessStamp::mine()};
    }
    m_recording.job->heard = seconds;
    m_recording.job->lines = lines;
    save();
}

// A failed write keeps the newer values in m_recording, so the next checkpoint or stretch tries
// them again. The signal goes out only after a write that succeeded.
void CaptureFlow::save()
{
    try {
        RecordingStore::save(m_recording, m_library);
    } catch (const std::exception &) {
        // The audio is what matters and it is on the disk; the record is mended from it,
        // and lines not written are heard again from the last point written.
        return;
    }
    Q_EMIT recordingChanged(m_recording);
}

QCoro::Task<std::optional<Recording>> CaptureFlow::stop()
{
    if (m_recording.id.isEmpty() || !m_recording.capturing)
        co_return std::nullopt;
    // The capture ends before the record is closed, so that closeCapture does not meet audio still
    // being written.
    m_capture.stop();
    // A stretch being recognised now is after the heard point: the job hears it.
    if (m_lines)
        m_lines->stop();
    // Copies for the worker thread, which must not read members that this thread may change during
    // the wait.
    const QString library = m_library;
    const Recording recorded = m_recording;
    auto closing = offThread([recorded, library] { return RecordingStore::closeCapture(recorded, library); });
    auto closed = co_await closing;
    std::optional<Recording> kept;
    try {
        kept = unwrap(std::move(closed));
    } catch (const std::exception &error) {
        // The audio is on the disk and its header says so; the record still names this
        // process, so the next start closes it as it would after a crash.
        m_problem = QStringLiteral("录音已留在磁盘上，但它的记录无法更新（%1）。下次启动 Norva 时会补上。")
                        .arg(QString::fromStdString(error.what()));
        // m_recording keeps its capturing mark here, so another stop would try the closing again.
        co_return std::nullopt;
    }
    // When nothing was kept this becomes an empty Recording, whose empty id turns further stops
    // into no-ops.
    m_recording = kept.value_or(Recording{});
    co_return kept;
}

std::optional<Recording> CaptureFlow::stopNow()
{
    if (m_recording.id.isEmpty() || !m_recording.capturing)
        return std::nullopt;
    m_capture.stop();
    if (m_lines)
        m_lines->stop();
    std::optional<Recording> kept;
    try {
        // Runs on the calling thread, so unlike stop it needs no event loop to come back to when
        // the closing is done.
        kept = RecordingStore::closeCapture(m_recording, m_library);
    } catch (const std::exception &error) {
        m_problem = QString::fromStdString(error.what());
        return std::nullopt;
    }
    m_recording = kept.value_or(Recording{});
    return kept;
}

QStringList mendCutOff(const QList<Recording> &candidates, const QString &library)
{
    QStringList said;
    for (const Recording &recording : candidates) {
        // Passes over finished recordings and those another living process is still making. The
        // first test also guards the dereference in the second.
        if (!recording.capturing || ProcessStamp::alive(*recording.capturing))
            continue;
        try {
            const std::optional<Recording> kept = RecordingStore::closeCapture(recording, library);
            said.append(kept ? QStringLiteral("录音「%1」没有正常结束，已保留 %2。").arg(kept->title, clockText(kept->duration))
                             : QStringLiteral("录音「%1」没有正常结束，没有录下声音，已移除。").arg(recording.title));
        } catch (const std::exception &error) {
            // The failure is caught for each recording, so one that cannot be mended does not keep
            // the others from it.
            said.append(QStringLiteral("录音「%1」没有正常结束，无法修复：%2").arg(recording.title, QString::fromStdString(error.what())));
        }
    }
    return said;
}
