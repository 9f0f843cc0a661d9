// Times one "quick" daily report over an 8-hour day (about 60 000 characters of transcript)
// through Agent::run, process start included, against a bare `node -e ''` started the same way;
// and the week report of five such days against the day's report of the same run.

#include "analysis/Agent.h"
#include "analysis/Request.h"
#include "records/RecordingError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Phrases of a working day; mixed so that every section of every template has candidates.
const char *const phrases[] = {
    "我们先过一下这周的进度",
    "这个需求我来负责，周五之前给大家",
    "我争取下周二之前弄完，但不敢保证",
    "那就这么定了，采用第二个方案",
    "上线时间还要再确认一下吗？",
    "客户那边的反馈我会后同步到群里",
    "转化率从百分之三涨到了百分之四",
    "测试环境由小张来搭，明天下班前搭好",
    "嗯，好的",
    "预算大概在四十万左右，还可以再谈",
    "这个接口要不要保留半年？",
    "运维那边我去沟通，让他们安排一个人",
    "可能要再申请两台机器",
    "报表模块放到二期，这个大家都同意",
    "我今天下午就打电话跟供应商确认",
    "历史数据有三千多万条，迁移要分批做",
};

// Builds a synthetic day of eight one-hour recordings, from 09:00 to 16:00, and sets characters to
// the length of their text. The same dayOfWeek gives the same day again, so runs can be compared.
QList<Recording> eightHourDay(qsizetype &characters, int dayOfWeek = 0)
{
    QList<Recording> day;
    characters = 0;
    int n = 0;
    for (int hour = 0; hour < 8; ++hour) {
        Recording recording;
        // Ids are 32 hex digits, padded with zeros. Since hour stays below 8, dayOfWeek * 8 + hour
        // is different for each recording of a week: day 2, hour 3 gives 19, an id ending in 13.
        recording.id = QStringLiteral("%1").arg(dayOfWeek * 8 + hour, 32, 16, QLatin1Char('0'));
        // Day 0 is 2025-03-03, a Monday, and day 4 is 2025-03-07, the Friday.
        recording.date = QStringLiteral("2025-03-%1").arg(3 + dayOfWeek, 2, 10, QLatin1Char('0'));
        recording.time = QStringLiteral("%1:00").arg(9 + hour, 2, 10, QLatin1Char('0'));
        recording.duration = 3600;
        // Starts run from 0 to about 3598.4, which makes 347 lines an hour and 2776 a day. n is
        // not reset between hours, so line numbers stay unique within the day and the second hour
        // opens at phrase 347 % 16 = 11, not at the first again.
        for (double start = 0; start < 3600; start += 10.4, ++n) {
            // The second arg() works on text that already holds the phrase, so a phrase must not
            // contain a place marker such as %2.
            const QString text = QStringLiteral("%1，第%2件。").arg(QString::fromUtf8(phrases[n % std::size(phrases)])).arg(n);
            characters += text.size();
            recording.segments.append({start, text});
        }
        day.append(recording);
    }
    return day;
}

/// Runs the coroutine to its end on a local event loop; failures come back as text.
QString runReport(const QList<Recording> &day, const Locations &locations, int &groups, int &quotes)
{
    // Stays empty on success; the caller takes any text here as a failed run.
    QString failure;
    bool done = false;
    QEventLoop loop;
    // The coroutine reaches its captures through this closure, so the lambda has to be a named
    // local that outlives it, as do the variables it refers to.
    auto body = [&]() -> QCoro::Task<> {
        try {
            const ResultPage page = co_await Agent::run(QStringLiteral("quick"), day, std::nullopt,
                                                        QStringLiteral("每日回顾"), false, locations);
            groups = page.groups ? int(page.groups->size()) : 0;
            quotes = 0;
            for (const SectionResult &section : page.groups.value_or(QList<SectionResult>()))
                quotes += int(section.items.size());
            // An error carried in the page and a thrown exception both end in failure, which
            // leaves the caller one thing to check.
            if (page.error)
                failure = *page.error;
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        done = true;
        loop.quit();
    };
    // The task starts running right here and may finish before the loop does. quit() would then
    // have had no loop to stop and exec() would wait forever, hence the test of done.
    QCoro::Task<> task = body();
    if (!done)
        loop.exec();
    return failure;
}

// Returns the wall time in milliseconds from before the process object is made until node has
// exited, the baseline that the report's time is set against.
double bareNode(const Locations &locations)
{
    // Starts empty, so the child sees only the variables set here and nothing from the shell that
    // runs the benchmark.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), locations.root);
    environment.insert(QStringLiteral("TMPDIR"), locations.root);
    environment.insert(QStringLiteral("NODE_NO_WARNINGS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("DSH_TELEMETRY_DISABLED"), QStringLiteral("1"));
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(locations.root);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(locations.executableFolder + QStringLiteral("/node"), {QStringLiteral("-e"), QString()});
    // Closes the child's standard input, so that a read there meets end of file instead of
    // waiting.
    process.closeWriteChannel();
    // -1 waits without the default time limit of 30 seconds.
    process.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e6;
}

// Takes a copy, so sorting leaves the caller's list in the order measured. The list must not be
// empty. With 15 values it returns index 7, the eighth smallest; an even count would give the
// upper of the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

// Builds the day and the week once, times both reports and a bare node in every round, then prints
// medians and targets. A failed report ends it with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir storage;
    const Locations locations{QStringLiteral(NORVA_BIN), QStringLiteral(NORVA_RESOURCES),
                              storage.filePath(QStringLiteral("Norva服务版"))};
    qsizetype characters = 0;
    const QList<Recording> day = eightHourDay(characters);
    qsizetype lines = 0;
    for (const Recording &recording : day)
        lines += recording.segments.size();
    // Built only to learn the request's size, outside the timed rounds and with the same arguments
    // that runReport passes.
    const qsizetype requestBytes =
        Request::make(QStringLiteral("quick"), day, std::nullopt, QStringLiteral("每日回顾"), false).toJsonBytes().size();
    QList<Recording> week;
    qsizetype weekCharacters = 0;
    for (int d = 0; d < 5; ++d) {
        // eightHourDay sets its counter rather than adding to it, so each day needs its own before
        // the sum.
        qsizetype dayCharacters = 0;
        week.append(eightHourDay(dayCharacters, d));
        weekCharacters += dayCharacters;
    }
    const qsizetype weekBytes =
        Request::make(QStringLiteral("quick"), week, std::nullopt, QStringLiteral("每日回顾"), false).toJsonBytes().size();

    const int rounds = 15;
    QList<double> reports, weeks, bare;
    int groups = 0, quotes = 0, weekGroups = 0, weekQuotes = 0;
    for (int round = -2; round < rounds; ++round) { // two warm-up rounds, not counted
        QElapsedTimer clock;
        clock.start();
        // Day, week and bare start take turns within a round, so a slow spell of the machine tends
        // to touch all three rather than one series.
        QString failure = runReport(day, locations, groups, quotes);
        const double report = clock.nsecsElapsed() / 1e6;
        clock.restart();
        // The week is skipped once the day has failed, which keeps the first failure's text for
        // the message below.
        if (failure.isEmpty())
            failure = runReport(week, locations, weekGroups, weekQuotes);
        const double weekReport = clock.nsecsElapsed() / 1e6;
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "report failed: %s\n", qPrintable(failure));
            return 1;
        }
        const double start = bareNode(locations);
        if (round >= 0) {
            reports.append(report);
            weeks.append(weekReport);
            bare.append(start);
        }
    }

    const double report = median(reports), start = median(bare);
    std::printf("day: %lld recordings, %lld lines, %lld characters, request %.1f KB; report has %d sections\n",
                qlonglong(day.size()), qlonglong(lines), qlonglong(characters), requestBytes / 1024.0, groups);
    std::printf("quick report through Agent::run: median %.1f ms, best %.1f ms (%d runs)\n", report,
                *std::min_element(reports.begin(), reports.end()), rounds);
    std::printf("bare node -e '':                 median %.1f ms, best %.1f ms (%d runs)\n", start,
                *std::min_element(bare.begin(), bare.end()), rounds);
    // With a report median of 130 ms and a bare start of 40 ms, the share is 90.0 ms, the ratio
    // 3.25 and the target met.
    std::printf("engine's own share: %.1f ms; report / bare start = %.2f; target 150 ms: %s\n", report - start,
                report / start, report <= 150 ? "met" : "missed");
    const double weekReport = median(weeks);
    std::printf("week: 5 such days, %lld characters, request %.1f KB; report has %d sections, %d quotes (day: %d)\n",
                qlonglong(weekCharacters), weekBytes / 1024.0, weekGroups, weekQuotes, quotes);
    std::printf("quick week report through Agent::run: median %.1f ms, best %.1f ms (%d runs)\n", weekReport,
                *std::min_element(weeks.begin(), weeks.end()), rounds);
    // Five days may take up to five times as long as one: a day of 120 ms allows a week of 600 ms.
    std::printf("week / day = %.2f; target <= 5: %s\n", weekReport / report, weekReport <= 5 * report ? "met" : "missed");
    // A missed target is only printed; it does not change the exit status.
    return 0;
}
