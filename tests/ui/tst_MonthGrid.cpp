/*
 * Checks the month calendar from its date arithmetic up to its keyboard focus. Most tests fill a
 * temporary library, let its Desk load or change the day, and build a grid over that Desk; clicks
 * on the grid are then read back from the Desk's shown day and from the cells. Day and month are
 * separate state: choosing a day moves both, while the arrows and the title menu move the month
 * alone. The order matters, because a month set before a day change would be overridden by it.
 */
#include "WindowFixture.h"

#include <QAbstractButton>

#include "ui/MonthGrid.h"
#include "ui/widgets/PlainButton.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>

// Lets a Look be stored in a test table column and fetched again in cellColours.
Q_DECLARE_METATYPE(DayCell::Look)

class tst_MonthGrid final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutCoversWholeWeeks_data();
    void layoutCoversWholeWeeks();
    void titleReadsYearAndMonth();
    void titleMenuGoesToAnyMonth();
    void cellsFollowTheDesk();
    void outsideDayShowsItsMonth();
    void chevronsMoveOnlyTheMonth();
    void todayButtonShowsTheCurrentDay_data();
    void todayButtonShowsTheCurrentDay();
    void cellColours_data();
    void cellColours();
    void focusIsSeenOnDaysAndButtons();
};

// The lead is the number of cells before the 1st in weeks that start on Monday, and the count is
// lead plus days, rounded up to whole weeks. June 2025 starts on a Sunday: 6 + 30 = 36, so 42
// cells. February 2024 starts on a Thursday: 3 + 29 = 32, so 35.
void tst_MonthGrid::layoutCoversWholeWeeks_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<int>("lead");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("firstCell");
    QTest::addColumn<QDate>("lastCell");

    // The month is given by a day inside it, here the 17th, so the layout may not assume that it
    // receives the 1st.
    QTest::newRow("starts on a Monday") << QDate(2025, 9, 17) << 0 << 35 << QDate(2025, 9, 1) << QDate(2025, 10, 5);
    QTest::newRow("starts on a Sunday") << QDate(2025, 6, 1) << 6 << 42 << QDate(2025, 5, 26) << QDate(2025, 7, 6);
    QTest::newRow("February 2026") << QDate(2026, 2, 28) << 6 << 35 << QDate(2026, 1, 26) << QDate(2026, 3, 1);
    QTest::newRow("February 2021 fills four weeks") << QDate(2021, 2, 10) << 0 << 28 << QDate(2021, 2, 1)
                                                   << QDate(2021, 2, 28);
    QTest::newRow("leap February 2024") << QDate(2024, 2, 29) << 3 << 35 << QDate(2024, 1, 29) << QDate(2024, 3, 3);
}

void tst_MonthGrid::layoutCoversWholeWeeks()
{
    QFETCH(QDate, month);
    QFETCH(int, lead);
    QFETCH(int, count);
    QFETCH(QDate, firstCell);
    QFETCH(QDate, lastCell);

    const MonthLayout layout = MonthLayout::of(month);
    QCOMPARE(layout.lead, lead);
    QCOMPARE(layout.count, count);
    QCOMPARE(layout.count % 7, 0);
    QCOMPARE(layout.date(0), firstCell);
    QCOMPARE(layout.date(layout.count - 1), lastCell);
    // Qt numbers Monday as 1.
    QCOMPARE(layout.date(0).dayOfWeek(), 1);
    QCOMPARE(layout.date(lead), QDate(month.year(), month.month(), 1));
    // Comparing month numbers without the year is enough, since a grid reaches no further than the
    // neighbouring months.
    for (int i = 0; i < layout.count; ++i)
        QCOMPARE(layout.outside(i), layout.date(i).month() != month.month());
}

void tst_MonthGrid::titleReadsYearAndMonth()
{
    // The month has no leading zero, and the day of the date plays no part.
    QCOMPARE(MonthGrid::title(QDate(2025, 3, 7)), QStringLiteral("2025年3月"));
    QCOMPARE(MonthGrid::title(QDate(2026, 12, 30)), QStringLiteral("2026年12月"));
    QCOMPARE(MonthGrid::days().join(QString()), QStringLiteral("一二三四五六日"));
}

// February 2026 with a recording on 31 January: the outside cell is marked, the selected
// day is filled wherever its cell shows.
void tst_MonthGrid::cellsFollowTheDesk()
{
    window::Library library;
    library.add(QStringLiteral("一月底"), QStringLiteral("2026-01-31"), QStringLiteral("09:00"), QString(), 1);
    library.add(QStringLiteral("二月"), QStringLiteral("2026-02-10"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    desk.changeDay(Day::parse(QStringLiteral("2026-01-31")));
    // Comes after changeDay, which moves the month along with the day. The other way round, the
    // grid would show January.
    desk.shownDay().setMonth(Day::parse(QStringLiteral("2026-02-15")));

    MonthGrid grid(desk);
    QCOMPARE(grid.titleButton()->text(), QStringLiteral("2026年2月"));
    const QList<DayCell *> cells = grid.cells();
    QCOMPARE(cells.size(), 35);
    QCOMPARE(cells[0]->accessibleName(), QStringLiteral("2026-01-26"));
    QCOMPARE(cells[34]->accessibleName(), QStringLiteral("2026-03-01"));

    // Cell 0 is 26 January, so cell 5 is the 31st. It has all three marks at once: outside the
    // month, with a recording, and selected.
    const DayCell::Look january = cells[5]->look();
    QCOMPARE(cells[5]->accessibleName(), QStringLiteral("2026-01-31"));
    QVERIFY(january.outside);
    QVERIFY(january.marked);
    QVERIFY(january.selected);
    QCOMPARE(cells[5]->text(), QStringLiteral("31"));

    // Six leading cells and nine days after the 1st give cell 15, the 10th. The cell after it is
    // checked as well, so that a grid marking every day would fail.
    const DayCell::Look tenth = cells[6 + 9]->look();
    QCOMPARE(tenth.date, QDate(2026, 2, 10));
    QVERIFY(tenth.marked);
    QVERIFY(!tenth.outside);
    QVERIFY(!tenth.selected);
    QVERIFY(!cells[6 + 10]->look().marked);

    // A new library is drawn at once.
    library.add(QStringLiteral("三月一日"), QStringLiteral("2026-03-01"), QStringLiteral("09:00"), QString(), 1);
    // The day is passed so that the selection stays on 31 January. The month is set again
    // afterwards so that cell 34 is 1 March, whichever month the load left showing.
    desk.load(Day::parse(QStringLiteral("2026-01-31")), std::nullopt, true);
    desk.shownDay().setMonth(Day::parse(QStringLiteral("2026-02-15")));
    // The cells are asked for again, so the check does not depend on the earlier list still being
    // the grid's own.
    QVERIFY(grid.cells()[34]->look().marked);
}

// From January 2027 to December 2025 is two choices, not thirteen clicks.
void tst_MonthGrid::titleMenuGoesToAnyMonth()
{
    window::Library library;
    // Set before the load and the grid, because today's year belongs in the menu even without
    // recordings: 2027 has none here.
    library.clock.moment = QDateTime(QDate(2027, 1, 2), QTime(10, 0));
    library.add(QStringLiteral("年末"), QStringLiteral("2025-12-30"), QStringLiteral("09:00"), QString(), 1);
    library.add(QStringLiteral("年末二"), QStringLiteral("2025-12-31"), QStringLiteral("09:00"), QString(), 1);
    library.add(QStringLiteral("春天"), QStringLiteral("2024-04-01"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    desk.changeDay(library.clock.now());
    MonthGrid grid(desk);
    QCOMPARE(grid.titleButton()->text(), QStringLiteral("2027年1月"));

    QMenu *menu = grid.monthMenu();
    // Sent by hand in place of opening the menu, so that its entries are brought up to date before
    // they are read.
    Q_EMIT menu->aboutToShow();
    QStringList years;
    for (QAction *year : menu->actions())
        years.append(year->text());
    // Years with recordings and today's, newest first; a year between with none is no stop.
    QCOMPARE(years, (QStringList{QStringLiteral("2027年"), QStringLiteral("2025年"), QStringLiteral("2024年")}));
    // Entry 1 is 2025. All twelve months are offered, but a count is added just to those with
    // recordings, as December with two and November with none show.
    const QList<QAction *> months = menu->actions().at(1)->menu()->actions();
    QCOMPARE(months.size(), 12);
    QCOMPARE(months.at(11)->text(), QStringLiteral("12月 · 2 段"));
    QCOMPARE(months.at(10)->text(), QStringLiteral("11月"));
    QVERIFY(menu->actions().at(0)->menu()->actions().at(0)->font().bold()); // the month shown
    QVERIFY(!months.at(11)->font().bold());

    // Made after the setup, so that the day change above is not counted.
    QSignalSpy days(&desk.shownDay(), &ShownDay::dayChanged);
    months.at(11)->trigger();
    QCOMPARE(grid.titleButton()->text(), QStringLiteral("2025年12月"));
    QCOMPARE(Day::key(desk.shownDay().month()), QStringLiteral("2025-12-01"));
    QVERIFY(grid.cells()[29]->look().marked); // the 30th: December 2025 starts on a Monday
    QCOMPARE(days.count(), 0); // only the month moves, as with the chevrons
}

void tst_MonthGrid::outsideDayShowsItsMonth()
{
    window::Library library;
    Desk &desk = *library.desk;
    desk.changeDay(Day::parse(QStringLiteral("2026-02-10")));
    MonthGrid grid(desk);
    // February 2026 has 6 + 28 = 34 cells to fill, so the 35th and last is 1 March. The pointer is
    // not used after the click, when the grid has moved on to March.
    DayCell *march = grid.cells().constLast();
    QCOMPARE(march->accessibleName(), QStringLiteral("2026-03-01"));
    QSignalSpy days(&desk.shownDay(), &ShownDay::dayChanged);
    QTest::mouseClick(march, Qt::LeftButton);
    // One click on an outside day changes both day and month, yet dayChanged may be sent just
    // once.
    QCOMPARE(days.count(), 1);
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-03-01"));
    QCOMPARE(Day::key(desk.shownDay().month()), QStringLiteral("2026-03-01"));
    QCOMPARE(grid.titleButton()->text(), QStringLiteral("2026年3月"));
    QVERIFY(grid.cells()[6]->look().selected); // March 2026 starts on a Sunday
    QVERIFY(!grid.cells()[6]->look().outside);
}

void tst_MonthGrid::chevronsMoveOnlyTheMonth()
{
    window::Library library;
    library.add(QStringLiteral("一"), QStringLiteral("2026-01-31"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    // With no day given, the load settles on the day of the one recording. The rest of the test
    // needs that as its starting point.
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-01-31"));
    // Both values are taken before any click and compared at the end, so that moving the month is
    // shown to leave the day's recordings and the current one alone.
    const QList<Recording> today = desk.shownDay().today();
    const QString current = desk.shownDay().currentID();
    MonthGrid grid(desk);

    QSignalSpy days(&desk.shownDay(), &ShownDay::dayChanged);
    QTest::mouseClick(grid.nextButton(), Qt::LeftButton);
    QCOMPARE(grid.titleButton()->text(), QStringLiteral("2026年2月"));
    QTest::mouseClick(grid.nextButton(), Qt::LeftButton);
    QCOMPARE(grid.titleButton()->text(), QStringLiteral("2026年3月"));
    QTest::mouseClick(grid.previousButton(), Qt::LeftButton);
    QTest::mouseClick(grid.previousButton(), Qt::LeftButton);
    QTest::mouseClick(grid.previousButton(), Qt::LeftButton);
    // Two steps forward and three back cross the year's end. December 2025 starts on a Monday and
    // has 31 days, so its 35 cells run to 4 January.
    QCOMPARE(grid.titleButton()->text(), QStringLiteral("2025年12月"));
    QCOMPARE(days.count(), 0);
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-01-31"));
    QCOMPARE(desk.shownDay().today(), today);
    QCOMPARE(desk.shownDay().currentID(), current);
    // December's grid ends in the first days of January, with the 31st not among them.
    for (DayCell *cell : grid.cells())
        QVERIFY(!cell->look().selected);
}

// Two moments per row, because the clock may pass midnight while the grid is open. In the April
// row the grid is made on the 30th and clicked on 1 May, and the expected day is the later one.
void tst_MonthGrid::todayButtonShowsTheCurrentDay_data()
{
    QTest::addColumn<QDateTime>("shown");   // when the grid is made
    QTest::addColumn<QDateTime>("clicked"); // when 今天 is clicked
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("title");
    const QDateTime yearEnd(QDate(2027, 12, 31), QTime(23, 59, 59));
    QTest::newRow("the last second of a year") << yearEnd << yearEnd << "2027-12-31" << "2027年12月";
    QTest::newRow("a leap day") << QDateTime(QDate(2028, 2, 29), QTime(12, 0)) << QDateTime(QDate(2028, 2, 29), QTime(12, 0))
                                << "2028-02-29" << "2028年2月";
    QTest::newRow("midnight at a month end, between showing and clicking")
        << QDateTime(QDate(2026, 4, 30), QTime(23, 59, 58)) << QDateTime(QDate(2026, 5, 1), QTime(0, 0, 1)) << "2026-05-01"
        << "2026年5月";
    // One second after 23:59:59 on 31 December 2027, so day, month and year all change between
    // showing and clicking.
    QTest::newRow("midnight at a year end, between showing and clicking") << yearEnd << yearEnd.addSecs(1) << "2028-01-01"
                                                                          << "2028年1月";
}

void tst_MonthGrid::todayButtonShowsTheCurrentDay()
{
    QFETCH(QDateTime, shown);
    QFETCH(QDateTime, clicked);
    QFETCH(QString, day);
    QFETCH(QString, title);
    window::Library library;
    library.clock.moment = shown;
    Desk &desk = *library.desk;
    // A day far from every row's date, so the click has to move both the day and the month.
    desk.changeDay(Day::parse(QStringLiteral("2020-05-05")));
    MonthGrid grid(desk);
    // Moved after the grid is built and before the click: a grid that remembered the date from its
    // construction would go to the wrong day.
    library.clock.moment = clicked;
    QTest::mouseClick(grid.todayButton(), Qt::LeftButton);
    QCOMPARE(Day::key(desk.shownDay().day()), day);
    QCOMPARE(grid.titleButton()->text(), title);
    // Counted so that exactly one cell is lit as today. This catches both a missing mark and one
    // left on yesterday after midnight.
    int lit = 0;
    for (DayCell *cell : grid.cells())
        if (cell->look().today) {
            ++lit;
            QVERIFY(cell->look().selected);
        }
    QCOMPARE(lit, 1);
}

void tst_MonthGrid::cellColours_data()
{
    QTest::addColumn<DayCell::Look>("look");
    QTest::addColumn<QString>("expected");

    DayCell::Look plain;
    plain.date = QDate(2026, 2, 3);
    DayCell::Look selected = plain;
    selected.selected = true;
    // Both flags are set so that the row tests their order: selected has to win over today.
    selected.today = true;
    DayCell::Look outside = plain;
    outside.outside = true;
    DayCell::Look today = plain;
    today.today = true;
    // Copied from today, so it carries both flags and shows that outside comes before the accent
    // colour.
    DayCell::Look outsideToday = today;
    outsideToday.outside = true;

    QTest::newRow("selected is white, today or not") << selected << QStringLiteral("white");
    QTest::newRow("outside is secondary") << outside << QStringLiteral("faded");
    QTest::newRow("outside wins over today") << outsideToday << QStringLiteral("faded");
    QTest::newRow("today is the accent as text") << today << QStringLiteral("stamp");
    QTest::newRow("others are primary") << plain << QStringLiteral("primary");
}

// The table names a role and not a colour, because the real colours depend on the palette in use
// when the test runs. Any name other than the first three falls to the last branch, so a misspelt
// one would be compared with the primary colour.
void tst_MonthGrid::cellColours()
{
    QFETCH(DayCell::Look, look);
    QFETCH(QString, expected);
    const QPalette palette = QApplication::palette();
    const QColor colour = DayCell::textColour(look, palette);
    if (expected == QStringLiteral("white"))
        QCOMPARE(colour, QColor(Qt::white));
    else if (expected == QStringLiteral("faded"))
        QCOMPARE(colour, Theme::secondary(palette));
    else if (expected == QStringLiteral("stamp"))
        QCOMPARE(colour, Theme::stampInk(palette));
    else
        QCOMPARE(colour, Theme::primary(palette));
}

// The last test's body stands below this line. That compiles because the class already declares
// it.
NORVA_WINDOW_TEST_MAIN(tst_MonthGrid)
#include "tst_MonthGrid.moc"

// Keyboard focus must show: a day, the chosen day and the month arrows each look different
// with it than without.
void tst_MonthGrid::focusIsSeenOnDaysAndButtons()
{
    window::Library library;
    library.add(QStringLiteral("二月"), QStringLiteral("2026-02-10"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    desk.changeDay(Day::parse(QStringLiteral("2026-02-10")));
    MonthGrid grid(desk);
    grid.show();
    // A widget gets keyboard focus only in an active window, so the grid has to be shown and
    // active before the loop.
    QVERIFY(QTest::qWaitForWindowActive(&grid));

    QList<QWidget *> focusable;
    for (DayCell *cell : grid.cells()) {
        // The days from January and March in this grid are 26 to 31 and 1, so the texts 10 and 11
        // each belong to one cell.
        if (cell->text() == QStringLiteral("10") || cell->text() == QStringLiteral("11"))
            focusable.append(cell); // the chosen day, and one beside it
    }
    for (QAbstractButton *button : grid.findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == QStringLiteral("上个月"))
            focusable.append(button);
    }
    // Guards the search by text and accessible name: a renamed button or a missing day would
    // otherwise just be left out of the loop.
    QCOMPARE(focusable.size(), 3);
    for (QWidget *widget : focusable) {
        // Takes the focus away from the widget first, so that the picture without it is true for
        // each one, whatever had focus before.
        grid.setFocus();
        const QImage without = widget->grab().toImage();
        // The Tab reason makes this count as keyboard focus, which a widget may draw differently
        // from focus gained by a click.
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        QVERIFY2(widget->grab().toImage() != without, qPrintable(widget->accessibleName()));
    }
}
