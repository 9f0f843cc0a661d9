#pragma once

#include "playback/AudioPlayer.h"

#include <QObject>
#include <QString>

#include <memory>

/// Playing the selected recording: its open player, where it is and whether it plays, and
/// the speed, which every player to come is given too. Owned by the Desk, which opens the
/// recording it selects; the player pane, the waveform and the quotes take only this part.
class Playback final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Playback)

    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)

public:
    explicit Playback(AudioPlayerFactory players, QObject *parent = nullptr);
    ~Playback() override;

    double elapsed() const { return m_elapsed; }
    bool playing() const { return m_playing; }
    float rate() const { return m_rate; }
    /// Why the last press of play played nothing, shown beside the player rather than as an
    /// alert; empty once something plays.
    QString note() const { return m_note; }
    /// Stores the speed for every player to come and hands it to the open one at once.
    void setRate(float rate);

    /// The open player; not observed, views leave it alone.
    AudioPlayer *player() const { return m_player.get(); }

    /// Stops and lets go of the open player, back at the start.
    void close();
    /// Opens the audio file in place of the open one; false when it cannot be played (it is
    /// missing or unreadable, or there is no player at all).
    bool open(const QString &audio);

    void jump(double seconds, bool play);
    void togglePlay();
    /// Follows the player while it plays, to its end when it stopped by itself.
    void tick();

Q_SIGNALS:
    void elapsedChanged();
    void playingChanged();
    void rateChanged();
    void noteChanged();
    /// Is emitted at every press of play that played nothing, also when note stays the same.
    void refused();

private:
    void setElapsed(double elapsed);
    void setPlaying(bool playing);

    AudioPlayerFactory m_players;
    std::unique_ptr<AudioPlayer> m_player;
    double m_elapsed = 0;
    bool m_playing = false;
    float m_rate = 1.0f;
    QString m_note;
};
