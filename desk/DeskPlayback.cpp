// The Desk's playback of the selected recording and of quotes and search hits.

#include "desk/Desk.h"

// Playback

void Desk::jump(double seconds, bool play)
{
    if (!m_player)
        return;
    // Written so that a NaN lands at 0 as well.
    double t = seconds >= 0 ? seconds : 0;
    const double duration = m_player->duration();
    if (duration < t)
        t = duration;
    m_player->setCurrentTime(t);
    setElapsed(m_player->currentTime());
    if (!play)
        return;
    // The player looks for an output at every start, so one that appeared since plays now.
    const bool started = m_player->play();
    setPlaying(started);
    // Said at every press, beside the player: an alert at each one would be too much.
    const QString note = started ? QString() : m_player->playFailure().value_or(QStringLiteral("无法播放：这台电脑没有可用的音频输出。"));
    assign(m_playbackNote, note, &Desk::playbackNoteChanged);
    if (!started)
        Q_EMIT playbackRefused();
}

void Desk::listen(const Quote &quote)
{
    // A quote of a week report or answer can be from another day of the week.
    const bool overWeek = m_week || m_scope == weekScope;
    if (const auto recording = Recording::find(thisWeek(), quote.id); overWeek && recording && recording->date != dayKey())
        changeDay(Day::parse(recording->date), quote.id);
    else if (m_currentID != quote.id)
        select(Recording::find(today(), quote.id));
    setShowingDetails(true);
    jump(quote.start, true);
}

void Desk::listen(const SearchHit &hit)
{
    if (Day::key(m_day) != hit.date)
        changeDay(Day::parse(hit.date), hit.id);
    else if (m_currentID != hit.id)
        select(Recording::find(today(), hit.id));
    if (m_currentID != hit.id)
        return; // removed since it was found
    setShowingDetails(true);
    jump(hit.start, true);
}

void Desk::togglePlay()
{
    if (!m_player)
        return;
    if (m_player->isPlaying()) {
        m_player->pause();
        setPlaying(false);
        return;
    }
    if (m_elapsed >= m_player->duration() - 0.01)
        jump(0, true);
    else
        jump(m_elapsed, true);
}

void Desk::tick()
{
    if (!m_playing || !m_player)
        return;
    const bool running = m_player->isPlaying();
    setPlaying(running);
    // A player that stopped by itself ran out of audio: show it played to the end.
    setElapsed(running ? m_player->currentTime() : m_player->duration());
}

