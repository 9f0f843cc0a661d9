/*
 * Drives the main window, its dialogs and its help as a user would, with triggered actions, key
 * clicks and button clicks, then reads back the widgets and the desk's state. Tests of the whole
 * window build a window::Library fixture and put a MainWindow on its desk; tests of dialogs alone
 * use a bare QWidget with WindowDialogs, or a QFileDialog. A blocking question does not return
 * until it is answered, so its answer is queued on a zero timer before the question is asked. Work
 * that finishes later, such as a report or an import, is awaited with the QTRY macros, which keep
 * the event loop running.
 */
#include "WindowFixture.h"

#include "ui/Composer.h"
#include "ui/HelpDialogs.h"
#include "ui/LibraryPane.h"
#include "library/store/RecordingStore.h"
#include "ui/MainWindow.h"
#include "ui/WindowDialogs.h"
#include "ui/RemovalQuestion.h"
#include "ui/ResultsPane.h"
#include "ui/widgets/GrowingTextEdit.h"
#include "ui/widgets/SegmentedPicker.h"
#include "ui/PlayerPane.h"
#include "ui/Workspace.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>

// Qt Test finds the tests through the meta-object, so a test has to be a private slot to run. A
// slot ending in _data runs before its namesake and supplies the rows it is repeated for.
class tst_MainWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menusAndShortcuts();
    void startsWhenFirstShown();
    void exportNeedsAReportWithSections();
    void importHoldsNoCommand();
    void previousDayFromTheFirstOfAMonth();
    void weekViewStepsByAWeek();
    void detailsToggleWithoutASelection();
    void sizeAndPlaceComeBack();
    void helpTellsKeysVersionLibraryAndLicences();
    void guideIsTheInstalledReadme();
    void guideReadsOfflineAndSaysWhenMissing();
    void questionsShowTheWholeSentence_data();
    void questionsShowTheWholeSentence();
    void spacePlaysUnlessTyping();
    void destructiveQuestionDefaultsToKeeping();
    void deleteKeyAsksBeforeTheTrash_data();
    void deleteKeyAsksBeforeTheTrash();
    void audioChooserNamesEachTypeOnce();
    void fileDialogsReadInChinese();
    void exportsOpenWhereTheLastOneWent();
};

void tst_MainWindow::menusAndShortcuts()
{
    // Declared before the window, so that it is destroyed after it: the window works on the
    // fixture's desk by reference.
    window::Library fixture;
    MainWindow window(*fixture.desk);
    QCOMPARE(window.windowTitle(), QStringLiteral("Norva"));
    QCOMPARE(window.locale(), QLocale(QLocale::Chinese, QLocale::China));
    QCOMPARE(window.centralWidget()->minimumSize(), QSize(790, 570));
    // The designed width where the screen has room, the screen's width where it has not.
    const int room = window.screen()->availableGeometry().width();
    // With 1920 pixels of room this gives 1310, with 1280 it gives 1280. The outer max covers a
    // layout that needs more than either, since a window does not go below its minimum size hint.
    QCOMPARE(window.size().width(), std::max(std::min(1310, room), window.minimumSizeHint().width()));

    const QList<QAction *> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    // Both lists hold "text|shortcut". The portable form of the keys reads the same on each
    // platform, and a command without a shortcut ends in the bare bar.
    QStringList file, recordings;
    for (QAction *item : menus[0]->menu()->actions())
        if (!item->isSeparator())
            file << item->text() + QLatin1Char('|') + item->shortcut().toString(QKeySequence::PortableText);
    // Separators are not skipped here, so one added to this menu would turn up as a lone "|" and
    // fail the comparison.
    for (QAction *item : menus[1]->menu()->actions())
        recordings << item->text() + QLatin1Char('|') + item->shortcut().toString(QKeySequence::PortableText);
    QCOMPARE(file, QStringList({QStringLiteral("导入录音…|Ctrl+O"), QStringLiteral("录音|Ctrl+R"), QStringLiteral("导出日报…|Ctrl+S"),
                                QStringLiteral("本机模型…|"), QStringLiteral("退出|Ctrl+Q")}));
    QCOMPARE(menus[1]->text(), QStringLiteral("录音"));
    QCOMPARE(recordings, QStringList({QStringLiteral("前一天|Ctrl+["), QStringLiteral("后一天|Ctrl+]"),
                                      QStringLiteral("搜索所有录音…|Ctrl+F"), QStringLiteral("播放或暂停|Ctrl+P"),
                                      QStringLiteral("移除录音…|Del"), QStringLiteral("最近删除…|"),
                                      QStringLiteral("录音详情|Ctrl+I")}));

    QCOMPARE(menus[2]->text(), QStringLiteral("帮助"));
    QStringList help;
    for (QAction *item : menus[2]->menu()->actions())
        help << item->text();
    QCOMPARE(help, QStringList({QStringLiteral("使用说明"), QStringLiteral("键盘快捷键"), QStringLiteral("关于 Norva")}));
    QCOMPARE(window.guideAction()->shortcut(), QKeySequence(QKeySequence::HelpContents));
    // Space is the second shortcut, after the Ctrl+P that shortcut() returned above. value() gives
    // an empty sequence if there is no second one, so the comparison fails instead of reading past
    // the list.
    QCOMPARE(window.playAction()->shortcuts().value(1), QKeySequence(Qt::Key_Space));

    window.importAction()->trigger();
    QCOMPARE(fixture.dialogs.asked(), 1);
}

void tst_MainWindow::helpTellsKeysVersionLibraryAndLicences()
{
    window::Library fixture;
    MainWindow window(*fixture.desk);
    // The list is built from the live menu bar, so the window has to exist first. Two shortcuts of
    // one command are joined with 或.
    const QList<QPair<QString, QString>> keys = HelpDialogs::shortcuts(window.menuBar());
    // The menus' commands as they are named and bound now.
    QVERIFY(keys.contains(qMakePair(QStringLiteral("播放或暂停"), QStringLiteral("Ctrl+P 或 空格"))));
    // The menu says 导入录音… with an ellipsis; the list of keys shows the name without it.
    QVERIFY(keys.contains(qMakePair(QStringLiteral("导入录音"), QStringLiteral("Ctrl+O"))));
    // Sending a question is in none of the three menus, so the list has to hold more than what the
    // menu bar provides.
    QVERIFY(keys.contains(qMakePair(QStringLiteral("发送问题"), QStringLiteral("Return"))));

    const QString about = HelpDialogs::aboutText(*fixture.desk);
    // Asks for digits on both sides of a dot, so an empty or unreplaced version fails without
    // tying the test to one release.
    static const QRegularExpression version(QStringLiteral("<b>Norva [0-9]+\\.[0-9]+"));
    QVERIFY2(version.match(about).hasMatch(), qPrintable(about));
    // The path is converted just as the text must show it: native separators first, then HTML
    // escaping, because the text is rich text. A folder named "a&b" appears in it as "a&amp;b".
    QVERIFY(about.contains(QDir::toNativeSeparators(fixture.desk->library()).toHtmlEscaped()));
    for (const QString &part : {QStringLiteral("FFmpeg"), QStringLiteral("Qt 6"), QStringLiteral("Whisper small"),
                                QStringLiteral("Whisper large-v3-turbo"),
                                QStringLiteral("Qwen3"), QStringLiteral("Noto Sans CJK SC")})
        QVERIFY2(about.contains(part), qPrintable(part));
}

namespace {

// Gives null when no guide is open or when it has no browser, so callers check the result before
// using it.
QTextBrowser *guideText(QWidget *window)
{
    auto *guide = window->findChild<QDialog *>(QStringLiteral("guide"));
    return guide ? guide->findChild<QTextBrowser *>() : nullptr;
}

// Every picture the guide names, as its browser loads it.
QStringList missingPictures(QTextBrowser *text)
{
    // Collects the names that do not load or decode. A guide without pictures gives an empty list
    // too, so the list says nothing about whether a picture is named at all.
    QStringList missing;
    // Pictures sit inline in the text as fragments with an image format, so finding them takes a
    // walk through each block and each of its fragments.
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            // The conversion can be made on plain text as well; isValid() is then false and the
            // fragment is passed over.
            const QTextImageFormat image = piece.fragment().charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            // The browser hands a file's bytes over as they are; the document decodes them.
            const QVariant loaded = text->loadResource(QTextDocument::ImageResource, QUrl(image.name()));
            // Takes either form the browser may return, raw bytes or a ready image. A failed load
            // is an empty variant, which becomes a null image and is counted as missing below.
            const QImage decoded = loaded.typeId() == QMetaType::QByteArray ? QImage::fromData(loaded.toByteArray())
                                                                             : loaded.value<QImage>();
            if (decoded.isNull())
                missing.append(image.name());
        }
    }
    return missing;
}

} // namespace

// 使用说明 opens the README the build put beside the program, its pictures with it.
void tst_MainWindow::guideIsTheInstalledReadme()
{
    window::Library fixture;
    // The folder comes from a macro set for the build, so this test reads the real guide; the next
    // one writes a small guide of its own.
    const QString resources = QStringLiteral(NORVA_RESOURCES);
    QVERIFY(QFileInfo(HelpDialogs::guidePath(resources)).isFile());
    QWidget window;
    window.show();
    HelpDialogs::showGuide(resources, &window);
    QTextBrowser *text = guideText(&window);
    QVERIFY(text);
    QVERIFY(text->toPlainText().startsWith(QStringLiteral("Norva")));
    QVERIFY(text->toPlainText().contains(QStringLiteral("Where your files are")));
    // Looked for in the Markdown form because the plain text has only a placeholder character
    // where a picture stands, without its path.
    QVERIFY(text->document()->toMarkdown().contains(QStringLiteral("docs/images/window.png")));
    QCOMPARE(missingPictures(text), QStringList());
    // The window's screenshot is scaled to the page, not cut off at its edge.
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            // The width is the one set on the format, and reads as 0 when none was set. Asking for
            // more than 0 therefore demands that the picture was given a width, not just that it
            // happens to be small.
            const QTextImageFormat image = piece.fragment().charFormat().toImageFormat();
            if (image.isValid())
                QVERIFY2(image.width() > 0 && image.width() < text->window()->width(), qPrintable(QString::number(image.width())));
        }
    }
}

// The guide is a local file: its pictures are read from beside it, a link to a page it does
// not ship leaves it as it is, a second 使用说明 brings the open one forward, and a missing guide says so.
void tst_MainWindow::guideReadsOfflineAndSaysWhenMissing()
{
    window::Library fixture;
    MainWindow window(*fixture.desk);
    window.show();
    // The fixture's own resources folder, where the test can write a guide and later remove it.
    const QString resources = fixture.desk->locations().resources;
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The guide names its picture as docs/images/w.png, which is resolved against the guide's own
    // folder, so the picture has to be saved at that path below it.
    QVERIFY(QDir().mkpath(resources + QStringLiteral("/guide/docs/images")));
    QVERIFY(picture.save(resources + QStringLiteral("/guide/docs/images/w.png")));
    QVERIFY(support::write(HelpDialogs::guidePath(resources),
                           "# 试用说明\n\n![窗口](docs/images/w.png)\n\n[不在这里](docs/README.md)\n"));
    window.guideAction()->trigger();
    QTextBrowser *text = guideText(&window);
    QVERIFY(text);
    QVERIFY(text->toPlainText().contains(QStringLiteral("试用说明")));
    QCOMPARE(missingPictures(text), QStringList());
    // Kept before the link is followed, both to resolve the link against it and to compare with
    // afterwards.
    const QUrl shown = text->source();
    // Emitting the signal stands for a click on the link. docs/README.md was never written, so the
    // browser has nothing to go to and must stay on the guide.
    Q_EMIT text->anchorClicked(shown.resolved(QUrl(QStringLiteral("docs/README.md"))));
    QCOMPARE(text->source(), shown);
    window.guideAction()->trigger();
    QCOMPARE(window.findChildren<QDialog *>(QStringLiteral("guide")).size(), 1);
    window.findChild<QDialog *>(QStringLiteral("guide"))->close();
    // findChildren() also returns hidden dialogs, so this waits until the closed guide is really
    // destroyed. Otherwise the old dialog could be the one found after the file is removed.
    QTRY_COMPARE(window.findChildren<QDialog *>(QStringLiteral("guide")).size(), 0);

    QVERIFY(QFile::remove(HelpDialogs::guidePath(resources)));
    window.guideAction()->trigger();
    text = guideText(&window);
    QVERIFY(text);
    QVERIFY2(text->toPlainText().startsWith(QStringLiteral("找不到使用说明")), qPrintable(text->toPlainText()));
}

// A long question in Chinese, which has no spaces to wrap at, is wrapped inside its box and
// shown whole, in every kind of question the window asks.
void tst_MainWindow::questionsShowTheWholeSentence_data()
{
    // Each row names one way of asking; the test turns the name into the matching call.
    QTest::addColumn<QString>("kind");
    QTest::newRow("ask") << "ask";
    QTest::newRow("askDestructive") << "askDestructive";
    QTest::newRow("choose of three") << "choose";
    QTest::newRow("removal of a long title") << "removal";
}

void tst_MainWindow::questionsShowTheWholeSentence()
{
    // The first three kinds block until answered, so their checks run from a timer; the removal
    // question returns its open box, which is checked directly.
    QFETCH(QString, kind);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    WindowDialogs dialogs(&window);
    const QString words = QStringLiteral("模型文件「/home/用户/.local/share/Norva服务版/models/whisper-small/model.safetensors」"
                                         "的大小和校验值都与下载地址给出的不符，可能在复制时损坏了，要删除它并重新下载吗？");
    // The removal question is given only the title and puts its own sentence around it, so its
    // expected text is longer than the words passed in.
    const QString message = kind == QLatin1String("removal") ? QStringLiteral("从录音库移除「") + words + QStringLiteral("」？") : words;
    // A QVERIFY inside the lambda leaves only the lambda. The flag is set at its end, so the test
    // also fails if the checks never ran, as when no box came up.
    bool checked = false;
    const auto check = [&](QMessageBox *box) {
        QVERIFY(box);
        // Closed however the checks end, so that a failed one fails the test rather than hang it.
        const auto close = qScopeGuard([box] { box->reject(); });
        // The name Qt gives the label with the main text in its own message box, which has no
        // public accessor for it.
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), message);
        QVERIFY(label->wordWrap());
        // The label's geometry is in the box's coordinates, so a right edge at or past the box's
        // width means text cut off at the side.
        QVERIFY2(label->geometry().right() < box->width(), qPrintable(QString::number(label->geometry().right())));
        // heightForWidth() is the height the wrapped text needs at the label's present width. A
        // label 40 high whose text needs 60 would hide its last lines.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        QVERIFY(box->width() <= box->screen()->availableGeometry().width());
        checked = true;
    };
    if (kind == QLatin1String("removal")) {
        Recording recording;
        recording.title = words;
        check(RemovalQuestion::open(recording, &window, [] {}));
    } else {
        // Queued before the question is asked: the call below blocks in its own event loop, and
        // that loop is what fires the timer.
        QTimer::singleShot(0, &window, [&] { check(qobject_cast<QMessageBox *>(QApplication::activeModalWidget())); });
        if (kind == QLatin1String("ask"))
            dialogs.ask(message, QString(), QStringLiteral("删除"), QStringLiteral("保留"));
        else if (kind == QLatin1String("askDestructive"))
            dialogs.askDestructive(message, QString(), QStringLiteral("删除"), QStringLiteral("保留"));
        else
            dialogs.choose(message, QString(), {QStringLiteral("删除"), QStringLiteral("选择文件…"), QStringLiteral("保留")});
    }
    QVERIFY(checked);
}

// Qt's own dialog (the one without a desktop's): "Folder", English dates and cut columns
// before.
void tst_MainWindow::fileDialogsReadInChinese()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("录音卡")));
    const QString file = dir.filePath(QStringLiteral("会议.m4a"));
    {
        QFile out(file);
        // The byte is written and flushed before the time is set, because a later write would move
        // the modification time to now.
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("x") == 1 && out.flush());
        QVERIFY(out.setFileTime(QDateTime(QDate(2025, 12, 11), QTime(16, 20)), QFileDevice::FileModificationTime));
    }
    QFileDialog dialog;
    // The tree view looked up below is a child of Qt's own dialog; a native one has no such
    // widget.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    WindowDialogs::prepareAudioChooser(dialog);
    dialog.setDirectory(dir.path());
    dialog.resize(800, 450);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view);
    // The dialog's model reads the folder in the background, so the two entries, the folder and
    // the file, may arrive a little after the dialog shows.
    QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
    // Keyed by name, so the order in which the view sorts the two entries does not matter. Each
    // value holds the type, from column 2, and the date, from column 3.
    QMap<QString, QStringList> rows;
    for (int row = 0; row < 2; ++row) {
        const QModelIndex name = view->model()->index(row, 0, view->rootIndex());
        rows.insert(name.data().toString(), {name.siblingAtColumn(2).data().toString(), name.siblingAtColumn(3).data().toString()});
    }
    // Only the type is compared for the folder, since its date is the moment the test ran.
    QCOMPARE(rows.value(QStringLiteral("录音卡")).value(0), QStringLiteral("文件夹"));
    QCOMPARE(rows.value(QStringLiteral("会议.m4a")), (QStringList{QStringLiteral("M4A 文件"), QStringLiteral("2025-12-11 16:20")}));
    QCOMPARE(view->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
    // Each column as wide as what it holds.
    for (int column = 1; column < 4; ++column) {
        // The file's row has the longest text: its type for column 2, its date for column 3.
        // Column 1 is the size, which was not kept in the rows and is not measured.
        const QString longest = column == 3 ? QStringLiteral("2025-12-11 16:20") : rows.value(QStringLiteral("会议.m4a")).value(0);
        if (column != 1)
            QVERIFY2(view->columnWidth(column) >= view->fontMetrics().horizontalAdvance(longest), qPrintable(QString::number(column)));
    }
}

// Reports and transcripts alike; the folder of the last import is none of its business.
void tst_MainWindow::exportsOpenWhereTheLastOneWent()
{
    // Keeps the remembered folder apart from the user's own settings, and is declared first so
    // that it outlives the dialogs that point to it.
    support::TemporaryPreferences preferences;
    QTemporaryDir dir;
    QWidget window;
    window.show();
    WindowDialogs dialogs(&window, &preferences.preferences);
    const QString target = dir.filePath(QStringLiteral("日报.txt"));
    QString openedIn;
    // Queues the reply to the next file dialog, so it has to be called before
    // chooseSaveLocation(), which blocks until the dialog closes.
    const auto answer = [&](bool save) {
        // save is copied because the timer fires after answer() has returned and its parameter is
        // gone; the other names belong to the test and are still alive then.
        QTimer::singleShot(0, &window, [&, save] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Read before a file is selected: selectFile() with a full path moves the dialog to
            // that file's folder and would hide where it opened.
            openedIn = dialog->directory().absolutePath();
            if (save) {
                dialog->selectFile(target);
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own version still runs.
                static_cast<QDialog *>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
    };
    answer(true);
    QCOMPARE(dialogs.chooseSaveLocation(QStringLiteral("导出日报"), QStringLiteral("Norva-2026-04-02-每日回顾.txt"),
                                        QStringLiteral("纯文本 (*.txt)")),
             std::optional<QString>(target));
    // Shows that the first dialog opened elsewhere, so finding this folder the second time can
    // only come from the export in between.
    QVERIFY(openedIn != QDir(dir.path()).absolutePath());
    answer(false);
    QCOMPARE(dialogs.chooseSaveLocation(QStringLiteral("导出转写"), QStringLiteral("Norva-2026-04-02-周会.txt"),
                                        QStringLiteral("纯文本 (*.txt)")),
             std::nullopt);
    QCOMPARE(openedIn, QDir(dir.path()).absolutePath());
}

void tst_MainWindow::audioChooserNamesEachTypeOnce()
{
    QFileDialog dialog;
    WindowDialogs::prepareAudioChooser(dialog);
    // The patterns stay out of sight; the name lists each type once.
    QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
    // The filter has the form "name (patterns)". The name's own brackets are full-width, so
    // splitting at a space and a plain bracket does not cut into it.
    const QString filter = WindowDialogs::audioFilter();
    QCOMPARE(filter.section(QStringLiteral(" ("), 0, 0), QStringLiteral("音频（MP3、WAV、M4A、AAC、FLAC、AIFF、CAF）"));
    // Takes what follows the bracket, drops the closing one and splits at spaces: "*.mp3 *.MP3)"
    // becomes the two patterns *.mp3 and *.MP3.
    const QStringList patterns = filter.section(QStringLiteral(" ("), 1).chopped(1).split(QLatin1Char(' '));
    // Both spellings are needed where file names are matched by case, or a file such as A.MP3
    // would not be listed.
    for (const QString &type : RecordingStore::acceptedTypes()) {
        QVERIFY(patterns.contains(QStringLiteral("*.") + type));
        QVERIFY(patterns.contains(QStringLiteral("*.") + type.toUpper()));
    }
    // The loop shows nothing is missing and the count that nothing is extra: three types must give
    // exactly six patterns.
    QCOMPARE(patterns.size(), 2 * RecordingStore::acceptedTypes().size());
}

void tst_MainWindow::spacePlaysUnlessTyping()
{
    // The fixture takes a factory for players, and this one hands out a RunningPlayer whatever
    // path it is asked for.
    window::Library fixture([](const QString &) { return std::make_unique<window::RunningPlayer>(); });
    Recording r = fixture.add(QStringLiteral("周会"), QStringLiteral("2026-07-02"), QStringLiteral("09:00"), QString(), 1);
    // r is the test's own copy, so the segments reach the library only through save().
    r.segments = {{0, QStringLiteral("明天把合同发过去。")}};
    fixture.save(r);
    Desk &desk = *fixture.desk;
    MainWindow window(desk);
    window.show();
    // Shortcuts and focus work only in an active window, so keys sent earlier could be lost.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Loads directly instead of waiting for the load that the first show brings, so a recording is
    // selected by the next line.
    desk.load(std::nullopt, std::nullopt, false);
    QVERIFY(desk.shownDay().selected());

    // A button (or nothing) with the focus: Space plays and pauses.
    QWidget *button = window.workspace()->libraryPane()->importButton();
    // A focused button normally takes Space as a press. The shortcut has to win here, and the
    // count of dialogs below shows that no import was started.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(desk.playback().playing());
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(!desk.playback().playing());
    QCOMPARE(fixture.dialogs.asked(), 0); // the button was not pressed

    // In a text field Space is a space.
    auto *field = window.workspace()->resultsPane()->composer()->findChild<GrowingTextEdit *>();
    QVERIFY(field && field->isEnabled());
    field->setFocus();
    // Qt first offers a key to the focused widget, and one that accepts it keeps it from the
    // shortcuts. Playback was left paused above, so a shortcut that fired anyway would show as
    // playing.
    QTest::keyClick(field, Qt::Key_Space);
    QVERIFY(!desk.playback().playing());
    QCOMPARE(field->toPlainText(), QStringLiteral(" "));
}

// 全部永久删除… and removing a model: Return (or Escape) keeps; only a click destroys.
void tst_MainWindow::destructiveQuestionDefaultsToKeeping()
{
    QWidget window;
    window.show();
    WindowDialogs dialogs(&window);
    // Return presses the default button and Escape the one for cancelling; both must come back as
    // false.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTimer::singleShot(0, &window, [key] {
            QWidget *box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box, key);
        });
        QVERIFY(!dialogs.askDestructive(QStringLiteral("永久删除最近删除的 2 段录音？"), QString(),
                                        QStringLiteral("永久删除"), QStringLiteral("取消")));
    }
    // Shows the other side: the same question returns true once the destroying button itself is
    // clicked, so the false answers above came from the keys.
    QTimer::singleShot(0, &window, [] {
        auto box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("永久删除"))
                button->click();
        }
    });
    QVERIFY(dialogs.askDestructive(QStringLiteral("永久删除最近删除的 2 段录音？"), QString(),
                                   QStringLiteral("永久删除"), QStringLiteral("取消")));
}

void tst_MainWindow::deleteKeyAsksBeforeTheTrash_data()
{
    // The first two answers are button labels and the third is a key. The test tells them apart by
    // comparing with "Return".
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("removed");
    QTest::newRow("移除 moves it to the trash") << "移除" << true;
    QTest::newRow("取消 keeps it") << "取消" << false;
    QTest::newRow("Return keeps it") << "Return" << false;
}

void tst_MainWindow::deleteKeyAsksBeforeTheTrash()
{
    QFETCH(QString, answer);
    QFETCH(bool, removed);
    window::Library fixture;
    fixture.add(QStringLiteral("周会"), QStringLiteral("2026-07-02"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *fixture.desk;
    MainWindow window(desk);
    QVERIFY(!window.removeAction()->isEnabled()); // nothing selected yet
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    desk.load(std::nullopt, std::nullopt, false);
    QVERIFY(desk.shownDay().selected());
    QVERIFY(window.removeAction()->isEnabled());

    QWidget *button = window.workspace()->libraryPane()->importButton();
    button->setFocus();
    // The focus is on a button that has nothing to do with removing, so the key has to reach the
    // window's action as a shortcut.
    QTest::keyClick(button, Qt::Key_Delete);
    QMessageBox *alert = nullptr;
    // This question does not block, so the test can go on and look for it among the window's
    // children. The assignment inside the condition leaves the box in alert once the wait
    // succeeds.
    QVERIFY(QTest::qWaitFor([&] { return (alert = window.findChild<QMessageBox *>()) && alert->isVisible(); }));
    QCOMPARE(alert->text(), QStringLiteral("从录音库移除「周会」？"));
    QVERIFY(alert->informativeText().contains(QStringLiteral("最近删除")));
    QCOMPARE(alert->defaultButton()->text(), QStringLiteral("取消"));
    if (answer == QLatin1String("Return")) {
        QTest::keyClick(alert, Qt::Key_Return);
    } else {
        for (QAbstractButton *choice : alert->buttons()) {
            if (choice->text() == answer)
                choice->click();
        }
    }
    // Passes whether the answered box is deleted or only hidden, and gives the event loop time for
    // either.
    QTRY_VERIFY(!window.findChild<QMessageBox *>() || !window.findChild<QMessageBox *>()->isVisible());
    // The library holds a single recording, so an empty day means it was removed; the trash, the
    // undo and the action must all agree with that.
    QCOMPARE(desk.shownDay().records().isEmpty(), removed);
    QCOMPARE(desk.trashed().size(), removed ? 1 : 0);
    QCOMPARE(desk.removed().has_value(), removed); // 撤销 is offered
    QCOMPARE(window.removeAction()->isEnabled(), !removed);
}

void tst_MainWindow::startsWhenFirstShown()
{
    window::Library fixture;
    fixture.add(QStringLiteral("开机"), QStringLiteral("2026-07-01"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *fixture.desk;
    MainWindow window(desk);
    // Building the window loads nothing; the recording appears only once the window has been
    // shown.
    QVERIFY(desk.shownDay().records().isEmpty());
    window.show();
    QTRY_COMPARE(desk.shownDay().records().size(), 1);
    // The library opens on the day of its only recording.
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-07-01"));
    QVERIFY(window.workspace()->playerPane());
    // Shown again later: no second load.
    QSignalSpy records(&desk.shownDay(), &ShownDay::recordsChanged);
    window.hide();
    window.show();
    // Gives a load that was merely queued the chance to run; without it the count could be 0 too
    // early.
    QCoreApplication::processEvents();
    QCOMPARE(records.count(), 0);
}

void tst_MainWindow::exportNeedsAReportWithSections()
{
    window::Library fixture;
    Recording r = fixture.add(QStringLiteral("有字"), QStringLiteral("2026-07-02"), QStringLiteral("09:00"),
                              QString(), 1);
    r.segments = {{0, QStringLiteral("明天把合同发过去。")}};
    fixture.save(r);
    Desk &desk = *fixture.desk;
    MainWindow window(desk);
    QVERIFY(!window.exportAction()->isEnabled());

    // The engine answers without sections: a report, but nothing to export.
    desk.load(std::nullopt, std::nullopt, false);
    // The report is made in the background, hence the wait of up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(desk.reports().report().has_value(), 30000);
    QVERIFY(!desk.error());
    // groups is optional: a list that is there but empty means the engine answered without
    // sections, which is different from no list at all.
    QVERIFY(desk.reports().report()->groups && desk.reports().report()->groups->isEmpty());
    QVERIFY(!window.exportAction()->isEnabled());
    QVERIFY(window.importAction()->isEnabled());

    // One heading is enough for an export, even with no items below it.
    fixture.setPage(QByteArrayLiteral(R"({"groups":[{"heading":"待办","items":[]}]})"));
    // Going to the day already shown has its report made again, this time from the new page.
    desk.changeDay(desk.shownDay().day());
    QTRY_VERIFY_WITH_TIMEOUT(desk.reports().report().has_value(), 30000);
    QVERIFY(window.exportAction()->isEnabled());
    window.exportAction()->trigger();
    QCOMPARE(fixture.dialogs.asked(), 1);
    QVERIFY(!window.workspace()->exportNotice()->isVisible());

    // The window saves documents too, in the kind the name chosen asks for, and says where.
    window.show();
    QVERIFY(fixture.dialogs.filters.last().contains(QStringLiteral("*.pdf")));
    QVERIFY(fixture.dialogs.filters.last().contains(QStringLiteral("*.odt")));
    const QString pdf = fixture.sources.filePath(QStringLiteral("日报.pdf"));
    // The fixture's dialogs answer the next request for a place with this path.
    fixture.dialogs.saveTo = pdf;
    window.exportAction()->trigger();
    QFile saved(pdf);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // A PDF begins with these five bytes, so the file's contents, not just its name, follow the
    // suffix chosen.
    QVERIFY(saved.read(5) == "%PDF-");
    QVERIFY(window.workspace()->exportNotice()->isVisible());
    QCOMPARE(window.workspace()->exportNoticeText(), QStringLiteral("已导出到 ") + pdf);
    QCOMPARE(window.workspace()->openFolderButton()->text(), QStringLiteral("打开文件夹"));
    // It covers none of the switches and buttons around the report.
    ResultsPane *results = window.workspace()->resultsPane();
    const QRect notice = window.workspace()->exportNotice()->geometry();
    for (QWidget *control : QList<QWidget *>{results->weekPicker(), results->viewPicker(),
                                             results->templatePicker(), results->composer()}) {
        // Checked before the geometry, since a hidden control would pass the overlap test without
        // proving anything.
        QVERIFY(control->isVisible());
        // A control's own geometry is relative to its parent, which may lie deep in the pane.
        // Mapping it to the workspace puts it in the same coordinates as the notice.
        const QRect at(control->mapTo(window.workspace(), QPoint(0, 0)), control->size());
        QVERIFY2(!notice.intersects(at), qPrintable(control->accessibleName()));
    }
}

void tst_MainWindow::importHoldsNoCommand()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    MainWindow window(desk);
    const QList<QAction *> commands = {window.importAction(), window.previousDayAction(), window.nextDayAction(),
                                       window.playAction(), window.detailsAction(), window.modelsAction()};
    desk.importSheet().setImports({window::makeAudio(fixture.sources.path(), QStringLiteral("b.m4a"), 2)});
    // A QCoro task starts at once and runs to its first wait, so the import is already under way,
    // and busy() filled, when the call returns.
    QCoro::Task<> import = desk.addFiles(Day::parse(QStringLiteral("2026-07-03")), QString(), false);
    QVERIFY(!desk.busy().isEmpty());
    // Checked while the import is still running, as the event loop has not been entered since it
    // began.
    for (QAction *command : commands)
        QVERIFY(command->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(desk.busy().isEmpty(), 60000);
    QCOMPARE(desk.shownDay().records().size(), 1);
}

void tst_MainWindow::weekViewStepsByAWeek()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    MainWindow window(desk);
    desk.changeDay(Day::parse(QStringLiteral("2026-01-02")));
    desk.setWeek(true);
    QCOMPARE(window.previousDayAction()->text(), QStringLiteral("前一周"));
    QCOMPARE(window.nextDayAction()->text(), QStringLiteral("后一周"));
    QCOMPARE(window.exportAction()->text(), QStringLiteral("导出周报…"));
    // Seven days back from 2 January 2026 is 26 December 2025, so the step also crosses a year.
    // Two steps forward then give 9 January.
    window.previousDayAction()->trigger();
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2025-12-26"));
    window.nextDayAction()->trigger();
    window.nextDayAction()->trigger();
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-01-09"));

    desk.setWeek(false);
    QCOMPARE(window.previousDayAction()->text(), QStringLiteral("前一天"));
    QCOMPARE(window.exportAction()->text(), QStringLiteral("导出日报…"));
    // Leaving the week view keeps the day, so one step back from 9 January is the 8th.
    window.previousDayAction()->trigger();
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-01-08"));
}

void tst_MainWindow::previousDayFromTheFirstOfAMonth()
{
    window::Library fixture;
    Desk &desk = *fixture.desk;
    MainWindow window(desk);
    // 2026 is not a leap year, so the day before 1 March is 28 February.
    desk.changeDay(Day::parse(QStringLiteral("2026-03-01")));
    // A question half typed and an open chat belong to the day they were begun on; changing the
    // day must clear both.
    desk.conversation().setQuestion(QStringLiteral("昨天说了什么？"));
    desk.conversation().setChat(true);
    window.previousDayAction()->trigger();
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-02-28"));
    // The month shown has to follow the day across the boundary, or the calendar would stay on
    // March.
    QCOMPARE(Day::key(desk.shownDay().month()), QStringLiteral("2026-02-28"));
    QVERIFY(desk.conversation().question().isEmpty());
    QVERIFY(!desk.conversation().chat());
    window.nextDayAction()->trigger();
    window.nextDayAction()->trigger();
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-03-02"));

    // The same through the keyboard, with the focus anywhere in the window.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The first show loads the (empty) library, which shows the current day; then back to March.
    QTRY_COMPARE(Day::key(desk.shownDay().day()), Day::key(fixture.clock.now()));
    // Set only after that load has finished, because the load picks the day itself and would
    // replace this one.
    desk.changeDay(Day::parse(QStringLiteral("2026-03-01")));
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-02-28"));
    QTest::keyClick(&window, Qt::Key_BracketRight, Qt::ControlModifier);
    QCOMPARE(Day::key(desk.shownDay().day()), QStringLiteral("2026-03-01"));
}

void tst_MainWindow::detailsToggleWithoutASelection()
{
    window::Library fixture;
    fixture.add(QStringLiteral("后来"), QStringLiteral("2026-07-05"), QStringLiteral("09:00"), QString(), 1);
    Desk &desk = *fixture.desk;
    // The only recording is on the 5th, so the 4th has nothing to select.
    desk.changeDay(Day::parse(QStringLiteral("2026-07-04")));
    MainWindow window(desk);
    window.show();
    QVERIFY(desk.shownDay().currentID().isEmpty());
    QVERIFY(desk.showingDetails());
    // The setting changes even with nothing selected, while the pane stays away both times: it
    // needs the setting on and a recording selected.
    window.detailsAction()->trigger();
    QVERIFY(!desk.showingDetails());
    QVERIFY(desk.shownDay().currentID().isEmpty());
    QVERIFY(!window.workspace()->playerPane());
    window.detailsAction()->trigger();
    QVERIFY(desk.showingDetails());
    QVERIFY(!window.workspace()->playerPane());
    // Once a recording is selected the details column appears.
    desk.load(Day::parse(QStringLiteral("2026-07-05")), std::nullopt, false);
    // The setting was left on above, so selecting a recording is all that was lacking for the
    // pane.
    QVERIFY(!desk.shownDay().currentID().isEmpty());
    QVERIFY(window.workspace()->playerPane());
}

// The .moc file included below holds the meta-object code for this class. Qt needs it included
// here because the class is declared in a .cpp file and not in a header.
NORVA_WINDOW_TEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"

void tst_MainWindow::sizeAndPlaceComeBack()
{
    window::Library fixture;
    // Clears a geometry left by an earlier window, so that the first window below starts from its
    // default size.
    QSettings(QStringLiteral("Norva"), QStringLiteral("Norva")).remove(QStringLiteral("window/geometry"));
    QSize chosen;
    {
        MainWindow window(*fixture.desk);
        window.show();
        // Slightly over the minimum, so the layout allows it and it differs from the minimum
        // itself: a hint of 800 by 600 gives 803 by 602.
        chosen = window.minimumSizeHint() + QSize(3, 2);
        window.resize(chosen);
        // A window system may apply a resize later, so the size has to settle before the window is
        // closed.
        QTRY_COMPARE(window.size(), chosen);
        window.close();
    }
    // Built only after the first window is closed and destroyed. The size is compared without
    // showing this one, so it must be restored during construction.
    MainWindow again(*fixture.desk);
    QCOMPARE(again.size(), chosen);
}
