// Times the search index on a library of 10 000 recordings with 300 lines each: the full
// build, the update after one new recording, and 50 queries of 1 to 6 characters, each as
// a ratio against `grep -F -r` over the same record.json files, in the same run.
//
//   bench_search [data folder] [recordings]   makes the library if missing, runs, prints figures

#include "library/RecordingStore.h"
#include "library/SearchIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <vector>

namespace {

int recordings = 10'000; // or as told on the command line
constexpr int linesEach = 300;

// Work talk made of common words, so that queries find something and the trigram index
// sees a realistic spread of pieces.
const QStringList words{
    QStringLiteral("报价"), QStringLiteral("客户"), QStringLiteral("合同"), QStringLiteral("预算"), QStringLiteral("财务"),
    QStringLiteral("下周"), QStringLiteral("周五"), QStringLiteral("确认"), QStringLiteral("发货"), QStringLiteral("测试"),
    QStringLiteral("版本"), QStringLiteral("会议"), QStringLiteral("记录"), QStringLiteral("工程师"), QStringLiteral("招聘"),
    QStringLiteral("回款"), QStringLiteral("华南区"), QStringLiteral("物流"), QStringLiteral("仓库"), QStringLiteral("方案"),
    QStringLiteral("我们"), QStringLiteral("需要"), QStringLiteral("已经"), QStringLiteral("还有"), QStringLiteral("一下"),
};

Recording make(int n, std::mt19937 &random)
{
    Recording r;
    r.id = QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
    r.title = QStringLiteral("会议 %1").arg(n);
    r.date = QDate(2020, 1, 1).addDays(n / 4).toString(Qt::ISODate);
    r.time = QStringLiteral("%1:00").arg(8 + n % 4 * 2, 2, 10, QLatin1Char('0'));
    r.source = QStringLiteral("录音卡");
    r.duration = linesEach * 6;
    r.method = QStringLiteral("本机转写");
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    for (int i = 0; i < linesEach; ++i) {
        QString text;
        for (int w = 0; w < 8; ++w)
            text += words.at(pick(random));
        r.segments.append({double(i * 6), text + QStringLiteral("。")});
    }
    return r;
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::temp().filePath(QStringLiteral("norva-bench-search"));
    if (argc > 2)
        recordings = std::max(1, std::atoi(argv[2]));
    const QString library = data + QStringLiteral("/mine");
    std::mt19937 random(7);
    if (!QFile::exists(library + QStringLiteral("/done"))) {
        std::printf("making %d recordings of %d lines in %s …\n", recordings, linesEach, qPrintable(library));
        std::fflush(stdout);
        for (int n = 0; n < recordings; ++n) {
            const Recording r = make(n, random);
            QDir().mkpath(library + QLatin1Char('/') + r.id);
            RecordingStore::save(r, library);
        }
        QFile done(library + QStringLiteral("/done"));
        done.open(QIODevice::WriteOnly);
    }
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
    const Recording extra = make(recordings + 1, random);
    QDir().mkpath(library + QLatin1Char('/') + extra.id);
    RecordingStore::save(extra, library);
    clock.restart();
    index.update(library);
    const double one = clock.nsecsElapsed() / 1e9;
    QDir(library + QLatin1Char('/') + extra.id).removeRecursively();
    index.update(library);
    std::printf("opening an up-to-date index: %.0f ms; update after one new recording: %.0f ms (targets 200 ms, 100 ms)\n",
                upToDate * 1000, one * 1000);

    std::vector<double> ours, theirs;
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    for (int q = 0; q < 50; ++q) {
        // 1 to 6 characters taken from the vocabulary.
        QString query = words.at(pick(random)) + words.at(pick(random)) + words.at(pick(random));
        query = query.left(1 + q % 6);
        clock.restart();
        const qsizetype found = index.search(query).size();
        ours.push_back(clock.nsecsElapsed() / 1e9);
        theirs.push_back(grepSeconds(query, library));
        if (q < 6)
            std::printf("  「%s」 %lld lines\n", qPrintable(query), qlonglong(found));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double worst = *std::max_element(ours.begin(), ours.end());
    std::printf("queries: median %.1f ms, worst %.1f ms; grep median %.1f ms; ratio of medians %.3f (target ≤ 50 ms and ≤ 0.05)\n",
                median(ours) * 1000, worst * 1000, median(theirs) * 1000, median(ours) / median(theirs));
    return 0;
}
