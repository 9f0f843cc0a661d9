// Times the search index on a library of 10 000 recordings with 300 lines each: the full
// build, the update after one new recording, and 50 queries of 1 to 6 characters, each as
// a ratio against `grep -F -r` over the same record.json files, in the same run.
//
//   bench_search [data folder] [recordings]   makes the library if missing, runs, prints figures

#include "library/store/RecordFiles.h"
#include "library/store/RecordingStore.h"
#include "library/search/SearchIndex.h"

#include "MadeLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <vector>

namespace {

int recordings = 10'000; // or as told on the command line
using bench::linesEach;
using bench::make;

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::temp().filePath(QStringLiteral("norva-bench-search"));
    if (argc > 2)
        recordings = std::max(1, std::atoi(argv[2]));
    const QString library = data + QStringLiteral("/mine");
    std::mt19937 random(7);
    const QStringList vocabulary = bench::makeVocabulary(random);
    bench::makeLibrary(library, recordings, vocabulary, random);
    const QString file = data + QStringLiteral("/search.sqlite");
    QFile::remove(file);

    QElapsedTimer clock;
    clock.start();
    {
        SearchIndex index(file);
        index.update(library);
    }
    const double build = clock.nsecsElapsed() / 1e9;
    const double grepAll = grepSeconds(QStringLiteral("报价单"), library);
    std::printf("full build: %.1f s for %d lines; grep -F -r over the records: %.2f s (ratio %.1f)\n", build,
                recordings * linesEach, grepAll, build / grepAll);

    // Start-up with an index already up to date, and the update after one new recording.
    clock.restart();
    SearchIndex index(file);
    index.update(library);
    const double upToDate = clock.nsecsElapsed() / 1e9;
    const Recording extra = make(recordings + 1, vocabulary, random);
    QDir().mkpath(library + QLatin1Char('/') + extra.id);
    RecordingStore::save(extra, library);
    clock.restart();
    index.update(library);
    const double one = clock.nsecsElapsed() / 1e9;
    QDir(library + QLatin1Char('/') + extra.id).removeRecursively();
    index.update(library);
    std::printf("opening an up-to-date index: %.0f ms; update after one new recording: %.0f ms (targets 200 ms, 100 ms)\n",
                upToDate * 1000, one * 1000);

    // What a window looks at when a job ends or the folder changes: every record file's
    // stamp, against find stating the same files.
    {
        const auto stamps = RecordFiles::scan(library);
        clock.restart();
        const RecordFiles::Changes changes = RecordFiles::since(library, stamps);
        const double follow = clock.nsecsElapsed() / 1e9;
        clock.restart();
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"), {library, QStringLiteral("-name"), QStringLiteral("record.json"), QStringLiteral("-printf"),
                                            QStringLiteral("%s %T@ %i\n")});
        find.waitForFinished(-1);
        const double stat = clock.nsecsElapsed() / 1e9;
        std::printf("a window's look at the records after a change: %.1f ms (%lld changed); find stating them: %.1f ms (ratio %.2f)\n",
                    follow * 1000, qint64(changes.changed.size()), stat * 1000, follow / stat);
    }

    // The checks a window runs once at its start.
    clock.restart();
    index.verify();
    std::printf("checks of the whole index (a window's start): %.0f ms for %.0f MB\n", clock.nsecsElapsed() / 1e6,
                double(QFileInfo(file).size()) / 1e6);

    // Queries of 1 to 6 characters cut from lines of the library, as a user remembers them.
    std::vector<double> ours, all, theirs;
    std::uniform_int_distribution<int> which(0, recordings - 1);
    const QDir folders(library);
    const QStringList ids = folders.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (int q = 0; q < 50; ++q) {
        QFile record(library + QLatin1Char('/') + ids.at(which(random) % ids.size()) + QStringLiteral("/record.json"));
        record.open(QIODevice::ReadOnly);
        const Recording r = Recording::fromJsonBytes(record.readAll());
        const QString text = r.segments.at(std::uniform_int_distribution<int>(0, int(r.segments.size()) - 1)(random)).text;
        const int length = 1 + q % 6;
        QString query;
        while (query.isEmpty() || query.contains(QStringLiteral("，")) || query.contains(QStringLiteral("。")))
            query = text.mid(std::uniform_int_distribution<int>(0, int(text.size()) - length)(random), length);
        clock.restart();
        const SearchResults shown = index.search(query, std::nullopt, std::nullopt, searchPage).value();
        ours.push_back(clock.nsecsElapsed() / 1e9);
        clock.restart();
        const SearchResults every = index.search(query).value();
        all.push_back(clock.nsecsElapsed() / 1e9);
        theirs.push_back(grepSeconds(query, library));
        if (q < 12)
            std::printf("  「%s」 %lld lines%s, the first %lld in %.1f ms, all in %.1f ms; grep %.1f ms\n", qPrintable(query),
                        qlonglong(shown.found), shown.more ? " or more" : "", qlonglong(shown.hits.size()),
                        ours.back() * 1000, all.back() * 1000, theirs.back() * 1000);
        if (every.found < shown.found)
            std::printf("  !! 「%s」: all %lld < first page %lld\n", qPrintable(query), qlonglong(every.found), qlonglong(shown.found));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("queries, the window's first %lld hits: median %.1f ms, worst %.1f ms; grep median %.1f ms; ratio of "
                "medians %.3f (target ≤ 50 ms and ≤ 0.05)\n",
                qlonglong(searchPage), median(ours) * 1000, worst(ours) * 1000, median(theirs) * 1000,
                median(ours) / median(theirs));
    std::printf("queries, every hit (the command line): median %.1f ms, worst %.1f ms; ratio of medians %.3f\n",
                median(all) * 1000, worst(all) * 1000, median(all) / median(theirs));

    // Words no line holds: the index finds nothing, and the first time the lines beside it
    // are read to confirm that (a damaged index also finds nothing).
    std::vector<double> none, noneGrep;
    for (const QString &query : {QStringLiteral("龘靐"), QStringLiteral("zebra"), QStringLiteral("龘"), QStringLiteral("年假龘批")}) {
        clock.restart();
        const SearchResults nothing = index.search(query, std::nullopt, std::nullopt, searchPage).value();
        none.push_back(clock.nsecsElapsed() / 1e9);
        noneGrep.push_back(grepSeconds(query, library));
        std::printf("  「%s」 %lld lines in %.1f ms; grep %.1f ms\n", qPrintable(query), qlonglong(nothing.found),
                    none.back() * 1000, noneGrep.back() * 1000);
    }
    std::printf("queries nothing matches: the first (read against every line) %.1f ms, ratio %.3f to grep; "
                "the others median %.1f ms; grep median %.1f ms\n",
                none.front() * 1000, none.front() / noneGrep.front(),
                median(std::vector<double>(none.begin() + 1, none.end())) * 1000, median(noneGrep) * 1000);
    return 0;
}
