// Desk over a week: the week's material, its reports kept per week and marked after an edit,
// questions about the week, quotes that open their day, and the week's export text.

#include "DeskFixture.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace fixture;

namespace {

// Drives a Desk over a small library that holds one recording on each of four days of a week and
// one just outside either end. Each test builds its own World, fills it with week(), brings up a
// day or its week with show(), and then acts on the desk. The results are read from two sides:
// what the desk now shows, and the requests the engine was sent. Comparing the number of requests
// before and after a step tells a report that was kept from one that was made again. Where a test
// plans an engine reply, the plan has to be in place before the step that asks for it.
constexpr int engineWait = AnalysisWorld::engineWait;
// This Sunday and nextMonday lie one day outside 3 to 9 March, so a week bound that is off by a
// day would pull in "before" or "after" and change the lists of ids.
const QString sunBefore = QStringLiteral("2025-03-02");
const QString monday = QStringLiteral("2025-03-03");
const QString tuesday = QStringLiteral("2025-03-04");
const QString wednesday = QStringLiteral("2025-03-05");
const QString sunday = QStringLiteral("2025-03-09");
const QString nextMonday = QStringLiteral("2025-03-10");

struct World : AnalysisWorld
{
    World() { installModel(); }

    // A week (Monday 3 March to Sunday 9 March) with a recording on each side of it.
    void week()
    {
        install.put(QStringLiteral("before"), sunBefore, QStringLiteral("18:00"), lines({{1, "上周日的话。"}}));
        install.put(QStringLiteral("mon"), monday, QStringLiteral("09:30"), lines({{12, "周五之前把报价发给客户。"}}));
        install.put(QStringLiteral("tue"), tuesday, QStringLiteral("09:30"), lines({{3, "下周一再约一次电话。"}}));
        // The second line starts past the hour, at 3725.4 s, so that the export has to write a
        // time with hours in it and a quote can point far into the recording.
        install.put(QStringLiteral("wed"), wednesday, QStringLiteral("14:05"),
                    lines({{5, "预算还要和财务对一下。"}, {3725.4, "就这么定了。"}}));
        install.put(QStringLiteral("sun"), sunday, QStringLiteral("20:00"), lines({{0, "周末补一句。"}}));
        install.put(QStringLiteral("after"), nextMonday, QStringLiteral("09:00"), lines({{2, "下周一的话。"}}));
    }

    // Shows the day and, with week, its week, and waits for the excerpt report.
    void show(const QString &day, bool week)
    {
        const int before = int(settled.count());
        desk.setWeek(week);
        desk.load(Day::parse(day), std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return settled.count() > before && desk.reports().report(); }, engineWait));
    }

    // Turns the materials of a request into "id date" strings in the order they were sent, so one
    // comparison covers choice, order and dates. A material without a date reads as an empty
    // string and leaves the blank at the end: "after ".
    static QStringList ids(const QJsonObject &request)
    {
        QStringList list;
        for (const QJsonValue &material : request.value(QStringLiteral("records")).toArray())
            list.append(material.toObject().value(QStringLiteral("id")).toString() + QLatin1Char(' ')
                        + material.toObject().value(QStringLiteral("date")).toString());
        return list;
    }
};

// One item of a report group in the form the engine replies with: the recording's id, the second
// at which the line starts, and its text.
QJsonObject quote(const char *id, double start, const char *text)
{
    return {{QStringLiteral("id"), QString::fromUtf8(id)}, {QStringLiteral("start"), start},
            {QStringLiteral("text"), QString::fromUtf8(text)}};
}

QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *text : list)
        out.append(QString::fromUtf8(text));
    return out;
}

// A planned reply for the "smart" action. Its one group has no items, so tests tell one page from
// another by the summary alone.
QJsonObject smartPage(const QString &summary)
{
    return {{QStringLiteral("summary"), summary},
            {QStringLiteral("groups"), QJsonArray{QJsonObject{{QStringLiteral("heading"), QStringLiteral("要点")},
                                                              {QStringLiteral("items"), QJsonArray{}}}}},
            {QStringLiteral("credit"), QJsonObject{{QStringLiteral("remaining"), 0}, {QStringLiteral("limit"), 0},
                                                   {QStringLiteral("remote"), false}}}};
}

} // namespace

class tst_DeskWeek final : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the preferences stay isolated for all of its tests; the
    // folder is removed with it.
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() { isolatePreferences(m_home); }
    
    void weekReportSendsMondayToSundayWithDates_data()
    {
        QTest::addColumn<QString>("day");
        QTest::newRow("from a Monday") << monday;
        QTest::newRow("from mid-week") << wednesday;
        QTest::newRow("from a Sunday") << sunday;
    }

    // From whichever day of the week the desk starts, the request must hold the same four
    // recordings in day order. Monday and Sunday are in the table because they are the ends, where
    // a wrong week start would show first.
    void weekReportSendsMondayToSundayWithDates()
    {
        QFETCH(QString, day);
        World world;
        world.week();
        world.show(day, true);
        QCOMPARE(World::ids(world.install.requests().last()),
                 texts({"mon 2025-03-03", "tue 2025-03-04", "wed 2025-03-05", "sun 2025-03-09"}));
        // Showing the week must not move the day: from Sunday, shownDay still says Sunday while
        // its span covers all four recordings.
        QCOMPARE(Day::key(world.desk.shownDay().day()), day);
        QCOMPARE(world.desk.shownDay().span().size(), 4);

        // The day alone is sent as before: no dates at all.
        world.desk.setWeek(false);
        QVERIFY(world.waitSettled(2));
        const QJsonObject request = world.install.requests().last();
        // Each day in the table has exactly one recording, so the request goes from four materials
        // to one.
        QCOMPARE(World::ids(request).size(), 1);
        // The whole request is searched as text, which finds a "date" key at any depth, not just
        // among the records.
        QVERIFY(!QJsonDocument(request).toJson().contains("\"date\""));
    }

    // Reports are kept by week, not by day: the test moves within the week, out of it and back,
    // and counts requests along the way.
    void weekReportsAreKeptPerWeek()
    {
        World world;
        world.week();
        world.show(wednesday, true);
        // A copy, so the later comparisons are with the page as it was now, whatever the desk
        // shows by then.
        const ResultPage thisWeek = *world.desk.reports().report();
        const qsizetype asked = world.install.requests().size();

        // Another day of the same week shows the same report without asking again.
        world.desk.changeDay(Day::parse(monday));
        QCOMPARE(world.desk.reports().report(), thisWeek);
        QCOMPARE(world.install.requests().size(), asked);

        // The next week has its own; coming back finds this one kept.
        world.desk.changeDay(Day::parse(nextMonday));
        QVERIFY(world.waitSettled(2));
        // The next week holds a single recording and it is sent without a date, hence the blank
        // after the id and nothing behind it.
        QCOMPARE(World::ids(world.install.requests().last()), texts({"after "}));
        QVERIFY(world.desk.reports().report() != thisWeek);
        world.desk.changeDay(Day::parse(tuesday));
        QCOMPARE(world.desk.reports().report(), thisWeek);

        // The day view is made afresh, as always; back on the week, the week's report is there.
        world.desk.setWeek(false);
        QVERIFY(world.waitSettled(3));
        world.desk.setWeek(true);
        QCOMPARE(world.desk.reports().report(), thisWeek);
        // Two requests in all since the first report: one for the next week and one for the day
        // view. The three returns to this week, by Monday, by Tuesday and by setWeek(true), added
        // none.
        QCOMPARE(world.install.requests().size(), asked + 2);
        QVERIFY(!world.desk.error());
    }

    void editOnOneOfItsDaysMarksTheWeek()
    {
        World world;
        world.week();
        world.show(wednesday, true);
        // Planned after show, so the excerpt report is already there when the smart page comes and
        // both exist for the week.
        world.install.plan({{QStringLiteral("smart"), smartPage(QStringLiteral("周报一"))}});
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCOMPARE(world.install.requests().last().value(QStringLiteral("action")).toString(), QStringLiteral("smart"));
        QCOMPARE(World::ids(world.install.requests().last()).size(), 4);
        // True while the excerpt is kept beside the smart page; the edit on Monday further down
        // turns it false although the smart page stays.
        QVERIFY(world.desk.reports().hasFullReport());
        QVERIFY(!world.desk.reports().reportStale());

        // An edit in another week leaves this one alone.
        Recording after = *RecordingStore::read(world.install.library(), QStringLiteral("after"));
        after.title = QStringLiteral("改过");
        world.desk.update(after);
        QVERIFY(world.waitSettled(2));
        // An update brings up the day of the edited recording, as the check after Monday's edit
        // shows, so the desk has to be led back to this week first.
        world.desk.changeDay(Day::parse(wednesday));
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("周报一"));
        QVERIFY(!world.desk.reports().reportStale());
        QVERIFY(world.desk.reports().hasFullReport());

        // An edit on Monday: the smart page stays, marked; the excerpt kept aside is gone.
        Recording mon = world.desk.shownDay().thisWeek().first();
        mon.segments = lines({{12, "周四之前把报价发给客户。"}});
        world.desk.update(mon);
        QCOMPARE(Day::key(world.desk.shownDay().day()), monday);
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("周报一"));
        QVERIFY(world.desk.reports().reportStale());
        QVERIFY(!world.desk.reports().hasFullReport());

        // Another template had only an excerpt: it is made again from the edited material.
        const qsizetype asked = world.install.requests().size();
        world.desk.reports().setTemplateName(QStringLiteral("沟通复盘"));
        // Exactly one request may follow. Its JSON is UTF-8 with the Chinese text unescaped, so
        // the edited words can be searched for as they stand.
        QCoro::waitFor(world.desk.refresh());
        QCOMPARE(world.install.requests().size(), asked + 1);
        QVERIFY(QJsonDocument(world.install.requests().last()).toJson().contains("周四之前"));
        QVERIFY(!world.desk.reports().reportStale());

        // A new smart report is no longer stale.
        world.desk.reports().setTemplateName(QStringLiteral("每日回顾"));
        world.install.plan({{QStringLiteral("smart"), smartPage(QStringLiteral("周报二"))}});
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCOMPARE(summaryOf(world.desk.reports().report()), QStringLiteral("周报二"));
        QVERIFY(!world.desk.reports().reportStale());
        QVERIFY(!world.desk.error());
    }

    // Listening to a quote from Wednesday while Monday is shown must move the day, pick the
    // recording and start playing at the quote, all without leaving the week view or asking for a
    // new report.
    void quoteOfAnotherDayOpensItsDay()
    {
        World world;
        world.week();
        world.show(monday, true);
        const ResultPage shown = *world.desk.reports().report();
        const qsizetype asked = world.install.requests().size();
        const Quote wed{QStringLiteral("wed"), 3725.4, QStringLiteral("就这么定了。"), std::nullopt};
        world.desk.listen(wed);
        QCOMPARE(Day::key(world.desk.shownDay().day()), wednesday);
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("wed"));
        QVERIFY(world.desk.playback().playing());
        // The quote starts at 3725.4 s. Where the test player's recording is shorter than that,
        // the position ends at its duration, so either value is accepted.
        QVERIFY(qAbs(world.desk.playback().elapsed() - 3725.4) < 0.001 || world.desk.playback().elapsed() == world.players.duration);
        QVERIFY(world.desk.shownDay().week());
        QCOMPARE(world.desk.reports().report(), shown);
        QCOMPARE(world.install.requests().size(), asked);
    }

    void weekAnswersGoStaleOnlyWhenTheirMaterialChanged_data()
    {
        QTest::addColumn<QString>("id");  ///< the recording changed, shown while Tuesday is
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stale");
        // Title and source can change without touching an answer; time, date and lines cannot. The
        // last row changes lines too, but outside the week that was asked about.
        QTest::newRow("a new title") << QStringLiteral("tue") << QStringLiteral("title") << false;
        QTest::newRow("a new source") << QStringLiteral("tue") << QStringLiteral("source") << false;
        QTest::newRow("another time") << QStringLiteral("tue") << QStringLiteral("time") << true;
        QTest::newRow("other lines") << QStringLiteral("tue") << QStringLiteral("lines") << true;
        QTest::newRow("other lines on another day of the week") << QStringLiteral("wed") << QStringLiteral("lines")
                                                                << true;
        // The date becomes 10 March, so the recording itself survives but the week falls from four
        // recordings to three.
        QTest::newRow("a recording moved out of the week") << QStringLiteral("wed") << QStringLiteral("date") << true;
        QTest::newRow("a recording of another week") << QStringLiteral("after") << QStringLiteral("lines") << false;
    }

    void weekAnswersGoStaleOnlyWhenTheirMaterialChanged()
    {
        QFETCH(QString, id);
        QFETCH(QString, how);
        QFETCH(bool, stale);
        World world;
        world.week();
        // The day view is shown, not the week: the scope of a question comes from askWeek and does
        // not depend on the view.
        world.show(tuesday, false);
        world.desk.conversation().askWeek();
        world.desk.conversation().setUseSmart(false);
        world.desk.conversation().setQuestion(QStringLiteral("报价什么时候发？"));
        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));
        QCOMPARE(world.desk.conversation().turns().size(), 1);

        // Written by another process, as the library watcher or a background job sees it.
        Recording changed = *Recording::find(RecordingStore::load(world.install.library()), id);
        // One field is changed per row, so the mark can be traced to that field. The last branch
        // stands for "lines".
        if (how == QLatin1String("title"))
            changed.title = QStringLiteral("新的名字");
        else if (how == QLatin1String("source"))
            changed.source = QStringLiteral("手机");
        else if (how == QLatin1String("time"))
            changed.time = QStringLiteral("10:45");
        else if (how == QLatin1String("date"))
            changed.date = nextMonday;
        else
            changed.segments = lines({{7, "改过的一句。"}});
        // The save goes to the library folder and not through desk.update, so the desk has to find
        // the difference itself when it loads the day again.
        RecordingStore::save(changed, world.install.library());
        world.desk.load(Day::parse(tuesday), std::nullopt, true);

        // The answer stays in every row; the change may only mark it.
        QCOMPARE(world.desk.conversation().turns().size(), 1);
        QCOMPARE(world.desk.conversation().turns().first().stale, stale);
        QCOMPARE(world.desk.conversation().scope(), Conversation::weekScope);
        QVERIFY(world.waitSettled(2));
    }

    // Follows one question through a change of day, an edit and a change of week. The first keeps
    // the answer as it is, the second marks it, and the third drops it together with its scope.
    void questionsAboutTheWeek()
    {
        World world;
        world.week();
        world.show(tuesday, false);
        world.desk.conversation().askWeek();
        QVERIFY(world.desk.conversation().chat());
        // Tuesday alone has one recording; with the week as scope the question covers four.
        QCOMPARE(world.desk.scoped().size(), 4);
        world.desk.conversation().setUseSmart(false);
        world.desk.conversation().setQuestion(QStringLiteral("报价什么时候发？"));
        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));
        QCOMPARE(World::ids(world.install.requests().last()),
                 texts({"mon 2025-03-03", "tue 2025-03-04", "wed 2025-03-05", "sun 2025-03-09"}));
        QCOMPARE(world.desk.conversation().turns().size(), 1);
        QCOMPARE(world.desk.conversation().turns().first().scope, Conversation::weekScope);

        // Another day of the week keeps the week's answers and the question view.
        world.desk.changeDay(Day::parse(wednesday));
        QCOMPARE(world.desk.conversation().turns().size(), 1);
        QVERIFY(world.desk.conversation().chat());
        QCOMPARE(world.desk.conversation().scope(), Conversation::weekScope);

        // An edit of a recording of the week makes the answer stale and keeps the scope.
        Recording wed = world.desk.shownDay().today().first();
        wed.segments = lines({{5, "预算已经和财务对过了。"}});
        world.desk.update(wed);
        QVERIFY(world.desk.conversation().turns().first().stale);
        QCOMPARE(world.desk.conversation().scope(), Conversation::weekScope);

        // Another week starts empty.
        world.desk.changeDay(Day::parse(nextMonday));
        QVERIFY(world.desk.conversation().turns().isEmpty());
        QVERIFY(world.desk.conversation().scope().isEmpty());
        QVERIFY(world.waitSettled(3));
    }

    void weekExportGroupsQuotesUnderTheirDays()
    {
        World world;
        world.week();
        // Quotes out of day order, one of them of a recording that is gone.
        world.install.plan({{QStringLiteral("quick"),
                             QJsonObject{{QStringLiteral("groups"),
                                          QJsonArray{QJsonObject{{QStringLiteral("heading"), QStringLiteral("要点")},
                                                                 {QStringLiteral("items"),
                                                                  QJsonArray{quote("wed", 5, "预算还要和财务对一下。"),
                                                                             quote("mon", 12, "周五之前把报价发给客户。"),
                                                                             quote("gone", 1, "删掉的录音。"),
                                                                             quote("wed", 3725.4, "就这么定了。")}}},
                                                     QJsonObject{{QStringLiteral("heading"), QStringLiteral("待确认")},
                                                                 {QStringLiteral("items"), QJsonArray{}}}}}}}});
        world.show(wednesday, true);
        const QString text = world.desk.reportText();
        // A past week is named by its dates, and its review is a week's.
        QCOMPARE(text, QStringLiteral("2025-03-03 – 2025-03-09   每周回顾 · Norva\n"
                                      "2025年3月3日 – 9日 · 4 段录音  本地摘录\n"
                                      "\n"
                                      "要点\n"
                                      "2025年3月3日 周一\n"
                                      "• 周五之前把报价发给客户。 〔09:30 录音mon / 00:12〕\n"
                                      "2025年3月5日 周三\n"
                                      "• 预算还要和财务对一下。 〔14:05 录音wed / 00:05〕\n"
                                      "• 就这么定了。 〔14:05 录音wed / 1:02:05〕\n"
                                      "\n"
                                      "待确认"));

        // The path the dialog will answer with; the name the desk suggests is recorded separately
        // and checked below.
        world.dialogs.saveTo = world.install.dir.filePath(QStringLiteral("week.txt"));
        world.desk.takeReport(true);
        QCOMPARE(world.dialogs.suggestedNames.last(), QStringLiteral("Norva-2025-03-03至2025-03-09-每周回顾.txt"));
        QFile saved(*world.dialogs.saveTo);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The file has to hold the same text as reportText, with nothing added at either end.
        QCOMPARE(QString::fromUtf8(saved.readAll()), text);

        // The day's export keeps its own layout.
        world.desk.setWeek(false);
        QVERIFY(world.waitSettled(2));
        // Only the start is compared. It is enough to show one recording, 每日回顾 in place of 每周回顾,
        // and a bullet right under the heading with no date line between them.
        QVERIFY(world.desk.reportText().startsWith(QStringLiteral("2025-03-05   每日回顾 · Norva\n全天 · 1 段录音  本地摘录\n\n要点\n• ")));
        QVERIFY(!world.desk.error());
    }
};

QTEST_GUILESS_MAIN(tst_DeskWeek)
#include "tst_DeskWeek.moc"
