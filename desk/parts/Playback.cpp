#include "desk/parts/Playback.h"

#include "desk/parts/Assign.h"

Playback::Playback(AudioPlayerFactory players, QObject *parent)
    : QObject(parent)
    , m_players(std::move(players))
{
}

Playback::~Playback()
{
    if (m_player)
        m_player->stop();
}

void Playback::setElapsed(double elapsed)
{
    assignNotifying(this, m_elapsed, elapsed, &Playback::elapsedChanged);
}

void Playback::setPlaying(bool playing)
{
    assignNotifying(this, m_playing, playing, &Playback::playingChanged);
}

void Playback::setRate(float rate)
{
    assignNotifying(this, m_rate, rate, &Playback::rateChanged);
    if (m_player)
        m_player->setRate(m_rate);
}

void Playback::close()
{
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    setPlaying(false);
    setElapsed(0);
}

bool Playback::open(const QString &audio)
{
    close();
    std::unique_ptr<AudioPlayer> player;
    try {
        if (m_players)
            player = m_players(audio);
    } catch (const std::exception &) {
        player.reset();
    }
    if (!player)
        return false;
    player->setRate(m_rate);
    m_player = std::move(player);
    return true;
}

void Playback::jump(double seconds, bool play)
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
    if (note != m_note) {
        m_note = note;
        Q_EMIT noteChanged();
    }
    if (!started)
        Q_EMIT refused();
}

void Playback::togglePlay()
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

void Playback::tick()
{
    if (!m_playing || !m_player)
        return;
    const bool running = m_player->isPlaying();
    setPlaying(running);
    // A player that stopped by itself ran out of audio: show it played to the end.
    setElapsed(running ? m_player->currentTime() : m_player->duration());
}

