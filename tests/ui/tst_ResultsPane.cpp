// The results pane: empty days, the report header and daily report, quote rows and their
// play chips, the discussion and the composer, against a Desk over a temporary library
// and an engine script that answers with fixed pages.

#include "ResultsFixture.h"

#include "ui/Composer.h"
#include "ui/DayBar.h"
#include "ui/Discussion.h"
#include "ui/Icons.h"
#include "ui/QuoteView.h"
#include "ui/ReportView.h"
#include "ui/ResultsPane.h"
#include "ui/Theme.h"
#include "ui/widgets/Chip.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/GrowingTextEdit.h"
#include "ui/widgets/PlainButton.h"
#include "ui/widgets/SegmentedPicker.h"
#include "ui/widgets/TrailingSymbolButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace results;

namespace {

// Recordings in these tests are put on day5, while day6 stays without any, so moving the desk to
// day6 gives an empty day even when the library itself holds a recording.
const QString day5 = QStringLiteral("2025-03-05");
const QString day6 = QStringLiteral("2025-03-06");

// Members are built in the order they are declared, so desk has to stay last: it is constructed
// from the dialogs, the locations, the preferences and the clock above it, and is destroyed before
// them. For the same reason a pane or view is declared after its World, so that it goes before the
// desk it was given.
struct World
{
    Install install;
    FakeDialogs dialogs;
    // The constructor that takes a length names desk in its own initializer list, which replaces
    // this default initializer, so a World builds one Desk in either case.
    Desk desk{dialogs, quietPlayers(), install.locations, install.preferences, install.clock};

    World() = default;
    /// With players that last as long as recordings of that many seconds.
    explicit World(double playerSeconds)
        : desk{dialogs, quietPlayers(playerSeconds), install.locations, install.preferences, install.clock}
    {
    }

    // Blocks until the desk's start coroutine has finished, then drops whatever error it left, so
    // a later look at desk.error() sees what came after the start.
    void start()
    {
        QCoro::waitFor(desk.start());
        desk.setError(std::nullopt);
    }
    /// Starts and waits for the background excerpt report of the shown day.
    bool startWithReport()
    {
        start();
        // The report arrives after start() has returned, so this polls for up to 15 seconds. It
        // gives false on a timeout, which is why callers wrap it in QVERIFY.
        return QTest::qWaitFor([this] { return desk.reports().report().has_value(); }, 15000);
    }
    // Runs a question to its end and blocks meanwhile. The result says that the desk is idle
    // again, not that an answer came; a test that needs the answer looks at the turns or at the
    // discussion. Tests that want the excerpt answer call setUseSmart(false) first.
    bool ask(const QString &question)
    {
        desk.conversation().setQuestion(question);
        QCoro::waitFor(desk.analyze(QStringLiteral("ask")));
        return desk.busy().isEmpty();
    }
};

// Collects what a user could read below root: label texts first, then button texts, with repeats
// kept. isVisibleTo() is asked against the window and not isVisible(), so this also works for a
// pane that was never shown, while anything under a hidden parent is left out.
QStringList texts(const QWidget *root)
{
    QStringList all;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root->window()))
            all.append(label->text());
    }
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(root->window()))
            all.append(button->text());
    }
    return all;
}

// Finds the first button whose text matches exactly and that is not hidden. A hidden button counts
// as missing, so nullptr serves to show that a button is not offered.
QAbstractButton *buttonNamed(const QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->text() == text && button->isVisibleTo(root->window()))
            return button;
    }
    return nullptr;
}

// An empty array still writes the groups key, which makes a different page from one that lacks the
// key; reportSections_data uses both.
QJsonObject reportPage(const QJsonArray &groups)
{
    return {{QStringLiteral("groups"), groups}};
}

QJsonObject section(const QString &heading, const QJsonArray &items)
{
    return {{QStringLiteral("heading"), heading}, {QStringLiteral("items"), items}};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to fill the rows for the test of the same name. Tests that need a desk build their own
// World, so requests, clipboard entries and dialog records are counted from zero. Most panes are
// never shown, hence isVisibleTo(); tests about geometry, focus or scrolling show theirs.
class tst_ResultsPane final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void helpers_data();
    void helpers();
    void emptyDay_data();
    void emptyDay();
    void pickersWithoutSelection_data();
    void pickersWithoutSelection();
    void noTranscript();
    void reportSections_data();
    void reportSections();
    void smartReportPutOffSaysWhy();
    void exportTitlePerTemplate_data();
    void exportTitlePerTemplate();
    void pendingLine_data();
    void pendingLine();
    void copyCheckmarkOutlastsSecondPress();
    void chipText_data();
    void chipText();
    void currentChipFollowsPlayback();
    void turns_data();
    void turns();
    void summaryOfOnlyQuote_data();
    void summaryOfOnlyQuote();
    void blankQuestionDoesNotSend_data();
    void blankQuestionDoesNotSend();
    void recordingMenuMovesScope();
    void scrollFollowsNewestTurn();
    void scrollFollowsNewestTurnThroughARebuild();
    void suggestionFocusesField();
    void fieldGrowsUpToFourLines();
};

void tst_ResultsPane::initTestCase()
{
    // Runs once before the first test, so the widgets of all tests are built under the same theme,
    // including those whose colours are compared with Theme::primary and Theme::secondary.
    Theme::apply();
}

void tst_ResultsPane::helpers_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("icon");
    QTest::newRow("next steps") << QStringLiteral("接下来要做") << QStringLiteral("checkmark.square");
    QTest::newRow("promises") << QStringLiteral("明确的承诺") << QStringLiteral("checkmark.square");
    QTest::newRow("roles") << QStringLiteral("分工与安排") << QStringLiteral("checkmark.square");
    QTest::newRow("follow-up") << QStringLiteral("沟通与跟进") << QStringLiteral("checkmark.square");
    QTest::newRow("open") << QStringLiteral("待确认") << QStringLiteral("text.alignleft");
    QTest::newRow("other notes") << QStringLiteral("其他记录") << QStringLiteral("text.alignleft");
    // A heading outside the known ones gets the flag.
    QTest::newRow("anything else") << QStringLiteral("要点") << QStringLiteral("flag");
    // The trailing space is deliberate: headings are compared whole and untrimmed, so this one
    // falls through to the flag although it looks like the first row.
    QTest::newRow("near miss") << QStringLiteral("接下来要做 ") << QStringLiteral("flag");
}

void tst_ResultsPane::helpers()
{
    QFETCH(QString, heading);
    QFETCH(QString, icon);
    QCOMPARE(ReportView::groupIcon(heading), icon);
    // Every heading symbol has a drawing.
    QVERIFY(Icons::has(icon));
}

void tst_ResultsPane::emptyDay_data()
{
    QTest::addColumn<bool>("otherDays");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty library") << false << QStringLiteral("添加第一段录音");
    QTest::newRow("recordings on other days") << true << QStringLiteral("当天没有录音");
}

// The title depends on the whole library and not just on the shown day. With a recording on day5
// and the desk on day6 it says that the day has no recordings; with no recording anywhere it
// invites the user to add the first one.
void tst_ResultsPane::emptyDay()
{
    QFETCH(bool, otherDays);
    QFETCH(QString, title);
    World world;
    if (otherDays)
        world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"));
    world.start();
    // The day is changed before the pane exists, so this covers how a pane is first filled rather
    // than how it follows a change of day.
    world.desk.changeDay(Day::parse(day6));
    ResultsPane pane(world.desk, false);

    QVERIFY(pane.emptyDay()->isVisibleTo(&pane));
    QCOMPARE(pane.emptyDay()->title(), title);
    QCOMPARE(pane.emptyDay()->description(), QStringLiteral("导入从录音卡、安克录音豆或其他设备导出的音频。"));
    QVERIFY(!pane.composer()->isVisibleTo(&pane));
    QCOMPARE(pane.dayTitle()->text(), QStringLiteral("2025年3月6日 周四")); // the clock says 2026

    QCOMPARE(pane.emptyDay()->actionButton()->text(), QStringLiteral("导入录音"));
    pane.emptyDay()->actionButton()->click();
    // Importing begins with a confirmation. FakeDialogs keeps the text of each one, so a single
    // entry means the click asked once.
    QCOMPARE(world.dialogs.confirmTexts.size(), 1);
}

// In these rows the picker appears whenever a recording is selected. The toggle needs a selection
// too, and in addition either hidden details or a compact pane: selected with details shown gives
// no toggle in a wide pane but gives one in a compact pane.
void tst_ResultsPane::pickersWithoutSelection_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("details");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("picker");
    QTest::addColumn<bool>("toggle");
    QTest::newRow("nothing selected") << false << true << false << false << false;
    QTest::newRow("nothing selected, compact") << false << false << true << false << false;
    QTest::newRow("selected, details shown") << true << true << false << true << false;
    QTest::newRow("selected, details hidden") << true << false << false << true << true;
    QTest::newRow("selected, compact") << true << true << true << true << true;
}

void tst_ResultsPane::pickersWithoutSelection()
{
    QFETCH(bool, selected);
    QFETCH(bool, details);
    QFETCH(bool, compact);
    QFETCH(bool, picker);
    QFETCH(bool, toggle);
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"));
    world.start();
    // Starting the desk selects a recording by itself, so the cases with nothing selected have to
    // clear it afterwards.
    if (!selected)
        world.desk.select(std::nullopt);
    world.desk.setShowingDetails(details);
    ResultsPane pane(world.desk, compact);

    QCOMPARE(pane.viewPicker()->isVisibleTo(&pane), picker);
    QCOMPARE(pane.detailsToggle()->isVisibleTo(&pane), toggle);
    if (toggle) {
        pane.detailsToggle()->click();
        // The rows cover both directions: hidden details are shown by the click, and in the
        // compact row shown details are hidden.
        QCOMPARE(world.desk.showingDetails(), !details);
    }
    if (picker) {
        // Button 1 is the question view. The click has to reach the conversation, and the picker
        // has to agree with it afterwards.
        pane.viewPicker()->button(1)->click();
        QVERIFY(world.desk.conversation().chat());
        QCOMPARE(pane.viewPicker()->currentIndex(), 1);
    }
}

void tst_ResultsPane::noTranscript()
{
    World world;
    // Put without any lines, the recording has no transcript, and the rest of this test depends on
    // that.
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"));
    world.start();
    ResultsPane pane(world.desk, false);

    QVERIFY(texts(pane.scrollArea()).contains(QStringLiteral("转写后可查看日报")));
    // With no text to take excerpts from, starting the desk sends nothing to the engine.
    QVERIFY(world.install.requests().isEmpty());

    // Switches to the question view with the selected recording as its scope. From here on the
    // pane has a discussion, which explains why nothing can be asked yet and offers to transcribe.
    world.desk.askSelected();
    QVERIFY(pane.discussion());
    const QStringList shown = texts(pane.discussion());
    QVERIFY(shown.contains(QStringLiteral("单段问答")));
    QVERIFY(shown.contains(QStringLiteral("先为录音转写或导入文字。")));
    QVERIFY(shown.contains(QStringLiteral("转写这段录音")));
    QVERIFY(!pane.composer()->field()->isEnabled());
    QCOMPARE(pane.composer()->field()->placeholderText(), QStringLiteral("所选录音还没有转写"));
    QVERIFY(!pane.composer()->sendButton()->isEnabled());
}

// Copy and export depend on whether the report has sections, not on whether those sections hold
// quotes: a heading with no items enables both. An empty groups array and a missing groups key
// both count as a report without sections.
void tst_ResultsPane::reportSections_data()
{
    QTest::addColumn<QJsonObject>("page");
    QTest::addColumn<bool>("enabled");
    const QJsonArray items = {quote(QStringLiteral("a"), 0, QStringLiteral("周五之前把报价发给客户。"))};
    QTest::newRow("one section") << reportPage({section(QStringLiteral("接下来要做"), items)}) << true;
    QTest::newRow("an empty section still counts") << reportPage({section(QStringLiteral("待确认"), {})}) << true;
    QTest::newRow("no sections") << reportPage({}) << false;
    QTest::newRow("no groups key") << QJsonObject{{QStringLiteral("summary"), QStringLiteral("无")}} << false;
}

void tst_ResultsPane::reportSections()
{
    QFETCH(QJsonObject, page);
    QFETCH(bool, enabled);
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    // A key joins the kind of analysis and what it is for, here the excerpt report of the template
    // shown at start. The plan has to be in place before startWithReport(), because the desk asks
    // for that report in the background without further prompting.
    world.install.plan({{QStringLiteral("quick:每日回顾"), page}});
    // Built before the desk starts, so the pane has to pick up the recording and the finished
    // report through the desk's changes.
    ResultsPane pane(world.desk, false);
    QVERIFY(world.startWithReport());

    QCOMPARE(pane.copyButton()->isEnabled(), enabled);
    QCOMPARE(pane.exportButton()->isEnabled(), enabled);
    const QStringList shown = texts(pane.scrollArea());
    // The line saying there are no excerpts and the enabled buttons exclude each other: the report
    // shows either sections or this line.
    QCOMPARE(shown.contains(QStringLiteral("暂无相关摘录，可以换一个模板。")), !enabled);
    QCOMPARE(pane.coverageLine()->text(), QStringLiteral("全天 · 1 段录音 · 本地摘录"));
    // An excerpt report offers the smart one.
    QVERIFY(buttonNamed(&pane, QStringLiteral("智能整理")));
    // For the page without a groups key, value() is undefined and toArray() gives an empty array,
    // so the loop body does not run.
    for (const QJsonValue group : page.value(QStringLiteral("groups")).toArray()) {
        const QString heading = group[QStringLiteral("heading")].toString();
        QVERIFY(shown.contains(heading));
        // The label that draws a section's symbol carries the icon name as its object name, which
        // is how it is found here.
        QVERIFY(pane.scrollArea()->findChild<QLabel *>(ReportView::groupIcon(heading)));
    }
    if (enabled) {
        pane.exportButton()->click();
        // The export asks where to save, and FakeDialogs records the name suggested for the file.
        QCOMPARE(world.dialogs.suggestedNames.size(), 1);
    }
}

// Putting off the model's download leaves the excerpt report in place and adds the reason to the
// coverage line. It counts as a choice and not as a failure, so the desk has no error at the end.
void tst_ResultsPane::smartReportPutOffSaysWhy()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    ResultsPane pane(world.desk, false);
    QVERIFY(world.startWithReport());
    // Set once the excerpt report is there, so that the refusal meets the smart report asked for
    // by the click below.
    world.dialogs.consent = false; // 稍后 on the model's download

    QAbstractButton *smart = buttonNamed(&pane, QStringLiteral("智能整理"));
    QVERIFY(smart);
    smart->click();

    // The click returns before the desk has finished, so the text is polled. The first three parts
    // are the same as for a plain excerpt report; the reason is appended as a fourth.
    QTRY_COMPARE(pane.coverageLine()->text(),
                 QStringLiteral("全天 · 1 段录音 · 本地摘录 · 本机分析模型未安装，先给出按关键词摘出的原话。"));
    QCOMPARE(world.dialogs.questions.size(), 1);
    // In a narrow pane the line wraps beside 智能整理 instead of running under it.
    pane.resize(560, 700);
    // The checks below compare real positions and heights, which the layout settles once the pane
    // is on screen at the narrow width.
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QLabel *line = pane.coverageLine();
    // Both rectangles are mapped into the pane's coordinates, since the position of a widget is
    // otherwise relative to its own parent and the two could not be compared.
    const QRect lineAt(line->mapTo(&pane, QPoint(0, 0)), line->size());
    const QRect buttonAt(smart->mapTo(&pane, QPoint(0, 0)), smart->size());
    QVERIFY(smart->isVisible());
    QVERIFY2(lineAt.right() < buttonAt.left(), qPrintable(QStringLiteral("%1 %2").arg(lineAt.right()).arg(buttonAt.left())));
    // The label must be at least as tall as its wrapped text needs at this width, otherwise the
    // last line would be cut off.
    QVERIFY(line->height() >= line->heightForWidth(line->width()));
    QVERIFY(!world.desk.error());
}

// The index is used both for the list in Reports::templates() and for the buttons of the template
// picker, so the two have to keep the same order. The title follows the kind of document, while
// the tooltip names the template itself.
void tst_ResultsPane::exportTitlePerTemplate_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::newRow("daily review") << 0 << QStringLiteral("导出日报");
    QTest::newRow("promises and tasks") << 1 << QStringLiteral("导出待办");
    QTest::newRow("communication review") << 2 << QStringLiteral("导出复盘");
}

void tst_ResultsPane::exportTitlePerTemplate()
{
    QFETCH(int, index);
    QFETCH(QString, title);
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "先过一下进度。"}}));
    // Index 0 is the template already shown after the start, so clicking its button changes
    // nothing and its report is still there. For the other two the click leaves the desk without a
    // report until the new one has arrived.
    ResultsPane pane(world.desk, false);
    QVERIFY(world.startWithReport());

    const QString name = Reports::templates().at(index);
    pane.templatePicker()->button(index)->click();
    QCOMPARE(world.desk.reports().templateName(), name);
    QCOMPARE(pane.exportButton()->text(), title);
    QCOMPARE(pane.exportButton()->toolTip(), QStringLiteral("导出全天的「") + name + QStringLiteral("」为 TXT、PDF、ODT 或 Markdown"));
    // Choosing a template without its report asks for the excerpt report of it.
    QVERIFY(QTest::qWaitFor([&] { return world.desk.reports().report().has_value(); }, 15000));
    const QList<QJsonObject> requests = world.install.requests();
    QCOMPARE(requests.last().value(QStringLiteral("template")).toString(), name);
    QCOMPARE(requests.last().value(QStringLiteral("action")).toString(), QStringLiteral("quick"));
    // One for the template shown at start, one more only for a template newly chosen.
    QCOMPARE(requests.size(), index == 0 ? 1 : 2);
}

// The button offers to transcribe everything when no recording has text yet, and the remaining
// ones when some have: 3 of 3 pending gives the first wording, 2 of 5 the second. With none
// pending the line is hidden, so its texts are left empty here.
void tst_ResultsPane::pendingLine_data()
{
    QTest::addColumn<int>("recordings");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("button");
    QTest::newRow("all three pending") << 3 << 3 << QStringLiteral("3 段待转写") << QStringLiteral("全部转写");
    QTest::newRow("two of five") << 5 << 2 << QStringLiteral("2 段待转写") << QStringLiteral("转写剩余录音");
    QTest::newRow("none") << 2 << 0 << QString() << QString();
}

void tst_ResultsPane::pendingLine()
{
    QFETCH(int, recordings);
    QFETCH(int, pending);
    QFETCH(QString, label);
    QFETCH(QString, button);
    World world;
    for (int i = 0; i < recordings; ++i) {
        // The first ones stay without text. With 5 recordings and 2 pending, r0 and r1 have none
        // and r2 to r4 have a line each.
        const bool transcribed = i >= pending;
        // The index becomes the second digit of the hour, so r0 starts at 10:00 and r4 at 14:00.
        // This gives distinct, valid times for indexes 0 to 9.
        world.install.put(QStringLiteral("r%1").arg(i), day5, QStringLiteral("1%1:00").arg(i),
                          transcribed ? lines({{0, "有文字。"}}) : QList<Segment>());
    }
    world.start();
    ResultsPane pane(world.desk, false);

    QCOMPARE(pane.pendingLabel()->isVisibleTo(&pane), pending > 0);
    if (pending > 0) {
        QCOMPARE(pane.pendingLabel()->text(), label);
        QCOMPARE(pane.pendingButton()->text(), button);
    }
    // The question view keeps the line only while questions are about the whole day.
    world.desk.conversation().askDay();
    QCOMPARE(pane.pendingLabel()->isVisibleTo(&pane), pending > 0);
    world.desk.askSelected();
    QVERIFY(!pane.pendingLabel()->isVisibleTo(&pane));
}

// Follows the checkmark by the clock. The first press starts a wait of about 1.6 s, a second press
// at 0.5 s copies again but must not prolong it, and the pane announces two changes in all: on at
// the first press and off at the end of the first wait.
void tst_ResultsPane::copyCheckmarkOutlastsSecondPress()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    ResultsPane pane(world.desk, false);
    QVERIFY(world.startWithReport());
    QVERIFY(pane.copyButton()->isEnabled());
    // Created before the first press, so that the change to true is counted as well.
    QSignalSpy copied(&pane, &ResultsPane::copiedChanged);

    QElapsedTimer clock;
    clock.start();
    pane.copyButton()->click();
    // The mark is set within the click itself, so no waiting is needed here.
    QVERIFY(pane.copied());
    QCOMPARE(pane.copyButton()->symbol(), QStringLiteral("checkmark"));
    QCOMPARE(world.dialogs.clipboard.size(), 1);
    QVERIFY(world.dialogs.clipboard.first().contains(QStringLiteral("周五之前把报价发给客户。")));

    // Brings the second press well inside the first wait. The gap also separates the two possible
    // ends: 1.6 s for the first wait, and 0.5 + 1.6 = 2.1 s for the second.
    QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= 500; }));
    QVERIFY(pane.copied());
    pane.copyButton()->click();
    QCOMPARE(world.dialogs.clipboard.size(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(!pane.copied(), 4000);
    // Read right after the mark has gone, since the bounds below leave only half a second for a
    // slow event loop.
    const qint64 ended = clock.elapsed();
    // The first wait ends the checkmark, not the second one (which would end after 2.1 s).
    QVERIFY2(ended >= 1600 && ended < 2100, qPrintable(QString::number(ended)));
    QCOMPARE(pane.copyButton()->symbol(), QStringLiteral("doc.on.doc"));
    QCOMPARE(copied.size(), 2);
    QCOMPARE(copied.at(0).at(0).toBool(), true);
    QCOMPARE(copied.at(1).at(0).toBool(), false);
    // The second wait ending changes nothing more.
    QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= 2300; }));
    QCOMPARE(copied.size(), 2);
}

// A chip names the moment on the clock and not the offset: start time plus offset, with the
// seconds dropped. 14:00 plus 198 s is 14:03:18 and reads 14:03; 23:50 plus 1200 s is 00:10 and is
// marked as the next day. The title is added when the quote belongs to a recording other than the
// selected one.
void tst_ResultsPane::chipText_data()
{
    QTest::addColumn<QString>("time");      ///< when recording a starts
    QTest::addColumn<QString>("otherTime"); ///< when recording b of the same day starts
    QTest::addColumn<double>("start");      ///< the quote's offset in a
    QTest::addColumn<QString>("selected");  ///< the recording selected when the quote is drawn
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("when");      ///< the moment as the tooltip names it
    QTest::addColumn<bool>("elided");
    // Long enough not to fit the width a chip may take when it names another recording, which
    // forces the elided case.
    const QString longTitle = QStringLiteral("周一上午与华东区客户关于年度报价和交付排期的电话沟通");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // Qt Test reads the plain literals in the rows below as UTF-8 when the column is a QString, so
    // they can stand beside QStringLiteral.
    const QString title = QStringLiteral("晨会");
    // A 30-minute recording that starts at 14:00, quoted at 03:18, 15:04 and 26:51.
    QTest::newRow("03:18 into it") << "14:00" << "15:00" << 198.0 << a << title << "回听 14:03" << "14:03" << false;
    QTest::newRow("15:04 into it") << "14:00" << "15:00" << 904.0 << a << title << "回听 14:15" << "14:15" << false;
    QTest::newRow("26:51 into it") << "14:00" << "15:00" << 1611.0 << a << title << "回听 14:26" << "14:26" << false;
    QTest::newRow("two recordings in one minute name the moment")
        << "09:30" << "09:30" << 65.0 << a << title << "回听 09:31" << "09:31" << false;
    QTest::newRow("a quote of another recording names it")
        << "09:30" << "09:30" << 65.0 << b << title << "回听 09:31 · 晨会" << "09:31" << false;
    QTest::newRow("its long title gives way, the moment stays")
        << "09:30" << "14:00" << 65.0 << b << longTitle << QStringLiteral("回听 09:31 · ") + longTitle << "09:31" << true;
    QTest::newRow("said after midnight") << "23:50" << "09:00" << 1200.0 << a << title << "回听 次日 00:10"
                                         << "次日 00:10" << false;
}

void tst_ResultsPane::chipText()
{
    QFETCH(QString, time);
    QFETCH(QString, otherTime);
    QFETCH(double, start);
    QFETCH(QString, selected);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, when);
    QFETCH(bool, elided);
    // The players last 1800 s like recording a, so the jump made by clicking the chip stays within
    // the recording even for the quote at 1611 s.
    World world(1800);
    world.install.put(QStringLiteral("a"), day5, time, lines({{0, "开场。"}, {start, "报价。"}}), title, 1800);
    world.install.put(QStringLiteral("b"), day5, otherTime, lines({{0, "另一段。"}}));
    world.start();
    // Selects before the view is built, because the chip's text depends on which recording is
    // current. In the rows with b selected, the quote from a has to name its recording.
    world.desk.select(Recording::find(world.desk.shownDay().today(), selected));
    QCOMPARE(world.desk.shownDay().currentID(), selected);

    const Quote item{QStringLiteral("a"), start, QStringLiteral("报价。"), std::nullopt};
    QuoteView view(world.desk, item, false);
    view.resize(600, 80);
    // The width of the chip and the text it has room for are known after layout, so the view is
    // shown and not just constructed.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Chip *chip = view.chip();
    QVERIFY(chip);
    QCOMPARE(chip->text(), text);
    const QString offset = durationLabel(start);
    // The tooltip and the accessible name give the moment, the full title and the offset whichever
    // recording is selected, so nothing is lost when the chip itself is shortened. They differ in
    // the spacing before the offset: two spaces here, one there.
    QCOMPARE(chip->toolTip(), QStringLiteral("回听 ") + when + QLatin1Char(' ') + title + QStringLiteral("  ") + offset);
    QCOMPARE(chip->accessibleName(), QStringLiteral("回听 ") + when + QLatin1Char(' ') + title + QLatin1Char(' ') + offset);
    // A chip of the selected recording takes no more than its size hint; one that names another
    // recording is held to 132 pixels, and its title has to fit in what the moment leaves.
    QVERIFY(chip->width() <= (selected == QStringLiteral("a") ? chip->sizeHint().width() : 132));
    if (elided) {
        // Too long for the chip: the title's end gives way, the moment stays whole.
        QVERIFY2(chip->shownText().startsWith(QStringLiteral("回听 ") + when + QStringLiteral(" · ")),
                 qPrintable(chip->shownText()));
        QVERIFY(chip->shownText().endsWith(QStringLiteral("…")));
    } else {
        QCOMPARE(chip->shownText(), text);
    }

    // The click selects the quote's recording when another one is current, then puts playback at
    // the quote's offset.
    chip->click();
    QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));
    QCOMPARE(world.desk.playback().elapsed(), start);
    // Its recording is the selected one now: the moment alone names it.
    QCOMPARE(chip->text(), QStringLiteral("回听 ") + when);

    // A quote of a recording that is not on the day has no chip.
    const Quote elsewhere{QStringLiteral("gone"), 3, QStringLiteral("别处。"), std::nullopt};
    QuoteView orphan(world.desk, elsewhere, false);
    QVERIFY(!orphan.chip());
}

// A chip is current while playback of the selected recording is within the segment the quote
// starts. For the quote at 12.5 s, with the next segment at 30 s, position 20 lies inside and 31
// lies past it; 12.5 itself already counts.
void tst_ResultsPane::currentChipFollowsPlayback()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"),
                      lines({{0, "开场。"}, {12.5, "周五之前把报价发给客户。"}, {30, "散会。"}}));
    world.install.put(QStringLiteral("b"), day5, QStringLiteral("11:00"), lines({{12.5, "别的录音。"}}));
    world.start();
    QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));

    QuoteView view(world.desk, {QStringLiteral("a"), 12.5, QStringLiteral("周五之前把报价发给客户。"), std::nullopt}, false);
    QuoteView other(world.desk, {QStringLiteral("b"), 12.5, QStringLiteral("别的录音。"), std::nullopt}, false);
    QVERIFY(!view.chip()->isCurrent());

    world.desk.playback().jump(20, false);
    QVERIFY(view.chip()->isCurrent());
    QVERIFY(!other.chip()->isCurrent()); // same start, but not the selected recording
    world.desk.playback().jump(31, false);
    QVERIFY(!view.chip()->isCurrent());
    world.desk.playback().jump(12.5, false);
    QVERIFY(view.chip()->isCurrent());
    // Choosing the other recording ends the mark: the position no longer belongs to the recording
    // this quote comes from.
    world.desk.select(world.desk.shownDay().today().at(1));
    QVERIFY(!view.chip()->isCurrent());
}

void tst_ResultsPane::turns_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("fresh answer") << false;
    QTest::newRow("material changed since") << true;
}

// Takes one question through the whole discussion: suggestions, the answer with its quotes and
// then, in the second row, the same answer after its material has changed. A stale turn keeps its
// text in the secondary colour, loses its chips, source line and notice, and offers to ask again.
void tst_ResultsPane::turns()
{
    QFETCH(bool, changed);
    World world;
    // Kept as a copy, so that the recording can be changed and handed back to the desk further
    // down.
    Recording a = world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"),
                                    lines({{0, "周五之前把报价发给客户。"}}));
    world.install.put(QStringLiteral("b"), day5, QStringLiteral("11:00"), lines({{4, "下周再约。"}}));
    world.install.plan({{QStringLiteral("quick:ask"),
                         QJsonObject{{QStringLiteral("summary"), QStringLiteral("要发报价。")},
                                     {QStringLiteral("notice"), QStringLiteral("只找到两处。")},
                                     {QStringLiteral("items"),
                                      QJsonArray{quote(QStringLiteral("a"), 0, QStringLiteral("周五之前把报价发给客户。")),
                                                 quote(QStringLiteral("b"), 4, QStringLiteral("下周再约。"))}}}}});
    world.start();
    // The plan above holds an answer for the excerpt kind, so the question has to go that way and
    // not to the smart analysis.
    world.desk.conversation().setUseSmart(false);
    ResultsPane pane(world.desk, false);
    world.desk.conversation().askDay();
    // Before the first question the suggestions offer themselves and fill the field.
    const QList<TrailingSymbolButton *> offers = pane.discussion()->findChildren<TrailingSymbolButton *>();
    QCOMPARE(offers.size(), 2);
    QCOMPARE(offers.at(1)->title(), QStringLiteral("最后决定了什么？"));
    QCOMPARE(offers.at(1)->toolTip(), QStringLiteral("填入问题"));
    // A suggestion fills in the question without sending it. The conversation and the field both
    // have to show it.
    offers.at(1)->click();
    QCOMPARE(world.desk.conversation().question(), QStringLiteral("最后决定了什么？"));
    QCOMPARE(pane.composer()->field()->toPlainText(), QStringLiteral("最后决定了什么？"));
    // The spaces around the question are deliberate: below, the turn and the refilled field show
    // it trimmed.
    QVERIFY(world.ask(QStringLiteral("  有哪些需要跟进的事？ ")));
    QCOMPARE(world.desk.conversation().turns().size(), 1);
    if (changed) {
        // A line added to a recording the answer was drawn from makes the turn stale as soon as
        // the desk has taken the update. The answer itself is not asked for again.
        a.segments.append({20, QStringLiteral("补一句。")});
        world.desk.update(a);
        QVERIFY(world.desk.conversation().turns().first().stale);
    }

    Discussion *discussion = pane.discussion();
    QVERIFY(discussion);
    // Collected after the possible change, so that one list serves both rows.
    const QStringList shown = texts(discussion);
    QVERIFY(shown.contains(QStringLiteral("全天问答")));
    QVERIFY(shown.contains(QStringLiteral("有哪些需要跟进的事？")));
    QCOMPARE(shown.contains(QStringLiteral("资料已更新 · 旧回答")), changed);
    QCOMPARE(shown.contains(QStringLiteral("本地摘录")), !changed);
    QCOMPARE(shown.contains(QStringLiteral("只找到两处。")), !changed);
    // Suggestions go once the scope has a turn.
    QVERIFY(discussion->findChildren<TrailingSymbolButton *>().isEmpty());

    const QList<QuoteView *> quotes = discussion->findChildren<QuoteView *>();
    QCOMPARE(quotes.size(), 2);
    const QColor expected = changed ? Theme::secondary(pane.palette()) : Theme::primary(pane.palette());
    for (QuoteView *quote : quotes) {
        QCOMPARE(quote->isStale(), changed);
        // The chip is not merely hidden: a stale quote has none, and chip() gives nullptr.
        QCOMPARE(quote->chip() == nullptr, changed);
        QCOMPARE(quote->textLabel()->palette().color(QPalette::WindowText), expected);
    }
    auto summary = discussion->findChild<QLabel *>(QStringLiteral("summary"));
    QVERIFY(summary);
    QCOMPARE(summary->palette().color(QPalette::WindowText), expected);

    QAbstractButton *retry = buttonNamed(discussion, QStringLiteral("重新提问"));
    QCOMPARE(retry != nullptr, changed);
    if (retry) {
        QCOMPARE(retry->toolTip(), QStringLiteral("填回原问题"));
        // Brings the original question back into the conversation and the field, and the question
        // view stays open.
        retry->click();
        QCOMPARE(world.desk.conversation().question(), QStringLiteral("有哪些需要跟进的事？"));
        QCOMPARE(pane.composer()->field()->toPlainText(), QStringLiteral("有哪些需要跟进的事？"));
        QVERIFY(world.desk.conversation().chat());
    }
}

// The summary is left out when it would add nothing: when it is empty, or when it equals the text
// of the only quote. With two quotes it stays even if it repeats one of them, and with no quotes
// it is all there is to read.
void tst_ResultsPane::summaryOfOnlyQuote_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("quotes");
    QTest::addColumn<bool>("shown");
    const QString words = QStringLiteral("周五之前把报价发给客户。");
    QTest::newRow("repeats its only quote") << words << QStringList{words} << false;
    QTest::newRow("says more than its quote") << QStringLiteral("要在周五前发报价。") << QStringList{words} << true;
    QTest::newRow("equals one of two quotes") << words << QStringList{words, QStringLiteral("下周再约。")} << true;
    QTest::newRow("no quotes") << QStringLiteral("没有找到。") << QStringList{} << true;
    QTest::newRow("empty summary") << QString() << QStringList{words} << false;
}

void tst_ResultsPane::summaryOfOnlyQuote()
{
    QFETCH(QString, summary);
    QFETCH(QStringList, quotes);
    QFETCH(bool, shown);
    // The list is built by a lambda that is called on the spot. The commas inside it do not split
    // the macro's arguments, because the whole expression sits within the parentheses of the
    // showsSummary() call.
    QCOMPARE(Discussion::showsSummary(summary, [&] {
                 QList<Quote> items;
                 for (const QString &text : quotes)
                     items.append({QStringLiteral("a"), 0, text, std::nullopt});
                 return items;
             }()),
             shown);

    // And through the discussion the user sees.
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    QJsonArray items;
    for (const QString &text : quotes)
        items.append(quote(QStringLiteral("a"), 0, text));
    world.install.plan({{QStringLiteral("quick:ask"),
                         QJsonObject{{QStringLiteral("summary"), summary}, {QStringLiteral("items"), items}}}});
    world.start();
    world.desk.conversation().setUseSmart(false);
    ResultsPane pane(world.desk, false);
    world.desk.conversation().askDay();
    QVERIFY(world.ask(QStringLiteral("报价什么时候发？")));
    QVERIFY(pane.discussion());
    // The label is not created at all when there is nothing to show, so findChild() decides it; a
    // label that was just hidden would still be found.
    QCOMPARE(pane.discussion()->findChild<QLabel *>(QStringLiteral("summary")) != nullptr, shown);
    QCOMPARE(pane.discussion()->findChildren<QuoteView *>().size(), quotes.size());
}

void tst_ResultsPane::blankQuestionDoesNotSend_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("sends");
    QTest::newRow("spaces") << QStringLiteral("   ") << false;
    QTest::newRow("spaces and line breaks") << QStringLiteral(" \n \n ") << false;
    // U+3000 is the full-width space of Chinese input. It must count as blank just like an
    // ordinary space.
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << false;
    QTest::newRow("words among spaces") << QStringLiteral("  最后决定了什么？ \n") << true;
}

void tst_ResultsPane::blankQuestionDoesNotSend()
{
    QFETCH(QString, question);
    QFETCH(bool, sends);
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "最后定了周五。"}}));
    // Waits for the background report first, so that its request is already in the count taken
    // below and its end cannot show up as a busy change.
    QVERIFY(world.startWithReport());
    world.desk.conversation().setUseSmart(false);
    ResultsPane pane(world.desk, false);
    world.desk.conversation().askDay();
    const int before = int(world.install.requests().size());

    world.desk.conversation().setQuestion(question);
    GrowingTextEdit *field = pane.composer()->field();
    // The field shows the question as it was set, blanks included. Trimming happens on sending, as
    // the request's text further down shows.
    QCOMPARE(field->toPlainText(), question);
    QCOMPARE(pane.composer()->sendButton()->isEnabled(), sends);
    QSignalSpy busy(&world.desk, &Desk::busyChanged);
    QTest::keyClick(field, Qt::Key_Return);
    // Return never ends up as a line break in the field.
    QCOMPARE(field->toPlainText(), question);
    if (sends) {
        // Waits for the turn and for the desk to be idle, since the new line typed at the end
        // should not meet a running analysis.
        QVERIFY(QTest::qWaitFor([&] { return world.desk.conversation().turns().size() == 1 && world.desk.busy().isEmpty(); }, 15000));
        QCOMPARE(world.install.requests().size(), before + 1);
        QCOMPARE(world.install.requests().last().value(QStringLiteral("question")).toString(),
                 QStringLiteral("最后决定了什么？"));
    } else {
        QCOMPARE(busy.size(), 0);
        QVERIFY(world.desk.conversation().turns().isEmpty());
        // Qt ignores click() on a disabled button, so this has to leave the desk and the engine
        // untouched.
        pane.composer()->sendButton()->click();
        QCOMPARE(busy.size(), 0);
        QCOMPARE(world.install.requests().size(), before);
    }

    // Shift+Return starts a new line instead.
    world.desk.conversation().setQuestion(QStringLiteral("第一行"));
    // Places the cursor after the text, so the line break is added at the end and not before the
    // first character.
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(world.desk.conversation().question(), QStringLiteral("第一行\n"));
}

// The scope picker, the recording menu, the desk's selection and the conversation's scope have to
// move together. An empty scope means the whole day; otherwise it is the ID of the recording asked
// about.
void tst_ResultsPane::recordingMenuMovesScope()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "上午。"}}), QStringLiteral("晨会"));
    world.install.put(QStringLiteral("b"), day5, QStringLiteral("14:00"), lines({{0, "下午。"}}), QStringLiteral("客户电话"));
    world.start();
    ResultsPane pane(world.desk, false);
    Composer *composer = pane.composer();
    QVERIFY(!composer->recordingMenu()->isVisibleTo(&pane));
    QCOMPARE(composer->field()->placeholderText(), QStringLiteral("问问这一天的录音…"));

    // Narrows the questions to the selected recording, here a, and also opens the question view,
    // as the check of chat() shows.
    composer->scopePicker()->button(1)->click();
    QCOMPARE(world.desk.conversation().scope(), QStringLiteral("a"));
    QVERIFY(world.desk.conversation().chat());
    QVERIFY(composer->recordingMenu()->isVisibleTo(&pane));
    QCOMPARE(composer->recordingMenu()->text(), QStringLiteral("09:30 晨会"));
    QCOMPARE(composer->field()->placeholderText(), QStringLiteral("问问这段录音…"));
    QVERIFY(texts(pane.discussion()).contains(QStringLiteral("单段问答")));

    const QList<QAction *> items = composer->recordingMenu()->menu()->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1)->text(), QStringLiteral("14:00 客户电话"));
    // Choosing from the menu does more than change the scope: the desk selects that recording too,
    // so the rest of the window follows.
    items.at(1)->trigger();
    QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("b"));
    QCOMPARE(world.desk.conversation().scope(), QStringLiteral("b"));
    QVERIFY(world.desk.conversation().chat());
    QCOMPARE(composer->recordingMenu()->text(), QStringLiteral("14:00 客户电话"));
    QCOMPARE(composer->scopePicker()->currentIndex(), 1);

    composer->scopePicker()->button(0)->click();
    QVERIFY(world.desk.conversation().scope().isEmpty());
    QVERIFY(!composer->recordingMenu()->isVisibleTo(&pane));

    // With nothing selected, "只问这段" has nothing to narrow to and the picker stays put.
    world.desk.select(std::nullopt);
    composer->scopePicker()->button(1)->click();
    QVERIFY(world.desk.conversation().scope().isEmpty());
    QCOMPARE(composer->scopePicker()->currentIndex(), 0);

    // Button 0 answers by excerpts and button 1 by the smart analysis.
    composer->methodPicker()->button(0)->click();
    QVERIFY(!world.desk.conversation().useSmart());
    composer->methodPicker()->button(1)->click();
    QVERIFY(world.desk.conversation().useSmart());
}

// Covers when the view moves by itself: down to the end of the newest turn after an answer, and up
// to the top whenever another view or scope is opened.
void tst_ResultsPane::scrollFollowsNewestTurn()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    world.start();
    world.desk.conversation().setUseSmart(false);
    ResultsPane pane(world.desk, false);
    pane.resize(700, 600);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    world.desk.conversation().askDay();
    // Identifies the page being scrolled. The question view about the whole day has this key, with
    // nothing after the dash; a report has the name of its template.
    QCOMPARE(pane.scrollKey(), QStringLiteral("chat-"));
    QScrollBar *bar = pane.scrollArea()->verticalScrollBar();
    // Six turns are meant to be taller than the 600-pixel pane, so that there is something to
    // scroll.
    for (int i = 0; i < 6; ++i)
        QVERIFY(world.ask(QStringLiteral("第 %1 个问题").arg(i + 1)));
    QTRY_VERIFY(bar->maximum() > 0);
    // The newest turn ends at the bottom edge of the view.
    const auto lastBottom = [&] {
        QWidget *block = pane.discussion()->turnBlock(world.desk.conversation().turns().last().id);
        return block->mapTo(pane.scrollArea()->viewport(), QPoint(0, block->height())).y();
    };
    QTRY_COMPARE(lastBottom(), pane.scrollArea()->viewport()->height());

    // Another view starts at the top; coming back to the question view does too.
    bar->setValue(bar->maximum() / 2);
    world.desk.conversation().setChat(false);
    QCOMPARE(pane.scrollKey(), world.desk.reports().templateName());
    QCOMPARE(bar->value(), 0);
    world.desk.conversation().setChat(true);
    QCOMPARE(bar->value(), 0);
    // A question about one recording starts that scope's own list; back on the whole day,
    // the next new turn brings the view down again.
    world.desk.askSelected();
    QVERIFY(world.ask(QStringLiteral("只问这段")));
    // The one quote belongs to the question just asked; the quotes of the six whole-day turns are
    // not part of this scope's list.
    QCOMPARE(pane.discussion()->findChildren<QuoteView *>().size(), 1);
    world.desk.conversation().askDay();
    QCOMPARE(bar->value(), 0);
    QVERIFY(world.ask(QStringLiteral("又一个全天问题")));
    QTRY_COMPARE(lastBottom(), pane.scrollArea()->viewport()->height());
}

// The page can be built again before the view has gone down to a new answer (the day's
// records or the turns change once more meanwhile, as they do on a loaded machine): the view
// still ends on the newest answer.
void tst_ResultsPane::scrollFollowsNewestTurnThroughARebuild()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    world.start();
    world.desk.conversation().setUseSmart(false);
    ResultsPane pane(world.desk, false);
    pane.resize(700, 600);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    world.desk.conversation().askDay();
    for (int i = 0; i < 5; ++i)
        QVERIFY(world.ask(QStringLiteral("第 %1 个问题").arg(i + 1)));
    QTRY_VERIFY(pane.scrollArea()->verticalScrollBar()->maximum() > 0);

    // Right after the pane has taken the sixth answer, before the event loop runs again.
    bool rebuilt = false;
    // Connected after the pane was built, so for a direct connection Qt calls the pane's own slot
    // first and this one in the same emission. The records are then changed after the pane has
    // taken the new answer but before it has had a chance to scroll.
    connect(&world.desk.conversation(), &Conversation::turnsChanged, &pane, [&] {
        if (rebuilt || world.desk.conversation().turns().size() != 6)
            return;
        // Set before the records are changed, so that if the change leads to turnsChanged again,
        // the nested call returns at once instead of going round in a loop.
        rebuilt = true;
        QList<Recording> records = world.desk.shownDay().records();
        records.first().title = QStringLiteral("改过的标题");
        // A new title alone is enough to have the page built again; the turns and their quotes
        // stay as they are.
        world.desk.shownDay().setRecords(records);
    });
    QVERIFY(world.ask(QStringLiteral("第 6 个问题")));
    // Makes sure the interruption did take place; otherwise the final check would show no more
    // than the plain case does.
    QVERIFY(rebuilt);
    const auto lastBottom = [&] {
        QWidget *block = pane.discussion()->turnBlock(world.desk.conversation().turns().last().id);
        return block->mapTo(pane.scrollArea()->viewport(), QPoint(0, block->height())).y();
    };
    QTRY_COMPARE(lastBottom(), pane.scrollArea()->viewport()->height());
}

void tst_ResultsPane::suggestionFocusesField()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    world.start();
    ResultsPane pane(world.desk, false);
    pane.show();
    // hasFocus() is true for a widget in the active window alone, so showing the pane is not
    // enough for this test.
    pane.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&pane));
    world.desk.conversation().askDay();
    // Puts the focus elsewhere first, so that finding it in the field afterwards is due to the
    // click on the suggestion.
    pane.viewPicker()->setFocus();
    const QList<TrailingSymbolButton *> offers = pane.discussion()->findChildren<TrailingSymbolButton *>();
    QCOMPARE(offers.size(), 2);
    offers.first()->click();
    QTRY_VERIFY(pane.composer()->field()->hasFocus());
    QCOMPARE(pane.composer()->field()->toPlainText(), QStringLiteral("有哪些需要跟进的事？"));
    QVERIFY(pane.composer()->sendButton()->isEnabled());
}

// Records the field's height for 1, 2, 4, 5 and 9 lines of text. It has to grow up to four lines
// and then stay, with the scroll bar allowed once the text no longer fits.
void tst_ResultsPane::fieldGrowsUpToFourLines()
{
    World world;
    world.install.put(QStringLiteral("a"), day5, QStringLiteral("09:30"), lines({{0, "周五之前把报价发给客户。"}}));
    world.start();
    ResultsPane pane(world.desk, false);
    pane.resize(700, 700);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    GrowingTextEdit *field = pane.composer()->field();
    QList<int> heights;
    for (int count : {1, 2, 4, 5, 9}) {
        QStringList rows;
        for (int i = 0; i < count; ++i)
            rows.append(QStringLiteral("第%1行").arg(i + 1));
        world.desk.conversation().setQuestion(rows.join(QLatin1Char('\n')));
        // Lets the pending layout requests run, so that the height read next belongs to the text
        // just set.
        QCoreApplication::processEvents();
        heights.append(field->height());
    }
    QVERIFY2(heights[0] < heights[1] && heights[1] < heights[2], qPrintable(QString::number(heights[1])));
    // Four lines is as tall as it gets; beyond that the field scrolls.
    QCOMPARE(heights[3], heights[2]);
    QCOMPARE(heights[4], heights[2]);
    QCOMPARE(field->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Clearing the text has to undo both effects: an empty field is as tall as one with a single
    // line, and the scroll bar is switched off again.
    world.desk.conversation().setQuestion(QString());
    QCoreApplication::processEvents();
    QCOMPARE(field->height(), heights[0]);
    QCOMPARE(field->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Provides main() with the application object that widgets need. The include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header, so its generated
// code has to be compiled here.
QTEST_MAIN(tst_ResultsPane)
#include "tst_ResultsPane.moc"
