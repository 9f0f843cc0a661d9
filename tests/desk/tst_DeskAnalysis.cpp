// Desk: the background excerpt report, smart reports and questions, the report caches,
// the busy lock, the model consent and download.

#include "DeskFixture.h"

#include "analysis/Agent.h"
#include "library/base/ProcessStamp.h"

#include <QCoroTask>
#include <algorithm>
#include <QFile>
#include <QSignalSpy>
#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace fixture;

namespace {

// day7 is the day dayWithTranscripts() fills. day5 is the other day that tests move to while
// something is still pending.
const QString day5 = QStringLiteral("2025-03-05");
const QString day7 = QStringLiteral("2025-03-07");
constexpr int engineWait = AnalysisWorld::engineWait;

// Adds to the shared analysis fixture the day most tests here start from and a compact view of the
// requests the engine received. Every test builds its own World, so plans, gates and request logs
// do not carry over from one to the next.
struct World : AnalysisWorld
{
    // A day with two transcribed recordings and one without.
    void dayWithTranscripts()
    {
        // Tests rely on the order of the times: a (09:30) is first(), b (14:05) is at(1) and c
        // (16:00) is at(2) in the shown day. c has no lines, so it covers a recording without a
        // transcript.
        install.put(QStringLiteral("a"), day7, QStringLiteral("09:30"), lines({{12, "周五之前把报价发给客户。"}}));
        install.put(QStringLiteral("b"), day7, QStringLiteral("14:05"), lines({{3, "下周一再约一次电话。"}}));
        install.put(QStringLiteral("c"), day7, QStringLiteral("16:00"));
    }

    // Gives one "action template" string per request, in the order they were logged. A question
    // carries no template, so it reads "quick " with a trailing space, and comparisons must keep
    // that space.
    QStringList actions() const
    {
        QStringList list;
        for (const QJsonObject &request : install.requests())
            list.append(request.value(QStringLiteral("action")).toString() + QLatin1Char(' ')
                        + request.value(QStringLiteral("template")).toString());
        return list;
    }
};

// Builds an answer to put into a plan. Only the presence of the credit object matters to the
// checks here: they take a page with credit for a smart one, even though remaining and limit are
// both 0. The keys are left out, not set to false, when they are not wanted.
QJsonObject page(const QString &summary, bool credit = false, bool fallback = false)
{
    QJsonObject object{{QStringLiteral("summary"), summary}};
    if (credit)
        object.insert(QStringLiteral("credit"), QJsonObject{{QStringLiteral("remaining"), 0}, {QStringLiteral("limit"), 0},
                                                            {QStringLiteral("remote"), false}});
    if (fallback)
        object.insert(QStringLiteral("fallback"), true);
    return object;
}

} // namespace

class tst_DeskAnalysis final : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the directory given to isolatePreferences() outlasts
    // every test.
    QTemporaryDir m_home;

private Q_SLOTS:
    // Qt Test runs this once before the first test, so no Desk is built before preferences are
    // isolated.
    void initTestCase() { isolatePreferences(m_home); }
    
    // A day whose only recording has no lines gives the engine nothing to excerpt. The background
    // report must then finish without a request, a page or a settled signal.
    void dayWithoutTranscriptsAsksNothing()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());

        // The task is already done when refresh() returns, which shows it never had to suspend for
        // an engine.
        QVERIFY(world.desk.refresh().isReady());
        QVERIFY(world.install.requests().isEmpty());
        QVERIFY(!world.desk.reports().report());
        QCOMPARE(world.settled.count(), 0);
    }

    // A recording that grows as it records (by a process that runs; here the test writes its
    // record): the quick report follows its lines at most every few seconds, not at each
    // line; a smart report on screen stays, marked as made from older material.
    void reportsFollowARecordingAsItRecords()
    {
        World world;
        // With a model in place, the smart report further down goes straight to the engine and
        // does not open the download question.
        world.installModel();
        Recording growing = world.install.put(QStringLiteral("live"), day7, QStringLiteral("09:00"), lines({{1, "第1句。"}}));
        // Marks the record as being captured by this test process, which is certainly running.
        // put() returned the record before the stamp was set, so it needs a save of its own to
        // reach the library.
        growing.capturing = ProcessStamp::mine();
        RecordingStore::save(growing, world.install.library());
        QCoro::waitFor(world.desk.start());
        world.desk.changeDay(Day::parse(day7));
        QVERIFY(world.waitSettled(1));
        const auto says = [&](int n) {
            return QJsonDocument(world.install.requests().last()).toJson().contains(QStringLiteral("第%1句").arg(n).toUtf8());
        };
        // Appends lines from..to, both ends included, and saves the whole record after each one,
        // as a recorder would. Each line ends at n + 0.5, inside the new duration of n + 1.
        const auto grow = [&](int from, int to) {
            for (int n = from; n <= to; ++n) {
                growing.segments.append({double(n), QStringLiteral("第%1句。").arg(n), n + 0.5});
                growing.duration = n + 1;
                RecordingStore::save(growing, world.install.library());
                // The condition is never true, so this is a plain 300 ms pause. It keeps the event
                // loop running, which the desk needs to notice the write and to run its timers
                // meanwhile.
                QTest::qWaitFor([] { return false; }, 300);
            }
        };

        // Ten lines in three seconds (a write every 300 ms): the quick report is made again
        // once at most meanwhile, and holds the last line a few seconds later.
        const auto askedWithLines = [&] {
            return std::ranges::count_if(world.install.requests(), [](const QJsonObject &request) {
                return QJsonDocument(request).toJson().contains(QStringLiteral("第2句").toUtf8());
            });
        };
        grow(2, 11);
        // Without pacing, ten writes could lead to as many as ten requests. The failure message
        // lists what was asked.
        QVERIFY2(askedWithLines() <= 1, qPrintable(world.actions().join(QLatin1Char(','))));
        // Only the newest request counts, so this passes once a report has been asked for that
        // includes the last line written. A pace that dropped the final change instead of delaying
        // it would time out here.
        QTRY_VERIFY_WITH_TIMEOUT(says(11), 3 * Recorder::reportPaceMs);
        // The request is made; its page comes back when the engine has answered.
        QTRY_VERIFY_WITH_TIMEOUT(world.desk.reports().report() && !world.desk.reports().report()->credit, 20'000);

        // A smart report stays through new lines, marked; no quick one takes its place.
        world.install.plan({{QStringLiteral("smart"), page(QStringLiteral("智能日报"), true)}});
        // The plan names the page for the smart action only; quick requests keep their usual
        // answers.
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("智能日报"));
        QVERIFY(!world.desk.reports().reportStale());
        // Taken after the smart request was logged, so the comparison at the end counts only what
        // the new lines cause.
        const qsizetype asked = world.install.requests().size();
        grow(12, 14);
        QTRY_VERIFY_WITH_TIMEOUT(world.desk.reports().reportStale(), 3 * Recorder::reportPaceMs);
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("智能日报"));
        // 1 first line + 10 + 3 = 14. The shown day did take in the new lines, so the unchanged
        // report is not just a sign that the desk missed them.
        QCOMPARE(Recording::find(world.desk.shownDay().today(), QStringLiteral("live"))->segments.size(), 14);
        // Marking the report stale sends nothing to the engine.
        QCOMPARE(world.install.requests().size(), asked);
    }

    // Reports are kept per template. Switching shows a kept page at once, and refresh() asks only
    // when the chosen template has none for the shown day.
    void templateSwitchAsksOnlyForMissingReports()
    {
        World world;
        world.dayWithTranscripts();
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        QCOMPARE(world.actions(), QStringList{QStringLiteral("quick 每日回顾")});
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("每日回顾"));
        QVERIFY(world.desk.busy().isEmpty());

        world.desk.reports().setTemplateName(QStringLiteral("承诺与待办"));
        // The page of the former template must not stay on screen under the new name, so there is
        // no report until refresh() has fetched one.
        QVERIFY(!world.desk.reports().report());
        QCoro::waitFor(world.desk.refresh());
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("承诺与待办"));

        world.desk.reports().setTemplateName(QStringLiteral("每日回顾"));
        // Ready without waiting, because the first template's page was kept. The list below
        // confirms that no third request went out.
        QVERIFY(world.desk.refresh().isReady());
        QCOMPARE(world.actions(), (QStringList{QStringLiteral("quick 每日回顾"), QStringLiteral("quick 承诺与待办")}));
        // The request carries the day's recordings, transcribed or not, and no question.
        const QJsonObject request = world.install.requests().first();
        QCOMPARE(request.value(QStringLiteral("records")).toArray().size(), 3);
        QVERIFY(!request.contains(QStringLiteral("question")));
        // The default of true makes a missing key fail too: the request has to say outright that
        // remote use is not allowed.
        QCOMPARE(request.value(QStringLiteral("allowRemote")).toBool(true), false);
    }

    // Each row names something that happens while the first quick report is held at the engine,
    // and that makes its page unwanted by the time it arrives.
    void latePageIsDropped_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("moved to another day") << QStringLiteral("day");
        QTest::newRow("a recording was edited") << QStringLiteral("edit");
        QTest::newRow("a smart report came first") << QStringLiteral("smart");
    }

    // Holds the background report at the engine, changes the situation, then lets the answer
    // through. The late page must neither be shown nor kept aside, and dropping it is not an
    // error.
    void latePageIsDropped()
    {
        QFETCH(QString, meanwhile);
        World world;
        world.dayWithTranscripts();
        world.install.put(QStringLiteral("d"), day5, QStringLiteral("09:00"));
        world.installModel();
        // Only quick requests wait at the gate. Smart ones still pass, which the third row depends
        // on.
        world.install.plan({{QStringLiteral("hold"), QStringLiteral("quick")}});
        QCoro::waitFor(world.desk.start());
        // The change below must come after the request has reached the engine; otherwise the
        // report could be made from the new state and nothing would be late.
        QTRY_COMPARE_WITH_TIMEOUT(world.install.requests().size(), 1, engineWait);

        if (meanwhile == QLatin1String("day")) {
            // The recording on this day has no lines, so the move asks for no report of its own
            // and the one settled signal below belongs to the late page.
            world.desk.changeDay(Day::parse(day5));
        } else if (meanwhile == QLatin1String("edit")) {
            Recording a = world.desk.shownDay().today().first();
            // Replaces the text of recording a, so a page can be told apart by whether it quotes
            // the old line or the new one.
            a.segments = lines({{12, "报价改到下周一。"}});
            world.desk.update(a); // asks again, held too
            // Both requests have to be waiting before the gate opens, so that their answers can be
            // let through one at a time.
            QTRY_COMPARE_WITH_TIMEOUT(world.install.requests().size(), 2, engineWait);
        } else {
            QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
            QVERIFY(world.desk.reports().report() && world.desk.reports().report()->credit);
        }
        if (meanwhile == QLatin1String("edit")) {
            // The answer to the first request comes first and finds the day's material changed.
            world.install.openGate(1);
            // The first request has settled, yet nothing is shown: its page was made from the text
            // before the edit, and the second request is still held.
            QVERIFY(world.waitSettled(1));
            QVERIFY(world.desk.reports().shown().isEmpty());
        }
        // Lets through whatever is still held: the only request in the day and smart rows, the
        // second one in the edit row.
        world.install.openGate();

        if (meanwhile == QLatin1String("day")) {
            QVERIFY(world.waitSettled(1));
            QVERIFY(world.desk.reports().shown().isEmpty());
        } else if (meanwhile == QLatin1String("edit")) {
            QVERIFY(world.waitSettled(2));
            // Only the page asked for the edited day is kept.
            const ResultPage shown = *world.desk.reports().report();
            // The excerpt quotes the new text, so the page comes from the request made after the
            // edit.
            QCOMPARE(shown.groups->first().items.first().text, QStringLiteral("报价改到下周一。"));
        } else {
            QVERIFY(world.waitSettled(1));
            QVERIFY(world.desk.reports().report()->credit);
            // The late excerpt page is not even set aside behind the smart report. Had it been
            // kept, there would be a full report to switch to.
            QVERIFY(!world.desk.reports().hasFullReport());
            QVERIFY(!world.desk.reports().hasSmartReport());
        }
        QVERIFY(!world.desk.error());
    }

    // Walks one day through the pages it can hold. hasFullReport() and hasSmartReport() tell which
    // other page is set aside and can be switched to, not which one is shown: with the smart page
    // on screen the first is true and the second false, and after showFullReport() it is the other
    // way round.
    void reportCachesMoveThroughTheirStates()
    {
        World world;
        world.dayWithTranscripts();
        world.installModel();
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        const ResultPage excerpt = *world.desk.reports().report();
        QVERIFY(!excerpt.credit);
        QVERIFY(!world.desk.reports().hasFullReport());
        QVERIFY(!world.desk.reports().hasSmartReport());

        // busy covers work that holds the whole window, analysing covers a smart report or a
        // question. Watching both shows that a report touches only the second.
        QSignalSpy busy(&world.desk, &Desk::busyChanged);
        QSignalSpy analysing(&world.desk, &Desk::analysingChanged);
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCOMPARE(busy.count(), 0); // nothing of the window is held
        QCOMPARE(analysing.count(), 2); // "正在整理日报…", then empty
        // The model is installed, so the user is not asked about a download.
        QVERIFY(world.dialogs.questions.isEmpty());
        const ResultPage smart = *world.desk.reports().report();
        QVERIFY(smart.credit);
        QCOMPARE(world.actions().last(), QStringLiteral("smart 每日回顾"));
        QVERIFY(world.desk.reports().hasFullReport());
        QVERIFY(!world.desk.reports().hasSmartReport());
        // A report must not open the conversation, though it goes through the same analyze() as a
        // question.
        QVERIFY(!world.desk.conversation().chat());

        world.desk.reports().showFullReport();
        // The whole page is compared, so switching back has to return the very excerpt that was
        // set aside, not a newly made one.
        QCOMPARE(world.desk.reports().report(), excerpt);
        QVERIFY(!world.desk.reports().hasFullReport());
        QVERIFY(world.desk.reports().hasSmartReport());

        world.desk.reports().showSmartReport();
        QCOMPARE(world.desk.reports().report(), smart);
        QVERIFY(world.desk.reports().hasFullReport());
        QVERIFY(!world.desk.reports().hasSmartReport());

        // A second smart report replaces only the shown page.
        world.install.plan({{QStringLiteral("smart"), page(QStringLiteral("第二份"), true)}});
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("第二份"));
        // Brings back the first smart page. The second was only put on screen and did not
        // overwrite the one kept from the earlier switch.
        world.desk.reports().showSmartReport();
        QCOMPARE(world.desk.reports().report(), smart);

        // A fallback page while the excerpt shows takes its place without keeping it aside.
        world.desk.reports().setTemplateName(QStringLiteral("沟通复盘"));
        // This template has no page yet, so the refresh fetches an excerpt for the smart request
        // to replace.
        QCoro::waitFor(world.desk.refresh());
        world.install.plan({{QStringLiteral("smart"), page(QStringLiteral("退回摘录"), false, true)}});
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("退回摘录"));
        // A fallback page has no credit, so it counts as an excerpt itself. Keeping the older
        // excerpt beside it would offer a switch between two pages of the same kind.
        QVERIFY(!world.desk.reports().hasFullReport());
        QVERIFY(!world.desk.reports().hasSmartReport());

        // Any reload empties every cache.
        world.desk.reports().setTemplateName(QStringLiteral("每日回顾"));
        // Holding the quick report leaves time to see the empty caches. Without it, the reload
        // could fill them again before the checks.
        world.install.plan({{QStringLiteral("hold"), QStringLiteral("quick")}});
        world.desk.load(world.desk.shownDay().day(), std::nullopt, true);
        QVERIFY(world.desk.reports().shown().isEmpty());
        QVERIFY(!world.desk.reports().hasFullReport());
        QVERIFY(!world.desk.reports().hasSmartReport());
        world.install.openGate();
        // The background reports add up to three: the one at start, the refresh for the second
        // template and this reload.
        QVERIFY(world.waitSettled(3));
    }

    // One smart request may run at a time. A second is turned away without a trace, while a quick
    // question is free to run beside it.
    void smartRequestIgnoresASecondOneAndHoldsNothingElse()
    {
        World world;
        world.dayWithTranscripts();
        world.installModel();
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        world.install.plan({{QStringLiteral("hold"), QStringLiteral("smart")}});

        // The coroutine runs up to its first wait before analyze() returns, so the text checked on
        // the next line is already set. The task is kept so that it can be awaited after the gate
        // opens.
        QCoro::Task<> first = world.desk.analyze(QStringLiteral("report"));
        QCOMPARE(world.desk.analysing(), QStringLiteral("正在整理日报…"));
        QCOMPARE(world.desk.busy(), QString());
        world.desk.conversation().setQuestion(QStringLiteral("谁负责报价？"));
        QSignalSpy chat(&world.desk.conversation(), &Conversation::chatChanged);
        QVERIFY(world.desk.analyze(QStringLiteral("ask")).isReady()); // a second smart request
        QCOMPARE(world.desk.analysing(), QStringLiteral("正在整理日报…"));
        // The refused question does not open the conversation either, so the user sees no change.
        QCOMPARE(chat.count(), 0);
        // A quick question goes on beside it.
        world.desk.conversation().setUseSmart(false);
        world.desk.conversation().setQuestion(QStringLiteral("报价什么时候发？"));
        // Waiting here without opening the gate works only because the plan holds smart requests
        // alone.
        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));
        QCOMPARE(world.desk.conversation().turns().size(), 1);
        // The quick question ended without clearing the text of the smart report, which is still
        // running.
        QCOMPARE(world.desk.analysing(), QStringLiteral("正在整理日报…"));

        world.install.openGate();
        // Must come after openGate(); the held request could not finish before it.
        QCoro::waitFor(std::move(first));
        QStringList actions = world.actions(); // the two engines ran side by side, in either order
        std::ranges::sort(actions);
        // Three requests, not four: the refused question never reached the engine. The sorting
        // puts "quick " first.
        QCOMPARE(actions, (QStringList{QStringLiteral("quick "), QStringLiteral("quick 每日回顾"),
                                       QStringLiteral("smart 每日回顾")}));
        QVERIFY(world.desk.analysing().isEmpty());
        QCOMPARE(world.desk.conversation().turns().size(), 1);
    }

    // The user moves on while the model works: a report goes to the day it was made for and
    // shows when that day does; an answer whose conversation is gone is dropped.
    void resultsGoWhereTheyWereAsked()
    {
        World world;
        world.dayWithTranscripts();
        world.install.put(QStringLiteral("d"), QStringLiteral("2025-03-05"), QStringLiteral("10:00"), lines({{1, "别的日子。"}}));
        world.installModel();
        QCoro::waitFor(world.desk.start());
        world.desk.changeDay(Day::parse(day7));
        QVERIFY(world.waitSettled(2));
        // The two keys work together: hold keeps smart requests at the gate, and smart gives the
        // page they return once it opens.
        world.install.plan({{QStringLiteral("hold"), QStringLiteral("smart")},
                            {QStringLiteral("smart"), page(QStringLiteral("七日的重点"), true)}});

        QCoro::Task<> reporting = world.desk.analyze(QStringLiteral("report"));
        world.desk.changeDay(Day::parse(QStringLiteral("2025-03-05")));
        QVERIFY(world.waitSettled(3)); // that day's excerpts, while the model works
        // Kept to show that the arrival of the other day's smart page leaves this one untouched.
        const std::optional<ResultPage> other = world.desk.reports().report();
        world.install.openGate();
        QCoro::waitFor(std::move(reporting));
        QCOMPARE(world.desk.reports().report(), other); // the shown day keeps its own report
        QVERIFY(world.desk.analysing().isEmpty());

        world.desk.changeDay(Day::parse(day7));
        // Read straight after the move, with no wait for an engine: the page was filed under day7
        // while day5 was on screen.
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("七日的重点"));
        QVERIFY(world.desk.reports().report()->credit);

        world.install.plan({{QStringLiteral("hold"), QStringLiteral("smart")}});
        // The gate stays open while this file exists, so it has to go before a second request can
        // be held.
        QFile::remove(world.install.locations.root + QStringLiteral("/gate"));
        world.desk.conversation().setQuestion(QStringLiteral("报价什么时候发？"));
        QCoro::Task<> asking = world.desk.analyze(QStringLiteral("ask"));
        // Changing the day ends the conversation in which the question was asked, so its answer
        // has no place to go.
        world.desk.changeDay(Day::parse(QStringLiteral("2025-03-05")));
        world.install.openGate();
        QCoro::waitFor(std::move(asking));
        QVERIFY(world.desk.conversation().turns().isEmpty());
        world.desk.changeDay(Day::parse(day7));
        QVERIFY(world.desk.conversation().turns().isEmpty()); // dropped, not kept for later
        QVERIFY(!world.desk.error());
    }

    void questionIsTrimmed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: nothing happens
        QTest::newRow("only spaces and line breaks") << QStringLiteral("  \n\t \r\n ") << QString();
        QTest::newRow("surrounding spaces") << QStringLiteral("\n  报价什么时候发？  \n") << QStringLiteral("报价什么时候发？");
    }

    // The question is sent and remembered without its outer white space. If nothing is left,
    // analyze() does nothing and the typed text stays in the field.
    void questionIsTrimmed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        World world;
        world.dayWithTranscripts();
        // With the quick method no model is needed, so no download question can get in the way.
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        world.desk.conversation().setQuestion(typed);
        QSignalSpy busy(&world.desk, &Desk::analysingChanged);
        QSignalSpy chat(&world.desk.conversation(), &Conversation::chatChanged);

        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));

        if (sent.isEmpty()) {
            QCOMPARE(busy.count(), 0);
            QCOMPARE(chat.count(), 0);
            QCOMPARE(world.desk.conversation().question(), typed);
            // The one request is the background report from the start.
            QCOMPARE(world.install.requests().size(), 1);
            return;
        }
        // One change sets the text and one clears it.
        QCOMPARE(busy.count(), 2);
        QVERIFY(world.desk.conversation().chat());
        QCOMPARE(world.install.requests().last().value(QStringLiteral("question")).toString(), sent);
        QCOMPARE(world.install.requests().last().value(QStringLiteral("action")).toString(), QStringLiteral("quick"));
        // A question is not tied to a report template, so the key is absent, not empty.
        QVERIFY(!world.install.requests().last().contains(QStringLiteral("template")));
        QCOMPARE(world.desk.conversation().turns().size(), 1);
        QCOMPARE(world.desk.conversation().turns().first().question, sent);
        QVERIFY(world.desk.conversation().turns().first().scope.isEmpty());
        QVERIFY(!world.desk.conversation().turns().first().stale);
        QVERIFY(world.desk.conversation().question().isEmpty());
        QVERIFY(world.dialogs.questions.isEmpty()); // useSmart off: no model check, no alert
    }

    void questionAboutOneRecordingSendsOnlyThatRecording()
    {
        World world;
        world.dayWithTranscripts();
        world.installModel();
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        // The second recording of the day, b at 14:05.
        world.desk.select(world.desk.shownDay().today().at(1));
        world.desk.askSelected();
        QCOMPARE(world.desk.conversation().scope(), QStringLiteral("b"));
        world.desk.conversation().setQuestion(QStringLiteral("约了什么？"));

        // The second argument allows remote use for this one request, and the engine sees it as
        // allowRemote.
        QCoro::Task<> asking = world.desk.analyze(QStringLiteral("ask"), true);
        QCOMPARE(world.desk.analysing(), QStringLiteral("正在查找原话…"));
        world.desk.conversation().askDay(); // the answer still goes to the scope it was asked in
        QCoro::waitFor(std::move(asking));

        const QJsonObject request = world.install.requests().last();
        QCOMPARE(request.value(QStringLiteral("action")).toString(), QStringLiteral("smart"));
        QCOMPARE(request.value(QStringLiteral("allowRemote")).toBool(), true);
        const QJsonArray records = request.value(QStringLiteral("records")).toArray();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("b"));
        // The turn carries the scope from the moment of asking, while the conversation itself has
        // already gone back to the whole day.
        QCOMPARE(world.desk.conversation().turns().first().scope, QStringLiteral("b"));
        QVERIFY(world.desk.conversation().scope().isEmpty());
    }

    // Until the user picks a method, questions use the smart one exactly when a model is
    // installed. An explicit choice ends that link for good, through later removals and installs.
    void methodFollowsTheModelUntilChosen()
    {
        World world;
        QVERIFY(!world.desk.conversation().useSmart()); // no model: questions are looked up locally
        QSignalSpy changes(&world.desk.conversation(), &Conversation::useSmartChanged);
        world.installModel();
        // Emitted by hand so that the conversation looks at the installed models again.
        Q_EMIT world.desk.models().modelsChanged();
        QVERIFY(world.desk.conversation().useSmart());
        QCOMPARE(changes.count(), 1);

        world.desk.conversation().setUseSmart(false);
        // Taking the model away and bringing it back would switch the method on again, as it did
        // above, if the choice had not been remembered.
        QFile::remove(world.install.locations.root + QStringLiteral("/models/test.gguf"));
        Q_EMIT world.desk.models().modelsChanged();
        world.installModel();
        Q_EMIT world.desk.models().modelsChanged();
        QVERIFY(!world.desk.conversation().useSmart()); // the user's choice stays
    }

    void declinedDownloadAnswersFromExcerpts()
    {
        World world;
        world.dayWithTranscripts();
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        // Without a model the method starts out as quick, so smart has to be chosen to reach the
        // download question.
        world.desk.conversation().setUseSmart(true);
        world.desk.conversation().setQuestion(QStringLiteral("谁负责报价？"));
        world.dialogs.consent = false;

        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));

        // The dialog is recorded as its title, its text and its three buttons in order. The text
        // names the host the model would come from, here the loopback address.
        QCOMPARE(world.dialogs.questions.size(), 1);
        const QString host = QStringLiteral("127.0.0.1");
        QCOMPARE(world.dialogs.questions.first(),
                 (QStringList{QStringLiteral("下载本机分析模型？"),
                              QStringLiteral("首次使用需从 ") + host
                                  + QStringLiteral(" 下载约 640 MB。下载后可在本机提问和整理日报，录音与文字都留在这台电脑上。"),
                              QStringLiteral("下载并继续"), QStringLiteral("选择文件…"), QStringLiteral("稍后")}));
        QVERIFY(world.desk.busy().isEmpty());
        QVERIFY(world.desk.analysing().isEmpty());
        const QJsonObject asked = world.install.requests().last();
        // Declining does not lose the question: the same words go out as a quick request.
        QCOMPARE(asked.value(QStringLiteral("action")).toString(), QStringLiteral("quick"));
        QCOMPARE(asked.value(QStringLiteral("question")).toString(), QStringLiteral("谁负责报价？"));
        QCOMPARE(world.desk.conversation().turns().size(), 1);
        const Turn turn = world.desk.conversation().turns().first();
        QCOMPARE(turn.question, QStringLiteral("谁负责报价？"));
        QCOMPARE(turn.result.summary, QStringLiteral("答：谁负责报价？"));
        // The notice tells the user why the answer consists of excerpts although a smart one was
        // asked for.
        QCOMPARE(turn.result.notice, QStringLiteral("本机分析模型未安装，先给出按关键词摘出的原话。"));
        QVERIFY(world.desk.conversation().question().isEmpty());
        QVERIFY(world.desk.conversation().chat());
        QVERIFY(!world.desk.error());
    }

    // Unlike a question, a declined report needs no new request, since the excerpt page is already
    // on screen. Only its notice changes.
    void declinedDownloadKeepsTheExcerptReportSayingWhy()
    {
        World world;
        world.dayWithTranscripts();
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        const ResultPage excerpts = *world.desk.reports().report();
        world.dialogs.consent = false;

        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));

        QCOMPARE(world.dialogs.questions.size(), 1);
        QCOMPARE(world.install.requests().size(), 1); // only the background report
        QVERIFY(world.desk.analysing().isEmpty());
        QVERIFY(!world.desk.error());
        // A copy with just the notice replaced. Comparing whole pages shows that nothing else in
        // the report was touched.
        ResultPage expected = excerpts;
        expected.notice = QStringLiteral("本机分析模型未安装，先给出按关键词摘出的原话。");
        QCOMPARE(world.desk.reports().report(), expected);
    }

    void failedDownloadSendsNothing()
    {
        World world;
        world.dayWithTranscripts();
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        world.dialogs.consent = true;
        QStringList busyTexts;
        // The signal is used without an argument, so each call reads the current text and the list
        // becomes the history of what the window showed.
        connect(&world.desk, &Desk::busyChanged, &world.desk, [&] { busyTexts.append(world.desk.busy()); });
        QStringList told;
        connect(&world.desk, &Desk::analysingChanged, &world.desk, [&] { told.append(world.desk.analysing()); });

        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));

        QCOMPARE(world.desk.error(), QStringLiteral("模型下载中断，请检查网络后重试。"));
        QVERIFY(world.desk.busy().isEmpty());
        // Exactly one set and one clear: the failed download must not leave the report looking as
        // if it were still being made.
        QCOMPARE(told, (QStringList{QStringLiteral("正在整理日报…"), QString()}));
        QVERIFY(!busyTexts.isEmpty()); // the download held the window while it ran
        QCOMPARE(busyTexts.last(), QString());
        // Still only the background report. A failed download does not lead on to a smart request.
        QCOMPARE(world.install.requests().size(), 1);
        QVERIFY(!world.desk.reports().report()->credit); // the excerpt report stays
    }

    // Runs the whole path: consent, download, check of the file, then the smart report, with the
    // window held for the download only.
    void downloadShowsProgressThenSendsSmart()
    {
        World world;
        world.dayWithTranscripts();
        // A one-shot HTTP server on loopback serving the four bytes the model must be.
        const QByteArray body = "GGUF";
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                // The request headers end with an empty line, so the answer waits for a read that
                // contains it.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // Content-Length has to equal the size of the body, 4 for "GGUF".
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
        ServiceModel model;
        // listen() was given no port, so the system picked a free one and the address has to be
        // built from it.
        model.source = QUrl(QStringLiteral("http://127.0.0.1:%1/Qwen3-0.6B-Q8_0.gguf").arg(server.serverPort()));
        model.path = QStringLiteral("models/test.gguf");
        // Size and hash are worked out from the served bytes, so the finished download matches
        // what the model declares.
        model.bytes = body.size();
        model.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        world.desk.models().setAnalysisModel(model);
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        world.dialogs.consent = true;
        QStringList busyTexts;
        connect(&world.desk, &Desk::busyChanged, &world.desk, [&] { busyTexts.append(world.desk.busy()); });

        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));

        QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        QVERIFY(ServiceModel::installed(world.install.locations.root, model));
        QCOMPARE(world.actions().last(), QStringLiteral("smart 每日回顾"));
        // The download's own texts while it runs, then nothing: the report holds nothing.
        QVERIFY(busyTexts.size() >= 2);
        // Leaves out the last entry, which must be empty. With three texts, entries 0 and 1 are
        // checked here and entry 2 below.
        for (qsizetype i = 0; i < busyTexts.size() - 1; ++i)
            QVERIFY2(busyTexts.at(i) != QStringLiteral("正在整理日报…") && !busyTexts.at(i).isEmpty(),
                     qPrintable(busyTexts.join(QLatin1Char('|'))));
        QCOMPARE(busyTexts.last(), QString());
        QVERIFY(world.desk.reports().hasFullReport());
    }

    // An engine can fail in two ways: the process ends with an error code, which gives the general
    // message, or it answers with a page holding an error text, which is shown word for word.
    void engineFailuresLeaveEverythingAsItWas_data()
    {
        QTest::addColumn<QJsonObject>("plan");
        QTest::addColumn<QString>("error");
        QTest::newRow("engine exits with an error")
            << QJsonObject{{QStringLiteral("exit"), 3}} << Agent::failureMessage();
        QTest::newRow("page carries an error")
            << QJsonObject{{QStringLiteral("quick"), QJsonObject{{QStringLiteral("error"), QStringLiteral("问题太长了，请缩短后再问。")}}}}
            << QStringLiteral("问题太长了，请缩短后再问。");
    }

    void engineFailuresLeaveEverythingAsItWas()
    {
        QFETCH(QJsonObject, plan);
        QFETCH(QString, error);
        World world;
        world.dayWithTranscripts();
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        // A copy taken before the failure, to compare with afterwards.
        const ReportMap reports = world.desk.reports().shown();
        // Set only once the background report has settled, so the failure hits the question alone.
        world.install.plan(plan);
        world.desk.conversation().setQuestion(QStringLiteral("谁负责报价？"));

        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));

        QCOMPARE(world.desk.error(), error);
        QVERIFY(world.desk.busy().isEmpty());
        QVERIFY(world.desk.conversation().turns().isEmpty());
        // The question stays in the field, so the user can send it again without typing it anew.
        QCOMPARE(world.desk.conversation().question(), QStringLiteral("谁负责报价？"));
        QCOMPARE(world.desk.reports().shown(), reports);
    }

    // A failed background report counts as settled and leaves no page behind. Because the page is
    // still missing, the next refresh() asks for it again.
    void backgroundFailureShowsAndRetriesLater()
    {
        World world;
        world.dayWithTranscripts();
        world.install.plan({{QStringLiteral("exit"), 2}});
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));
        QCOMPARE(world.desk.error(), Agent::failureMessage());
        QVERIFY(!world.desk.reports().report());
        QVERIFY(world.desk.busy().isEmpty());

        // An empty plan puts the engine back to its usual answers.
        world.install.plan({});
        QCoro::waitFor(world.desk.refresh());
        QVERIFY(world.desk.reports().report());
    }

    void askingTheSelectedRecording()
    {
        World world;
        world.dayWithTranscripts();
        world.install.put(QStringLiteral("d"), day5, QStringLiteral("09:00"));
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        QVERIFY(world.waitSettled(1));

        // With nothing selected there is no recording to ask about, so askSelected() must leave
        // the conversation closed and unscoped.
        world.desk.select(std::nullopt);
        world.desk.askSelected();
        QVERIFY(!world.desk.conversation().chat());
        QVERIFY(world.desk.conversation().scope().isEmpty());

        // Recording c has no transcript, yet it can still be chosen as the scope of a question.
        world.desk.select(world.desk.shownDay().today().at(2));
        world.desk.askSelected();
        QVERIFY(world.desk.conversation().chat());
        QCOMPARE(world.desk.conversation().scope(), QStringLiteral("c"));

        world.desk.conversation().askDay();
        QVERIFY(world.desk.conversation().scope().isEmpty());

        world.desk.conversation().setScope(QStringLiteral("b"));
        world.desk.conversation().setQuestion(QStringLiteral("约了什么？"));
        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));
        // Closes the conversation and clears the scope, so that everything checked after retry()
        // must have been put back by retry() itself.
        world.desk.conversation().setChat(false);
        world.desk.conversation().askDay();
        world.desk.conversation().retry(world.desk.conversation().turns().first());
        QCOMPARE(world.desk.conversation().question(), QStringLiteral("约了什么？"));
        QCOMPARE(world.desk.conversation().scope(), QStringLiteral("b"));
        QVERIFY(world.desk.conversation().chat());
        // retry() only fills in the old question and its scope. Nothing is sent until the user
        // asks, so there is still one turn.
        QCOMPARE(world.desk.conversation().turns().size(), 1);
    }
};

// Runs the tests under a QCoreApplication: coroutines, timers and sockets get their event loop,
// and no display is needed.
QTEST_GUILESS_MAIN(tst_DeskAnalysis)
#include "tst_DeskAnalysis.moc"
