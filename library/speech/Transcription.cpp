#include "Transcription.h"

#include "library/base/NodeEnvironment.h"
#include "library/base/OffThread.h"
#include "library/store/RecordingStore.h"
#include "library/base/RegularFile.h"
#include "library/audio/WaveFile.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A result line holds one stretch of speech, a few kilobytes at most; anything far longer
// without a line break is not a result, and waiting for its end could fill the memory.
constexpr qint64 maxLineBytes = 8 * 1024 * 1024;

[[noreturn]] void failWith(const QString &description)
{
    throw std::runtime_error(description.toStdString());
}

[[noreturn]] void unreadable(const QString &why)
{
    failWith(QStringLiteral("语音识别的输出无法读取：%1").arg(why));
}

QString scriptOf(const Locations &locations)
{
    return locations.resources + QStringLiteral("/native-speech.mjs");
}

QString nodeOf(const Locations &locations)
{
    return locations.executableFolder + QStringLiteral("/node");
}

bool cancelled(const RecordingStore::SpeechWatch &watch)
{
    return watch.cancel && watch.cancel->load();
}

// Waits for more output in short steps, so that a cancel is seen at once. False when the
// output has ended; throws when the recogniser stays silent too long or is cancelled.
bool waitForLine(QProcess &process, const RecordingStore::SpeechWatch &watch)
{
    QElapsedTimer silent;
    silent.start();
    for (;;) {
        if (cancelled(watch))
            throw RecordingStore::Cancelled();
        const qint64 left = watch.silenceMs - silent.elapsed();
        if (left <= 0)
            failWith(QStringLiteral("语音识别进程 %1 秒没有输出。").arg(watch.silenceMs / 1000.0));
        if (process.waitForReadyRead(int(std::min<qint64>(left, 200))))
            return true;
        if (process.state() == QProcess::NotRunning || process.error() != QProcess::Timedout)
            return false;
    }
}

// Whether less than a tenth of a second of the audio lies after a moment: all of it was heard.
bool heardToTheEnd(const QString &audioPath, double from)
{
    WaveReader reader(audioPath);
    const qint64 first = std::min(reader.frames(), qint64(std::floor(from * reader.sampleRate())));
    return reader.frames() - first < reader.sampleRate() / 10;
}

// The blocking part; runs on a pool thread, where QProcess's waitFor* calls need no event loop.
QList<Segment> recognizeBlocking(const QString &audioPath, const Locations &where, const RecordingStore::SpeechWatch &watch)
{
    {
        // Said as it is: a missing file is no failure to recognise speech.
        QFile audio;
        QString reason;
        if (!QFileInfo::exists(audioPath))
            throw RecordingError(RecordingStore::SpeechFailure::audioMissing());
        if (!RegularFile::open(audio, audioPath, &reason))
            throw RecordingError(QStringLiteral("这段录音的音频文件无法读取：%1").arg(reason));
    }
    if (!QDir().mkpath(where.root))
        failWith(QStringLiteral("无法创建「%1」。").arg(where.root));

    // Going on from an earlier run: the recogniser hears only what follows where that one got
    // to, in the windows one run over the whole would have there.
    const double from = std::max(watch.from, 0.0);
    if (from > 0 && heardToTheEnd(audioPath, from))
        return watch.before;

    QProcess process;
    process.setProgram(nodeOf(where));
    // The script, the audio to recognise, the folder the speech models are installed in and
    // the model's own folder there.
    QStringList arguments{scriptOf(where), audioPath, where.root + QStringLiteral("/models")};
    if (!watch.model.isEmpty())
        arguments.append(watch.model);
    process.setArguments(arguments);
    process.setWorkingDirectory(where.root);
    QProcessEnvironment environment = nodeEnvironment(where.root);
    if (!watch.words.isEmpty())
        environment.insert(QStringLiteral("NORVA_SPEECH_WORDS"), watch.words.join(QLatin1Char('\n')));
    if (from > 0)
        environment.insert(QStringLiteral("NORVA_SPEECH_FROM"), QString::number(from, 'g', 17));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (watch.cores) {
        environment.insert(QStringLiteral("NORVA_SPEECH_CORES"), QString::number(*watch.cores));
        process.setProcessEnvironment(environment);
    }
    endWithParent(process, ChildPriority::background);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        failWith(process.errorString());

    SegmentBuilder builder;
    if (from > 0)
        builder.resume(watch.before);
    double heard = from;
    bool done = false;
    const auto take = [&](const QByteArray &line) {
        if (done || line.trimmed().isEmpty())
            return;
        const RecordingStore::detail::SpeechLine read = RecordingStore::detail::readLine(line);
        if (const auto *result = std::get_if<SpeechResult>(&read)) {
            builder.add(*result);
        } else if (const auto *progress = std::get_if<RecordingStore::detail::SpeechProgress>(&read)) {
            // In the times of the whole recording, a resumed job's too.
            if (watch.progress && progress->duration > 0)
                watch.progress(std::clamp(progress->seconds / progress->duration, 0.0, 1.0));
            // Each result comes before the progress past it: what lies before is heard.
            if (watch.heard && !cancelled(watch) && progress->seconds > heard) {
                heard = progress->seconds;
                watch.heard(heard, builder.lines());
            }
        } else if (const auto *preparing = std::get_if<RecordingStore::detail::SpeechPreparing>(&read)) {
            if (watch.preparing)
                watch.preparing(std::clamp(preparing->share, 0.0, 1.0));
        } else {
            done = true;
        }
    };
    try {
        // Each line is taken as soon as it is complete, so the pipe never holds more than
        // the line being written. The end line ends the reading even if the process lingers.
        while (!done) {
            while (!done && process.canReadLine())
                take(process.readLine());
            if (done)
                break;
            if (process.bytesAvailable() > maxLineBytes)
                unreadable(QStringLiteral("一行超过 %1 字节").arg(maxLineBytes));
            if (!waitForLine(process, watch))
                break;
        }
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(watch.lingerMs)) {
            // Everything was said; a recogniser that does not go after its last line is ended.
            if (!done)
                failWith(QStringLiteral("语音识别进程输出结束后没有退出。"));
            process.kill();
            process.waitForFinished(-1);
            return builder.finish();
        }
        if (process.error() == QProcess::ReadError)
            failWith(process.errorString());
        // What came with the exit, the last line perhaps without its line break.
        while (process.canReadLine())
            take(process.readLine());
        take(process.readAll());
    } catch (...) {
        // Its output is of no use any more; do not wait for hours of audio to finish.
        process.kill();
        process.waitForFinished(-1);
        throw;
    }

    if (process.exitStatus() != QProcess::NormalExit)
        failWith(QStringLiteral("语音识别进程异常退出。"));
    if (process.exitCode() != 0)
        failWith(QStringLiteral("语音识别进程以状态 %1 结束。").arg(process.exitCode()));
    return builder.finish();
}

// Kept out of the coroutines (see offThread).
QFuture<Outcome<QList<Segment>>> recognizeOffThread(const QString &audioPath, const Locations &where,
                                                    const RecordingStore::SpeechWatch &watch)
{
    return offThread(childWaits(), [audioPath, where, watch] { return recognizeBlocking(audioPath, where, watch); });
}

QFuture<Outcome<bool>> saveOffThread(const Recording &recording, const QString &library)
{
    return offThread([recording, library] {
        RecordingStore::save(recording, library);
        return true;
    });
}

} // namespace

namespace RecordingStore {

QList<ServiceModel> SpeechModel::files() const
{
    // As published; native-speech.mjs makes whisper.cpp's file from these.
    const auto file = [this](const char *url, qint64 bytes, const char *sha256, const char *name) {
        ServiceModel model;
        model.source = QUrl(QString::fromLatin1(url));
        model.path = QStringLiteral("models/") + folder + QLatin1Char('/') + QLatin1String(name);
        model.bytes = bytes;
        model.sha256 = QString::fromLatin1(sha256);
        return model;
    };
    if (choice == Choice::accurate) {
        return {
            file(NORVA_ACCURATE_SPEECH_CONFIG_URL, NORVA_ACCURATE_SPEECH_CONFIG_BYTES, NORVA_ACCURATE_SPEECH_CONFIG_SHA256, "config.json"),
            file(NORVA_ACCURATE_SPEECH_VOCAB_URL, NORVA_ACCURATE_SPEECH_VOCAB_BYTES, NORVA_ACCURATE_SPEECH_VOCAB_SHA256, "vocab.json"),
            file(NORVA_ACCURATE_SPEECH_MODEL_URL, NORVA_ACCURATE_SPEECH_MODEL_BYTES, NORVA_ACCURATE_SPEECH_MODEL_SHA256, "model.safetensors"),
        };
    }
    return {
        file(NORVA_SPEECH_CONFIG_URL, NORVA_SPEECH_CONFIG_BYTES, NORVA_SPEECH_CONFIG_SHA256, "config.json"),
        file(NORVA_SPEECH_VOCAB_URL, NORVA_SPEECH_VOCAB_BYTES, NORVA_SPEECH_VOCAB_SHA256, "vocab.json"),
        file(NORVA_SPEECH_MODEL_URL, NORVA_SPEECH_MODEL_BYTES, NORVA_SPEECH_MODEL_SHA256, "model.safetensors"),
    };
}

SpeechModel SpeechModel::of(Choice choice)
{
    // The memory as measured with one recogniser (bench/speech); native-speech.mjs keeps
    // the same figures to refuse a model that cannot fit.
    if (choice == Choice::accurate)
        return {choice, QStringLiteral("accurate"), QStringLiteral("高精度"), QStringLiteral("whisper-large-v3-turbo"),
                1900LL << 20};
    return {choice, QStringLiteral("standard"), QStringLiteral("标准"), QStringLiteral("whisper-small"), 850LL << 20};
}

QList<SpeechModel> SpeechModel::all()
{
    return {of(Choice::standard), of(Choice::accurate)};
}

std::optional<SpeechModel> SpeechModel::byOption(const QString &option)
{
    for (const SpeechModel &model : all()) {
        if (model.option == option)
            return model;
    }
    return std::nullopt;
}

std::optional<SpeechModel> SpeechModel::byFolder(const QString &folder)
{
    for (const SpeechModel &model : all()) {
        if (model.folder == folder)
            return model;
    }
    return std::nullopt;
}

QString SpeechModel::folderOf(const QList<ServiceModel> &files)
{
    return files.isEmpty() ? QString() : QFileInfo(files.first().path).dir().dirName();
}

QList<ServiceModel> speechModelFiles()
{
    return SpeechModel::of(SpeechModel::Choice::standard).files();
}

bool speechAvailable(const Locations &locations)
{
    return speechAvailable(locations, speechModelFiles());
}

bool speechAvailable(const Locations &locations, const QList<ServiceModel> &model)
{
    if (model.isEmpty())
        return false;
    const QFileInfo node(nodeOf(locations));
    if (!node.isFile() || !node.isExecutable() || !QFileInfo(scriptOf(locations)).isFile())
        return false;
    for (const ServiceModel &file : model) {
        if (!ServiceModel::installed(locations.root, file))
            return false;
    }
    return true;
}

QCoro::Task<Recording> transcribe(Recording recording, QString library, const Locations &locations)
{
    return transcribe(std::move(recording), std::move(library), locations, speechModelFiles());
}

QCoro::Task<Recording> transcribe(Recording recording, QString library, const Locations &locations,
                                  QList<ServiceModel> model, SpeechWatch watch)
{
    // Copied before the first suspension: the caller's locations need not outlive the call.
    const Locations where = locations;
    if (watch.model.isEmpty())
        watch.model = SpeechModel::folderOf(model);

    std::optional<QString> failure;
    QList<Segment> segments;
    if (!speechAvailable(where, model)) {
        failure = SpeechFailure::unavailable();
    } else {
        try {
            const QString audio = library + QLatin1Char('/') + recording.id + QStringLiteral("/audio.wav");
            QCoro::Task<QList<Segment>> recognizing = detail::recognize(audio, where, watch);
            QList<Segment> recognized = co_await recognizing;
            segments = std::move(recognized);
            if (segments.isEmpty())
                failure = SpeechFailure::nothingHeard();
        } catch (const Cancelled &) {
            throw;
        } catch (const RecordingError &error) {
            failure = error.message();
        } catch (const std::exception &) {
            failure = SpeechFailure::failed();
        }
    }

    if (failure) {
        recording.failure = failure;
    } else {
        // The lines replaced, a proofread transcript above all, stay for one step back;
        // lines that are this transcription's own first part (heard as it recorded) are none.
        if (!recording.segments.isEmpty() && !(watch.from > 0 && recording.segments == watch.before))
            recording.replaced = ReplacedTranscript{recording.segments, recording.method, recording.speechModel};
        recording.segments = std::move(segments);
        recording.method = TranscriptMethod::recognised;
        recording.speechModel = watch.model;
        recording.failure.reset();
    }
    QFuture<Outcome<bool>> saving = saveOffThread(recording, library);
    Outcome<bool> saved = co_await saving;
    unwrap(std::move(saved));
    co_return recording;
}

namespace detail {

QCoro::Task<QList<Segment>> recognize(QString audioPath, const Locations &locations, SpeechWatch watch)
{
    const Locations where = locations;
    QFuture<Outcome<QList<Segment>>> job = recognizeOffThread(audioPath, where, watch);
    Outcome<QList<Segment>> outcome = co_await job;
    co_return unwrap(std::move(outcome));
}

SpeechLine readLine(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
        unreadable(error.errorString());
    if (!document.isObject())
        unreadable(QStringLiteral("不是对象"));
    const QJsonObject object = document.object();
    if (const QJsonValue refused = object.value(QStringLiteral("refused")); refused.isString())
        throw RecordingError(refused.toString());
    if (object.contains(QStringLiteral("done"))) {
        if (!object.value(QStringLiteral("done")).isDouble())
            unreadable(QStringLiteral("done 须为数字"));
        return SpeechDone{object.value(QStringLiteral("done")).toDouble()};
    }
    if (object.contains(QStringLiteral("preparing"))) {
        if (!object.value(QStringLiteral("preparing")).isDouble())
            unreadable(QStringLiteral("preparing 须为数字"));
        return SpeechPreparing{object.value(QStringLiteral("preparing")).toDouble()};
    }
    if (object.contains(QStringLiteral("progress"))) {
        const QJsonValue seconds = object.value(QStringLiteral("progress"));
        const QJsonValue duration = object.value(QStringLiteral("duration"));
        if (!seconds.isDouble() || !duration.isDouble())
            unreadable(QStringLiteral("progress 和 duration 须为数字"));
        return SpeechProgress{seconds.toDouble(), duration.toDouble()};
    }
    if (!object.value(QStringLiteral("start")).isDouble() || !object.value(QStringLiteral("runs")).isArray())
        unreadable(QStringLiteral("缺少 start 或 runs"));

    SpeechResult result;
    result.start = object.value(QStringLiteral("start")).toDouble();
    for (const QJsonValue &value : object.value(QStringLiteral("runs")).toArray()) {
        const QJsonObject run = value.toObject();
        const QJsonValue text = run.value(QStringLiteral("text"));
        const QJsonValue start = run.value(QStringLiteral("start"));
        const QJsonValue duration = run.value(QStringLiteral("duration"));
        if (!value.isObject() || !text.isString())
            unreadable(QStringLiteral("片段缺少 text"));
        SpeechRun piece{text.toString(), std::nullopt};
        // A run is timed with both values or untimed with neither.
        if (start.isDouble() && duration.isDouble())
            piece.range = SpeechRange{start.toDouble(), duration.toDouble()};
        else if (!start.isUndefined() || !duration.isUndefined())
            unreadable(QStringLiteral("片段的 start 和 duration 须同为数字"));
        result.runs.append(std::move(piece));
    }
    return result;
}

} // namespace detail

} // namespace RecordingStore
