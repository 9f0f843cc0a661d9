// Fills the storage root under $XDG_DATA_HOME with a few days of recordings made by ffmpeg
// and brought in by the real import code, some with transcripts, one with a failed
// recognition: the library the README's screenshot commands show.
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

// Synthesises a tone for each sample, imports it through the store, then saves the returned
// recording again with its transcript or failure filled in. One lambda does this for all the
// samples, sharing the library path, the temporary source folder and a file counter. Dates are
// counted back from a single reading of today. A failed ffmpeg run throws out of main, leaving the
// samples already saved in place.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The screenshots show the days around the day they are made.
    const SystemClock clock;
    // The generic location carries no organization or application name, so the storage folder's
    // own name is appended here.
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/Norva服务版");
    const QString library = root + QStringLiteral("/mine");
    QDir().mkpath(library);
    QTemporaryDir sources;
    int n = 0;
    const auto add = [&](const QString &title, const QDate &date, const QString &time, const QString &source,
                         double seconds, const QList<Segment> &segments, std::optional<QString> failure = {}) {
        // The counter gives each source its own name (1.m4a, 2.m4a and so on), so ffmpeg, which
        // overwrites, never replaces an earlier one.
        const QString file = window::makeAudio(sources.path(), QStringLiteral("%1.m4a").arg(++n), seconds);
        Recording r = RecordingStore::add(file, library, title, date.toString(Qt::ISODate), time, source, clock.now());
        r.segments = segments;
        r.failure = failure;
        // Only a recording with lines is labelled with a method; the failed and the untranscribed
        // samples keep what the import gave them.
        if (!segments.isEmpty())
            r.method = QStringLiteral("本机转写");
        RecordingStore::save(r, library);
        std::printf("%s %s %s\n", qPrintable(r.date), qPrintable(r.time), qPrintable(r.title));
    };
    const QDate today = clock.today();
    // Starts are in seconds, ascending, and must stay within the length passed to add: the last,
    // 52.7, lies inside 96.
    const QList<Segment> standup = {
        {0, QStringLiteral("好，我们开始今天的站会，先说一下上周的进度。")},
        {6.4, QStringLiteral("导入模块已经可以处理录音卡导出的文件了，转写那边还差标点。")},
        {14.2, QStringLiteral("周三之前我把测试补上，顺便看一下长录音的内存占用。")},
        {23.8, QStringLiteral("客户那边希望下周能看到日报的样子，我们先出一个摘录版本。")},
        {31.5, QStringLiteral("那就这样，散会前大家把待办写到群里。")},
        {40.1, QStringLiteral("我这边还有一个问题：模型下载如果中断了，下次打开会不会重新开始？")},
        {52.7, QStringLiteral("会校验大小和摘要，不对就删掉重下，不会留下坏文件。")},
    };
    add(QStringLiteral("产品周会"), today, QStringLiteral("09:30"), QStringLiteral("录音卡"), 96, standup);
    add(QStringLiteral("和王经理通话"), today, QStringLiteral("11:05"), QStringLiteral("手机"), 48,
        {{0, QStringLiteral("王经理您好，关于合同第三条我们再确认一下。")},
         {9.5, QStringLiteral("交付时间可以放到月底，但验收标准要写清楚。")}});
    add(QStringLiteral("午后访谈：用户如何整理一天的录音和笔记"), today, QStringLiteral("14:20"),
        QStringLiteral("安克录音豆"), 75, {});
    add(QStringLiteral("设计评审"), today.addDays(-1), QStringLiteral("15:00"), QStringLiteral("录音卡"), 64, {},
        QStringLiteral("转写没有完成：识别服务意外退出。"));
    add(QStringLiteral("随手记"), today.addDays(-3), QStringLiteral("20:45"), QString(), 20,
        {{0, QStringLiteral("明天记得带上合同。")}});
    // Twelve days back can cross into the previous month: run on 2 April, this lands on 21 March.
    add(QStringLiteral("月初计划"), today.addDays(-12), QStringLiteral("10:00"), QStringLiteral("手机"), 30, {});
    return 0;
}
