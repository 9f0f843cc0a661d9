#pragma once

#include "analysis/ServiceModel.h"
#include "library/Locations.h"
#include "library/SegmentBuilder.h"
#include "records/Recording.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

/// On-device Mandarin transcription of a library recording.
///
/// Recognition runs `<executableFolder>/node <resources>/native-speech.mjs <audio> <root>/models`,
/// one process per recording, in the storage root with the minimal node environment and
/// stderr discarded. The recogniser writes one JSON line per final result,
/// {"start": s, "runs": [{"text": …, "start": s, "duration": s}, …]}, and exits 0 when done.
namespace RecordingStore {

/// What the user reads when transcription did not give a transcript.
namespace SpeechFailure {
inline QString unavailable() { return QStringLiteral("本机中文转写不可用，请导入转写或手动补录。"); }
inline QString nothingHeard() { return QStringLiteral("没有识别出语音，请检查录音或手动补录。"); }
inline QString failed() { return QStringLiteral("无法识别语音，请检查录音或手动补录。"); }
} // namespace SpeechFailure

/// The files of the Mandarin speech model (Whisper small as the hub publishes it), installed
/// under the storage root's models/whisper-small/; addresses, sizes and digests are
/// settings of the build.
QList<ServiceModel> speechModelFiles();

/// Whether recognition can run now: node beside the program, native-speech.mjs among the
/// resources and every model file installed at its exact size. Only looks at the files.
bool speechAvailable(const Locations &locations = Locations::standard());
bool speechAvailable(const Locations &locations, const QList<ServiceModel> &model);

/// Recognises library/<id>/audio.wav and saves the outcome in the recording's record:
/// the new transcript with method "本机转写", or the reason in `failure` with the earlier
/// transcript kept. Fails only when saving fails. When recognition is unavailable the
/// audio is not touched. Resumes on the caller's thread.
QCoro::Task<Recording> transcribe(Recording recording, QString library,
                                  const Locations &locations = Locations::standard());
/// The same with the given speech model files in place of speechModelFiles().
QCoro::Task<Recording> transcribe(Recording recording, QString library, const Locations &locations,
                                  QList<ServiceModel> model);

namespace detail {

/// Runs the recogniser over the audio file and builds its transcript lines, reading the
/// results as they come so hours of audio need no more memory than their transcript.
/// Runs on a worker thread. Throws when the file cannot be opened, the recogniser cannot
/// start, exits other than with 0, or writes a line that is not a result.
QCoro::Task<QList<Segment>> recognize(QString audioPath, const Locations &locations = Locations::standard());

/// One line of the recogniser's output; throws std::runtime_error when it is not a result.
SpeechResult readResult(const QByteArray &line);

} // namespace detail

} // namespace RecordingStore
