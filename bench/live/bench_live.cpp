// Lines while it records, as the window makes them: CaptureFlow into a library with lines
// as it records, in this process, fed Mandarin speech (espeak-ng sentences with pauses of
// conversation) through an audio server of the benchmark's own, heard by the real standard
// model. Measured alongside, on the same audio once recorded: each stretch of speech
// transcribed alone, and the whole file transcribed as a file. Prints one JSON line:
// - delay from each sentence's end to its line (median, worst), and the same sentence's
//   stretch length plus that stretch's transcription alone (median), with their ratio;
// - real-time factor of the recognitions as it records and of the file's;
// - the event loop's lateness while it records (p50, p99);
// - character error rate of the lines (as it records plus the rest after the stop)
//   against the file's transcript, and of each against what was said.
// Usage: bench_live   (NORVA_BENCH_SECONDS, default 3600; NORVA_BENCH_CORES, default 2)

#include "desk/flows/CaptureFlow.h"
#include "desk/flows/TranscriptionQueue.h"
#include "library/audio/WaveFile.h"
#include "library/speech/SpeechStretches.h"
#include "library/speech/Transcription.h"
#include "library/store/RecordingStore.h"
#include "support/AudioServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int ttsRate = 22050;
constexpr int rate = 16000;

// Work talk of the kind the recordings hold.
const QStringList said{
    QStringLiteral("今天上午我们开会讨论了下个月的产品计划。"),
    QStringLiteral("大家都同意先完成用户调研，然后再决定设计方案。"),
    QStringLiteral("下午三点我要给客户打电话，确认合同的细节。"),
    QStringLiteral("明天早上请把会议记录发给我。"),
    QStringLiteral("这个项目的预算还需要财务部门审批。"),
    QStringLiteral("我们下周二在公司见面，一起讨论新的合作方式。"),
    QStringLiteral("请大家在周五之前提交本季度的工作总结。"),
    QStringLiteral("市场部希望尽快看到新版本的测试结果。"),
    QStringLiteral("如果时间来得及，我们可以先做一个简单的演示。"),
    QStringLiteral("客户对上次的报价不太满意，希望我们重新考虑。"),
    QStringLiteral("技术团队已经修复了登录页面的问题。"),
    QStringLiteral("下个月我们要招聘两名新的工程师。"),
    QStringLiteral("仓库那边反映上周的货物有一部分损坏了。"),
    QStringLiteral("培训课程安排在下周三的下午两点。"),
    QStringLiteral("会议室的投影仪又坏了，请行政部门处理。"),
    QStringLiteral("好的。"),
    QStringLiteral("这个我回去再确认一下，晚点给你答复。"),
    QStringLiteral("新系统上线以后，订单处理快了很多。"),
};

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 4, 2), QTime(10, 0)); }
};

QString cacheRoot()
{
    const QString chosen = qEnvironmentVariable("NORVA_TEST_MODELS");
    return !chosen.isEmpty() ? chosen
                             : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/norva-test-models");
}

std::vector<int16_t> samplesOf(const QString &path)
{
    WaveReader wave(path);
    std::vector<int16_t> samples(size_t(wave.frames()));
    wave.read(samples.data(), wave.frames());
    return samples;
}

// A sentence as espeak-ng says it, without the silence it leaves after it.
std::vector<int16_t> speak(const QString &text, const QString &folder)
{
    const QString wav = folder + QStringLiteral("/sentence.wav");
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("cmn-latn-pinyin"), QStringLiteral("-w"), wav, text});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    std::vector<int16_t> samples = samplesOf(wav);
    while (!samples.empty() && std::abs(samples.back()) < 300)
        samples.pop_back();
    return samples;
}

struct Said
{
    qsizetype sentence;
    double start; ///< seconds of the feed
    double end;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Letters and digits only: the rate is about what was heard, not its punctuation.
std::vector<uint> characters(const QString &text)
{
    std::vector<uint> out;
    for (const uint c : text.toUcs4())
        if (QChar::isLetterOrNumber(c))
            out.push_back(c);
    return out;
}

double errorRate(const QString &reference, const QString &heard)
{
    const std::vector<uint> a = characters(reference), b = characters(heard);
    std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        next[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return a.empty() ? 0 : 100.0 * double(row[b.size()]) / double(a.size());
}

QString textOf(const QList<Segment> &lines)
{
    QString text;
    for (const Segment &line : lines)
        text += line.text;
    return text;
}

QString writeSpan(const QString &folder, const std::vector<int16_t> &audio, qint64 start, qint64 end)
{
    const QString path = folder + QStringLiteral("/alone.wav");
    WaveWriter writer(path, rate, 1);
    writer.write(audio.data() + start, end - start);
    writer.finish();
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const double seconds = qEnvironmentVariableIsSet("NORVA_BENCH_SECONDS") ? qEnvironmentVariableIntValue("NORVA_BENCH_SECONDS") : 3600;
    const int cores = qEnvironmentVariableIsSet("NORVA_BENCH_CORES") ? qEnvironmentVariableIntValue("NORVA_BENCH_CORES") : 2;
    QTemporaryDir folder;
    const QString model = cacheRoot() + QStringLiteral("/models/whisper-small");
    const Locations where{QStringLiteral(NORVA_BIN), QStringLiteral(NORVA_RESOURCES), folder.filePath(QStringLiteral("root"))};
    QDir().mkpath(where.root + QStringLiteral("/models"));
    QFile::link(model, where.root + QStringLiteral("/models/whisper-small"));
    if (!RecordingStore::speechAvailable(where)) {
        std::fprintf(stderr, "the standard speech model is not in %s\n", qPrintable(cacheRoot()));
        return 1;
    }

    // The feed: sentences in a random order, with the pauses of a conversation between them
    // (half a second within a turn, up to three seconds between speakers).
    std::vector<std::vector<int16_t>> voices;
    for (const QString &sentence : said) {
        voices.push_back(speak(sentence, folder.path()));
        if (voices.back().empty()) {
            std::fprintf(stderr, "espeak-ng could not speak\n");
            return 1;
        }
    }
    std::mt19937 random(49);
    std::uniform_int_distribution<qsizetype> pick(0, said.size() - 1);
    std::uniform_real_distribution<double> pause(0.5, 3.0);
    std::vector<Said> script;
    const QString feed = folder.filePath(QStringLiteral("feed.wav"));
    {
        WaveWriter wave(feed, ttsRate, 1);
        double at = 0;
        const auto silence = [&](double length) {
            const std::vector<int16_t> quiet(size_t(length * ttsRate), 0);
            wave.write(quiet.data(), qint64(quiet.size()));
            at += double(quiet.size()) / ttsRate;
        };
        silence(2);
        while (at < seconds - 6) {
            const qsizetype n = pick(random);
            wave.write(voices[size_t(n)].data(), qint64(voices[size_t(n)].size()));
            script.push_back({n, at, at + double(voices[size_t(n)].size()) / ttsRate});
            at = script.back().end;
            silence(pause(random));
        }
        silence(std::max(2.0, seconds - at));
        wave.finish();
    }

    support::AudioServer server;
    if (!server.problem().isEmpty() || !server.addInput()) {
        std::fprintf(stderr, "no audio server: %s\n", qPrintable(server.problem()));
        return 1;
    }
    QElapsedTimer settle;
    settle.start();
    while (Capture::inputs().isEmpty() && settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const FixedClock clock;
    const QString library = where.library();
    QDir().mkpath(library);
    CaptureFlow flow(library, clock);
    flow.transcribeLive(LiveSpeech{where, QStringLiteral("whisper-small"), {}, cores});
    QElapsedTimer wall;
    wall.start();
    // When each amount of audio was in, and when the lines reached each point.
    std::vector<std::pair<qint64, double>> captured;
    std::vector<std::pair<double, double>> heard;
    double liveRecognizing = 0;
    const double started = 0;
    if (!flow.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(flow.problem()));
        return 1;
    }
    qint64 frames = 0;
    QObject::connect(&flow.capture(), &Capture::written, &flow, [&](const int16_t *, qint64 count) {
        frames += count;
        captured.emplace_back(frames, double(wall.nsecsElapsed()) / 1e9);
    }, Qt::DirectConnection);
    QObject::connect(flow.lines(), &LiveLines::linesHeard, &flow, [&](double point, const QList<Segment> &) {
        heard.emplace_back(point, double(wall.nsecsElapsed()) / 1e9);
    });
    QObject::connect(flow.lines(), &LiveLines::stretchHeard, &flow, [&](double, double, double took) { liveRecognizing += took; });
    // Fed once the audio flows.
    while (frames == 0 && wall.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    server.feed(feed);

    std::vector<double> late;
    double last = double(wall.nsecsElapsed()) / 1e6;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const double now = double(wall.nsecsElapsed()) / 1e6;
        late.push_back(std::max(0.0, now - last - 10));
        last = now;
    });
    probe.start();
    // The feed's length and a second, with the event loop running as the window's does.
    QEventLoop waiting;
    QTimer::singleShot(int(double(WaveReader(feed).frames()) / ttsRate * 1000) + 1000, &waiting, &QEventLoop::quit);
    waiting.exec();
    probe.stop();
    const double heardAtStop = flow.lines()->heard();
    QCoro::Task<std::optional<Recording>> stopping = flow.stop();
    const std::optional<Recording> kept = QCoro::waitFor(stopping);
    if (!kept) {
        std::fprintf(stderr, "nothing recorded: %s\n", qPrintable(flow.problem()));
        return 1;
    }
    const QList<Segment> liveLines = kept->segments;

    // The rest, as the window does it: a job of the queue from the heard point.
    TranscriptionQueue queue(where, RecordingStore::speechModelFiles(), QStringLiteral("whisper-small"), clock);
    queue.setCores(cores);
    QElapsedTimer restTimer;
    restTimer.start();
    queue.enqueue({*kept});
    QCoro::waitFor(queue.done({kept->id}));
    const double restSeconds = restTimer.elapsed() / 1000.0;
    const Recording finished = *RecordingStore::read(library, kept->id);

    // Measured alongside: each stretch of the recorded audio transcribed alone, and the file.
    const QString audioPath = RecordingStore::audioOf(finished, library);
    const std::vector<int16_t> audio = samplesOf(audioPath);
    SpeechStretches finder;
    const QList<SpeechStretches::Stretch> stretches = finder.add(audio.data(), qint64(audio.size()));
    RecordingStore::SpeechWatch watch;
    watch.cores = cores;
    watch.model = QStringLiteral("whisper-small");
    std::vector<double> alone(size_t(stretches.size()), 0);
    for (qsizetype n = 0; n < stretches.size(); ++n) {
        if (stretches[n].empty || double(stretches[n].end) / rate > heardAtStop)
            continue;
        const QString span = writeSpan(folder.path(), audio, stretches[n].start, stretches[n].end);
        QElapsedTimer took;
        took.start();
        QCoro::Task<QList<Segment>> recognizing = RecordingStore::detail::recognize(span, where, watch);
        QCoro::waitFor(recognizing);
        alone[size_t(n)] = took.elapsed() / 1000.0;
        QFile::remove(span);
    }
    QElapsedTimer fileTimer;
    fileTimer.start();
    QCoro::Task<QList<Segment>> wholeFile = RecordingStore::detail::recognize(audioPath, where, watch);
    const QList<Segment> fileLines = QCoro::waitFor(wholeFile);
    const double fileSeconds = fileTimer.elapsed() / 1000.0;

    // Where the feed begins in the recording: its first loud sample against the feed's own.
    qint64 onset = 0;
    while (onset < qint64(audio.size()) && std::abs(audio[size_t(onset)]) < 1000)
        ++onset;
    const std::vector<int16_t> &first = voices[size_t(script.front().sentence)];
    size_t firstLoud = 0;
    while (firstLoud < first.size() && std::abs(first[firstLoud]) < 1000)
        ++firstLoud;
    const double offset = double(onset) / rate - (script.front().start + double(firstLoud) / ttsRate);

    std::vector<double> delays, references, ratios;
    for (const Said &sentence : script) {
        const double end = sentence.end + offset;
        if (end > heardAtStop)
            continue; // heard after the stop, by the job
        const auto in = std::ranges::find_if(captured, [&](const auto &c) { return double(c.first) / rate >= end; });
        const auto out = std::ranges::find_if(heard, [&](const auto &h) { return h.first >= end; });
        const auto stretch = std::ranges::find_if(stretches, [&](const SpeechStretches::Stretch &s) { return double(s.end) / rate >= end; });
        if (in == captured.end() || out == heard.end() || stretch == stretches.end())
            continue;
        const double delay = out->second - in->second;
        const double reference = double(stretch->end - stretch->start) / rate + alone[size_t(stretch - stretches.begin())];
        delays.push_back(delay);
        references.push_back(reference);
        ratios.push_back(delay / reference);
    }

    QString reference;
    for (const Said &sentence : script)
        reference += said.at(sentence.sentence);
    const double recorded = finished.duration;
    double aloneTotal = 0;
    for (const double a : alone)
        aloneTotal += a;
    const QJsonObject result{
        {QStringLiteral("seconds"), recorded},
        {QStringLiteral("sentences"), qint64(script.size())},
        {QStringLiteral("sentences_heard_live"), qint64(delays.size())},
        {QStringLiteral("live_lines"), qint64(liveLines.size())},
        {QStringLiteral("heard_at_stop_s"), heardAtStop},
        {QStringLiteral("rest_job_s"), restSeconds},
        {QStringLiteral("delay_median_s"), percentile(delays, 0.5)},
        {QStringLiteral("delay_worst_s"), delays.empty() ? 0 : *std::ranges::max_element(delays)},
        {QStringLiteral("stretch_plus_alone_median_s"), percentile(references, 0.5)},
        {QStringLiteral("delay_over_reference_median"), percentile(ratios, 0.5)},
        {QStringLiteral("delay_over_reference_worst"), ratios.empty() ? 0 : *std::ranges::max_element(ratios)},
        {QStringLiteral("median_delay_over_median_reference"), percentile(references, 0.5) > 0 ? percentile(delays, 0.5) / percentile(references, 0.5) : 0},
        {QStringLiteral("rtf_live"), liveRecognizing / std::max(1.0, heardAtStop - started)},
        {QStringLiteral("rtf_stretches_alone"), aloneTotal / std::max(1.0, heardAtStop)},
        {QStringLiteral("rtf_file"), fileSeconds / std::max(1.0, recorded)},
        {QStringLiteral("event_loop_p50_ms"), percentile(late, 0.5)},
        {QStringLiteral("event_loop_p99_ms"), percentile(late, 0.99)},
        {QStringLiteral("cer_lines_vs_file"), errorRate(textOf(fileLines), textOf(finished.segments))},
        {QStringLiteral("cer_lines_vs_said"), errorRate(reference, textOf(finished.segments))},
        {QStringLiteral("cer_file_vs_said"), errorRate(reference, textOf(fileLines))},
        {QStringLiteral("cores"), cores},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
