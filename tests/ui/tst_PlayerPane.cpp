/*
 * Checks PlayerPane, which shows one recording with its transcript lines and playback controls, on
 * two levels. Its static helpers are called with a Recording built in memory. The other tests
 * store a recording through window::Library, load the library's Desk, build the pane from the
 * selected record of the shown day, and compare its widgets with the desk before and after clicks.
 * That order is needed: the record has to be stored before desk.load, and the load has to come
 * before the pane, whose constructor is given a dereferenced selection.
 */
#include "WindowFixture.h"

#include "ui/Controls.h"
#include "ui/PlayerPane.h"
#include "ui/Theme.h"
#include "library/base/ProcessStamp.h"
#include "ui/Waveform.h"
#include "ui/Workspace.h"
#include "ui/widgets/PlainButton.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

// Qt Test runs a slot once for each row of the slot with the same name plus _data. QFETCH finds a
// column by its name and type, so a column renamed or retyped in one of the two has to change in
// the other.
class tst_PlayerPane final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void factsLine_data();
    void factsLine();
    void askOffered_data();
    void askOffered();
    void rateLabels();
    void emptyStates_data();
    void emptyStates();
    void linesAndTheCurrentOne();
    void rateMenuSetsTheRate();
    void stepsAndEdit();
    void playbackNoteAnswersEveryPress();
    void lowPaneKeepsItsControlsWhole_data();
    void lowPaneKeepsItsControlsWhole();
};

namespace {

} // namespace

void tst_PlayerPane::factsLine_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("model"); // the speech model's folder, if any
    QTest::addColumn<QString>("facts");
    // The expected strings also pin the separator: a part that is missing takes its dot with it,
    // so an empty source makes the line begin at the time, with no leading " · ".
    QTest::newRow("all three") << QStringLiteral("手机") << QStringLiteral("本机转写") << QString()
                               << QStringLiteral("手机 · 09:30 · 本机转写");
    QTest::newRow("time alone") << QString() << QString() << QString() << QStringLiteral("09:30");
    QTest::newRow("no source") << QString() << QStringLiteral("导入文字") << QString() << QStringLiteral("09:30 · 导入文字");
    QTest::newRow("no method") << QStringLiteral("录音卡") << QString() << QString() << QStringLiteral("录音卡 · 09:30");
    QTest::newRow("written by the high-accuracy model") << QStringLiteral("手机") << QStringLiteral("本机转写")
                                                        << QStringLiteral("whisper-large-v3-turbo")
                                                        << QStringLiteral("手机 · 09:30 · 本机转写 · 高精度模型转写");
    // The model's label is added after the method and does not depend on it: the method here is
    // 已校对, and 标准模型转写 still follows.
    QTest::newRow("proofread since") << QString() << QStringLiteral("已校对") << QStringLiteral("whisper-small")
                                     << QStringLiteral("09:30 · 已校对 · 标准模型转写");
    // An unknown folder name is left out, not shown raw, so this row ends at the method just as a
    // row without a model does.
    QTest::newRow("a model this build does not know") << QString() << QStringLiteral("本机转写")
                                                      << QStringLiteral("whisper-tiny") << QStringLiteral("09:30 · 本机转写");
}

void tst_PlayerPane::factsLine()
{
    QFETCH(QString, source);
    QFETCH(QString, method);
    QFETCH(QString, model);
    QFETCH(QString, facts);
    Recording r;
    r.time = QStringLiteral("09:30");
    r.source = source;
    r.method = method;
    // Each row gets the same single line, so the cases differ in source, method and model alone.
    r.segments = {{0, QStringLiteral("好的。")}};
    if (!model.isEmpty())
        r.speechModel = model;
    QCOMPARE(PlayerPane::factsLine(r), facts);
}

void tst_PlayerPane::askOffered_data()
{
    QTest::addColumn<bool>("lines");
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("offered");
    QTest::newRow("no lines") << false << false << QString() << false;
    QTest::newRow("lines, report showing") << true << false << QString() << true;
    // The scope matches the recording, yet the button stays because the chat is not showing.
    // Hiding it takes both conditions at once.
    QTest::newRow("lines, scoped but report showing") << true << false << QStringLiteral("r1") << true;
    QTest::newRow("questions about the day") << true << true << QString() << true;
    QTest::newRow("questions about another") << true << true << QStringLiteral("r2") << true;
    QTest::newRow("questions already about it") << true << true << QStringLiteral("r1") << false;
}

void tst_PlayerPane::askOffered()
{
    QFETCH(bool, lines);
    QFETCH(bool, chat);
    QFETCH(QString, scope);
    QFETCH(bool, offered);
    Recording r;
    r.id = QStringLiteral("r1");
    if (lines)
        r.segments = {{0, QStringLiteral("一句")}};
    // The rows amount to one rule: there are lines, and it is not the case that the chat shows
    // with its scope equal to this id. With the id "r1", a scope of "r2" or an empty one counts as
    // being about something else.
    QCOMPARE(PlayerPane::offersAsk(r, chat, scope), offered);
}

void tst_PlayerPane::rateLabels()
{
    QStringList labels;
    for (float rate : PlayerPane::rates())
        labels << PlayerPane::rateLabel(rate);
    // Joining the labels pins their number and order too. rateMenuSetsTheRate depends on that
    // order when it picks a menu item by index.
    QCOMPARE(labels.join(QLatin1Char(' ')), QStringLiteral("0.75× 1× 1.25× 1.5× 2×"));
    // 1.1 is not among the offered rates, and 1.1f has no exact binary form, so this shows that
    // the label rounds and does not print stray digits.
    QCOMPARE(PlayerPane::rateLabel(1.1f), QStringLiteral("1.1×"));
}

void tst_PlayerPane::emptyStates_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("recogniser");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Empty means that the transcribe button has to be hidden, not that it shows no text.
    QTest::addColumn<QString>("button");
    QTest::newRow("never transcribed") << false << false << true << QStringLiteral("待转写")
                                       << QStringLiteral("识别中文语音，或导入已有文字。") << QStringLiteral("本机转写");
    // Without the model's file the explanation changes, while the title and the button stay as in
    // the first row.
    QTest::newRow("waiting for the speech model")
        << false << false << false << QStringLiteral("待转写")
        << QStringLiteral("本机中文语音模型未安装：可在“文件 › 本机模型…”里安装后转写，或导入已有文字。")
        << QStringLiteral("本机转写");
    QTest::newRow("recognition failed") << true << false << true << QStringLiteral("转写失败")
                                        << QStringLiteral("识别服务意外退出。") << QStringLiteral("重新转写");
    // Nothing to transcribe, play or change until it stops.
    QTest::newRow("being recorded") << false << true << true << QStringLiteral("录音中")
                                    << QStringLiteral("正在录音，停止后才能回听、转写和修改。") << QString();
}

void tst_PlayerPane::emptyStates()
{
    QFETCH(bool, failed);
    QFETCH(bool, recording);
    QFETCH(bool, recogniser);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, button);
    window::Library library;
    Recording r = library.add(QStringLiteral("空的"), QStringLiteral("2026-05-01"), QStringLiteral("09:00"),
                              QString(), 1);
    if (failed)
        r.failure = QStringLiteral("识别服务意外退出。");
    if (recording)
        r.capturing = ProcessStamp::mine();
    library.save(r);
    Desk &desk = *library.desk;
    ServiceModel speech;
    speech.path = QStringLiteral("models/speech-test.bin");
    // Has to equal the number of bytes written to the file below, so that the declared model and
    // the one on disk agree in both path and size.
    speech.bytes = 4;
    desk.models().setSpeechModel({speech});
    if (recogniser) {
        QDir().mkpath(library.locations.root + QStringLiteral("/models"));
        QFile file(library.locations.root + QLatin1Char('/') + speech.path);
        // The file object ends with this block, which flushes and closes it before the desk loads.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("abcd") == 4);
    }
    desk.load(std::nullopt, std::nullopt, false);
    PlayerPane pane(desk, *desk.shownDay().selected());
    pane.resize(336, 800);
    // isVisible() is false for a child of a window that is not shown, so the checks below need
    // this call even though nothing is clicked.
    pane.show();
    QVERIFY(pane.emptyTitle()->isVisible());
    QCOMPARE(pane.emptyTitle()->text(), title);
    QCOMPARE(pane.emptyText()->text(), text);
    QCOMPARE(pane.transcribeButton()->isVisible(), !button.isEmpty());
    if (!button.isEmpty())
        QCOMPARE(pane.transcribeButton()->text(), button);
    QCOMPARE(desk.held(r.id), recording);
    // Failed and untranscribed recordings can still be given text by hand; one being recorded
    // cannot.
    QCOMPARE(pane.editTranscriptButton()->isEnabled(), !recording);
    QVERIFY(pane.lineRows().isEmpty());
    QCOMPARE(pane.editTranscriptButton()->text(), QStringLiteral("导入或填写"));
    QVERIFY(!pane.askButton()->isVisible());
    // The record has no source and no method, so the facts line comes down to the time, in the
    // failed and recording states as well.
    QCOMPARE(pane.factsLabel()->text(), QStringLiteral("09:00"));
}

void tst_PlayerPane::linesAndTheCurrentOne()
{
    window::Library library;
    Recording r = library.add(QStringLiteral("长会"), QStringLiteral("2026-05-02"), QStringLiteral("09:00"),
                              QStringLiteral("手机"), 30, QStringLiteral("wav"));
    for (int i = 0; i < 25; ++i)
        r.segments.append({i * 1.0, QStringLiteral("第%1句：这一句足够长，长到要换行才能放下，好看清楚高亮和滚动。").arg(i)});
    r.method = QStringLiteral("本机转写");
    library.save(r);
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    PlayerPane pane(desk, *desk.shownDay().selected());
    pane.resize(336, 700);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));

    QCOMPARE(pane.lineRows().size(), 25);
    QCOMPARE(pane.editTranscriptButton()->text(), QStringLiteral("校对"));
    QVERIFY(pane.askButton()->isVisible());
    QCOMPARE(pane.askButton()->toolTip(), QStringLiteral("只问「长会」"));
    QCOMPARE(pane.factsLabel()->text(), QStringLiteral("手机 · 09:00 · 本机转写"));
    // Nothing has played yet: position 0 already falls in the first line, because that line starts
    // at 0.
    QVERIFY(pane.lineRows()[0]->isCurrent());

    // A click on a line plays from its start; the last line that began is lit and brought into view.
    QTest::mouseClick(pane.lineRows()[20], Qt::LeftButton);
    QCOMPARE(desk.playback().elapsed(), 20.0);
    QCOMPARE(desk.line(), 20);
    QVERIFY(pane.lineRows()[20]->isCurrent());
    QVERIFY(!pane.lineRows()[0]->isCurrent());
    QWidget *viewport = pane.lineList()->viewport();
    // Scrolling may finish after the click returns, hence the retry. The row is mapped into the
    // viewport's coordinates and has to fit in it whole; a row cut off at the edge does not pass.
    QTRY_VERIFY(viewport->rect().contains(
        QRect(pane.lineRows()[20]->mapTo(viewport, QPoint(0, 0)), pane.lineRows()[20]->size())));
    QCOMPARE(pane.elapsedLabel()->text(), QStringLiteral("00:20"));

    // Questions scoped to this recording hide "只问这段".
    desk.conversation().setScope(r.id);
    // The scope and the chat are set one after the other, and the check waits for both, since
    // either one alone would leave the button offered.
    desk.conversation().setChat(true);
    QVERIFY(!pane.askButton()->isVisible());
    // The chat stays on and the scope alone is cleared, so the button's return shows that the pane
    // follows the conversation while it is open.
    desk.conversation().setScope(QString());
    QVERIFY(pane.askButton()->isVisible());
}

void tst_PlayerPane::rateMenuSetsTheRate()
{
    window::Library library;
    library.add(QStringLiteral("快慢"), QStringLiteral("2026-05-03"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    PlayerPane pane(desk, *desk.shownDay().selected());
    QCOMPARE(pane.rateButton()->text(), QStringLiteral("1×"));
    const QList<QAction *> items = pane.rateButton()->menu()->actions();
    // Guards the index below: the items follow PlayerPane::rates(), so items[3] is the fourth of
    // 0.75, 1, 1.25, 1.5 and 2.
    QCOMPARE(items.size(), 5);
    for (QAction *item : items)
        QVERIFY(!item->isCheckable());
    items[3]->trigger();
    // The action has to reach the desk's playback as well as the button. Checking the text alone
    // would pass even if the speed never changed.
    QCOMPARE(desk.playback().rate(), 1.5f);
    QCOMPARE(pane.rateButton()->text(), QStringLiteral("1.5×"));
}

void tst_PlayerPane::stepsAndEdit()
{
    window::Library library;
    const Recording r = library.add(QStringLiteral("步进"), QStringLiteral("2026-05-04"), QStringLiteral("09:00"),
                                    QString(), 20, QStringLiteral("wav"));
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    PlayerPane pane(desk, *desk.shownDay().selected());
    // Starting at 3 makes one step back of 5 seconds aim at -2, which has to stop at 0. Two steps
    // forward then go 0, 5, 10, still inside the 20 seconds of the recording.
    desk.playback().jump(3, false);
    QAbstractButton *backward = nullptr, *forward = nullptr, *more = nullptr, *close = nullptr;
    // These buttons are found by accessible name, which makes the names part of what is tested: a
    // changed name leaves its pointer null and the test stops at the QVERIFY below.
    for (QAbstractButton *button : pane.findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == QStringLiteral("后退 5 秒"))
            backward = button;
        else if (button->accessibleName() == QStringLiteral("前进 5 秒"))
            forward = button;
        else if (button->accessibleName() == QStringLiteral("更多操作"))
            more = button;
        else if (button->accessibleName() == QStringLiteral("收起录音详情"))
            close = button;
    }
    QVERIFY(backward && forward && more && close);
    QTest::mouseClick(backward, Qt::LeftButton);
    QCOMPARE(desk.playback().elapsed(), 0.0);
    // Stepping moves the position without starting playback, which is also why the play button
    // still reads 播放 further down.
    QVERIFY(!desk.playback().playing());
    QTest::mouseClick(forward, Qt::LeftButton);
    QTest::mouseClick(forward, Qt::LeftButton);
    QVERIFY(std::abs(desk.playback().elapsed() - 10) < 0.01);
    QCOMPARE(pane.playButton()->accessibleName(), QStringLiteral("播放"));
    QCOMPARE(pane.playButton()->toolTip(), QStringLiteral("播放（Ctrl+P）"));

    // Editing has to be the first entry. value(0) gives a null pointer for an empty menu, where
    // indexing would be out of range.
    QCOMPARE(qobject_cast<QToolButton *>(more)->menu()->actions().value(0), pane.editAction());
    QCOMPARE(pane.editAction()->text(), QStringLiteral("编辑录音…"));
    pane.editAction()->trigger();
    QVERIFY(desk.editing());
    QCOMPARE(desk.editing()->id, r.id);
    // Closing changes the desk's showingDetails(). The pane is a local object and lives on, so its
    // menu can still be used below.
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!desk.showingDetails());

    // Removing is in the same menu, and asks first.
    QVERIFY(qobject_cast<QToolButton *>(more)->menu()->actions().contains(pane.removeAction()));
    QCOMPARE(pane.removeAction()->text(), QStringLiteral("移除录音…"));
    pane.removeAction()->trigger();
    // The alert must open without a nested event loop: otherwise trigger() would not return until
    // it was answered, and this line could not find it.
    QMessageBox *alert = pane.findChild<QMessageBox *>();
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("从录音库移除「步进」？"));
    alert->findChild<QPushButton *>(QStringLiteral("remove"))->click();
    // Confirming moves the recording to the trash and takes it out of the shown day. Both are
    // checked, since either could happen without the other.
    QCOMPARE(desk.trashed().size(), 1);
    QVERIFY(desk.shownDay().records().isEmpty());
}

void tst_PlayerPane::playbackNoteAnswersEveryPress()
{
    // A machine without audio output: play() never starts.
    window::Library library([](const QString &) -> std::unique_ptr<AudioPlayer> { return std::make_unique<support::SilentPlayer>(20); });
    library.add(QStringLiteral("无声"), QStringLiteral("2026-05-04"), QStringLiteral("09:00"), QString(), 20, QStringLiteral("wav"));
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    PlayerPane pane(desk, *desk.shownDay().selected());
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QVERIFY(!pane.playbackNote()->isVisible());
    const QColor secondary = Theme::secondary(pane.palette());
    // At the second press the note is already on screen, so the change of colour alone shows that
    // the press was taken. The wait for the quiet colour at the end of each round keeps the second
    // check from passing on the first press's highlight.
    for (int press = 0; press < 2; ++press) {
        QTest::mouseClick(pane.playButton(), Qt::LeftButton);
        QVERIFY(pane.playbackNote()->isVisible());
        QCOMPARE(pane.playbackNote()->text(), QStringLiteral("无法播放：这台电脑没有可用的音频输出。"));
        // Lit at each press, back to the quiet colour a moment later.
        QVERIFY(pane.playbackNote()->palette().color(QPalette::WindowText) != secondary);
        QTRY_COMPARE_WITH_TIMEOUT(pane.playbackNote()->palette().color(QPalette::WindowText), secondary, 5000);
    }
    // The failure is told in the note alone; the desk's own error has to stay unset.
    QCOMPARE(desk.error(), std::nullopt);
}

// The slots defined below are already declared in the class, so the generated meta-object code can
// refer to them before their bodies appear.
NORVA_WINDOW_TEST_MAIN(tst_PlayerPane)
#include "tst_PlayerPane.moc"

void tst_PlayerPane::lowPaneKeepsItsControlsWhole_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("lines");
    // The window's lowest workspace (a small or scaled screen), and the designed one.
    QTest::newRow("lowest, with lines") << Workspace::smallestHeight << true;
    // Without lines the pane shows its empty title, text and transcribe button, so a different set
    // of widgets competes for the same height.
    QTest::newRow("lowest, untranscribed") << Workspace::smallestHeight << false;
    QTest::newRow("designed, untranscribed") << Workspace::designedMinimum.height() << false;
}

void tst_PlayerPane::lowPaneKeepsItsControlsWhole()
{
    QFETCH(int, height);
    QFETCH(bool, lines);
    window::Library library;
    Recording r = library.add(QStringLiteral("周会"), QStringLiteral("2026-05-01"), QStringLiteral("09:00"), QString(), 20);
    if (lines)
        r.segments = support::lines({{0, "第一句。"}, {4, "第二句。"}, {8, "第三句。"}, {12, "第四句。"}, {16, "第五句。"}});
    library.save(r);
    Desk &desk = *library.desk;
    desk.load(std::nullopt, std::nullopt, false);
    // Placed as the workspace places it: given its room, whatever its layout asks for.
    QWidget row;
    row.resize(336, height);
    // A top-level window is kept at its layout's minimum size, which would hide the squeeze this
    // test is after; a child takes the geometry it is given. Declared after row, the pane is
    // destroyed first and leaves its parent, so row does not delete it a second time.
    PlayerPane pane(desk, *desk.shownDay().selected(), &row);
    pane.setGeometry(0, 0, 336, height);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    // Puts a widget's rectangle into the pane's coordinates, so that widgets nested in different
    // containers can be compared.
    const auto on = [&pane](const QWidget *widget) { return QRect(widget->mapTo(&pane, QPoint(0, 0)), widget->size()); };
    const QRect wave = on(pane.waveform());
    const QRect elapsed = on(pane.elapsedLabel());
    QVERIFY2(!wave.intersects(elapsed), qPrintable(QStringLiteral("time %1 on the waveform %2…%3")
                                                        .arg(elapsed.top()).arg(wave.top()).arg(wave.bottom())));
    // A label can avoid the waveform and still be squeezed until its digits are cut, so its height
    // is checked separately.
    QVERIFY(elapsed.height() >= pane.elapsedLabel()->minimumSizeHint().height());
    const QRect play = on(pane.playButton());
    QVERIFY(pane.rect().contains(play));
    QVERIFY2(play.height() >= pane.playButton()->sizeHint().height(),
             qPrintable(QStringLiteral("play %1 high of %2").arg(play.height()).arg(pane.playButton()->sizeHint().height())));
    // QRect::bottom() is top + height - 1, so widgets that touch still pass: a label at 100 with a
    // height of 20 ends at 119, and a button at 120 is below it.
    QVERIFY(play.top() > elapsed.bottom());
    const QRect edit = on(pane.editTranscriptButton());
    QVERIFY(pane.rect().contains(edit));
    QVERIFY(edit.top() > play.bottom());
}
