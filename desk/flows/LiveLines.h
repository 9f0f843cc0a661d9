#pragma once

#include "library/base/Locations.h"
#include "library/speech/SpeechStretches.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/// What transcribes a recording while it records: the recogniser and its settings.
struct LiveSpeech
{
    Locations where;
    /// The speech model's folder under models/ ("whisper-small"), as jobs name it.
    QString model;
    QStringList words;
    std::optional<int> cores;
};

/// Transcribes audio as it is recorded: each stretch of speech, once a pause has ended it,
/// goes to the recogniser by itself while the audio goes on coming, and its lines join
/// those before. One recognition runs at a time; stretches that end meanwhile go to the
/// next one together. heard() is how far the lines reach: what lies after it is left for
/// a transcription of the rest.
class LiveLines final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveLines)

public:
    explicit LiveLines(LiveSpeech speech, QObject *parent = nullptr);
    ~LiveLines() override;

    /// The next samples of the recording (16 kHz mono), after those of the last call.
    void take(const int16_t *samples, qint64 count);
    /// Takes no more and drops a recognition under way: its audio is after heard().
    void stop();
    /// Whether stretches go to the recogniser; while they do not, they wait (in memory, up
    /// to maxWaitingSeconds of audio, after which it stops) and go when it is on again.
    void setHearing(bool hearing);
    bool hearing() const { return m_hearing; }
    bool stopped() const { return m_stopped; }
    static constexpr double maxWaitingSeconds = 15 * 60;

    /// Seconds of the recording the lines cover.
    double heard() const { return double(m_heard) / SpeechStretches::sampleRate; }
    const QList<Segment> &lines() const { return m_lines; }
    /// Whether a recognition runs or waits.
    bool busy() const { return m_running || !m_waiting.isEmpty(); }

Q_SIGNALS:
    /// The recording is heard up to `seconds`, into these lines (all of them so far).
    void linesHeard(double seconds, const QList<Segment> &lines);
    /// A stretch from `start` to `end` seconds took `recognizing` seconds to recognise.
    void stretchHeard(double start, double end, double recognizing);
    /// The recogniser failed on a stretch; it is left to the transcription of the rest,
    /// and nothing more is recognised as it records.
    void failed(const QString &message);
    /// It takes no more audio (stop(), a failure, or too long held back).
    void ended();

private:
    QCoro::Task<> run();
    void drop(qint64 frame);

    LiveSpeech m_speech;
    SpeechStretches m_stretches;
    std::vector<int16_t> m_audio; ///< from frame m_audioStart on
    qint64 m_audioStart = 0;
    qint64 m_heard = 0;
    QList<SpeechStretches::Stretch> m_waiting;
    QList<Segment> m_lines;
    bool m_running = false;
    bool m_stopped = false;
    bool m_hearing = true;
    std::shared_ptr<std::atomic_bool> m_cancel;
};
