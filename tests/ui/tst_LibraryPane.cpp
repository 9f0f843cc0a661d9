/*
 * Tests the pane beside the conversation: its month grid, the day's recordings, the search and the
 * footer about the analysis model. Texts that follow from data alone go through static functions
 * of LibraryPane and SearchList, without a window. The other tests fill a window::Library, load a
 * day into its desk and then check both directions: a click or key in the pane changes the desk,
 * and a change on the desk redraws the pane. Row changes are compared at once, while search
 * results and scrolling are waited for.
 */
#include "WindowFixture.h"

#include "ui/LibraryPane.h"
#include "ui/ModelsDialog.h"
#include "ui/MonthGrid.h"
#include "ui/SearchList.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

class tst_LibraryPane final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceIcons_data();
    void sourceIcons();
    void rowState_data();
    void rowState();
    void subtitleKeepsTheSeparator();
    void listShowsTheDay();
    void emptyDay();
    void lowPaneShowsTheDaysRows();
    void rowClickFollowsTheScope_data();
    void rowClickFollowsTheScope();
    void importButtonOpensTheChooser();
    void footerSaysWhetherTheModelIsThere();
    void searchFromTypingToPlaying();
    void hitsNameTheMomentOfTheLine_data();
    void hitsNameTheMomentOfTheLine();
};

void tst_LibraryPane::sourceIcons_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("phone") << QStringLiteral("手机") << QStringLiteral("iphone");
    QTest::newRow("recorder card") << QStringLiteral("录音卡") << QStringLiteral("rectangle.portrait");
    QTest::newRow("recording bean") << QStringLiteral("安克录音豆") << QStringLiteral("capsule.portrait");
    // A source without a symbol of its own, and an empty one, both fall back to the waveform.
    QTest::newRow("anything else") << QStringLiteral("会议室") << QStringLiteral("waveform");
    QTest::newRow("empty") << QString() << QStringLiteral("waveform");
}

void tst_LibraryPane::sourceIcons()
{
    QFETCH(QString, source);
    QFETCH(QString, symbol);
    QCOMPARE(LibraryPane::symbol(source), symbol);
}

// The text follows a precedence: a job comes first, then a failure, then the length if there are
// lines, and 待转写 if there is nothing.
void tst_LibraryPane::rowState_data()
{
    QTest::addColumn<Recording>("recording");
    QTest::addColumn<QString>("state");

    Recording fresh;
    // 754 seconds are 12 minutes and 34 seconds, shown as 12:34 once there is a transcript.
    fresh.duration = 754;
    Recording done = fresh;
    done.segments = {{0, QStringLiteral("你好")}};
    Recording failedAgain = done;
    failedAgain.failure = QStringLiteral("识别失败");
    Recording failed = fresh;
    failed.failure = QStringLiteral("识别失败");
    Recording long_ = done;
    // 3600 + 2 × 60 + 5.9 seconds: the fraction is cut, giving 1:02:05, and minutes get two digits
    // once there is an hour.
    long_.duration = 3725.9;

    QTest::newRow("no transcript") << fresh << QStringLiteral("待转写");
    QTest::newRow("transcribed shows its length") << done << QStringLiteral("12:34");
    QTest::newRow("an hour and more") << long_ << QStringLiteral("1:02:05");
    QTest::newRow("failed without lines") << failed << QStringLiteral("转写失败（识别失败）");
    // The earlier lines are still there, but the newer failure is what the row reports.
    QTest::newRow("failed with earlier lines") << failedAgain << QStringLiteral("转写失败（识别失败）");
    QTest::newRow("queued") << fresh << QStringLiteral("排队中");
    // The recording carries an old failure; the running job hides it.
    QTest::newRow("being transcribed, the share done") << failed << QStringLiteral("转写中 43%");
}

void tst_LibraryPane::rowState()
{
    QFETCH(Recording, recording);
    QFETCH(QString, state);
    // A job holds the recording in the rows that say so.
    std::optional<QueuedTranscription> job;
    if (state == QStringLiteral("排队中"))
        job = QueuedTranscription{recording.id, recording.title};
    // 0.437 is shown as 43 %, cut after the whole percent.
    if (state.startsWith(QStringLiteral("转写中")))
        job = QueuedTranscription{recording.id, recording.title, TranscriptionJob::State::running, 0.437};
    QCOMPARE(LibraryPane::stateText(recording, job), state);
}

void tst_LibraryPane::subtitleKeepsTheSeparator()
{
    Recording r;
    r.time = QStringLiteral("09:30");
    r.source = QStringLiteral("手机");
    QCOMPARE(LibraryPane::subtitle(r), QStringLiteral("09:30 · 手机"));
    r.source.clear();
    // An empty source leaves the separator and its spaces at the end.
    QCOMPARE(LibraryPane::subtitle(r), QStringLiteral("09:30 · "));
}

void tst_LibraryPane::listShowsTheDay()
{
    window::Library library;
    const Recording a = library.add(QStringLiteral("早会"), QStringLiteral("2026-04-01"), QStringLiteral("09:00"),
                                    QStringLiteral("录音卡"), 1);
    const Recording b = library.add(QStringLiteral("午后"), QStringLiteral("2026-04-01"), QStringLiteral("14:00"),
                                    QString(), 1);
    // On another day, so it must be missing from the first list and be the sole row after the
    // change of day.
    library.add(QStringLiteral("别的日子"), QStringLiteral("2026-04-02"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *library.desk;
    desk.load(Day::parse(QStringLiteral("2026-04-01")), std::nullopt, false);

    LibraryPane pane(desk);
    pane.resize(260, 800);
    QCOMPARE(pane.rows().size(), 2);
    QCOMPARE(pane.rows()[0]->recording().id, a.id);
    QCOMPARE(pane.rows()[1]->recording().id, b.id);
    QCOMPARE(pane.countLabel()->text(), QStringLiteral("2"));
    QVERIFY(pane.emptyLabel()->isHidden());
    // Nothing was clicked yet: loading the day has already made its first recording the current
    // one.
    QVERIFY(pane.rows()[0]->isSelected());
    QVERIFY(!pane.rows()[1]->isSelected());

    QTest::mouseClick(pane.rows()[1], Qt::LeftButton);
    QCOMPARE(desk.shownDay().currentID(), b.id);
    QVERIFY(!pane.rows()[0]->isSelected());
    QVERIFY(pane.rows()[1]->isSelected());

    // Another day from the grid: its list replaces this one.
    desk.changeDay(Day::parse(QStringLiteral("2026-04-02")));
    QCOMPARE(pane.rows().size(), 1);
    QCOMPARE(pane.rows()[0]->recording().title, QStringLiteral("别的日子"));
    QCOMPARE(pane.countLabel()->text(), QStringLiteral("1"));
}

// At 1024 × 600 the pane is 576 high: the day's list shows whole rows, not half of one,
// and the recording chosen elsewhere is scrolled to.
void tst_LibraryPane::lowPaneShowsTheDaysRows()
{
    window::Library library;
    for (const char *time : {"09:00", "11:00", "14:00"})
        library.add(QStringLiteral("会议"), QStringLiteral("2026-04-01"), QString::fromLatin1(time), QStringLiteral("录音卡"), 1);
    Desk &desk = *library.desk;
    desk.load(Day::parse(QStringLiteral("2026-04-01")), std::nullopt, false);
    LibraryPane pane(desk);
    pane.resize(230, 576);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // Counts the rows that can be seen in full. A row cut by the edge of the scrolling list has a
    // visible region smaller than its own rectangle and adds 0.
    const auto whole = [&] {
        int n = 0;
        for (RecordingRow *row : pane.rows())
            n += row->visibleRegion().boundingRect() == row->rect() ? 1 : 0;
        return n;
    };
    QVERIFY2(whole() >= 2, qPrintable(QString::number(whole())));
    QVERIFY(!pane.monthGrid()->cells().constFirst()->visibleRegion().isEmpty()); // the calendar is still there

    // Chosen through the desk, not by a click, so the pane has to bring the row into view itself.
    // The scrolling may come after the layout, hence the wait.
    desk.select(desk.shownDay().today().constLast());
    QTRY_COMPARE(pane.rows().constLast()->visibleRegion().boundingRect(), pane.rows().constLast()->rect());

    // With room, everything as designed.
    pane.resize(230, 900);
    // With 900 pixels all three rows fit and the calendar's cells have their full height of 27.
    QTRY_COMPARE(whole(), 3);
    QCOMPARE(pane.monthGrid()->cells().constFirst()->height(), 27);
}

void tst_LibraryPane::emptyDay()
{
    window::Library library;
    Desk &desk = *library.desk;
    // The day is changed before the pane exists, so the empty state has to come from the first
    // build, not from a later signal.
    desk.changeDay(Day::parse(QStringLiteral("2026-04-05")));
    LibraryPane pane(desk);
    QVERIFY(pane.rows().isEmpty());
    QVERIFY(!pane.emptyLabel()->isHidden());
    QCOMPARE(pane.emptyLabel()->text(), QStringLiteral("当天没有录音"));
    QCOMPARE(pane.countLabel()->text(), QStringLiteral("0"));
}

// The ids are not known until the recordings are added, so the rows name them "a" and "b" and the
// test translates.
void tst_LibraryPane::rowClickFollowsTheScope_data()
{
    QTest::addColumn<QString>("scope"); ///< "a" for the first recording
    QTest::addColumn<QString>("after");  ///< "b" for the one clicked
    QTest::newRow("questions about the whole day") << QString() << QString();
    QTest::newRow("questions about one recording") << QStringLiteral("a") << QStringLiteral("b");
    // The week's answers stay in view; 只问这段 is offered in the details instead.
    QTest::newRow("questions about the week") << Conversation::weekScope << Conversation::weekScope;
}

void tst_LibraryPane::rowClickFollowsTheScope()
{
    QFETCH(QString, scope);
    QFETCH(QString, after);
    window::Library library;
    const Recording a = library.add(QStringLiteral("甲"), QStringLiteral("2026-04-03"), QStringLiteral("09:00"),
                                    QString(), 1);
    const Recording b = library.add(QStringLiteral("乙"), QStringLiteral("2026-04-03"), QStringLiteral("10:00"),
                                    QString(), 1);
    Desk &desk = *library.desk;
    desk.load(Day::parse(QStringLiteral("2026-04-03")), std::nullopt, false);
    // Turns "a" and "b" into the ids; the empty scope and the week's scope pass through unchanged.
    const auto id = [&](const QString &name) {
        return name == QLatin1String("a") ? a.id : name == QLatin1String("b") ? b.id : name;
    };
    desk.conversation().setScope(id(scope));
    LibraryPane pane(desk);
    pane.resize(260, 800);
    // The click always selects the second recording. The scope moves along only if it was a single
    // recording, here from a to b.
    QTest::mouseClick(pane.rows()[1], Qt::LeftButton);
    QCOMPARE(desk.shownDay().currentID(), b.id);
    QCOMPARE(desk.conversation().scope(), id(after));
}

void tst_LibraryPane::importButtonOpensTheChooser()
{
    window::Library library;
    LibraryPane pane(*library.desk);
    QCOMPARE(pane.importButton()->text(), QStringLiteral("导入录音"));
    QTest::mouseClick(pane.importButton(), Qt::LeftButton);
    // The fixture's dialogs count the request, so no real file chooser has to open.
    QCOMPARE(library.dialogs.asked(), 1);
}

void tst_LibraryPane::footerSaysWhetherTheModelIsThere()
{
    window::Library library;
    Desk &desk = *library.desk;
    // Describes a model of four bytes that is not on disk yet; the file written further down has
    // just that size.
    ServiceModel model;
    model.path = QStringLiteral("models/test.gguf");
    model.bytes = 4;
    desk.models().setAnalysisModel(model);
    LibraryPane pane(desk);
    // Shown because isVisible() is false for a child whose window is not.
    pane.show();
    QCOMPARE(pane.smartLabel()->text(), QStringLiteral("本机分析模型未安装"));
    QVERIFY(pane.installModelButton()->isVisible());
    QCOMPARE(pane.installModelButton()->text(), QStringLiteral("安装…"));

    // 安装… opens the models dialog over the window.
    QTest::mouseClick(pane.installModelButton(), Qt::LeftButton);
    QTRY_VERIFY(pane.window()->findChild<ModelsDialog *>());
    // Removed by hand so that the dialog does not stay over the pane for the rest of the test.
    delete pane.window()->findChild<ModelsDialog *>();

    QDir().mkpath(library.locations.root + QStringLiteral("/models"));
    QFile file(library.locations.root + QStringLiteral("/models/test.gguf"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("GGUF") == 4);
    // Closed before the signal, so that the bytes are on disk when the pane looks again. The file
    // was put there without a download, so the test emits the signal itself.
    file.close();
    Q_EMIT desk.models().modelsChanged();
    QCOMPARE(pane.smartLabel()->text(), QStringLiteral("本机智能分析 · 不限次"));
    QVERIFY(!pane.installModelButton()->isVisible());
}

namespace {

// Chinese arrives from the input method as committed text.
void type(QWidget *field, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

} // namespace

// The heading names when the line was spoken: the recording's start plus the line's offset. 904
// seconds after 14:00 is 14:15:04, cut to 14:15. 1200 seconds after 23:50 is 00:10 on the next
// day, and 90 seconds after 23:59 crosses into the new year, so the weekday changes as well.
void tst_LibraryPane::hitsNameTheMomentOfTheLine_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("heading");
    QTest::newRow("at the start") << "2026-04-02" << "14:00" << 0.0 << "4月2日 周四 14:00 · 电话";
    QTest::newRow("15:04 into it") << "2026-04-02" << "14:00" << 904.0 << "4月2日 周四 14:15 · 电话";
    QTest::newRow("past midnight, the next day") << "2026-04-01" << "23:50" << 1200.0 << "4月2日 周四 00:10 · 电话";
    QTest::newRow("past a year's end") << "2025-12-31" << "23:59" << 90.0 << "1月1日 周四 00:00 · 电话";
}

void tst_LibraryPane::hitsNameTheMomentOfTheLine()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(double, start);
    QFETCH(QString, heading);
    const SearchHit hit{date, time, QStringLiteral("r1"), QStringLiteral("电话"), start, QStringLiteral("报价。")};
    // The reference day is fixed, so the expected text does not depend on when the test runs.
    QCOMPARE(SearchList::heading(hit, QDate(2026, 4, 2)), heading);
}

// One pass through the whole search: typing, moving by keys, opening by Return and by click,
// leaving with Escape, and finding nothing. The steps build on each other, since each starts from
// the state the last one left.
void tst_LibraryPane::searchFromTypingToPlaying()
{
    window::Library library(support::silentPlayers(60));
    Recording older = library.add(QStringLiteral("周会"), QStringLiteral("2026-04-01"), QStringLiteral("09:00"),
                                  QStringLiteral("录音卡"), 1);
    // The lines are added to the stored recording and saved again, as the search needs text to
    // find. 4 and 12 are their starts in seconds.
    older.segments = {{4, QStringLiteral("报价单下周发给客户。")}, {12, QStringLiteral("别的事。")}};
    library.save(older);
    Recording newer = library.add(QStringLiteral("电话"), QStringLiteral("2026-04-02"), QStringLiteral("15:00"),
                                  QStringLiteral("手机"), 1);
    newer.segments = {{7.5, QStringLiteral("客户问报价单到了没有。")}};
    library.save(newer);
    Desk &desk = *library.desk;
    desk.load(Day::parse(QStringLiteral("2026-04-02")), std::nullopt, false);

    LibraryPane pane(desk);
    pane.resize(260, 800);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QVERIFY(pane.monthGrid()->isVisible());

    // Typed, the hits take the month's place, newest day first.
    type(pane.searchField(), QStringLiteral("报价"));
    // The field now holds two words. One line in each recording contains both, which makes 2 hits;
    // 别的事。 contains neither.
    type(pane.searchField(), QStringLiteral(" 客户"));
    QTRY_COMPARE(pane.searchList()->countLabel()->text(), QStringLiteral("找到 2 句"));
    QVERIFY(!pane.monthGrid()->isVisible());
    QListView *view = pane.searchList()->view();
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->model()->index(0, 0).data().toString(),
             QStringLiteral("4月2日 周四 15:00 · 电话\n客户问报价单到了没有。"));

    // Down into the hits, down once more, Return: the older day, its recording, its line.
    QTest::keyClick(pane.searchField(), Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 0);
    // From row 0, the newer recording, to row 1, the older one. Return then has to change the day
    // as well, because that hit lies on 1 April.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-04-01"));
    QCOMPARE(desk.shownDay().currentID(), older.id);
    QVERIFY(desk.playback().player());
    // The player stands at the start of the line that was found, not at the start of the
    // recording.
    QCOMPARE(desk.playback().player()->currentTime(), 4.0);
    QVERIFY(desk.showingDetails());

    // A click on a hit does the same; Esc brings the month back with the day chosen.
    const QRect first = view->visualRect(view->model()->index(0, 0));
    // Item views take mouse events on their viewport, and the rectangle is in its coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(desk.shownDay().currentID(), newer.id);
    QCOMPARE(desk.playback().player()->currentTime(), 7.5);
    // Pressed in the list, not in the field, and still it empties the search on both the desk and
    // the field.
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(desk.search().searchText(), QString());
    QCOMPARE(pane.searchField()->text(), QString());
    QVERIFY(pane.monthGrid()->isVisible());
    QVERIFY(!pane.searchList()->isVisible());
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-04-02"));

    // One character is found by the plain scan; nothing found says so.
    type(pane.searchField(), QStringLiteral("事"));
    QTRY_COMPARE(pane.searchList()->countLabel()->text(), QStringLiteral("找到 1 句"));
    // Replaces the 事 typed before; appended to it, the text would be another search.
    pane.searchField()->setText(QStringLiteral("年假"));
    QTRY_COMPARE(pane.searchList()->countLabel()->text(), QStringLiteral("没有找到相关的话"));
    QCOMPARE(view->model()->rowCount(), 0);
}


NORVA_WINDOW_TEST_MAIN(tst_LibraryPane)
#include "tst_LibraryPane.moc"
