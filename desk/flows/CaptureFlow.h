#pragma once

#include "desk/flows/LiveLines.h"
#include "library/audio/Capture.h"
#include "records/Clock.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

/// Recording on this computer into the library: the part the window and the command line
/// share. The recording is in the library from its first second, held by this process
/// (`capturing`); its record follows the audio at every checkpoint of the capture (length,
/// waveform), so whatever ends the process, the next start keeps all but the last seconds
/// (mendCutOff).
class CaptureFlow final : public QObject
{
    Q_OBJECT

public:
    /// What a recording made here is said to come from.
    static QString source() { return QStringLiteral("本机录音"); }

    /// The clock outlives the flow.
    CaptureFlow(QString library, const Clock &clock, QObject *parent = nullptr);

    /// Transcribes the recordings started from now on as they record (LiveLines), with
    /// their lines written into the record as they come. Their record holds a job of the
    /// transcription queue from the first lines on, for the point the lines reach, so that
    /// the rest is transcribed from there once it stops, or after a crash.
    void transcribeLive(std::optional<LiveSpeech> speech) { m_speech = std::move(speech); }

    /// Starts a new recording of today, at the clock's moment, from the input with that id
    /// (empty: the default one); titled "录音 HH:mm" unless a title is given. Nothing, with
    /// problem() saying why and nothing left in the library, when it cannot start.
    std::optional<Recording> start(const QString &title = {}, const QString &source = {}, const QByteArray &device = {});
    /// Ends the recording and closes its record; the recording as saved, or nothing when
    /// nothing was recorded (then it is gone) or when the record cannot be written (then
    /// problem() says so, and the audio waits for the next start to close it).
    QCoro::Task<std::optional<Recording>> stop();
    /// The same, waiting for it here: for quitting, when there is no later to wait in.
    std::optional<Recording> stopNow();

    Capture &capture() { return m_capture; }
    /// What transcribes it as it records; none when it does not.
    LiveLines *lines() { return m_lines.get(); }
    /// The recording as its record was last written; empty id before start().
    const Recording &recording() const { return m_recording; }
    bool running() const;
    QString problem() const { return m_problem; }

Q_SIGNALS:
    /// The record was brought up to date with the audio on the disk.
    void recordingChanged(const Recording &recording);
    /// Lines were heard and written into the record (recordingChanged says so too); a
    /// recognition that failed as it records leaves the rest to the job (message).
    void linesFailed(const QString &message);
    /// The capture stopped on its own (a full disk): stop() closes the record.
    void interrupted(const QString &message);

private:
    void follow(qint64 frames);
    void hear(double seconds, const QList<Segment> &lines);
    void save();

    QString m_library;
    const Clock &m_clock;
    Capture m_capture;
    Recording m_recording;
    QString m_problem;
    std::optional<LiveSpeech> m_speech;
    std::unique_ptr<LiveLines> m_lines;
};


/// Closes the recordings among `candidates` that a process cut off while it recorded (its
/// owner is gone): their audio kept up to its last whole frame. One line for the user for
/// each ("录音「周会」没有正常结束，已保留 12:04。"), and for each that could not be mended.
QStringList mendCutOff(const QList<Recording> &candidates, const QString &library);
