/*
 * Exercises the main row of panes as a user meets it: which panes show at which width, dropped
 * files, background imports, error alerts, the playback clock, the editor sheet and the Tab order.
 * Most cases build a window::Library, take its Desk and put a Workspace over it. The Desk is the
 * shared state: a test changes it and looks at the widgets, or acts on the widgets and looks at
 * the Desk. The fixture is declared before the Workspace, so the Desk is still there when the
 * widgets are destroyed. Changes that need the event loop are awaited with the QTRY macros; the
 * others must show at once.
 */
#include "WindowFixture.h"

#include "ui/ImportPanel.h"
#include "ui/LibraryPane.h"
#include "ui/PlayerPane.h"
#include "ui/RecordEditor.h"
#include "ui/ResultsPane.h"
#include "ui/Workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

class tst_Workspace final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void widths_data();
    void widths();
    void panesFollowTheWidth_data();
    void panesFollowTheWidth();
    void noDetailsWithoutASelection();
    void onlyLocalFilesAreKept();
    void dropOpensTheImportSheet();
    void dropOfNoFilesOpensNothing();
    void importRunsBehindTheWindow();
    void backgroundWorkShowsWithTheLibraryHidden();
    void alertClearsTheError();
    void alertShowsTheWholeSentence();
    void clockFollowsPlayback();
    void editorSheetSavesAndRemoves();
    void tabFollowsThePanesAsTheyAreRead();

private:
    static void drop(Workspace &workspace, const QList<QUrl> &urls, bool *entered = nullptr);
};

void tst_Workspace::widths_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("library");
    QTest::addColumn<double>("libraryWidth");
    QTest::addColumn<double>("detailsWidth");

    // With a recording selected and its details wanted.
    QTest::newRow("1069 hides the library") << 1069.0 << true << false << 230.0 << 310.0;
    QTest::newRow("1070 shows all three") << 1070.0 << false << true << 230.0 << 310.0;
    QTest::newRow("800") << 800.0 << true << false << 230.0 << 310.0;
    QTest::newRow("1200") << 1200.0 << false << true << 243.6 << 336.0;
    QTest::newRow("1600") << 1600.0 << false << true << 274.0 << 430.0;
    // 0.203 × 1345 = 273.035, still under the cap of 274, while the details get 0.28 × 1345 =
    // 376.6.
    QTest::newRow("1345 just below the library cap") << 1345.0 << false << true << 273.035 << 376.6;
}

void tst_Workspace::widths()
{
    QFETCH(double, width);
    QFETCH(bool, compact);
    QFETCH(bool, library);
    QFETCH(double, libraryWidth);
    QFETCH(double, detailsWidth);

    // arrange() is called without a window, so the exact fractions can be checked before they are
    // rounded to pixels.
    const Workspace::Arrangement a = Workspace::arrange(width, true, true);
    QCOMPARE(a.compact, compact);
    QVERIFY(a.details);
    QCOMPARE(a.library, library);
    QVERIFY(std::abs(a.libraryWidth - libraryWidth) < 1e-9);
    QVERIFY(std::abs(a.detailsWidth - detailsWidth) < 1e-9);

    // Without the details column the library always shows.
    const Workspace::Arrangement plain = Workspace::arrange(width, false, true);
    QVERIFY(!plain.details);
    QVERIFY(plain.library);
    // Compact follows the width alone: at 1069 it stays true even though the library is back.
    QCOMPARE(plain.compact, compact);
}

// The same thresholds on real widgets, in whole pixels: 243.6 becomes 244. A library width of 0
// marks a hidden pane and is not compared.
void tst_Workspace::panesFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("library");
    QTest::addColumn<int>("libraryWidth");
    QTest::addColumn<int>("detailsWidth");
    QTest::newRow("1069") << 1069 << false << 0 << 310;
    QTest::newRow("1070") << 1070 << true << 230 << 310;
    QTest::newRow("1200") << 1200 << true << 244 << 336;
    QTest::newRow("1600") << 1600 << true << 274 << 430;
}

void tst_Workspace::panesFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(bool, library);
    QFETCH(int, libraryWidth);
    QFETCH(int, detailsWidth);

    window::Library fixture;
    fixture.add(QStringLiteral("一段"), QStringLiteral("2026-06-01"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *fixture.desk;
    desk.load(std::nullopt, std::nullopt, false);
    Workspace workspace(desk);
    workspace.resize(width, 800);
    workspace.show();
    // Geometry is read only after the window is exposed, when the layout has been carried out.
    QVERIFY(QTest::qWaitForWindowExposed(&workspace));

    QCOMPARE(workspace.libraryPane()->isVisible(), library);
    if (library)
        QCOMPARE(workspace.libraryPane()->width(), libraryWidth);
    QVERIFY(workspace.playerPane());
    QVERIFY(workspace.playerPane()->isVisible());
    QCOMPARE(workspace.playerPane()->width(), detailsWidth);
    // QRect::right() is left + width - 1, hence the last pixel column is width - 1.
    QCOMPARE(workspace.playerPane()->geometry().right(), width - 1);
    QCOMPARE(workspace.resultsPane()->isCompact(), width < 1070);
    // Results take the rest: from after the library's divider to before the details' one.
    const int left = library ? libraryWidth + 1 : 0;
    QCOMPARE(workspace.resultsPane()->x(), left);
    // The 1 is the details' divider. At 1200 the results start at 244 + 1 = 245 and are 1200 - 245
    // - 336 - 1 = 618 wide; at 1069, with the library hidden, they start at 0 and are 758 wide.
    QCOMPARE(workspace.resultsPane()->width(), width - left - detailsWidth - 1);

    // Closing the details brings the library back at narrow widths, with compact results.
    desk.setShowingDetails(false);
    // The player pane is gone, not merely hidden, so playerPane() is null and callers have to
    // check it.
    QVERIFY(!workspace.playerPane());
    QVERIFY(workspace.libraryPane()->isVisible());
    QCOMPARE(workspace.resultsPane()->geometry().right(), width - 1);
    QCOMPARE(workspace.resultsPane()->isCompact(), width < 1070);
}

void tst_Workspace::noDetailsWithoutASelection()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    desk.changeDay(Day::parse(QStringLiteral("2026-06-02")));
    // The wish to see details is on, yet the day has no recording: the pane needs both.
    QVERIFY(desk.showingDetails());
    Workspace workspace(desk);
    workspace.resize(900, 700);
    workspace.show();
    QVERIFY(!workspace.playerPane());
    QVERIFY(workspace.libraryPane()->isVisible());
    QCOMPARE(workspace.resultsPane()->geometry().right(), 899);
    // Only the library's divider stands in the row.
    int dividers = 0;
    // Dividers are recognised by their width of one pixel among the row's direct children, so
    // another visible child that narrow would be counted too.
    for (QWidget *child : workspace.paneRow()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->width() == 1)
            ++dividers;
    QCOMPARE(dividers, 1);
}

// The two files are never created, while the folder does exist. So a path is kept without the file
// being there, a folder is left out, and the order of the rest is preserved.
void tst_Workspace::onlyLocalFilesAreKept()
{
    QTemporaryDir folder;
    const QString a = folder.filePath(QStringLiteral("a.m4a"));
    const QString b = folder.filePath(QStringLiteral("录音 b.wav"));
    const QList<QUrl> urls = {QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.com/c.mp3")),
                              QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(b)};
    QCOMPARE(Workspace::droppedFiles(urls), QStringList({a, b}));
    QVERIFY(Workspace::droppedFiles({QUrl(QStringLiteral("https://example.com/"))}).isEmpty());
}

// Plays a whole drag in one call: the enter event, then the drop at the middle of the window. The
// state in between exists only here, so it is handed out through entered; callers that don't need
// it pass nothing.
void tst_Workspace::drop(Workspace &workspace, const QList<QUrl> &urls, bool *entered)
{
    // The events only point to this data, so it has to live until both have been handled.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(workspace.width() / 2, workspace.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&workspace, &enter);
    if (entered)
        *entered = enter.isAccepted() && workspace.dropping() && workspace.dropOverlay()->isVisible();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&workspace, &drop);
}

// Three audio files and a web link: the three are kept and the import sheet opens.
void tst_Workspace::dropOpensTheImportSheet()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    Workspace workspace(desk);
    workspace.resize(1200, 800);
    workspace.show();
    QTemporaryDir folder;
    QStringList files;
    QList<QUrl> urls;
    for (const char *name : {"一.m4a", "二.mp3", "三.wav"}) {
        files << folder.filePath(QString::fromUtf8(name));
        urls << QUrl::fromLocalFile(files.constLast());
    }
    // Put second, between the files, so the filter must skip it and carry on.
    urls.insert(1, QUrl(QStringLiteral("https://example.com/page")));

    bool entered = false;
    drop(workspace, urls, &entered);
    QVERIFY(entered);
    // The overlay belongs to the drag and must be gone as soon as the drop is handled.
    QVERIFY(!workspace.dropping());
    QVERIFY(!workspace.dropOverlay()->isVisible());
    QCOMPARE(desk.importSheet().imports(), files);
    QVERIFY(desk.importSheet().importSheet());
    // The panel may open only once the event loop runs, unlike the desk's state, which is already
    // set.
    QTRY_VERIFY(workspace.findChild<ImportPanel *>());
    ImportPanel *panel = workspace.findChild<ImportPanel *>();
    panel->reject();
    // Dismissing the panel must also reset the desk's flag, or the state would claim a sheet that
    // is no longer open.
    QVERIFY(!desk.importSheet().importSheet());
}

void tst_Workspace::dropOfNoFilesOpensNothing()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    // Left over from an earlier choice: a drop without usable files must empty the list, not leave
    // the old file waiting to be imported.
    desk.importSheet().setImports({QStringLiteral("/tmp/old.m4a")});
    Workspace workspace(desk);
    workspace.resize(1200, 800);
    drop(workspace, {QUrl(QStringLiteral("https://example.com/a.m4a"))});
    QVERIFY(desk.importSheet().imports().isEmpty());
    QVERIFY(!desk.importSheet().importSheet());
    QVERIFY(!workspace.findChild<ImportPanel *>());
}

// An import runs behind the window: the row takes input, the library's footer names the
// work, and files dropped meanwhile open the import panel (their batch follows this one).
void tst_Workspace::importRunsBehindTheWindow()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    Workspace workspace(desk);
    workspace.resize(1200, 800);
    workspace.show();

    const QString audio = window::makeAudio(fixture.sources.path(), QStringLiteral("busy.m4a"), 3);
    desk.importSheet().setImports({audio});
    // The coroutine runs until its first wait before it returns, so the busy text can be checked
    // at once, without the event loop. The task is kept in a variable while the import goes on.
    QCoro::Task<> import = desk.addFiles(Day::parse(QStringLiteral("2026-06-03")), QString(), false);
    QCOMPARE(desk.busy(), QStringLiteral("正在导入…"));
    QVERIFY(workspace.paneRow()->isEnabled());
    QVERIFY(workspace.libraryPane()->queueLabel()->isVisible());
    QCOMPARE(workspace.libraryPane()->queueLabel()->text(), QStringLiteral("正在导入…"));

    QTemporaryDir folder;
    const QString next = window::makeAudio(folder.path(), QStringLiteral("x.m4a"), 2);
    bool entered = false;
    drop(workspace, {QUrl::fromLocalFile(next)}, &entered);
    QVERIFY(entered);
    // The drop replaces the list of the sheet; the batch already running is not affected, as the
    // final count of two shows.
    QCOMPARE(desk.importSheet().imports(), QStringList{next});
    QVERIFY(desk.importSheet().importSheet());
    // Asked for while the first import is still going. Nothing here awaits either task; the desk's
    // busy text tells when both are done.
    QCoro::Task<> second = desk.addFiles(Day::parse(QStringLiteral("2026-06-03")), QString(), false);

    // Real audio is decoded, hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(desk.busy().isEmpty(), 60000);
    QVERIFY(!workspace.libraryPane()->queueLabel()->isVisible());
    QCOMPARE(desk.shownDay().records().size(), 2);
    QCOMPARE(workspace.libraryPane()->rows().size(), 2);
}

// At 1024 wide with the details shown the library pane and its footer give way: the work
// behind the window still says what it does, and goes when the footer is back.
void tst_Workspace::backgroundWorkShowsWithTheLibraryHidden()
{
    // A recording has to be there: without a selection there are no details, and without them the
    // library would not give way.
    window::Library fixture;
    fixture.add(QStringLiteral("一段"), QStringLiteral("2026-06-01"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *fixture.desk;
    desk.load(std::nullopt, std::nullopt, false);
    Workspace workspace(desk);
    // 1000 is below the 1070 that all three panes need.
    workspace.resize(1000, 576);
    workspace.show();
    QVERIFY(QTest::qWaitForWindowExposed(&workspace));
    QVERIFY(workspace.playerPane() && !workspace.libraryPane()->isVisible());
    QVERIFY(!workspace.queueNotice()->isVisible());

    desk.importSheet().setImports({window::makeAudio(fixture.sources.path(), QStringLiteral("busy.m4a"), 3)});
    QCoro::Task<> import = desk.addFiles(Day::parse(QStringLiteral("2026-06-03")), QString(), false);
    // There is no wait between starting the import and the last resize, so it is still under way
    // at each of these checks.
    QVERIFY(workspace.queueNotice()->isVisible());
    QCOMPARE(workspace.queueNoticeText(), QStringLiteral("正在导入…"));
    const QRect notice = workspace.queueNotice()->geometry();
    QVERIFY(workspace.resultsPane()->geometry().contains(notice)); // over the report, not the details

    // Above 1070 the library and its footer return, and the notice must leave so the work is not
    // named twice.
    workspace.resize(1200, 576);
    QVERIFY(workspace.libraryPane()->isVisible());
    QVERIFY(!workspace.queueNotice()->isVisible());
    workspace.resize(1000, 576);
    QVERIFY(workspace.queueNotice()->isVisible());
    // Once the work ends the notice goes by itself, although the library is still hidden.
    QTRY_VERIFY_WITH_TIMEOUT(desk.busy().isEmpty(), 60000);
    QVERIFY(!workspace.queueNotice()->isVisible());
}

void tst_Workspace::alertClearsTheError()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    Workspace workspace(desk);
    workspace.resize(1200, 800);
    workspace.show();
    QVERIFY(!workspace.alert());

    desk.setError(QStringLiteral("第一条"));
    // The alert follows the desk's error at once, with no event loop in between.
    QVERIFY(workspace.alert());
    QCOMPARE(workspace.alert()->windowTitle(), QStringLiteral("Norva"));
    QCOMPARE(workspace.alert()->text(), QStringLiteral("第一条"));
    QCOMPARE(workspace.alert()->buttons().size(), 1);
    QCOMPARE(workspace.alert()->buttons()[0]->text(), QStringLiteral("好"));
    // A newer message takes the place of the one not yet dismissed.
    desk.setError(QStringLiteral("第二条"));
    QCOMPARE(workspace.alert()->text(), QStringLiteral("第二条"));
    // The message is replaced without stacking a second box over the first.
    QCOMPARE(workspace.findChildren<QMessageBox *>().size(), 1);

    QTest::mouseClick(workspace.alert()->buttons()[0], Qt::LeftButton);
    // The button clears the desk's error as well as closing the box. The box itself may take a
    // turn of the event loop to go, hence the wait below.
    QVERIFY(!desk.error());
    QTRY_VERIFY(!workspace.alert());

    desk.setError(QStringLiteral("又一条"));
    // A dismissed alert must not keep the next error from being shown.
    QVERIFY(workspace.alert());
    QCOMPARE(workspace.alert()->text(), QStringLiteral("又一条"));
}

// Chinese has no spaces to wrap at: the alert must still wrap it, not cut it off.
void tst_Workspace::alertShowsTheWholeSentence()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    Workspace workspace(desk);
    workspace.resize(1200, 800);
    workspace.show();
    // The first text is plain prose; the second has a line break and a long path without spaces.
    // It is set while the first alert is still up, so the box must also lay itself out anew for a
    // replaced text.
    for (const QString &message : {QStringLiteral("notaudio.mp3 录音无法解码，请检查文件或重新导出为 M4A 或 WAV。"),
                                   QStringLiteral("有 3 条录音的记录无法读取，已跳过，文件未作改动：\n「/home/用户/.local/share/Norva服务版/mine/"
                                                  "8c4c70b0c8f443eb8c471f9979c4f4e9」：录音记录无法读取：时长 -5 秒不可能。")}) {
        desk.setError(message);
        QMessageBox *alert = workspace.alert();
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        // The object name that QMessageBox itself gives the label of its main text.
        const auto *label = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), message);
        QVERIFY(label->wordWrap());
        // Inside the alert, and tall enough for every line at its width.
        QVERIFY2(label->geometry().right() < alert->width(), qPrintable(QString::number(label->geometry().right())));
        // heightForWidth() tells how tall the wrapped text is at the label's present width; a
        // smaller label would cut off its last lines.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        // Wrapping must not be avoided by growing wider than the screen.
        QVERIFY(alert->width() <= workspace.screen()->availableGeometry().width());
    }
}

// The workspace's clock calls tick while it exists, so the position follows the player.
void tst_Workspace::clockFollowsPlayback()
{
    // The fixture takes a player factory, so this case runs without the usual player.
    window::Library fixture([](const QString &) -> std::unique_ptr<AudioPlayer> {
        return std::make_unique<window::RunningPlayer>();
    });
    fixture.add(QStringLiteral("在放"), QStringLiteral("2026-06-04"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *fixture.desk;
    desk.load(std::nullopt, std::nullopt, false);
    QVERIFY(desk.playback().player());
    desk.playback().jump(0, true);
    QVERIFY(desk.playback().playing());
    const double started = desk.playback().elapsed();
    {
        // The inner scope sets the life of the workspace: its clock starts with construction,
        // without the window being shown, and stops at the closing brace.
        Workspace workspace(desk);
        QSignalSpy moved(&desk.playback(), &Playback::elapsedChanged);
        // wait() runs the event loop, which the workspace's clock needs in order to fire.
        QVERIFY(moved.wait(1000));
        QVERIFY(desk.playback().elapsed() > started);
    }
    // Without the window nothing drives it any more.
    const double left = desk.playback().elapsed();
    QSignalSpy after(&desk.playback(), &Playback::elapsedChanged);
    // Expects silence, so this step takes the full 400 ms each time it passes.
    QVERIFY(!after.wait(400));
    QCOMPARE(desk.playback().elapsed(), left);
}

// The editor sheet follows editing: its save stores the edited record, its removal deletes
// the record it was opened with, and closing it clears editing.
void tst_Workspace::editorSheetSavesAndRemoves()
{
    window::Library fixture;
    const Recording a = fixture.add(QStringLiteral("原名"), QStringLiteral("2026-06-05"), QStringLiteral("09:00"),
                                    QString(), 1);
    const Recording b = fixture.add(QStringLiteral("另一段"), QStringLiteral("2026-06-05"), QStringLiteral("10:00"),
                                    QString(), 1);
    Desk &desk = *fixture.desk;
    desk.load(std::nullopt, std::nullopt, false);
    Workspace workspace(desk);
    workspace.resize(1200, 800);
    workspace.show();

    // Setting the recording to edit is what opens the sheet; the test never opens it itself.
    desk.setEditing(a);
    RecordEditor *sheet = workspace.findChild<RecordEditor *>();
    QVERIFY(sheet);
    auto title = sheet->findChild<QLineEdit *>(QStringLiteral("title"));
    QVERIFY(title);
    title->setText(QStringLiteral("新名字"));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    // The save finishes through the event loop, and editing is cleared only then.
    QTRY_VERIFY(!desk.editing());
    QCOMPARE(desk.shownDay().records().size(), 2);
    // The edited recording stays selected under the same id. The new title must reach the library
    // row and the player pane too, as checked below.
    QCOMPARE(desk.shownDay().selected()->id, a.id);
    QCOMPARE(desk.shownDay().selected()->title, QStringLiteral("新名字"));
    QCOMPARE(workspace.libraryPane()->rows()[0]->recording().title, QStringLiteral("新名字"));
    QCOMPARE(workspace.playerPane()->row().title, QStringLiteral("新名字"));

    // Opened again with the stored record, which now has the new title, and not with the copy in
    // a.
    desk.setEditing(*desk.shownDay().selected());
    // The closed sheet may remain a child of the workspace for a while, so the search is repeated
    // until it yields one that is visible.
    QTRY_VERIFY((sheet = workspace.findChild<RecordEditor *>()) && sheet->isVisible());
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("remove")), Qt::LeftButton);
    QMessageBox *question = nullptr;
    // Removal asks first; the question is a child of the sheet and may appear only after a turn of
    // the event loop.
    QTRY_VERIFY((question = sheet->findChild<QMessageBox *>()));
    for (QAbstractButton *button : question->buttons())
        if (button->text() == QStringLiteral("移除"))
            QTest::mouseClick(button, Qt::LeftButton);
    // One record fewer, and the id below proves that the right one went.
    QTRY_COMPARE(desk.shownDay().records().size(), 1);
    QCOMPARE(desk.shownDay().records()[0].id, b.id);
    QTRY_VERIFY(!desk.editing());
    QCOMPARE(workspace.libraryPane()->rows().size(), 1);
}

NORVA_WINDOW_TEST_MAIN(tst_Workspace)
#include "tst_Workspace.moc"

void tst_Workspace::tabFollowsThePanesAsTheyAreRead()
{
    // Walks the window once round with the Tab key, noting for each stop its pane and its height
    // in that pane. Read from left to right and top to bottom, these pairs must never go
    // backwards.
    window::Library fixture;
    fixture.add(QStringLiteral("一段"), QStringLiteral("2026-06-01"), QStringLiteral("09:00"), QString(), 1);
    fixture.add(QStringLiteral("二段"), QStringLiteral("2026-06-01"), QStringLiteral("10:00"), QString(), 1);
    Desk &desk = *fixture.desk;
    desk.load(std::nullopt, std::nullopt, false);
    Workspace workspace(desk);
    workspace.resize(1400, 860);
    workspace.show();
    QVERIFY(QTest::qWaitForWindowExposed(&workspace));
    QVERIFY(workspace.libraryPane()->isVisible() && workspace.playerPane());
    // In reading order, so the index of a pane is also its rank in the comparison.
    const QList<QWidget *> panes{workspace.libraryPane(), workspace.resultsPane(), workspace.playerPane()};
    const auto paneOf = [&panes](QWidget *widget) {
        for (qsizetype i = 0; i < panes.size(); ++i) {
            if (panes[i]->isAncestorOf(widget))
                return int(i);
        }
        // Focus outside the three panes, which fails the check in the loop.
        return -1;
    };

    // Once round from the first widget of the library pane.
    QWidget *first = nullptr;
    // findChildren() follows the object tree and not the Tab order, so this widget is merely a
    // place to begin; the rotation further down makes up for that.
    for (QWidget *widget : workspace.libraryPane()->findChildren<QWidget *>()) {
        if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus)) {
            first = widget;
            break;
        }
    }
    QVERIFY(first);
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab); // to the last, then round to the first
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // One whole round: until a widget comes again.
    QList<std::pair<int, int>> seen; // pane, top within the pane
    QList<QWidget *> visited;
    // The limit ends the loop should the focus never come back to a widget already seen.
    for (int presses = 0; presses < 300; ++presses) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (visited.contains(focused))
            break;
        visited.append(focused);
        const int pane = paneOf(focused);
        QVERIFY2(pane >= 0, focused->metaObject()->className());
        // Measured from the pane's own top, so widgets nested at different depths can be compared.
        seen.append({pane, focused->mapTo(panes[pane], QPoint(0, 0)).y()});
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // The round starts where the library does.
    const auto start = std::min_element(seen.begin(), seen.end());
    // Pairs compare by pane first and then by height, so the smallest is the topmost stop of the
    // leftmost pane. Rotating keeps the order of the round and only moves its beginning.
    std::rotate(seen.begin(), start, seen.end());
    // A round of very few stops would count as sorted without proving much.
    QVERIFY2(seen.size() > 5, qPrintable(QString::number(seen.size())));
    QCOMPARE(seen.first().first, 0);
    QCOMPARE(seen.last().first, 2);
    // Equal heights are allowed, so widgets side by side pass in either order. (0, 80) followed by
    // (1, 12) is fine, as a new pane starts at its top; (1, 12) followed by (0, 80) would mean the
    // focus jumped back.
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
}
