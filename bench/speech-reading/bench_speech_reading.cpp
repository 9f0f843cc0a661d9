// Feeds detail::recognize a fake recogniser that writes many result lines as fast as the
// pipe takes them. The runs are white space, so the transcript stays empty and any growth
// of memory would come from the reading itself.
#include "library/speech/Transcription.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace {

// process.argv[2] is the first argument after the script's own path, here a file holding the
// number of lines to write. A write that returns false has still taken its line, so written is
// raised before the call and the loop goes on at drain without repeating one. Ignoring drain would
// pile up the unsent lines in the memory of node.
const char *const script = R"(import fs from 'node:fs';
const count = Number(fs.readFileSync(process.argv[2], 'utf8'));
const runs = Array.from({length: 20}, (_, i) => ({text: ' ', start: i * 0.1, duration: 0.1}));
const line = JSON.stringify({start: 0, runs}) + '\n';
let written = 0;
function more() {
    while (written < count) {
        ++written;
        if (!process.stdout.write(line)) {
            process.stdout.once('drain', more);
            return;
        }
    }
}
more();
)";

// The kernel's high-water mark of this process's resident memory, in KiB. It never falls while the
// process lives, and child processes are not counted in it.
long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmHWM:    5120 kB" loses its six-character label, is trimmed to "5120 kB" and gives
        // 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Runs a coroutine to its end from plain code, turning the event loop meanwhile, and hands on its
// result or its exception.
QList<Segment> await(QCoro::Task<QList<Segment>> task)
{
    QList<Segment> segments;
    std::exception_ptr failure;
    bool finished = false;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            segments = co_await task;
        } catch (...) {
            // Kept here and thrown again in the caller's frame, once the loop has ended.
            failure = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    // The body starts at once and may end before the loop runs. A quit() before exec() has no
    // effect, so without the check of finished the wait would never end.
    QCoro::Task<> running = body();
    if (!finished)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return segments;
}

struct Run
{
    double seconds;
    double referenceSeconds;
    // In KiB, for the process so far and not for this run alone; -1 if it could not be read.
    long peak;
};

Run measure(const Locations &locations, const QString &countFile, int count)
{
    QFile file(countFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(count)) < 0)
        qFatal("cannot write %s", qPrintable(countFile));
    // Closing flushes the count to disk before a child process reads it.
    file.close();

    // The reference: the same recogniser, its output thrown away unread.
    QElapsedTimer clock;
    clock.start();
    QProcess reference;
    reference.setStandardOutputFile(QProcess::nullDevice());
    reference.setWorkingDirectory(locations.root);
    reference.start(locations.executableFolder + QStringLiteral("/node"),
                    {locations.resources + QStringLiteral("/native-speech.mjs"), countFile});
    if (!reference.waitForFinished(-1) || reference.exitCode() != 0)
        qFatal("reference run failed");
    const double referenceSeconds = clock.nsecsElapsed() / 1e9;

    clock.restart();
    // The count file is passed where a recording's audio would be. The time includes the start of
    // node, as the reference's does.
    const QList<Segment> segments = await(RecordingStore::detail::recognize(countFile, locations));
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!segments.isEmpty())
        qFatal("white space gave lines");
    return {seconds, referenceSeconds, peakKilobytes()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        qFatal("node is not on PATH");
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    QDir().mkpath(dir.filePath(QStringLiteral("share")));
    QDir().mkpath(dir.filePath(QStringLiteral("root")));
    QFile::link(node, dir.filePath(QStringLiteral("bin/node")));
    QFile recogniser(dir.filePath(QStringLiteral("share/native-speech.mjs")));
    if (!recogniser.open(QIODevice::WriteOnly) || recogniser.write(script) < 0)
        qFatal("cannot write the fake recogniser");
    recogniser.close();
    const Locations locations{dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("share")),
                              dir.filePath(QStringLiteral("root"))};
    const QString countFile = dir.filePath(QStringLiteral("count"));

    const int shortCount = 3000;
    const int longCount = 300000;
    // The short run goes first: after the long one, the peak could no longer show a smaller
    // figure.
    const Run first = measure(locations, countFile, shortCount);
    const Run second = measure(locations, countFile, longCount);
    const double lineBytes = 923; // the length of the script's line

    std::printf("speech output reading, %d lines (%.0f MB)\n", longCount, longCount * lineBytes / 1e6);
    // The second run writes 100 times the lines, so a ratio near 1 means that memory does not grow
    // with the output.
    std::printf("  peak memory after %d lines: %ld KiB; after %d lines: %ld KiB; ratio %.3f\n",
                shortCount, first.peak, longCount, second.peak, double(second.peak) / double(first.peak));
    std::printf("  time: %.2f s read and built, %.2f s with the output discarded; ratio %.2f\n",
                second.seconds, second.referenceSeconds, second.seconds / second.referenceSeconds);
    return 0;
}
