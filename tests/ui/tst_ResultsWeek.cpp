// The results pane over a week: the "当天 | 本周" choice in the day bar, the week's range and
// its steps, the week's header and export labels, quote chips that name their day and open
// it, and questions about the week in the composer.

#include "ResultsFixture.h"

#include "ui/Composer.h"
#include "ui/DayBar.h"
#include "ui/Discussion.h"
#include "ui/QuoteView.h"
#include "ui/ReportHeader.h"
#include "ui/ResultsPane.h"
#include "ui/widgets/Chip.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/GrowingTextEdit.h"
#include "ui/widgets/PlainButton.h"
#include "ui/widgets/SegmentedPicker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace results;

namespace {

// Monday and Wednesday share the week of 3 to 9 March 2025. The next Monday opens the week of 10
// to 16 March, which holds the clock's date set in World.
const QString monday = QStringLiteral("2025-03-03");
const QString wednesday = QStringLiteral("2025-03-05");
const QString nextMonday = QStringLiteral("2025-03-10");

// The member order matters: the desk is built from the dialogs and the install's parts, and the
// pane from the desk. Members are destroyed in reverse, so the pane goes first and the install
// last.
struct World
{
    Install install;
    FakeDialogs dialogs;
    Desk desk{dialogs, quietPlayers(), install.locations, install.preferences, install.clock};
    ResultsPane pane{desk, false};

    World()
    {
        // Friday 14 March lies in the week after recordings a and b, so their week gets its dates
        // as a label and only c's week reads 本周. The clock and the recordings are set before the
        // desk starts.
        install.clock.moment = QDateTime(QDate(2025, 3, 14), QTime(9, 0));
        install.put(QStringLiteral("a"), monday, QStringLiteral("09:30"), lines({{12, "周五之前把报价发给客户。"}}));
        // 65 seconds into a recording begun at 09:30 is 09:31:05, so a chip for this line reads
        // 09:31 and not the recording's start time.
        install.put(QStringLiteral("b"), wednesday, QStringLiteral("09:30"), lines({{65, "就这么定了。"}}));
        install.put(QStringLiteral("c"), nextMonday, QStringLiteral("10:00"), lines({{3, "下周的事。"}}));
        QCoro::waitFor(desk.start());
        pane.resize(900, 700);
        pane.show();
    }

    // Shows the day, picks 本周 in the bar and waits for the week's report.
    bool showWeek(const QString &day)
    {
        // The day comes first because the week shown is the one that holds it. When the week is
        // already on, the click below leaves it on.
        desk.changeDay(Day::parse(day));
        pane.weekPicker()->button(1)->click();
        // The week flag is tested first, so a failed switch returns false at once instead of
        // waiting out the 15 seconds. The wait runs the event loop, which lets the report arrive.
        return desk.shownDay().week() && QTest::qWaitFor([this] { return desk.reports().report().has_value(); }, 15000);
    }

    // Searched anew on each call, so ask again after the report or the day changes rather than
    // keeping old pointers.
    QList<QuoteView *> quotes() const { return pane.scrollArea()->findChildren<QuoteView *>(); }
};

} // namespace

// Each test builds its own World, so none depends on what another selected or on the order they
// run in.
class tst_ResultsWeek final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void barShowsTheWeekAndStepsByWeeks()
    {
        World world;
        QVERIFY(world.showWeek(wednesday));
        // Today is a week later: this one is named by its dates, never 本周.
        QCOMPARE(world.pane.weekPicker()->options(), (QStringList{QStringLiteral("当天"), QStringLiteral("这一周")}));
        QCOMPARE(world.pane.weekPicker()->currentIndex(), 1);
        // The closing date drops its month when both ends share one. Across months it is written
        // out, as in 2月24日 – 3月2日 below.
        QCOMPARE(world.pane.dayTitle()->text(), QStringLiteral("3月3日 – 9日"));
        QCOMPARE(world.pane.previousButton()->toolTip(), QStringLiteral("前一周（Ctrl+[）"));
        QCOMPARE(world.pane.nextButton()->toolTip(), QStringLiteral("后一周（Ctrl+]）"));
        // Recordings a and b count; c falls on the 10th, one day past this range.
        QVERIFY(world.pane.coverageLine()->text().startsWith(QStringLiteral("3月3日 – 9日 · 2 段录音 · ")));
        QCOMPARE(world.pane.viewPicker()->options().first(), QStringLiteral("周报"));
        QCOMPARE(world.pane.templatePicker()->options().first(), QStringLiteral("每周回顾"));
        QCOMPARE(world.pane.composer()->scopePicker()->options().last(), QStringLiteral("问这一周"));
        // The week that holds today is 本周 everywhere.
        QVERIFY(world.showWeek(QStringLiteral("2025-03-14")));
        QCOMPARE(world.pane.weekPicker()->options().last(), QStringLiteral("本周"));
        QCOMPARE(world.pane.viewPicker()->options().first(), QStringLiteral("本周周报"));
        QVERIFY(world.pane.coverageLine()->text().startsWith(QStringLiteral("本周 · 1 段录音")));
        QCOMPARE(world.pane.composer()->scopePicker()->options().last(), QStringLiteral("问本周"));
        // Changing the day keeps the week view on, so the step that follows moves by seven days.
        world.desk.changeDay(Day::parse(wednesday));

        // A week back: the week before holds nothing.
        world.pane.previousButton()->click();
        // A step keeps the weekday: Wednesday 5 March less seven days is Wednesday 26 February,
        // not the Monday of that week.
        QCOMPARE(Day::key(world.desk.shownDay().day()), QStringLiteral("2025-02-26"));
        QCOMPARE(world.pane.dayTitle()->text(), QStringLiteral("2月24日 – 3月2日"));
        // isVisibleTo asks whether the widget would show inside the pane, whatever the state of
        // the window itself.
        QVERIFY(world.pane.emptyDay()->isVisibleTo(&world.pane));
        QCOMPARE(world.pane.emptyDay()->title(), QStringLiteral("这一周没有录音"));

        // Two weeks on, and back to the day view: the day's own label and steps.
        world.pane.nextButton()->click();
        world.pane.nextButton()->click();
        // 26 February plus fourteen days is 12 March, again a Wednesday.
        QCOMPARE(Day::key(world.desk.shownDay().day()), QStringLiteral("2025-03-12"));
        QCOMPARE(world.pane.dayTitle()->text(), QStringLiteral("3月10日 – 16日"));
        QVERIFY(!world.pane.emptyDay()->isVisibleTo(&world.pane));
        // Leaving the week keeps the day the steps reached, 12 March, and the same buttons then
        // move by one day.
        world.pane.weekPicker()->button(0)->click();
        QVERIFY(!world.desk.shownDay().week());
        QCOMPARE(world.pane.dayTitle()->text(), QStringLiteral("3月12日 周三"));
        QCOMPARE(world.pane.previousButton()->toolTip(), QStringLiteral("前一天（Ctrl+[）"));
        world.pane.previousButton()->click();
        QCOMPARE(Day::key(world.desk.shownDay().day()), QStringLiteral("2025-03-11"));
        // A day of another year names its year, in the bar as everywhere.
        world.desk.changeDay(Day::parse(QStringLiteral("2024-12-31")));
        QCOMPARE(world.pane.dayTitle()->text(), QStringLiteral("2024年12月31日 周二"));
        world.pane.weekPicker()->button(1)->click();
        // This week runs from Monday 30 December into January, so both ends carry their year.
        QCOMPARE(world.pane.dayTitle()->text(), QStringLiteral("2024年12月30日 – 2025年1月5日"));
    }

    void exportLabelsNameTheWeek_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("title");
        // Only this template changes with the range: it is set by its daily name, shown as 每周回顾
        // over a week, and exported as 周报 instead of 日报. The other two rows keep one title for
        // both.
        QTest::newRow("daily review") << QStringLiteral("每日回顾") << QStringLiteral("导出周报");
        QTest::newRow("promises") << QStringLiteral("承诺与待办") << QStringLiteral("导出待办");
        QTest::newRow("review of talks") << QStringLiteral("沟通复盘") << QStringLiteral("导出复盘");
    }

    void exportLabelsNameTheWeek()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, title);
        World world;
        // Set before the week is shown, so the report that showWeek waits for is made with this
        // template.
        world.desk.reports().setTemplateName(templateName);
        QVERIFY(world.showWeek(monday));
        QCOMPARE(world.pane.exportButton()->text(), title);
        const QString shown = templateName == QStringLiteral("每日回顾") ? QStringLiteral("每周回顾") : templateName;
        QCOMPARE(world.pane.exportButton()->toolTip(),
                 QStringLiteral("导出3月3日 – 9日的「") + shown + QStringLiteral("」为 TXT、PDF、ODT 或 Markdown"));
        // The copy button says 周报 for every template here, unlike the export button, whose text
        // follows the template.
        QCOMPARE(world.pane.copyButton()->toolTip(), QStringLiteral("复制3月3日 – 9日的周报"));
        // False asks for the day's title, which differs from the week's only for the daily review.
        QCOMPARE(ReportHeader::exportTitle(templateName, false),
                 templateName == QStringLiteral("每日回顾") ? QStringLiteral("导出日报") : title);
    }

    void weekQuotesNameTheirDayAndOpenIt()
    {
        World world;
        QVERIFY(world.showWeek(monday));
        QStringList chips;
        QuoteView *wednesdayQuote = nullptr;
        for (QuoteView *view : world.quotes()) {
            // A failed QVERIFY returns from the test, so the next line never reads through a null
            // chip.
            QVERIFY(view->chip());
            chips.append(view->chip()->text());
            if (view->item().id == QStringLiteral("b"))
                wednesdayQuote = view;
        }
        // The moment each was said, on its day; the one of a recording not selected names it.
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));
        // Recording a is selected, so its chip has only day and time: 09:30 plus 12 seconds is
        // still 09:30. Recording b is not, so its name is added.
        QCOMPARE(chips, (QStringList{QStringLiteral("回听 周一 09:30"), QStringLiteral("回听 周三 09:31 · 录音b")}));
        QVERIFY(wednesdayQuote);
        // The accessible name also gives the offset within the recording: 65 seconds is 01:05.
        QCOMPARE(wednesdayQuote->chip()->accessibleName(), QStringLiteral("回听 周三 09:31 录音b 01:05"));

        // One click moves the day, the selected recording and the playback position, yet the week
        // stays on and its title does not change.
        wednesdayQuote->chip()->click();
        QCOMPARE(Day::key(world.desk.shownDay().day()), wednesday);
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("b"));
        QCOMPARE(world.desk.playback().elapsed(), 65.0);
        QVERIFY(world.desk.shownDay().week());
        QCOMPARE(world.pane.dayTitle()->text(), QStringLiteral("3月3日 – 9日"));

        // The day's own report names no day.
        world.pane.weekPicker()->button(0)->click();
        // Waiting for the report alone is not enough, as its quote views must exist before first()
        // is called below. The day is Wednesday since the click, so the quote is b's.
        QVERIFY(QTest::qWaitFor([&] { return world.desk.reports().report().has_value() && !world.quotes().isEmpty(); }, 15000));
        QCOMPARE(world.quotes().first()->chip()->text(), QStringLiteral("回听 09:31"));
    }

    void composerAsksAboutTheWeek()
    {
        World world;
        // The bar stays on the single day here, so the week is chosen through the composer alone.
        world.desk.changeDay(Day::parse(wednesday));
        world.desk.conversation().setChat(true);
        Composer *composer = world.pane.composer();
        QCOMPARE(composer->scopePicker()->options(),
                 (QStringList{QStringLiteral("问全天"), QStringLiteral("只问这段"), QStringLiteral("问这一周")}));
        composer->scopePicker()->button(2)->click();
        // The scope is empty for the whole day, weekScope for the week, or a recording's id for
        // one recording.
        QCOMPARE(world.desk.conversation().scope(), Conversation::weekScope);
        QCOMPARE(composer->scopePicker()->currentIndex(), 2);
        QCOMPARE(composer->findChild<GrowingTextEdit *>()->placeholderText(), QStringLiteral("问问这一周的录音…"));
        QVERIFY(!composer->findChild<QToolButton *>()->isVisibleTo(&world.pane));
        QVERIFY(world.pane.discussion());
        QStringList titles;
        for (const QLabel *label : world.pane.discussion()->findChildren<QLabel *>())
            titles.append(label->text());
        // On failure the message lists every label found, joined by bars.
        QVERIFY2(titles.contains(QStringLiteral("3月3日 – 9日 问答")), qPrintable(titles.join(QLatin1Char('|'))));
        QVERIFY2(titles.contains(QStringLiteral("2 段录音")), qPrintable(titles.join(QLatin1Char('|'))));

        world.desk.conversation().setUseSmart(false);
        // Only recording a's line contains this word. It was made on Monday while Wednesday is
        // shown, so an answer quoting it shows that the question reached the whole week.
        world.desk.conversation().setQuestion(QStringLiteral("报价"));
        QCoro::waitFor(world.desk.analyze(QStringLiteral("ask")));
        // The quote views are waited for apart from the question itself, since the discussion may
        // build them after the task ends.
        QVERIFY(QTest::qWaitFor([&] { return !world.pane.discussion()->findChildren<QuoteView *>().isEmpty(); }, 5000));
        QCOMPARE(world.pane.discussion()->findChildren<QuoteView *>().first()->chip()->text(), QStringLiteral("回听 周一 09:30 · 录音a"));

        composer->scopePicker()->button(0)->click();
        QVERIFY(world.desk.conversation().scope().isEmpty());
        QCOMPARE(composer->scopePicker()->currentIndex(), 0);
    }

    void composerScopeFollowsTheBar()
    {
        World world;
        Composer *composer = world.pane.findChild<Composer *>();
        QVERIFY(composer);
        const auto placeholder = [composer] { return composer->findChild<GrowingTextEdit *>()->placeholderText(); };
        QCOMPARE(composer->scopePicker()->currentIndex(), 0);
        QVERIFY(world.showWeek(monday));
        // Picking the week in the bar moves the composer's scope with it, with no click in the
        // composer.
        QCOMPARE(world.desk.conversation().scope(), Conversation::weekScope);
        QCOMPARE(composer->scopePicker()->currentIndex(), 2);
        QCOMPARE(placeholder(), QStringLiteral("问问这一周的录音…"));

        world.pane.weekPicker()->button(0)->click();
        QVERIFY(world.desk.conversation().scope().isEmpty());
        QCOMPARE(composer->scopePicker()->currentIndex(), 0);
        QCOMPARE(placeholder(), QStringLiteral("问问这一天的录音…"));

        // One recording asked about stays asked about when the day shows again.
        world.pane.weekPicker()->button(1)->click();
        // This narrows the scope to the selected recording while the week is still shown. Going
        // back to the day resets only a week scope, so the recording's id survives.
        world.desk.askSelected();
        world.pane.weekPicker()->button(0)->click();
        QCOMPARE(world.desk.conversation().scope(), world.desk.shownDay().currentID());
    }

    void weekReportGroupsQuotesUnderTheirDays()
    {
        World world;
        // Wednesday's quote first, as a model may give them.
        world.install.plan({{QStringLiteral("quick:每日回顾"),
                             QJsonObject{{QStringLiteral("groups"),
                                          QJsonArray{QJsonObject{{QStringLiteral("heading"), QStringLiteral("要点")},
                                                                 {QStringLiteral("items"),
                                                                  QJsonArray{quote(QStringLiteral("b"), 65, QStringLiteral("就这么定了。")),
                                                                             quote(QStringLiteral("a"), 12, QStringLiteral("周五之前把报价发给客户。"))}}}}}}}});
        // The planned answer must be in place by now, because this call has the report made. It is
        // keyed by the daily template's name although a week is asked for.
        QVERIFY(world.showWeek(wednesday));
        QVERIFY(!world.quotes().isEmpty());
        QStringList read; // the section's day headings and quotes, in the order they stand
        // Both quotes belong to one group, so the first quote's parent holds the whole section.
        QLayout *section = world.quotes().first()->parentWidget()->layout();
        // The layout is walked by index because its order is the order on screen; findChildren
        // would follow the order of the child lists instead.
        for (int i = 0; i < section->count(); ++i) {
            // This is null for a spacer or a nested layout. qobject_cast accepts null, and the
            // second branch tests for it before reading the name.
            QWidget *widget = section->itemAt(i)->widget();
            if (auto view = qobject_cast<QuoteView *>(widget))
                read.append(view->item().id);
            else if (widget && widget->objectName() == QLatin1String("dayHeading"))
                read.append(static_cast<QLabel *>(widget)->text());
        }
        // The plan gave b before a, but the days stand in date order, each heading directly above
        // its own quote.
        QCOMPARE(read, (QStringList{QStringLiteral("3月3日 周一"), QStringLiteral("a"), QStringLiteral("3月5日 周三"),
                                    QStringLiteral("b")}));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(tst_ResultsWeek)
#include "tst_ResultsWeek.moc"
