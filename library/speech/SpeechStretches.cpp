#include "SpeechStretches.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double floorDb = -50;
constexpr double marginDb = 12;

} // namespace

SpeechStretches::SpeechStretches()
    : SpeechStretches(Rule{})
{
}

SpeechStretches::SpeechStretches(Rule rule)
    : m_rule(rule)
{
}

QList<SpeechStretches::Stretch> SpeechStretches::add(const int16_t *samples, qint64 count)
{
    QList<Stretch> ended;
    for (qint64 i = 0; i < count; ++i) {
        const double sample = samples[i];
        m_sum += sample * sample;
        ++m_frames;
        if (++m_filled == frameLength) {
            const double rms = std::sqrt(m_sum / frameLength) / 32768.0;
            decide(rms > 0 ? 20 * std::log10(rms) : -120, ended);
            m_sum = 0;
            m_filled = 0;
        }
    }
    return ended;
}

void SpeechStretches::decide(double db, QList<Stretch> &ended)
{
    const qint64 frame = m_frame++;
    const auto frames = [](double seconds) { return qint64(std::llround(seconds * sampleRate / frameLength)); };
    m_history.push_back(db);
    if (qint64(m_history.size()) > frames(m_rule.floorSeconds))
        m_history.pop_front();
    // Until the floor has seconds to look back on, it may be a room as quiet as any: a
    // recording that begins with speech has no quiet frame of its own yet.
    double noise = *std::ranges::min_element(m_history);
    if (qint64(m_history.size()) < frames(m_rule.floorSeconds))
        noise = std::min(noise, floorDb - marginDb);
    const bool speech = db > std::max(noise + marginDb, floorDb);
    const qint64 pad = frames(m_rule.padSeconds);

    if (speech) {
        if (!m_open) {
            m_open = true;
            m_first = frame;
            m_speech = 0;
            m_recent.clear();
        }
        m_last = frame;
        ++m_speech;
    }
    if (!m_open)
        return;
    m_recent.push_back(db);
    if (qint64(m_recent.size()) > frames(m_rule.searchSeconds))
        m_recent.pop_front();

    const qint64 start = std::max(m_cut, (m_first - pad) * frameLength);
    if (frame - m_last >= frames(m_rule.pauseSeconds)) {
        // Ended by a pause: cut within it, keeping a little silence on either side.
        const qint64 end = std::min(m_frame, m_last + 1 + pad) * frameLength;
        ended.append({start, end, m_speech < frames(m_rule.minSpeechSeconds)});
        m_cut = end;
        m_open = false;
        return;
    }
    if ((m_frame * frameLength - start) >= qint64(m_rule.maxSeconds * sampleRate)) {
        // No pause long enough: cut at the quietest moment of the last seconds, and what
        // follows it goes on as a stretch of its own.
        const auto quietest = std::ranges::min_element(m_recent);
        const qint64 at = m_frame - qint64(m_recent.end() - quietest) + 1;
        const qint64 end = at * frameLength;
        ended.append({start, end, false});
        m_cut = end;
        m_first = at;
        m_speech = std::max<qint64>(0, m_last - at + 1);
        m_recent.erase(m_recent.begin(), quietest + 1);
    }
}
