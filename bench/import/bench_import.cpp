// Times RecordingStore::add against `ffmpeg -i IN -ar 16000 -ac 1 -c:a pcm_s16le OUT.wav` on
// the same files, each run in a child process so its peak resident memory can be read.
//
//   bench_import [data folder]          makes the recordings if missing, runs, prints figures
//   bench_import --import FILE LIBRARY  one import, the child side

#include "library/store/RecordingStore.h"
#include "records/Clock.h"
#include "records/RecordingError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// POSIX leaves the declaration of environ to the program. spawn() passes it on, so children get
// this process's environment.
extern char **environ;

namespace {

// The cost of one child process: wall time, its start and exit included, and peak memory.
struct Run
{
    double seconds = 0;
    double megabytes = 0; // peak resident set of the child
};

// Runs a command to its end and returns its cost. The command needs at least a program name. A
// child that cannot start, is killed or exits with anything but 0 ends the whole benchmark with
// status 2, so callers need not check the figures.
Run spawn(const QStringList &command)
{
    // Owns the encoded arguments. argv only points into these buffers, so they must stay alive and
    // unchanged until the child is started.
    std::vector<QByteArray> storage;
    for (const QString &part : command)
        storage.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    // The argument array has to end in a null pointer.
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than -1. It looks up a bare name such as ffmpeg
    // in PATH and takes a name with a slash as a path, which serves both kinds of child used here.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would give the largest of all
    // children so far. WIFEXITED comes first because an exit status has meaning only after a
    // normal exit.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(command.join(QLatin1Char(' '))));
        std::exit(2);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 50.0.
    return {elapsed.count(), usage.ru_maxrss / 1024.0};
}

// Encodes a test recording of the given length unless the file exists, so later runs on the same
// data folder reuse it.
void make(const QString &path, int seconds)
{
    if (QFileInfo::exists(path))
        return;
    std::printf("making %s (%d s of 44.1 kHz stereo AAC)…\n", qPrintable(path), seconds);
    // Output to a pipe is buffered; without the flush this line could show up only after the long
    // encoding it announces.
    std::fflush(stdout);
    const QString d = QString::number(seconds);
    // Pink noise on the left, a tone on the right: two different channels to mix, and
    // something for the encoder to spend its bits on.
    const QString graph = QStringLiteral("anoisesrc=color=pink:sample_rate=44100:amplitude=0.3:duration=%1[l];"
                                         "sine=frequency=220:sample_rate=44100:duration=%1[r];"
                                         "[l][r]join=inputs=2:channel_layout=stereo[out]").arg(d);
    // Encoded under another name and renamed when complete, so an interrupted run leaves nothing
    // that the exists check above would accept. The name still ends in .m4a because ffmpeg picks
    // the container from it, and -y overwrites a leftover.
    const QString partial = path + QStringLiteral(".part.m4a");
    spawn({QStringLiteral("ffmpeg"), QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
           QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
           QStringLiteral("-filter_complex"), graph, QStringLiteral("-map"), QStringLiteral("[out]"),
           QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"), partial});
    QFile::rename(partial, path);
}

struct Figures
{
    Run ours;
    Run reference;
    double duration = 0;
};

// Alternates the two, several times, and keeps the fastest time and the largest memory.
Figures measure(const QString &self, const QString &file, const QString &scratch, int rounds)
{
    // Starting values that the first round replaces: any real time is below 1e300 and any memory
    // above 0. rounds must therefore be at least 1.
    Figures best{{1e300, 0}, {1e300, 0}, 0};
    for (int round = 0; round < rounds; ++round) {
        const QString wav = scratch + QStringLiteral("/reference.wav");
        const Run reference = spawn({QStringLiteral("ffmpeg"), QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                     QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                     QStringLiteral("-i"), file, QStringLiteral("-ar"), QStringLiteral("16000"),
                                     QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
                                     QStringLiteral("pcm_s16le"), wav});
        QFile::remove(wav);

        const QString library = scratch + QStringLiteral("/mine");
        // The library starts out absent in each round, so exactly one recording is expected after
        // the import.
        QDir(library).removeRecursively();
        const Run ours = spawn({self, QStringLiteral("--import"), file, library});
        // Read back in this process, after the child's clock has stopped, so the check adds
        // nothing to the measured time.
        const QList<Recording> imported = RecordingStore::load(library);
        if (imported.size() != 1) {
            std::fprintf(stderr, "the import left %lld recordings\n", qlonglong(imported.size()));
            std::exit(2);
        }
        best.duration = imported.first().duration;
        QDir(library).removeRecursively();

        // Time and memory are kept separately and may come from different rounds: 1.20 s with 41
        // MB and 1.05 s with 43 MB give 1.05 s and 43 MB.
        best.ours = {std::min(best.ours.seconds, ours.seconds), std::max(best.ours.megabytes, ours.megabytes)};
        best.reference = {std::min(best.reference.seconds, reference.seconds),
                          std::max(best.reference.megabytes, reference.megabytes)};
    }
    return best;
}

// This process's own peak. A child's figure from wait4 can never read below it, because
// Linux carries the spawning process's high-water mark over into the child's.
double ownPeakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Cuts the label, the padding and the unit: a line with 20480 kB gives 20480 / 1024 =
        // 20.0.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The child's side of the benchmark. Status 1 after a failed import makes the parent's spawn()
// stop the run, with the error text already on stderr.
int importOne(const QString &file, const QString &library)
{
    try {
        RecordingStore::add(file, library, QStringLiteral("bench"), QStringLiteral("2025-03-07"),
                            QStringLiteral("09:00"), QString(), SystemClock().now());
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", qPrintable(errorText(error)));
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Must come before the driver's setup: a child that went on would clear the scratch folder its
    // parent is using and start measuring by itself.
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--import"))
        return importOne(arguments[2], arguments[3]);

    // The recordings stay in this folder between runs; only its scratch subfolder is cleared,
    // before and after measuring.
    const QString data = arguments.size() > 1 ? arguments[1]
                                              : QDir::tempPath() + QStringLiteral("/norva-bench-import");
    QDir().mkpath(data);
    const QString scratch = data + QStringLiteral("/scratch");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);

    const QString longFile = data + QStringLiteral("/60min.m4a");
    const QString shortFile = data + QStringLiteral("/1min.m4a");
    make(longFile, 3600);
    make(shortFile, 60);

    // The import runs in a second process of this same program, started with --import.
    const QString self = QCoreApplication::applicationFilePath();
    const Figures oneMinute = measure(self, shortFile, scratch, 5);
    const Figures sixtyMinutes = measure(self, longFile, scratch, 3);
    QDir(scratch).removeRecursively();

    std::printf("\n%-8s %10s %10s %8s %12s %12s %10s\n", "file", "ffmpeg s", "norva s", "ratio",
                "ffmpeg MB", "norva MB", "duration");
    for (const auto &[name, f] : {std::pair{"1 min", oneMinute}, std::pair{"60 min", sixtyMinutes}})
        std::printf("%-8s %10.3f %10.3f %8.3f %12.1f %12.1f %10.3f\n", name, f.reference.seconds, f.ours.seconds,
                    f.ours.seconds / f.reference.seconds, f.reference.megabytes, f.ours.megabytes, f.duration);
    std::printf("(fastest of 5 and 3 alternating runs; memory is the largest peak resident set seen;\n"
                " this driver's own peak, below which no child can read, is %.1f MB)\n\n",
                ownPeakMegabytes());

    // The time target looks at the long file only, where the fixed cost of starting a process
    // weighs least.
    const double ratio = sixtyMinutes.ours.seconds / sixtyMinutes.reference.seconds;
    const double growth = sixtyMinutes.ours.megabytes - oneMinute.ours.megabytes;
    const double peak = std::max(sixtyMinutes.ours.megabytes, oneMinute.ours.megabytes);
    const bool ratioOk = ratio <= 1.3;
    const bool peakOk = peak <= 64;
    // Uses the absolute value, so a drop counts as much as a rise: 31 MB for one minute and 38 MB
    // for sixty is +7 and passes, while 31 and 45 is +14 and misses.
    const bool growthOk = std::abs(growth) <= 10;
    std::printf("time ratio, 60 min:          %.3f (target ≤ 1.3) %s\n", ratio, ratioOk ? "ok" : "MISSED");
    std::printf("peak memory of the import:   %.1f MB (target ≤ 64) %s\n", peak, peakOk ? "ok" : "MISSED");
    std::printf("memory, 60 min minus 1 min:  %+.1f MB (target within 10) %s\n", growth, growthOk ? "ok" : "MISSED");
    // Exit status 0 means all three targets were met and 1 that one was missed; 2 comes from a
    // failed child or an unexpected import count.
    return ratioOk && peakOk && growthOk ? 0 : 1;
}
