// The window's event loop while another process changes many records at once: a 10 ms timer
// probe on the main thread of a started Desk (what the window would feel), how late it fires
// with nothing changing and then from the first write until the Desk shows every change, in
// the same run. The records are all in the shown week or all in other weeks, and they are
// saved one after another through the store, or renamed into place all at once, as a script
// or a copy of the library would (then the Desk finds all of them changed in one look).
// Usage: bench_follow <records> [lines per record, 2 by default]
// Prints one JSON line per case.

#include "support/Fixtures.h"

#include "desk/parts/ShownDay.h"
#include "library/store/RecordingStore.h"
#include "../support/LoopProbe.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace support;

namespace {

using bench::Probe;
using bench::tickMs;

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Days of the week that holds the Install's today (Thursday 2026-04-02), or of weeks before it.
QString dayOf(int i, bool shownWeek)
{
    const QDate monday(2026, 3, 30);
    return (shownWeek ? monday.addDays(i % 7) : monday.addDays(-7 * (1 + i % 50) + i % 7)).toString(Qt::ISODate);
}

QJsonObject measure(int count, int lineCount, bool shownWeek, bool atOnce)
{
    QList<Segment> segments;
    static const QStringList said = {QStringLiteral("我明天下午把报价单发给客户。"), QStringLiteral("我们决定下周一开始灰度发布。"),
                                     QStringLiteral("这个问题我们下次再讨论吧。")};
    for (int l = 0; l < lineCount; ++l)
        segments.append({l * 2.0, said.at(l % said.size())});
    Install install(QByteArrayLiteral("process.exit(1);\n"));
    QList<Recording> records;
    for (int i = 0; i < count; ++i) {
        Recording r = recording(QStringLiteral("r%1").arg(i, 5, 10, QLatin1Char('0')), dayOf(i, shownWeek),
                                QStringLiteral("%1:%2").arg(8 + i % 10, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                                std::max(600.0, lineCount * 2.0 + 1), segments);
        store(r, install.library(), QByteArray());
        records.append(r);
    }
    FakeDialogs dialogs;
    Desk desk(dialogs, silentPlayers(600), install.locations, install.preferences, install.clock);
    QCoro::waitFor(desk.start());
    // Let the start's own reading (catalogue, search cache) settle first.
    for (QElapsedTimer started; !started.isValid() || (shownWeek && desk.shownDay().records().size() < count && started.elapsed() < 60000);) {
        if (!started.isValid())
            started.start();
        waitMs(50);
    }
    waitMs(3000);

    Probe probe;
    probe.start();
    waitMs(2000);
    probe.stop();
    const double idle50 = probe.percentile(0.5), idle99 = probe.percentile(0.99), idleWorst = probe.worst();

    // Another process's writes: off this thread, so that only the Desk's own work shows.
    const QString changed = QStringLiteral("改过的标题");
    // Written beside each record first, so that the renames alone fall in the measured time.
    if (atOnce) {
        for (Recording r : records) {
            r.title = changed;
            write(install.library() + QLatin1Char('/') + r.id + QStringLiteral("/record.json.new"), r.toJsonBytes());
        }
    }
    QElapsedTimer clock;
    clock.start();
    probe.start();
    QFuture<void> writing = QtConcurrent::run([&records, &install, changed, atOnce] {
        for (Recording r : records) {
            const QString folder = install.library() + QLatin1Char('/') + r.id;
            if (atOnce) {
                std::rename(qPrintable(folder + QStringLiteral("/record.json.new")), qPrintable(folder + QStringLiteral("/record.json")));
                continue;
            }
            r.title = changed;
            RecordingStore::save(r, install.library());
        }
        // A rename inside a recording's folder leaves the library folder as it was, and the
        // watch looks at that folder; a copying program also adds or removes a file there.
        if (atOnce) {
            const QString mark = install.library() + QStringLiteral("/.copied");
            write(mark, "1");
            QFile::remove(mark);
        }
    });
    const auto shown = [&] {
        if (!writing.isFinished())
            return false;
        if (!shownWeek)
            return true; // nothing of those weeks is held: the catalogue follows them
        const QList<Recording> held = desk.shownDay().records();
        return held.size() == count && std::ranges::all_of(held, [&](const Recording &r) { return r.title == changed; });
    };
    QElapsedTimer limit;
    limit.start();
    while (!shown() && limit.elapsed() < 120000)
        waitMs(5);
    // The follow may still be reading what the last writes changed: give it a moment to end.
    waitMs(shownWeek ? 0 : 3000);
    const double seconds = clock.elapsed() / 1000.0;
    probe.stop();
    return {{QStringLiteral("records"), count},
            {QStringLiteral("where"), shownWeek ? QStringLiteral("shown week") : QStringLiteral("other weeks")},
            {QStringLiteral("how"), atOnce ? QStringLiteral("renamed at once") : QStringLiteral("saved one by one")},
            {QStringLiteral("idleP50"), idle50},
            {QStringLiteral("idleP99"), idle99},
            {QStringLiteral("idleWorst"), idleWorst},
            {QStringLiteral("followP50"), probe.percentile(0.5)},
            {QStringLiteral("followP99"), probe.percentile(0.99)},
            {QStringLiteral("followWorst"), probe.worst()},
            {QStringLiteral("worstOverIdleWorst"), idleWorst > 0 ? probe.worst() / idleWorst : 0},
            {QStringLiteral("seconds"), seconds},
            {QStringLiteral("shown"), shown()}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int count = arguments.size() >= 2 ? arguments.at(1).toInt() : 0;
    const int lineCount = arguments.size() >= 3 ? arguments.at(2).toInt() : 2;
    if (count <= 0 || lineCount <= 0 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: bench_follow <records> [lines per record]\n");
        return 2;
    }
    QTemporaryDir home;
    isolatePreferences(home);
    for (const bool atOnce : {false, true}) {
        for (const bool shownWeek : {true, false})
            std::printf("%s\n", QJsonDocument(measure(count, lineCount, shownWeek, atOnce)).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
