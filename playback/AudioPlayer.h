#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

/// Plays one audio file with seek and rate; the controller polls it.
/// Opening (the factory) fails at once by throwing when the file is missing or unreadable,
/// so the duration is known as soon as a player exists.
class AudioPlayer
{
public:
    virtual ~AudioPlayer() = default;

    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    /// Moves the position; currentTime() reads the new position back at once.
    virtual void setCurrentTime(double seconds) = 0;
    /// Speed factor, 0.75 to 2, at natural pitch.
    virtual void setRate(float rate) = 0;
    /// Starts from the current position; false when playback could not start (no audio device).
    virtual bool play() = 0;
    /// Why the last play() could not start, when there is more to say than that no audio
    /// output is there.
    virtual std::optional<QString> playFailure() const { return std::nullopt; }
    virtual void pause() = 0;
    virtual void stop() = 0;
    /// False again once the audio has run out by itself.
    virtual bool isPlaying() const = 0;
};

/// Opens a player on a file; throws when the file cannot be opened.
using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>(const QString &file)>;
