#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace support {

/// A PulseAudio server of the test's own, in a temporary folder, that the process's audio
/// goes to (PULSE_SERVER is set before Qt first asks for devices). Its one input is the
/// monitor of a null sink at the library's rate, fed by playing a file into that sink.
/// Only what it plays is heard: a null sink's monitor is bit-exact at its own rate.
class AudioServer final
{
public:
    AudioServer();
    ~AudioServer();

    /// Empty when it runs; else why it could not start.
    QString problem() const { return m_problem; }

    /// Adds the input (the null sink "feed" and its monitor) unless it is there; false when it
    /// could not.
    bool addInput();
    /// Takes the input away, as an unplugged headset goes.
    bool removeInput();
    /// Plays a WAV into the input in real time; returns at once.
    void feed(const QString &wav);
    /// Waits until the file given to feed() has played.
    bool waitFed(int milliseconds);

private:
    bool pactl(const QStringList &arguments, QString *output = nullptr);
    bool hush();

    QTemporaryDir m_folder;
    QProcess m_server;
    QProcess m_player;
    QProcess m_quiet;
    QString m_socket;
    QString m_sink;
    QString m_source;
    QString m_problem;
};

} // namespace support
