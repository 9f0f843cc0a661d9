// The search cache at each size of library (recordings of 300 lines): its first build
// against a cat of the records plus the same lines' writes into a bare table and trigram
// index, its size against the records, the update after one new recording, and `norva search` with
// one-, two- and four-character and two-word queries (time to the first hit and to the
// whole listing, peak memory), each against `grep -F -r -c` over the same record.json
// files, in the same run.
//
//   bench_search <data folder> [sizes…] [--held-out] [--keep-cache]   default 1000 10000; libraries are kept
//
// The libraries are <data folder>/<size>/xdg/Norva服务版/mine, as bench_library makes them.
// Queries are cut from lines of the library, as a user remembers them; --held-out draws
// another set, kept for checking figures after tuning.

#include "library/base/Locations.h"
#include "library/store/RecordingStore.h"
#include "library/search/SearchIndex.h"
#include "library/base/Sqlite.h"

#include "MadeLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using bench::linesEach;

struct Run
{
    double first = -1; // seconds to the first line of output
    double all = 0;
    long kilobytes = 0;
    qsizetype lines = 0;
};

// A process timed by /usr/bin/time for its peak memory, its output read as it comes.
Run timed(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("time"));
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    Run run;
    process.start(QStringLiteral("/usr/bin/time"),
                  QStringList{QStringLiteral("-o"), report, QStringLiteral("-f"), QStringLiteral("%M"), program} + arguments);
    QByteArray tail;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        process.waitForReadyRead(50);
        const QByteArray chunk = process.readAllStandardOutput();
        if (!chunk.isEmpty() && run.first < 0)
            run.first = clock.nsecsElapsed() / 1e9;
        run.lines += chunk.count('\n');
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
    }
    process.waitForFinished(-1);
    run.all = clock.nsecsElapsed() / 1e9;
    if (run.first < 0)
        run.first = run.all;
    QFile file(report);
    file.open(QIODevice::ReadOnly);
    run.kilobytes = file.readAll().trimmed().split('\n').last().toLong();
    return run;
}

double grepSeconds(const QString &needle, const QString &library)
{
    QElapsedTimer clock;
    clock.start();
    QProcess grep;
    grep.setStandardOutputFile(QProcess::nullDevice());
    grep.start(QStringLiteral("grep"), {QStringLiteral("-F"), QStringLiteral("-r"), QStringLiteral("-c"), needle, library});
    grep.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

qint64 recordBytes(const QString &library)
{
    qint64 bytes = 0;
    QDirIterator it(library, {QStringLiteral("record.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

qint64 indexBytes(const QString &file)
{
    return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

// A cat of every record file, as the fastest reader of them all.
double catSeconds(const QString &library)
{
    QElapsedTimer clock;
    clock.start();
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("find \"$0\" -name record.json -print0 | xargs -0 cat"), library});
    cat.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

// The writes any cache of these lines needs, timed alone: every recording's lines, already
// read, inserted as one row and into a trigram index of the same kind as the cache's, in
// batches, and the index merged at the end. The file is removed after.
double insertSeconds(const QString &library, const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    Sqlite::Database db;
    Sqlite::open(db, file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Sqlite::exec(db.get(), "PRAGMA journal_mode = WAL");
    Sqlite::exec(db.get(), "PRAGMA synchronous = NORMAL");
    Sqlite::exec(db.get(), "PRAGMA cache_size = -32768");
    Sqlite::exec(db.get(), "CREATE TABLE lines(rid INTEGER PRIMARY KEY, text TEXT)");
    Sqlite::exec(db.get(), "CREATE VIRTUAL TABLE trigrams USING fts5(body, content = '', columnsize = 0, detail = none, "
                           "tokenize = 'trigram')");
    const QStringList ids = QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    double seconds = 0;
    qint64 rid = 0;
    for (qsizetype first = 0; first < ids.size(); first += 200) {
        std::vector<QByteArray> texts;
        for (const QString &id : ids.mid(first, 200)) {
            const std::optional<Recording> r = RecordingStore::read(library, id);
            if (!r)
                continue;
            QByteArray text = r->title.toUtf8() + "\x01\x01";
            for (const Segment &segment : r->segments)
                text += segment.text.toUtf8() + "\x01\x01";
            texts.push_back(std::move(text));
        }
        QElapsedTimer clock;
        clock.start();
        Sqlite::exec(db.get(), "BEGIN");
        Sqlite::Statement line(db.get(), QStringLiteral("INSERT INTO lines VALUES(?, ?)"));
        Sqlite::Statement index(db.get(), QStringLiteral("INSERT INTO trigrams(rowid, body) VALUES(?, ?)"));
        for (const QByteArray &text : texts) {
            ++rid;
            line.bind(1, rid);
            line.bindUtf8(2, text);
            line.run();
            index.bind(1, rid);
            index.bindUtf8(2, text);
            index.run();
        }
        Sqlite::exec(db.get(), "COMMIT");
        seconds += clock.nsecsElapsed() / 1e9;
    }
    QElapsedTimer clock;
    clock.start();
    Sqlite::exec(db.get(), "INSERT INTO trigrams(trigrams) VALUES('optimize')");
    seconds += clock.nsecsElapsed() / 1e9;
    db.reset();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The 99th percentile, nearest rank: with fewer than a hundred queries, the worst.
double p99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(0.99 * double(v.size()))) - 1)];
}

struct Query
{
    const char *kind;
    QString text;
};

// Ten queries of each kind, cut from random lines of the library.
std::vector<Query> queries(const QString &library, int size, std::mt19937 &random)
{
    const QStringList ids = QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const auto line = [&] {
        const QString id = ids.at(std::uniform_int_distribution<int>(0, int(std::min<qsizetype>(size, ids.size())) - 1)(random));
        std::optional<Recording> r = RecordingStore::read(library, id);
        return r->segments.at(std::uniform_int_distribution<int>(0, int(r->segments.size()) - 1)(random)).text;
    };
    const auto cut = [&](int length) {
        for (;;) {
            const QString text = line();
            const QString part = text.mid(std::uniform_int_distribution<int>(0, int(text.size()) - length)(random), length);
            if (!part.contains(QStringLiteral("，")) && !part.contains(QStringLiteral("。")))
                return part;
        }
    };
    std::vector<Query> all;
    for (int i = 0; i < 10; ++i) {
        all.push_back({"1", cut(1)});
        all.push_back({"2", cut(2)});
        all.push_back({"4", cut(4)});
        all.push_back({"2+2", cut(2) + QLatin1Char(' ') + cut(2)});
    }
    return all;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    const bool heldOut = arguments.removeAll(QStringLiteral("--held-out")) > 0;
    // A cache already made (by an earlier run) is used as it is: its build is not timed again.
    const bool keep = arguments.removeAll(QStringLiteral("--keep-cache")) > 0;
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_search <data folder> [sizes…] [--held-out]\n");
        return 2;
    }
    QList<int> sizes;
    for (qsizetype i = 2; i < arguments.size(); ++i)
        sizes.append(arguments.at(i).toInt());
    if (sizes.isEmpty())
        sizes = {1000, 10000};
    const QString norva = QCoreApplication::applicationDirPath() + QStringLiteral("/norva");

    struct Row
    {
        int size;
        double build, reference, ratio, update;
        double firstP99, allMedian, allP99, grepMedian, grepListingMedian;
        long kilobytes;
    };
    std::vector<Row> rows;
    for (const int size : sizes) {
        const QString data = arguments.at(1) + QStringLiteral("/%1").arg(size);
        const Locations where{QString(), QString(), data + QStringLiteral("/xdg/Norva服务版")};
        const QString library = where.library();
        std::mt19937 random(7);
        const QStringList vocabulary = bench::makeVocabulary(random);
        bench::makeLibrary(library, size, vocabulary, random);
        const QString file = where.searchIndex();
        const qint64 records = recordBytes(library);

        // The first build, as the first search on a library of the previous version makes it.
        const bool kept = keep && QFileInfo::exists(file);
        if (!kept) {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
        }
        // Against a cat of the records plus the writes alone, measured before it (the disk
        // holds one of the two files at a time) where the disk has room for it.
        const double reference = kept || QStorageInfo(QFileInfo(file).absolutePath()).bytesAvailable() < 2 * records
            ? -1
            : catSeconds(library) + insertSeconds(library, file + QStringLiteral(".reference"));
        QElapsedTimer clock;
        clock.start();
        double update = 0;
        {
            SearchIndex index(file);
            index.update(library);
            const double build = kept ? -1 : clock.nsecsElapsed() / 1e9;
            // One new recording, imported and transcribed, as a window's index follows it.
            const QString extra = bench::addRecording(library, size + 1, vocabulary, random);
            clock.restart();
            index.update(library);
            update = clock.nsecsElapsed() / 1e9;
            Recording gone;
            gone.id = extra;
            RecordingStore::remove(gone, library);
            index.update(library);
            rows.push_back({size, build, reference, double(indexBytes(file)) / double(records), update, 0, 0, 0, 0, 0, 0});
        }
        if (!kept && reference < 0)
            std::printf("%d recordings: no room on the disk for the reference build\n", size);
        if (reference > 0)
            std::printf("%d recordings: first build %.1f s against cat of the records and the index's writes alone %.1f s: %.2f × "
                        "(target ≤ 1)\n",
                        size, rows.back().build, reference, rows.back().build / reference);
        std::printf("%d recordings: first build %.1f s; cache %.0f MB, %.2f × the records (%.0f MB); update after one new "
                    "recording %.1f ms\n",
                    size, rows.back().build, indexBytes(file) / 1e6, rows.back().ratio, records / 1e6, update * 1000);
        std::fflush(stdout);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data + QStringLiteral("/xdg"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), data + QStringLiteral("/config"));
        std::mt19937 drawing(heldOut ? 1013 : 11);
        std::vector<double> firsts, alls, greps, grepListings;
        long peak = 0;
        for (const Query &query : queries(library, size, drawing)) {
            const Run run = timed(norva, QStringList{QStringLiteral("search")} + query.text.split(QLatin1Char(' ')), environment);
            const QString word = query.text.split(QLatin1Char(' ')).first();
            const double grep = grepSeconds(word, library);
            // grep printing what it finds (whole record files: a record is one line of JSON),
            // read through a pipe as the search's listing is.
            const Run listed = timed(QStringLiteral("grep"), {QStringLiteral("-F"), QStringLiteral("-r"), word, library}, environment);
            firsts.push_back(run.first);
            alls.push_back(run.all);
            greps.push_back(grep);
            grepListings.push_back(listed.all);
            peak = std::max(peak, run.kilobytes);
            std::printf("  %-4s 「%s」 %lld lines: first %.0f ms, all %.0f ms, %.0f MB; grep -c %.0f ms, grep listing %.0f ms\n",
                        query.kind, qPrintable(query.text), qlonglong(run.lines), run.first * 1000, run.all * 1000,
                        run.kilobytes / 1024.0, grep * 1000, listed.all * 1000);
        }
        Row &row = rows.back();
        row.firstP99 = p99(firsts);
        row.allMedian = median(alls);
        row.allP99 = p99(alls);
        row.grepMedian = median(greps);
        row.grepListingMedian = median(grepListings);
        row.kilobytes = peak;
        std::printf("  norva search: first hit p99 %.0f ms; whole listing median %.0f ms, p99 %.0f ms, peak %.0f MB; grep -c "
                    "median %.0f ms, grep listing median %.0f ms; p99 / grep -c median %.2f, p99 / grep listing median %.2f "
                    "(target ≤ 1)\n",
                    row.firstP99 * 1000, row.allMedian * 1000, row.allP99 * 1000, row.kilobytes / 1024.0,
                    row.grepMedian * 1000, row.grepListingMedian * 1000, row.allP99 / row.grepMedian,
                    row.allP99 / row.grepListingMedian);
        std::fflush(stdout);
    }

    std::printf("\n(build s -1: a cache kept from an earlier run)\n%8s %8s %8s %9s %9s %9s %9s %9s %9s %9s %9s %9s %8s\n",
                "records", "build s", "build/ref", "cache/rec", "update ms", "first p99", "all med", "all p99", "grep -c", "grep list",
                "p99/-c", "p99/list", "peak MB");
    for (const Row &row : rows)
        std::printf("%8d %8.1f %8.2f %9.2f %9.1f %9.0f %9.0f %9.0f %9.0f %9.0f %9.2f %9.2f %8.0f\n", row.size, row.build,
                    row.reference > 0 ? row.build / row.reference : -1, row.ratio,
                    row.update * 1000, row.firstP99 * 1000, row.allMedian * 1000, row.allP99 * 1000, row.grepMedian * 1000,
                    row.grepListingMedian * 1000, row.allP99 / row.grepMedian, row.allP99 / row.grepListingMedian,
                    row.kilobytes / 1024.0);
    if (rows.size() > 1)
        std::printf("update after one recording, %d against %d: %.2f × (target ≤ 1.5)\n", rows.back().size, rows.front().size,
                    rows.back().update / rows.front().update);
    return 0;
}
