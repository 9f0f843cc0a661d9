// Desk: start-up, the choice of day and recording, reloads, saving and removing, and
// what its observers are told.

#include "DeskFixture.h"

#include <QCoroTask>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

using namespace fixture;

namespace {

// A Desk on a fresh installation, with no analysis model set. The order of the members matters:
// the Desk is built from references to those above it, and its player writes to Players when it is
// destroyed, so the Desk must be declared last and go first. Recordings put into the installation
// before desk.start() are found by it.
struct World
{
    Install install;
    FakeDialogs dialogs;
    Players players;
    Desk desk{dialogs, factory(players), install.locations, install.preferences, install.clock};
};

// The tests place recordings on day5 and day7 and none on day6, so day6 can stand for a remembered
// day that has nothing to show.
const QString day5 = QStringLiteral("2025-03-05");
const QString day6 = QStringLiteral("2025-03-06");
const QString day7 = QStringLiteral("2025-03-07");

// Just enough to put a recording with audio and no lines into the library.
struct Placed
{
    QString id;
    QString date;
    QString time;
};

// One start-up: what is in the library and the settings beforehand, and the day and selection
// expected afterwards. An absent mineDay means that the setting is removed. The corrupt flag
// damages the record of "b", so it needs a list with "b" in it. An empty selected means that no
// recording is chosen.
struct StartCase
{
    QList<Placed> recordings;
    std::optional<QString> mineDay;
    bool corrupt = false;
    std::optional<QString> shownDay; // absent: the current day
    QString selected;
};

// Keeps the order of the list, so comparing the result checks the order as well as the members.
QStringList ids(const QList<Recording> &recordings)
{
    QStringList list;
    for (const Recording &r : recordings)
        list.append(r.id);
    return list;
}

// Asks one question with the quick engine and waits for the answer.
void ask(Desk &desk, const QString &question)
{
    // The question has to be set before analyze() starts. The engine is a separate process, and
    // waitFor() keeps the event loop turning until its answer is in. Callers switch the smart
    // engine off first.
    desk.conversation().setQuestion(question);
    QCoro::waitFor(desk.analyze(QStringLiteral("ask")));
}

} // namespace

// QFETCH carries the case in a QVariant, which needs the type declared. The macro has to stand
// outside the unnamed namespace that holds the type.
Q_DECLARE_METATYPE(StartCase)

class tst_Desk final : public QObject
{
    Q_OBJECT

private:
    // A member, so that the directory lasts as long as the test object and is not removed between
    // tests.
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() { isolatePreferences(m_home); }
    
    void startChoosesDay_data()
    {
        QTest::addColumn<StartCase>("data");
        // Two recordings on day5 show that the first of a day is chosen and not the last. The one
        // on day7 is the latest in the library, which decides the day when no usable mineDay is
        // stored.
        const QList<Placed> three = {{QStringLiteral("a"), day5, QStringLiteral("09:00")},
                                     {QStringLiteral("b"), day5, QStringLiteral("14:00")},
                                     {QStringLiteral("c"), day7, QStringLiteral("10:00")}};
        QTest::newRow("no library: the current day, nothing selected") << StartCase{{}, std::nullopt, false, std::nullopt, {}};
        QTest::newRow("mineDay with recordings: that day, its first recording")
            << StartCase{three, day5, false, day5, QStringLiteral("a")};
        QTest::newRow("mineDay without recordings: the day of the last recording")
            << StartCase{three, day6, false, day7, QStringLiteral("c")};
        QTest::newRow("no mineDay: the day of the last recording") << StartCase{three, std::nullopt, false, day7, QStringLiteral("c")};
        QTest::newRow("damaged record: skipped and told of, the rest shown")
            << StartCase{three, day5, true, day5, QStringLiteral("a")};
    }

    // Follows one start from the stored setting and the library to the shown day, the selection,
    // the error and the player.
    void startChoosesDay()
    {
        QFETCH(StartCase, data);
        World world;
        for (const Placed &p : data.recordings)
            world.install.put(p.id, p.date, p.time);
        std::optional<QString> failure;
        if (data.corrupt) {
            // JSON that breaks off in the middle, so the record cannot be parsed although its
            // folder and audio are there.
            QVERIFY(write(world.install.library() + QStringLiteral("/b/record.json"), "{\"id\": \"b\", "));
            QStringList skipped;
            // Loaded once outside the Desk to learn what is skipped. The expected error is built
            // from that list, so its wording is not repeated here.
            RecordingStore::load(world.install.library(), &skipped);
            QCOMPARE(skipped.size(), 1);
            failure = RecordingStore::skippedMessage(skipped);
        }
        // Set after the Desk was made and before it starts, so the setting must be read during
        // start().
        setMineDay(world.install, data.mineDay);

        QCoro::waitFor(world.desk.start());

        const QString expectedDay = data.shownDay.value_or(Day::key(world.install.clock.now()));
        QCOMPARE(Day::key(world.desk.shownDay().day()), expectedDay);
        // The calendar opens on the month of the shown day, with the very same date and time in
        // both.
        QCOMPARE(world.desk.shownDay().month(), world.desk.shownDay().day());
        QCOMPARE(world.desk.shownDay().currentID(), data.selected);
        QCOMPARE(world.desk.error(), failure);
        // The damaged record is left out of the list: of three recordings, two remain.
        QCOMPARE(world.desk.shownDay().records().size(), data.recordings.size() - (data.corrupt ? 1 : 0));
        // The day actually shown is written back. With day6 stored and nothing recorded on it, the
        // setting reads day7 afterwards.
        QCOMPARE(mineDay(world.install).toString(), expectedDay);
        if (data.corrupt) {
            // Told once: a reload with the same damage says nothing again.
            world.desk.setError(std::nullopt);
            world.desk.load(world.desk.shownDay().day(), std::nullopt, true);
            QCOMPARE(world.desk.error(), std::nullopt);
        }
        // A player is open exactly when a recording is selected.
        QCOMPARE(world.desk.playback().player() != nullptr, !data.selected.isEmpty());
    }

    void startShowsTheClocksDay_data()
    {
        QTest::addColumn<QDateTime>("built");
        QTest::addColumn<QDateTime>("started");
        QTest::addColumn<QString>("day");
        const QDateTime yearEnd(QDate(2027, 12, 31), QTime(23, 59, 59));
        QTest::newRow("the last second of a year") << yearEnd << yearEnd << "2027-12-31";
        QTest::newRow("a leap day") << QDateTime(QDate(2028, 2, 29), QTime(8, 0)) << QDateTime(QDate(2028, 2, 29), QTime(8, 0))
                                    << "2028-02-29";
        QTest::newRow("a month end") << QDateTime(QDate(2026, 4, 30), QTime(0, 0)) << QDateTime(QDate(2026, 4, 30), QTime(0, 0))
                                     << "2026-04-30";
        // Built at 23:59:59 on 31 December 2027 and started two seconds later, at 00:00:01 on 1
        // January 2028. A Desk that fixed the day when it was built would show the old year.
        QTest::newRow("midnight between building and starting") << yearEnd << yearEnd.addSecs(2) << "2028-01-01";
    }

    // With no library the Desk opens on today: the day when it starts, not when it was made.
    void startShowsTheClocksDay()
    {
        QFETCH(QDateTime, built);
        QFETCH(QDateTime, started);
        QFETCH(QString, day);
        Install install;
        install.clock.moment = built;
        FakeDialogs dialogs;
        Players players;
        Desk desk{dialogs, factory(players), install.locations, install.preferences, install.clock};
        // The clock moves on after the Desk was built. Only start() may read the day, in the view
        // and in the stored setting alike.
        install.clock.moment = started;
        QCoro::waitFor(desk.start());
        QCOMPARE(Day::key(desk.shownDay().day()), day);
        QCOMPARE(Day::key(desk.shownDay().month()), day);
        QCOMPARE(mineDay(install).toString(), day);
    }

    // Choosing the day that is already shown is still a fresh start for the conversation: turns,
    // typed question, scope and chat are all cleared, though the day itself does not change.
    void changeDayToTheShownDayClearsTheExchange()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"), lines({{0, "早上好。"}}));
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        ask(world.desk, QStringLiteral("谁负责报价？"));
        QCOMPARE(world.desk.conversation().turns().size(), 1);
        // Limits the conversation to the selected recording and opens the chat, so that both have
        // something to lose below.
        world.desk.askSelected();
        world.desk.conversation().setQuestion(QStringLiteral("还有吗？"));
        QVERIFY(world.desk.conversation().chat());
        QCOMPARE(world.desk.conversation().scope(), QStringLiteral("a"));

        QSignalSpy dayChanges(&world.desk.shownDay(), &ShownDay::dayChanged);
        world.desk.changeDay(world.desk.shownDay().day());

        QVERIFY(world.desk.conversation().turns().isEmpty());
        QVERIFY(world.desk.conversation().question().isEmpty());
        QVERIFY(world.desk.conversation().scope().isEmpty());
        QVERIFY(!world.desk.conversation().chat());
        // The day is equal to the old one, so its observers hear nothing; the clearing must not
        // depend on that signal.
        QCOMPARE(dayChanges.count(), 0);
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));
    }

    // A turn goes stale when the recordings it was asked about have changed. An edit of b touches
    // the turn about the day and the one about b. A new recording d touches only the turn about
    // the day, since b and c read as before.
    void reloadMarksStaleTurns_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<bool>>("stale"); // the turns about the day, b and c
        QTest::newRow("b's transcript changed") << QStringLiteral("edit b") << QList<bool>{true, true, false};
        QTest::newRow("a recording joined the day") << QStringLiteral("add d") << QList<bool>{true, false, false};
        QTest::newRow("nothing changed") << QString() << QList<bool>{false, false, false};
    }

    void reloadMarksStaleTurns()
    {
        QFETCH(QString, change);
        QFETCH(QList<bool>, stale);
        World world;
        // Without lines, but part of the day all the same, and selected at the start as its first
        // recording.
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("10:00"), lines({{0, "报价周五发。"}}));
        const Recording c = world.install.put(QStringLiteral("c"), day7, QStringLiteral("11:00"), lines({{0, "下周再约。"}}));
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        // No scope is set yet, so this question is about the whole day. The two after it are each
        // limited to one recording by askSelected().
        ask(world.desk, QStringLiteral("今天说了什么？"));
        world.desk.select(b);
        world.desk.askSelected();
        ask(world.desk, QStringLiteral("报价什么时候发？"));
        world.desk.select(c);
        world.desk.askSelected();
        ask(world.desk, QStringLiteral("约了什么时候？"));
        QCOMPARE(world.desk.conversation().turns().size(), 3);
        QCOMPARE(world.desk.conversation().scope(), QStringLiteral("c"));

        // Made after the three questions, so that it counts only what the change below causes.
        QSignalSpy turnChanges(&world.desk.conversation(), &Conversation::turnsChanged);
        if (change == QLatin1String("edit b")) {
            Recording edited = b;
            edited.segments = lines({{0, "报价下周一发。"}});
            // Saving selects the saved recording, so the selection moves from c to b.
            world.desk.update(edited);
            QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("b"));
            QCOMPARE(world.desk.conversation().scope(), QStringLiteral("b")); // the scope follows the selection
        } else if (change == QLatin1String("add d")) {
            // Written straight into the library without telling the Desk, so only the reload can
            // notice it. The true passed to load() keeps the turns, which is what lets them be
            // marked.
            world.install.put(QStringLiteral("d"), day7, QStringLiteral("12:00"));
            world.desk.load(world.desk.shownDay().day(), QStringLiteral("c"), true);
            QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("c"));
        } else {
            world.desk.load(world.desk.shownDay().day(), QStringLiteral("c"), true);
            // A reload that finds the same content must not touch the turns at all, not even to
            // write the same flags again.
            QCOMPARE(turnChanges.count(), 0);
        }

        // The flags are in the order of asking: the day, b, c.
        QList<bool> flags;
        for (const Turn &turn : world.desk.conversation().turns())
            flags.append(turn.stale);
        QCOMPARE(flags, stale);
    }

    // When an edit moves a recording to another date, the Desk goes with it: the new day is shown
    // and remembered, the recording is selected there, and turns about the old day are dropped.
    void savingToAnotherDayShowsThatDay()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("10:00"), lines({{0, "好。"}}));
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        ask(world.desk, QStringLiteral("有什么？"));

        Recording moved = b;
        moved.date = day5;
        world.desk.update(moved);

        QCOMPARE(Day::key(world.desk.shownDay().day()), day5);
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("b"));
        QVERIFY(world.desk.conversation().turns().isEmpty());
        QCOMPARE(mineDay(world.install).toString(), day5);
    }

    void removingShowsTheDayAfresh()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("10:00"), lines({{0, "好。"}}));
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        // The recording to be removed is the selected one, so the test also sees where the
        // selection goes: to the first recording left on the day.
        world.desk.select(b);
        ask(world.desk, QStringLiteral("有什么？"));
        QCOMPARE(world.desk.conversation().turns().size(), 1);

        // The second argument makes this a removal: the recording's whole folder goes, not just
        // its record.
        world.desk.update(b, true);

        QVERIFY(!QFileInfo::exists(world.install.library() + QStringLiteral("/b")));
        QCOMPARE(ids(world.desk.shownDay().records()), QStringList{QStringLiteral("a")});
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));
        QVERIFY(world.desk.conversation().turns().isEmpty()); // a removal does not keep the questions
        QVERIFY(!world.desk.error());
    }

    // The search follows edits and removals made through the Desk, and a newer text wins.
    void searchFollowsTheLibrary()
    {
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:00"),
                                              lines({{3, "报价单周五发。"}}));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("10:00"),
                                              lines({{8, "报价单已经发了。"}}));
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());
        // Date and text joined in the order shown, so a comparison also covers the sorting of the
        // hits.
        const auto texts = [&] {
            QStringList shown;
            for (const SearchHit &hit : world.desk.search().searchHits())
                shown << hit.date + QLatin1Char(' ') + hit.text;
            return shown;
        };
        // The second text follows at once, while the search for the first may still be under way.
        // What is shown at the end must belong to the second.
        world.desk.search().setSearchText(QStringLiteral("报"));
        world.desk.search().setSearchText(QStringLiteral("报价单"));
        QTRY_COMPARE(world.desk.search().searchStatus(), QStringLiteral("找到 2 句"));
        // Newest day first: the line of day7 stands before the one of day5.
        QCOMPARE(texts(), (QStringList{day7 + QStringLiteral(" 报价单已经发了。"), day5 + QStringLiteral(" 报价单周五发。")}));

        Recording edited = a;
        edited.segments = lines({{3, "采购单周五发。"}});
        // The new text has 采购单 where 报价单 stood, so this recording leaves the hits without the
        // search being typed again.
        world.desk.update(edited);
        QTRY_COMPARE(texts(), QStringList{day7 + QStringLiteral(" 报价单已经发了。")});
        world.desk.update(b, true);
        QTRY_COMPARE(world.desk.search().searchStatus(), QStringLiteral("没有找到相关的话"));
        // The edited words can be found in turn, so the old text was replaced in the search and
        // not merely hidden.
        world.desk.search().setSearchText(QStringLiteral("采购"));
        QTRY_COMPARE(texts(), QStringList{day5 + QStringLiteral(" 采购单周五发。")});
        world.desk.search().setSearchText(QStringLiteral(" "));
        // Blank text empties status and hits at once, which is why these two checks do not wait,
        // unlike those above.
        QCOMPARE(world.desk.search().searchStatus(), QString());
        QVERIFY(world.desk.search().searchHits().isEmpty());
    }

    void failedSaveKeepsEverything()
    {
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        QSignalSpy recordChanges(&world.desk.shownDay(), &ShownDay::recordsChanged);

        Recording unnamed = a;
        // As a folder name, ".." would lead out of the library to its parent, so such an id must
        // be refused before anything is written.
        unnamed.id = QStringLiteral("..");
        world.desk.update(unnamed);

        QCOMPARE(world.desk.error(), QStringLiteral("录音的标识「..」无效，请检查「录音a」。"));
        // A refused save leaves the list as it was, so its observers are not told of a change, and
        // the selection stays.
        QCOMPARE(recordChanges.count(), 0);
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));
    }

    // The figure before the slash counts recordings with at least one line, however many lines
    // each has. When it equals the total, only the total is given, which also covers the empty
    // list.
    void coverage_data()
    {
        QTest::addColumn<QList<int>>("lineCounts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty list") << QList<int>{} << QStringLiteral("0 段录音");
        QTest::newRow("all transcribed") << QList<int>{1, 2, 5} << QStringLiteral("3 段录音");
        QTest::newRow("two of three") << QList<int>{1, 0, 3} << QStringLiteral("2 / 3 段有转写");
        QTest::newRow("none of two") << QList<int>{0, 0} << QStringLiteral("0 / 2 段有转写");
    }

    void coverage()
    {
        QFETCH(QList<int>, lineCounts);
        QFETCH(QString, expected);
        QList<Recording> recordings;
        for (int count : lineCounts) {
            Recording r;
            // Only the number of lines matters here, so their text is the same throughout. A count
            // of 0 leaves the recording untranscribed.
            for (int i = 0; i < count; ++i)
                r.segments.append({double(i), QStringLiteral("句子")});
            recordings.append(r);
        }
        QCOMPARE(Desk::coverage(recordings), expected);
    }

    void derivedListsFollowTheDay()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        world.install.put(QStringLiteral("b"), day7, QStringLiteral("10:00"), lines({{0, "好。"}}));
        world.install.put(QStringLiteral("c"), day7, QStringLiteral("11:00"));
        world.install.put(QStringLiteral("d"), day5, QStringLiteral("11:00"));
        world.desk.conversation().setUseSmart(false);
        QCoro::waitFor(world.desk.start());

        QCOMPARE(ids(world.desk.shownDay().today()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // Pending are the day's recordings without lines, a and c. The one on day5 has none either
        // but does not count.
        QCOMPARE(world.desk.shownDay().pendingCount(), 2);
        // With no scope set, a question covers the whole day.
        QCOMPARE(ids(world.desk.scoped()), ids(world.desk.shownDay().today()));
        world.desk.conversation().setScope(QStringLiteral("b"));
        QCOMPARE(ids(world.desk.scoped()), QStringList{QStringLiteral("b")});
        world.desk.conversation().setScope(QStringLiteral("d")); // on another day
        // A scope that is not on the shown day gives an empty list. It must not fall back to the
        // whole day, or a question would cover more than was chosen.
        QVERIFY(world.desk.scoped().isEmpty());
        // Changing the scope does not move the selection, although a change of selection can move
        // the scope.
        QCOMPARE(world.desk.shownDay().selected()->id, QStringLiteral("a"));
        QCOMPARE(world.desk.library(), world.install.library());
    }

    // Selecting the recording that is already selected rewinds it by opening a new player, not by
    // seeking in the old one.
    void selectingAgainStartsOver()
    {
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        world.desk.playback().jump(12, true);
        QVERIFY(world.desk.playback().playing());

        QSignalSpy idChanges(&world.desk.shownDay(), &ShownDay::currentIDChanged);
        world.desk.select(a);

        // Opened once by start() and once by the second selection.
        QCOMPARE(world.players.opened.size(), 2);
        QVERIFY(world.players.current);
        QCOMPARE(world.desk.playback().elapsed(), 0.0);
        QVERIFY(!world.desk.playback().playing());
        QCOMPARE(world.players.current->currentTime(), 0.0);
        // The count of plays belongs to each fake player, so 0 shows that the new one was not
        // started.
        QCOMPARE(world.players.current->plays, 0);
        QCOMPARE(idChanges.count(), 0);
    }

    void selectingNoneKeepsTheDetailsColumn()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        // Closed beforehand, so that the test would notice if selecting nothing opened it again.
        world.desk.setShowingDetails(false);

        world.desk.select(std::nullopt);

        QVERIFY(world.desk.shownDay().currentID().isEmpty());
        QVERIFY(!world.desk.showingDetails());
        QVERIFY(!world.desk.playback().player());
        QVERIFY(!world.desk.shownDay().selected());
    }

    void missingAudioLeavesTheRecordingSelected()
    {
        World world;
        // No audio.wav is written, and for a path that is not a file the player factory throws.
        // The recording stays selected and the error speaks of the missing audio, not with the
        // exception's own text.
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"), {}, false);
        QCoro::waitFor(world.desk.start());

        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));
        QCOMPARE(world.desk.error(), QStringLiteral("找不到可回听的音频，请检查原文件。"));
        QVERIFY(!world.desk.playback().player());
        // With no player, the controls do nothing: playback stays off and the position stays at 0,
        // even after a jump to 3.
        world.desk.playback().togglePlay();
        world.desk.playback().jump(3, true);
        QVERIFY(!world.desk.playback().playing());
        QCOMPARE(world.desk.playback().elapsed(), 0.0);
    }

    // One row per property, found by its name at run time. Each value must differ from what a
    // newly made Desk holds, or the first write would not notify and the test would fail there.
    void equalAssignmentNotifiesNothing_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("month") << QByteArray("month") << QVariant(QDateTime(QDate(2025, 3, 7), QTime(9, 0)));
        QTest::newRow("scope") << QByteArray("scope") << QVariant(QStringLiteral("a"));
        QTest::newRow("templateName") << QByteArray("templateName") << QVariant(QStringLiteral("沟通复盘"));
        QTest::newRow("chat") << QByteArray("chat") << QVariant(true);
        QTest::newRow("question") << QByteArray("question") << QVariant(QStringLiteral("谁？"));
        QTest::newRow("useSmart") << QByteArray("useSmart") << QVariant(true); // off without a model
        QTest::newRow("showingDetails") << QByteArray("showingDetails") << QVariant(false);
        QTest::newRow("error") << QByteArray("error") << QVariant::fromValue(std::optional<QString>(QStringLiteral("错")));
        // Only the id is filled in; what counts is that two equal recordings are seen as equal, so
        // the second write is silent.
        Recording edited;
        edited.id = QStringLiteral("a");
        QTest::newRow("editing") << QByteArray("editing") << QVariant::fromValue(std::optional<Recording>(edited));
        QTest::newRow("imports") << QByteArray("imports") << QVariant(QStringList{QStringLiteral("/tmp/a.m4a")});
        QTest::newRow("importSheet") << QByteArray("importSheet") << QVariant(true);
        QTest::newRow("rate") << QByteArray("rate") << QVariant(1.5f);
    }

    void equalAssignmentNotifiesNothing()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        World world;
        // The Desk's own property, or one of a part it owns.
        QObject *owner = &world.desk;
        // The first object with the property is kept, since the condition is false from then on.
        // If none has it, the index is -1, the property is invalid and the check below stops the
        // test.
        for (QObject *part : world.desk.children())
            if (owner->metaObject()->indexOfProperty(property.constData()) < 0)
                owner = part;
        const QMetaObject *meta = owner->metaObject();
        const QMetaProperty metaProperty = meta->property(meta->indexOfProperty(property.constData()));
        QVERIFY(metaProperty.isValid() && metaProperty.hasNotifySignal());
        // QSignalSpy expects the form that SIGNAL() makes, which is the signature with the
        // character '2' in front.
        QSignalSpy changes(owner, QByteArray('2' + metaProperty.notifySignal().methodSignature()).constData());
        QVERIFY(changes.isValid());

        QVERIFY(metaProperty.write(owner, value));
        // The first write changes the value and notifies once. The same write again must leave the
        // count at 1.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(metaProperty.read(owner), value);
        QVERIFY(metaProperty.write(owner, value));
        QCOMPARE(changes.count(), 1);
    }

    // The reload reads everything from the disk again, so the records are new objects with equal
    // content. Only a comparison by value keeps the four signals quiet.
    void reloadingAnUnchangedLibraryNotifiesNothing()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        QSignalSpy records(&world.desk.shownDay(), &ShownDay::recordsChanged);
        QSignalSpy day(&world.desk.shownDay(), &ShownDay::dayChanged);
        QSignalSpy current(&world.desk.shownDay(), &ShownDay::currentIDChanged);
        QSignalSpy reports(&world.desk.reports(), &Reports::shownChanged);

        world.desk.load(world.desk.shownDay().day(), QStringLiteral("a"), true);

        QCOMPARE(records.count(), 0);
        QCOMPARE(day.count(), 0);
        QCOMPARE(current.count(), 0);
        QCOMPARE(reports.count(), 0);
    }
};

// Runs without a GUI application, so the Desk and its parts must work with a core application
// alone.
QTEST_GUILESS_MAIN(tst_Desk)
#include "tst_Desk.moc"
