// Recording an input for a long while, as the window does: Norva's capture (CaptureFlow into
// a library, in this process, with a timer probe on the main thread) against parecord writing
// the same input to a WAV at the same time. Prints one JSON line: CPU share (CPU seconds per
// second recorded) and peak memory of each, their ratios, and the probe's p50/p99 lateness.
// Usage: bench_record   (NORVA_BENCH_SECONDS, default 3600)

#include "desk/flows/CaptureFlow.h"
#include "library/audio/WaveFile.h"
#include "support/AudioServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <csignal>

#include <unistd.h>

namespace {

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 4, 2), QTime(10, 0)); }
};

double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Speech-like noise in a swell, written in blocks so that an hour costs no hour of memory.
void writeFeed(const QString &path, qint64 seconds)
{
    WaveWriter wave(path, Capture::sampleRate, 1);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 0.15);
    std::vector<int16_t> block(Capture::sampleRate);
    qint64 i = 0;
    for (qint64 s = 0; s < seconds; ++s) {
        for (int16_t &sample : block) {
            sample = int16_t(std::clamp(noise(random) * (0.5 + 0.5 * std::sin(double(i++) / 2900)), -1.0, 1.0) * 32767);
        }
        wave.write(block.data(), qint64(block.size()));
    }
    wave.finish();
}

// CPU seconds and peak resident kilobytes of a running process, from /proc.
std::pair<double, qint64> ofProcess(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    const double cpu = fields.size() > 12 ? (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks : 0;
    qint64 peak = 0;
    for (const QByteArray &entry : status.readAll().split('\n'))
        if (entry.startsWith("VmHWM:"))
            peak = entry.mid(6).trimmed().split(' ').first().toLongLong();
    return {cpu, peak};
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 seconds = qEnvironmentVariableIsSet("NORVA_BENCH_SECONDS") ? qEnvironmentVariableIntValue("NORVA_BENCH_SECONDS") : 3600;
    support::AudioServer server;
    if (!server.problem().isEmpty() || !server.addInput()) {
        std::fprintf(stderr, "no audio server: %s\n", qPrintable(server.problem()));
        return 1;
    }
    QTemporaryDir folder;
    const QString feed = folder.filePath(QStringLiteral("feed.wav"));
    writeFeed(feed, seconds);
    QTimer::singleShot(500, &app, [] {}); // let the input appear
    QElapsedTimer settle;
    settle.start();
    while (Capture::inputs().isEmpty() && settle.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const FixedClock clock;
    const QString library = folder.filePath(QStringLiteral("library"));
    QDir().mkpath(library);
    CaptureFlow flow(library, clock);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    if (!flow.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(flow.problem()));
        return 1;
    }
    QProcess reference;
    reference.start(QStringLiteral("parecord"), {QStringLiteral("--device=microphone"), QStringLiteral("--file-format=wav"),
                                                 QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                                 QStringLiteral("--format=s16le"), folder.filePath(QStringLiteral("reference.wav"))});
    reference.waitForStarted();
    server.feed(feed);

    std::vector<double> late;
    QElapsedTimer clockwork;
    clockwork.start();
    double last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const double now = double(clockwork.nsecsElapsed()) / 1e6;
        late.push_back(std::max(0.0, now - last - 10));
        last = now;
    });
    probe.start();
    QEventLoop waiting;
    QTimer::singleShot(int(seconds * 1000 + 1000), &waiting, &QEventLoop::quit);
    waiting.exec();
    probe.stop();

    QCoro::Task<std::optional<Recording>> stopping = flow.stop();
    const std::optional<Recording> kept = QCoro::waitFor(stopping);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    const auto [referenceSeconds, referencePeakKb] = ofProcess(reference.processId());
    // parecord ends its file cleanly on SIGINT.
    ::kill(pid_t(reference.processId()), SIGINT);
    reference.waitForFinished();

    const double recorded = kept ? kept->duration : 0;
    const double norvaCpu = (cpuSeconds(after) - cpuSeconds(before)) / std::max(1.0, recorded);
    const double referenceCpu = referenceSeconds / std::max(1.0, recorded);
    QJsonObject result{
        {QStringLiteral("seconds"), recorded},
        {QStringLiteral("norva_cpu_share"), norvaCpu},
        {QStringLiteral("parecord_cpu_share"), referenceCpu},
        {QStringLiteral("cpu_ratio"), referenceCpu > 0 ? norvaCpu / referenceCpu : 0},
        {QStringLiteral("norva_peak_mb"), double(after.ru_maxrss) / 1024},
        {QStringLiteral("parecord_peak_mb"), double(referencePeakKb) / 1024},
        {QStringLiteral("memory_ratio"), referencePeakKb > 0 ? double(after.ru_maxrss) / double(referencePeakKb) : 0},
        {QStringLiteral("event_loop_p50_ms"), percentile(late, 0.5)},
        {QStringLiteral("event_loop_p99_ms"), percentile(late, 0.99)},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return kept ? 0 : 1;
}
