// A library of years: at each size, what one day costs the window and the commands, against
// grep finding that day's records in the same library, in the same run.
//
//   bench_library <data folder> [sizes…]     default 1000 10000; the libraries are kept
//
// Per size: the catalogue's first build and its size against the records; a refresh with
// nothing changed and after one new recording; `norva list DAY`, `norva days`,
// `norva report DAY` (seconds and peak memory, by /usr/bin/time) against `grep -rlF DAY`;
// a Desk's start on the library (time to the shown day's list and its memory, in a process
// of its own), as the window's start does it.

#include "desk/Desk.h"
#include "library/store/Catalogue.h"
#include "library/base/Locations.h"
#include "library/base/Preferences.h"
#include "library/search/SearchIndex.h"
#include "records/Clock.h"

#include "../search/MadeLibrary.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

class NoDialogs final : public Dialogs
{
public:
    QStringList chooseAudioFiles(const QString &) override { return {}; }
    bool ask(const QString &, const QString &, const QString &, const QString &) override { return false; }
    int choose(const QString &, const QString &, const QStringList &buttons) override { return int(buttons.size()) - 1; }
    std::optional<QString> chooseExisting(const QString &, const QString &) override { return std::nullopt; }
    std::optional<QString> chooseSaveLocation(const QString &, const QString &, const QString &) override { return std::nullopt; }
    void setClipboardText(const QString &) override {}
};

// Kilobytes from /proc/self/status.
long status(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    file.open(QIODevice::ReadOnly);
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

struct Measured
{
    double seconds = 0;
    long kilobytes = 0;
    int status = 0;
};

Measured timed(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("time"));
    process.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-o"), report, QStringLiteral("-f"), QStringLiteral("%e %M"), program} + arguments);
    process.waitForFinished(-1);
    QFile file(report);
    file.open(QIODevice::ReadOnly);
    // The last line: time says a non-zero status on a line of its own before it.
    const QList<QByteArray> last = file.readAll().trimmed().split('\n').last().split(' ');
    Measured m;
    m.seconds = last.value(0).toDouble();
    m.kilobytes = last.value(1).toLong();
    m.status = process.exitCode();
    return m;
}

// The Desk's start in this process: prints seconds to the day's list, recordings in memory,
// and the memory held then and a moment later.
int deskStart(const QString &root)
{
    const Locations where{QCoreApplication::applicationDirPath(), QString(), root};
    QTemporaryDir config;
    QSettings settings(config.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    Preferences preferences(settings);
    NoDialogs dialogs;
    const SystemClock clock;
    const long before = status("VmRSS:");
    QElapsedTimer elapsed;
    elapsed.start();
    Desk desk(dialogs, nullptr, where, preferences, clock);
    // The list shows once the day's recordings are in; start goes on with what changed meanwhile.
    double listed = -1;
    QObject::connect(&desk.shownDay(), &ShownDay::recordsChanged, &desk, [&] {
        if (listed < 0)
            listed = elapsed.nsecsElapsed() / 1e9;
    });
    QCoro::waitFor(desk.start());
    const double started = elapsed.nsecsElapsed() / 1e9;
    const qsizetype shown = desk.shownDay().records().size();
    const long atList = status("VmRSS:");
    QTimer::singleShot(3000, qApp, &QCoreApplication::quit); // the index and the report settle
    QCoreApplication::exec();
    std::printf("%.3f %lld %ld %ld %ld %ld %.3f\n", listed, qlonglong(shown), before, atList, status("VmRSS:"), status("VmHWM:"),
                started);
    return 0;
}

qint64 folderBytes(const QString &folder, const QString &name)
{
    qint64 bytes = 0;
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.value(1) == QLatin1String("--desk"))
        return deskStart(arguments.value(2));
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_library <data folder> [sizes…]\n");
        return 2;
    }
    QList<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.append(std::atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = {1000, 10000};
    const QString norva = QCoreApplication::applicationDirPath() + QStringLiteral("/norva");

    std::printf("%8s %9s %8s %8s %8s %9s %9s %9s %9s %9s %9s %9s %9s\n", "records", "cat.build", "cat/rec", "refresh",
                "+1 rec", "list s", "list MB", "days s", "report s", "grep s", "grep MB", "to list", "desk MB");
    struct Row
    {
        int size;
        double added, list, toList;
        long deskKilobytes;
    };
    std::vector<Row> rows;
    for (const int size : sizes) {
        const QString data = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/%1").arg(size);
        const QString root = data + QStringLiteral("/xdg/Norva服务版");
        const QString library = root + QStringLiteral("/mine");
        std::mt19937 random(7);
        const QStringList vocabulary = bench::makeVocabulary(random);
        bench::makeLibrary(library, size, vocabulary, random);
        const QString day = QDate(2020, 1, 1).addDays(size / 8).toString(Qt::ISODate); // a day in the middle
        const Locations where{QString(), QString(), root};

        QFile::remove(where.catalogue());
        QElapsedTimer clock;
        clock.start();
        double build = 0, refresh = 0, added = 0;
        {
            Catalogue catalogue(where.catalogue(), library);
            catalogue.refresh();
            build = clock.nsecsElapsed() / 1e9;
            clock.restart();
            catalogue.refresh();
            refresh = clock.nsecsElapsed() / 1e9;
            // One new recording, imported and transcribed, as the program writes it.
            const QString extra = bench::addRecording(library, size + 1, vocabulary, random);
            clock.restart();
            catalogue.refresh();
            added = clock.nsecsElapsed() / 1e9;
            Recording gone;
            gone.id = extra;
            RecordingStore::remove(gone, library);
            catalogue.refresh();
        }
        const double ratio = double(QFileInfo(where.catalogue()).size()) / double(folderBytes(library, QStringLiteral("record.json")));
        // The window's search index is made once beforehand: its first build is timed by bench_search.
        {
            SearchIndex index(where.searchIndex());
            index.update(library);
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data + QStringLiteral("/xdg"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data + QStringLiteral("/config"));
        const Measured list = timed(norva, {QStringLiteral("list"), day}, environment);
        const Measured days = timed(norva, {QStringLiteral("days")}, environment);
        const Measured report = timed(norva, {QStringLiteral("report"), day}, environment);
        const Measured grep = timed(QStringLiteral("grep"), {QStringLiteral("-rlF"), day, library}, environment);

        QProcess desk;
        desk.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--desk"), root});
        desk.waitForFinished(-1);
        const QList<QByteArray> deskFigures = desk.readAllStandardOutput().trimmed().split(' ');
        std::printf("%8d %8.2fs %8.2f %7.0fms %7.0fms %8.2fs %8.0f %8.2fs %8.2fs %8.2fs %8.0f %8.2fs %8.0f\n", size, build,
                    ratio, refresh * 1000, added * 1000, list.seconds, list.kilobytes / 1024.0, days.seconds,
                    report.seconds, grep.seconds, grep.kilobytes / 1024.0, deskFigures.value(0).toDouble(),
                    deskFigures.value(4).toLong() / 1024.0);
        std::printf("         list/grep %.2f; desk held %lld recordings, its start done (changes followed, jobs resumed) in %.2f s; "
                    "desk memory at its list %.0f MB, settled %.0f MB, peak %.0f MB; statuses list %d days %d report %d\n",
                    list.seconds / std::max(grep.seconds, 0.01), deskFigures.value(1).toLongLong(), deskFigures.value(6).toDouble(),
                    deskFigures.value(3).toLong() / 1024.0, deskFigures.value(4).toLong() / 1024.0,
                    deskFigures.value(5).toLong() / 1024.0, list.status, days.status, report.status);
        rows.push_back({size, added, list.seconds, deskFigures.value(0).toDouble(), deskFigures.value(4).toLong()});
        std::fflush(stdout);
    }
    if (rows.size() > 1) {
        const Row &first = rows.front(), &last = rows.back();
        std::printf("from %d to %d recordings (targets ≤ 1.5 ×): the window's time to its list %.2f ×, its settled memory "
                    "%.2f ×; the refresh after one new recording %.2f ×\n",
                    first.size, last.size, last.toList / first.toList, double(last.deskKilobytes) / double(first.deskKilobytes),
                    last.added / first.added);
    }
    return 0;
}
