// The window's event loop while a recording is transcribed in the background: a timer probe
// on the main thread (what the window would feel), p50/p99 of how late it fires, measured with
// nothing running and then during the transcription, in the same run; and the transcription's
// real-time factor with the cores it was given.
// Usage: bench_background <resources> <whisper-small folder> <audio.wav> <cores> <busy processes>
// Prints one JSON line.

#include "desk/flows/TranscriptionQueue.h"
#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"
#include "../support/LoopProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::Probe;
using bench::tickMs;

// The event loop waits as the window's does: asleep until something happens.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: bench_background <resources> <model folder> <audio.wav> <cores> <busy processes>\n");
        return 2;
    }
    const QString resources = arguments.at(1);
    const QDir model(arguments.at(2));
    const QString audio = arguments.at(3);
    const int cores = arguments.at(4).toInt();
    const int busy = arguments.at(5).toInt();

    QTemporaryDir home;
    const Locations where{QCoreApplication::applicationDirPath(), resources, home.filePath(QStringLiteral("root"))};
    const SystemClock wallClock;
    QDir().mkpath(where.root + QStringLiteral("/models/whisper-small"));
    for (const QString &file : model.entryList(QDir::Files))
        QFile::link(model.filePath(file), where.root + QStringLiteral("/models/whisper-small/") + file);
    const QList<ServiceModel> files = RecordingStore::speechModelFiles();
    if (!RecordingStore::speechAvailable(where, files)) {
        std::fprintf(stderr, "the speech model is not complete in %s\n", qPrintable(model.path()));
        return 1;
    }
    QDir().mkpath(where.library());
    const Recording recording = RecordingStore::add(audio, where.library(), QStringLiteral("long"), QStringLiteral("2025-03-07"),
                                                    QStringLiteral("09:00"), QStringLiteral("录音卡"), wallClock.now());

    // Other work holding cores: busy loops of their own.
    std::vector<std::unique_ptr<QProcess>> load;
    for (int i = 0; i < busy; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        load.push_back(std::move(process));
    }

    Probe probe;
    probe.start();
    waitMs(3000);
    probe.stop();
    const double idle50 = probe.percentile(0.5), idle99 = probe.percentile(0.99);

    TranscriptionQueue queue(where, files, QStringLiteral("whisper-small"), wallClock);
    queue.setCores(cores);
    bool done = false;
    std::optional<QString> failure;
    QObject::connect(&queue, &TranscriptionQueue::finished, &queue,
                     [&](const Recording &, const std::optional<QString> &why) {
                         failure = why;
                         done = true;
                     });
    QElapsedTimer clock;
    clock.start();
    probe.start();
    QEventLoop loop;
    QObject::connect(&queue, &TranscriptionQueue::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    queue.enqueue({recording});
    if (!done)
        loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    probe.stop();

    for (auto &process : load) {
        process->kill();
        process->waitForFinished();
    }
    const QJsonObject result{{QStringLiteral("cores"), cores},
                             {QStringLiteral("busy"), busy},
                             {QStringLiteral("idleP50"), idle50},
                             {QStringLiteral("idleP99"), idle99},
                             {QStringLiteral("runP50"), probe.percentile(0.5)},
                             {QStringLiteral("runP99"), probe.percentile(0.99)},
                             {QStringLiteral("seconds"), seconds},
                             {QStringLiteral("rtf"), seconds / recording.duration},
                             {QStringLiteral("failure"), failure.value_or(QString())}};
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return failure ? 1 : 0;
}
