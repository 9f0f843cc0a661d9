#pragma once

#include "library/models/ServiceModel.h"
#include "library/base/Locations.h"
#include "library/speech/SegmentBuilder.h"
#include "records/Recording.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

/// On-device Mandarin transcription of a library recording.
///
/// Recognition runs `<executableFolder>/node <resources>/native-speech.mjs <audio> <root>/models`,
/// one process per recording, in the storage root with the minimal node environment and
/// stderr discarded. The recogniser writes one JSON line per final result,
/// {"start": s, "runs": [{"text": …, "start": s, "duration": s}, …]}, progress lines
/// {"progress": s, "duration": s} (and {"preparing": share} while it converts the model on
/// first use), and {"done": s} last; then it exits 0.
namespace RecordingStore {

/// What the user reads when transcription did not give a transcript.
namespace SpeechFailure {
inline QString unavailable() { return QStringLiteral("本机中文转写不可用，请导入转写或手动补录。"); }
inline QString nothingHeard() { return QStringLiteral("没有识别出语音，请检查录音或手动补录。"); }
inline QString failed() { return QStringLiteral("无法识别语音，请检查录音或手动补录。"); }
inline QString audioMissing() { return QStringLiteral("这段录音的音频文件不见了，无法转写，请重新导入录音或手动补录。"); }
} // namespace SpeechFailure

/// How a transcription reports its progress and how long it waits for the recogniser.
struct SpeechWatch
{
    /// Called on a worker thread with the share of the audio done (0 to 1) as it rises.
    std::function<void(double)> progress;
    /// Called on a worker thread with the share of the model made ready while the recogniser
    /// converts it on first use (about 40 s for Whisper small), before any progress.
    std::function<void(double)> preparing;
    /// Longest silence from the recogniser before it is taken as stuck and killed. It
    /// writes a line at least after every window of at most 28 s of speech; the longest
    /// step measured between two lines is the one-off conversion of the model on first use.
    int silenceMs = 5 * 60 * 1000;
    /// How long the recogniser may take to exit after its end line before it is killed.
    int lingerMs = 5000;
    /// Set from any thread to stop: the recogniser is killed within a fraction of a second
    /// and the transcription ends with Cancelled, leaving the record as it was.
    std::shared_ptr<std::atomic_bool> cancel;
    /// How many cores the recogniser may use; none for all of them.
    std::optional<int> cores;
    /// The speech model's folder under models/; the standard one when empty.
    QString model;
    /// The user's own words (用户词表), handed to Whisper with its prompt.
    QStringList words;
    /// Where an earlier run got to: the audio before `from` seconds was recognised into
    /// `before` (`from` being a window's end, as the recogniser's progress said). The
    /// recogniser is told to go on from there (NORVA_SPEECH_FROM) and hears only the rest,
    /// in the windows a run over the whole would have; its lines join these.
    double from = 0;
    QList<Segment> before;
    /// Called on a worker thread each time the recogniser has finished the audio up to
    /// further seconds than before, with every line up to there (the earlier run's too).
    std::function<void(double seconds, const QList<Segment> &lines)> heard;
};

/// A transcription stopped through SpeechWatch::cancel.
class Cancelled final : public std::runtime_error
{
public:
    Cancelled()
        : std::runtime_error("cancelled")
    {
    }
};

/// The Mandarin speech models the user chooses between: 标准 (Whisper small, the default)
/// and 高精度 (Whisper large-v3-turbo: fewer errors, about four times the time).
struct SpeechModel
{
    enum class Choice { standard, accurate };

    Choice choice = Choice::standard;
    QString option; ///< as the command line names it: "standard", "accurate"
    QString label;  ///< "标准", "高精度"
    QString folder; ///< under models/, as jobs and records name it: "whisper-small"
    /// What one recogniser holds at its peak with it (the model in 8 bits and its buffers).
    qint64 memoryBytes = 0;

    /// The model's files as the hub publishes them, installed under models/<folder>/;
    /// addresses, sizes and digests are settings of the build.
    QList<ServiceModel> files() const;

    static SpeechModel of(Choice choice);
    static QList<SpeechModel> all();
    static std::optional<SpeechModel> byOption(const QString &option);
    static std::optional<SpeechModel> byFolder(const QString &folder);
    /// The folder the files lie in, as records name the model; empty for no files.
    static QString folderOf(const QList<ServiceModel> &files);
};

/// The files of the standard speech model, SpeechModel::of(Choice::standard).files().
QList<ServiceModel> speechModelFiles();

/// Whether recognition can run now: node beside the program, native-speech.mjs among the
/// resources and every model file installed at its exact size. Only looks at the files.
bool speechAvailable(const Locations &locations);
bool speechAvailable(const Locations &locations, const QList<ServiceModel> &model);

/// Recognises library/<id>/audio.wav and saves the outcome in the recording's record:
/// the new transcript with method "本机转写" and the model's folder as `speechModel` (the lines
/// it replaced, if any, as `replaced`), or the reason in `failure` with the earlier
/// transcript kept. Fails only when saving fails, or with Cancelled (nothing saved). When recognition is unavailable the
/// audio is not touched. Resumes on the caller's thread.
QCoro::Task<Recording> transcribe(Recording recording, QString library,
                                  const Locations &locations);
/// The same with the given speech model files in place of speechModelFiles().
QCoro::Task<Recording> transcribe(Recording recording, QString library, const Locations &locations,
                                  QList<ServiceModel> model, SpeechWatch watch = {});

namespace detail {

/// A progress line: seconds of the audio done out of its duration.
struct SpeechProgress
{
    double seconds = 0;
    double duration = 0;

    bool operator==(const SpeechProgress &) const = default;
};

/// While the model is made ready on first use: the share done, 0 to 1.
struct SpeechPreparing
{
    double share = 0;

    bool operator==(const SpeechPreparing &) const = default;
};

/// The recogniser's last line: the whole audio is done.
struct SpeechDone
{
    double duration = 0;

    bool operator==(const SpeechDone &) const = default;
};

using SpeechLine = std::variant<SpeechResult, SpeechProgress, SpeechPreparing, SpeechDone>;

/// Runs the recogniser over the audio file and builds its transcript lines, reading the
/// results as they come so hours of audio need no more memory than their transcript.
/// Runs on a worker thread. Reading ends at the end line or the end of the output; a
/// recogniser still running then gets watch.lingerMs to exit and is killed after that.
/// Throws when the file cannot be opened, the recogniser cannot start, stays silent for
/// watch.silenceMs, does not exit after its output ends without an end line, exits other
/// than with 0, or writes a line that is none of the three.
QCoro::Task<QList<Segment>> recognize(QString audioPath, const Locations &locations,
                                      SpeechWatch watch = {});

/// One line of the recogniser's output. Throws RecordingError with its text for the line
/// {"refused": text}, which the recogniser writes when it cannot run here (the model does
/// not fit in the memory available) before it exits 1; std::runtime_error for a line that
/// is none of the others.
SpeechLine readLine(const QByteArray &line);

} // namespace detail

} // namespace RecordingStore
