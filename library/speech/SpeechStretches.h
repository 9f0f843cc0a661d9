#pragma once

#include <QList>

#include <cstdint>
#include <deque>
#include <optional>

/// Finds the stretches of speech in audio as it comes (16 kHz mono), each ended by a pause,
/// by the loudness rule of the recogniser's own cutter: a 20 ms frame is speech when it is
/// 12 dB louder than the quietest frame of the last seconds, and never when it is quieter
/// than -50 dBFS (in the first seconds, before the floor is known, louder than that is
/// speech). A stretch that goes on without a pause is cut at its quietest moment
/// once it is as long as the recogniser hears at a time.
class SpeechStretches final
{
public:
    /// Frames of the audio, from its start.
    struct Stretch
    {
        qint64 start = 0;
        qint64 end = 0;
        /// Too little speech in it to be heard as such (a click, a cough).
        bool empty = false;

        bool operator==(const Stretch &) const = default;
    };

    struct Rule
    {
        double pauseSeconds = 0.6; ///< a silence this long after speech ends the stretch
        double padSeconds = 0.25;  ///< kept before and after the speech itself
        double minSpeechSeconds = 0.25;
        double maxSeconds = 25;
        double searchSeconds = 5; ///< where to look back for the quietest moment to cut at
        double floorSeconds = 5;  ///< how far back the noise floor looks
    };

    SpeechStretches();
    explicit SpeechStretches(Rule rule);

    /// Takes the next samples; the stretches they ended, in order.
    QList<Stretch> add(const int16_t *samples, qint64 count);
    /// Frames taken so far.
    qint64 frames() const { return m_frames; }
    /// Whether speech was heard that no stretch has ended yet.
    bool open() const { return m_open; }

    static constexpr int sampleRate = 16000;
    static constexpr int frameLength = sampleRate / 50;

private:
    void decide(double db, QList<Stretch> &ended);

    Rule m_rule;
    qint64 m_frames = 0;
    qint64 m_frame = 0;       ///< index of the next 20 ms frame
    double m_sum = 0;         ///< of squares in the frame being filled
    int m_filled = 0;
    std::deque<double> m_history; ///< loudness of the last frames, for the noise floor
    std::deque<double> m_recent;  ///< loudness of the open stretch's last frames, to cut at
    qint64 m_cut = 0;         ///< where the last stretch ended, in frames of audio
    bool m_open = false;
    qint64 m_first = 0;       ///< the open stretch's first speech frame
    qint64 m_last = 0;        ///< its last speech frame
    qint64 m_speech = 0;      ///< speech frames in it
};
