/*
 * Drives the import sheet as a user would and checks what reaches the library. A test sets the
 * files on the desk's importSheet(), builds or presents an ImportPanel, finds its widgets by
 * object name, and then reads either the labels or the recordings stored after Return. The files'
 * own times and the duplicates are worked out in the background, so the tests wait for the confirm
 * button or a label before relying on them. Closing the sheet clears a flag on the desk at once,
 * while the import itself runs on and is awaited through busy().
 */
#include "SheetFixture.h"

#include "library/store/RecordingStore.h"
#include "records/Recording.h"
#include "ui/ImportPanel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Searches the whole tree below the given widget, so a file's row can be passed instead of the
// panel to reach that row's own fields. A missing name ends the test program, so callers use the
// result without a null check; renaming a widget in the panel therefore needs the same change
// here.
template<typename T>
T *child(QWidget *panel, const char *name)
{
    auto widget = panel->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QString hourAndMinute(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("HH:mm"));
}

} // namespace

class tst_ImportPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesLine_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("oneTime");
        QTest::addColumn<QString>("line");
        // These paths are not created here; the line under test depends on the names, their number
        // and the switch.
        const QStringList two{QStringLiteral("/tmp/a.m4a"), QStringLiteral("/tmp/b.mp3")};
        QTest::newRow("one file by its name") << QStringList{QStringLiteral("/tmp/录音/会议.m4a")} << false << "会议.m4a";
        QTest::newRow("two files, each its own time") << two << false << "2 段录音，各用自己的录音时间";
        QTest::newRow("two files at one time") << two << true << "2 段录音将使用相同的时间和来源";
        QTest::newRow("three files at one time")
            << QStringList{QStringLiteral("/a.wav"), QStringLiteral("/b.wav"), QStringLiteral("/c.wav")} << true
            << "3 段录音将使用相同的时间和来源";
    }

    void filesLine()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, oneTime);
        QFETCH(QString, line);
        sheets::World world;
        // Set before the panel is built, which takes the files over as it is constructed;
        // filesLineFollowsImports covers a later change.
        world.desk->importSheet().setImports(files);
        ImportPanel panel(*world.desk);
        if (oneTime)
            child<QAbstractButton>(&panel, "oneTime")->click();
        QCOMPARE(child<QLabel>(&panel, "files")->text(), line);
        // Rows exist per file in both modes; the switch changes the line and the common start
        // field.
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("fileRow")).size(), files.size());
        // The panel is never shown here, so isVisible() would be false for all its children.
        // isVisibleTo() asks whether the field would show if the panel did.
        QCOMPARE(child<QDateTimeEdit>(&panel, "start")->isVisibleTo(&panel), oneTime);
    }

    void longNameTakesAtMostTwoLines()
    {
        sheets::World world;
        // Over a hundred Chinese characters with no space, then a Latin tail: the line has to be
        // broken inside the text, as there is no gap between words to break at.
        const QString name = QStringLiteral("第三季度产品规划与市场部门联合评审会议的完整现场录音").repeated(4)
            + QStringLiteral("_final_version_backup_copy.m4a");
        world.desk->importSheet().setImports({QStringLiteral("/tmp/") + name});
        ImportPanel panel(*world.desk);
        const QString shown = child<QLabel>(&panel, "files")->text();
        // One line break means two lines, and the ellipsis shows that the rest was cut.
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
        // The first line is an unaltered beginning of the name; the break neither drops nor adds a
        // character there.
        QVERIFY(name.startsWith(shown.section(QLatin1Char('\n'), 0, 0)));
    }

    void filesLineFollowsImports()
    {
        sheets::World world;
        world.desk->importSheet().setImports({QStringLiteral("/tmp/会议.m4a")});
        ImportPanel panel(*world.desk);
        // The panel already exists, and the label is compared without waiting, so the change has
        // to arrive within this call.
        world.desk->importSheet().setImports({QStringLiteral("/tmp/a.m4a"), QStringLiteral("/tmp/b.m4a")});
        QCOMPARE(child<QLabel>(&panel, "files")->text(), QStringLiteral("2 段录音，各用自己的录音时间"));
    }

    void initialValues()
    {
        sheets::World world;
        // A fixed moment ten seconds before the year ends. The start field must equal it to the
        // second, which a panel reading the system's clock would miss.
        world.clock.moment = QDateTime(QDate(2027, 12, 31), QTime(23, 59, 50));
        ImportPanel panel(*world.desk);
        QCOMPARE(child<QDateTimeEdit>(&panel, "start")->dateTime(), world.clock.moment);
        auto source = child<QComboBox>(&panel, "source");
        QStringList choices;
        for (int i = 0; i < source->count(); ++i)
            choices.append(source->itemText(i));
        QCOMPARE(choices, (QStringList{QStringLiteral("录音卡"), QStringLiteral("安克录音豆"), QStringLiteral("录音笔"),
                                       QStringLiteral("手机"), QStringLiteral("电脑"), QStringLiteral("其他设备")}));
        QCOMPARE(source->currentText(), QStringLiteral("录音卡"));
        QVERIFY(!source->isEditable());
        QVERIFY(child<QAbstractButton>(&panel, "transcribe")->isChecked());
        QCOMPARE(panel.width(), 412);
    }

    // The switch starts on. A click turns it off and the space key turns it on again, and the
    // button's text has to follow both ways.
    void confirmFollowsTheSwitch()
    {
        sheets::World world;
        ImportPanel panel(*world.desk);
        auto transcribe = child<QAbstractButton>(&panel, "transcribe");
        auto confirm = child<QPushButton>(&panel, "confirm");
        QCOMPARE(confirm->text(), QStringLiteral("导入并转写"));
        QTest::mouseClick(transcribe, Qt::LeftButton);
        QVERIFY(!transcribe->isChecked());
        QCOMPARE(confirm->text(), QStringLiteral("导入"));
        QTest::keyClick(transcribe, Qt::Key_Space);
        QCOMPARE(confirm->text(), QStringLiteral("导入并转写"));
    }

    void confirm_data()
    {
        QTest::addColumn<bool>("transcribe");
        QTest::addColumn<QString>("source"); // empty: leave the default
        QTest::addColumn<QString>("expectedSource");
        QTest::newRow("the defaults: 录音卡, now, transcribed") << true << "" << "录音卡";
        QTest::newRow("switch off, another source") << false << "手机" << "手机";
    }

    // One file from the sheet to the library. What has to happen at once is checked before the
    // event loop runs again, the stored recording after the import has ended.
    void confirm()
    {
        QFETCH(bool, transcribe);
        QFETCH(QString, source);
        QFETCH(QString, expectedSource);

        sheets::World world;
        const QString file = world.dir.filePath(QStringLiteral("周会.wav"));
        QVERIFY(sheets::write(file, sheets::tone()));
        // The recording time is the file's own; set, so that it is not the moment the test runs.
        const QDateTime recorded(QDate(2026, 3, 31), QTime(23, 58, 30));
        {
            // The time can be set only on an open file, and the inner scope closes it before the
            // panel reads it.
            QFile touched(file);
            QVERIFY(touched.open(QIODevice::ReadWrite) && touched.setFileTime(recorded, QFileDevice::FileModificationTime));
        }
        world.desk->importSheet().setImports({file});
        world.desk->importSheet().setImportSheet(true);
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The panel may delete itself when it closes. The QPointer turns null then, which is why
        // the check after Return accepts either a null or a hidden panel.
        QPointer<ImportPanel> panel = ImportPanel::present(*world.desk, &window);
        QVERIFY(panel->isVisible());
        if (!source.isEmpty())
            child<QComboBox>(panel, "source")->setCurrentText(source);
        // The switch is on by default, so it is clicked only for the row that wants it off.
        if (!transcribe)
            child<QAbstractButton>(panel, "transcribe")->click();
        // The file's own time is read first (here its modification time).
        QTRY_VERIFY(child<QPushButton>(panel, "confirm")->isEnabled());
        QTest::keyClick(panel, Qt::Key_Return); // the confirm button is the default
        // The sheet goes at once; the import runs on.
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(!world.desk->importSheet().importSheet());
        QVERIFY(world.desk->importSheet().imports().isEmpty());
        // Checked before the wait below: if the import had not marked itself busy by now, that
        // wait could pass before anything was stored.
        QVERIFY(!world.desk->busy().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(world.desk->busy().isEmpty(), 60000);

        QCOMPARE(world.desk->shownDay().records().size(), 1);
        const Recording r = world.desk->shownDay().records().constFirst();
        QCOMPARE(r.title, QStringLiteral("周会"));
        QCOMPARE(r.source, expectedSource);
        QCOMPARE(r.date, QStringLiteral("2026-03-31"));
        // The file's time is 23:58:30; the seconds are cut, not rounded up to 23:59.
        QCOMPARE(r.time, QStringLiteral("23:58"));
        // The moment of the import comes from the test's clock and is stored in UTC, unlike date
        // and time, which stay local.
        QCOMPARE(r.imported, world.clock.moment.toUTC().toString(Qt::ISODate));
        QCOMPARE(world.desk->shownDay().currentID(), r.id);
        // No speech model in the test's storage root: a transcription that was asked for
        // offers it (behind the window, after the import), and 稍后 leaves the recording
        // waiting without a message; one that was not asked for asks nothing.
        QTRY_COMPARE_WITH_TIMEOUT(world.dialogs.asked(), transcribe ? 1 : 0, 20000);
        QCOMPARE(world.desk->error(), std::nullopt);
        QVERIFY(world.desk->jobs().transcriptions().isEmpty());
    }

    void eachFileItsOwnTimeAndDuplicatesSkipped_data()
    {
        QTest::addColumn<bool>("again");
        QTest::newRow("the duplicate skipped") << false;
        QTest::newRow("the duplicate imported again") << true;
    }

    // Three files, three sources of time: the name, the modification time changed by hand, and the
    // modification time as it stands. The third also has the same bytes as a recording in the
    // library, so it is imported only when asked for.
    void eachFileItsOwnTimeAndDuplicatesSkipped()
    {
        QFETCH(bool, again);
        sheets::World world;
        // Already in the library: the same bytes as 周会.wav below.
        const QString first = world.dir.filePath(QStringLiteral("旧/周会.wav"));
        QVERIFY(sheets::write(first, support::tone(0.4)));
        // Stored without a source for its time, so it appears with "-" in the list compared at the
        // end.
        RecordingStore::add(first, world.desk->library(), QStringLiteral("周会"), QStringLiteral("2026-04-02"),
                            QStringLiteral("15:00"), QStringLiteral("录音卡"), world.clock.now());
        const QString named = world.dir.filePath(QStringLiteral("REC_2025-12-09-14-05-00.wav"));
        const QString touched = world.dir.filePath(QStringLiteral("电话.wav"));
        const QString duplicate = world.dir.filePath(QStringLiteral("周会.wav"));
        // The lengths differ so that the contents do: 0.2 and 0.3 match nothing, 0.4 matches the
        // recording already stored.
        QVERIFY(sheets::write(named, support::tone(0.2)));
        QVERIFY(sheets::write(touched, support::tone(0.3)));
        QVERIFY(sheets::write(duplicate, support::tone(0.4)));
        // Given to the file whose name holds no time, so the panel has to fall back to it.
        const QDateTime modified(QDate(2025, 12, 11), QTime(16, 20));
        {
            QFile file(touched);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Handed over with the window up: nothing runs the event loop until the panel is there.
        world.desk->importSheet().setImports({named, touched, duplicate});
        world.desk->importSheet().setImportSheet(true);
        QPointer<ImportPanel> panel = ImportPanel::present(*world.desk, &window);
        // Enabled once the files' own times are read (off the main thread, perhaps already).
        QTRY_VERIFY(child<QPushButton>(panel, "confirm")->isEnabled());

        const QList<QWidget *> rows = panel->findChildren<QWidget *>(QStringLiteral("fileRow"));
        QCOMPARE(rows.size(), 3);
        QStringList shown;
        for (QWidget *row : rows)
            shown.append(child<QDateTimeEdit>(row, "time")->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(' ')
                         + child<QLabel>(row, "timeSource")->text());
        // The third row's time is the moment the test wrote the file, which is not known
        // beforehand, so only the first two are compared.
        QCOMPARE(shown.mid(0, 2), (QStringList{QStringLiteral("2025-12-09 14:05 文件名"), QStringLiteral("2025-12-11 16:20 修改时间")}));
        QVERIFY(!child<QLabel>(rows.at(0), "already")->isVisibleTo(panel));
        QVERIFY(child<QLabel>(rows.at(2), "already")->isVisibleTo(panel));
        // The date and title are those of the recording in the library, not of the file being
        // imported.
        QCOMPARE(child<QLabel>(rows.at(2), "already")->text(), QStringLiteral("已在库中：4月2日 周四 15:00 · 周会"));
        // The user sets one time by hand.
        child<QDateTimeEdit>(rows.at(1), "time")->setDateTime(QDateTime(QDate(2025, 12, 10), QTime(8, 0)));
        if (again)
            child<QAbstractButton>(rows.at(2), "again")->click();

        child<QAbstractButton>(panel, "transcribe")->click();
        QTest::keyClick(panel, Qt::Key_Return);
        // The library, not the shown week: the files land on days of their own.
        const auto stored = [&] { return RecordingStore::load(world.desk->library()); };
        // One recording was there before: with the duplicate skipped two join it, making 3,
        // otherwise three, making 4.
        QTRY_VERIFY_WITH_TIMEOUT(world.desk->busy().isEmpty() && stored().size() == (again ? 4 : 3), 60000);
        QStringList landed;
        for (const Recording &r : stored())
            landed.append(r.date + QLatin1Char(' ') + r.time + QLatin1Char(' ') + r.title + QLatin1Char(' ')
                          + r.timeSource.value_or(QStringLiteral("-")));
        // The second file was shown as 2025-12-11 16:20, but the time set by hand wins and its
        // source becomes "user". The untouched first row keeps "filename".
        QStringList expected{QStringLiteral("2025-12-09 14:05 REC_2025-12-09-14-05-00 filename"),
                             QStringLiteral("2025-12-10 08:00 电话 user"), QStringLiteral("2026-04-02 15:00 周会 -")};
        // The third row read "date time 修改时间"; its first two parts are the date and time the
        // second copy must be stored with.
        if (again)
            expected.append(shown.at(2).section(QLatin1Char(' '), 0, 1) + QStringLiteral(" 周会 modified"));
        // Both lists are sorted, so the order in which the library returns the recordings does not
        // matter.
        std::sort(landed.begin(), landed.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(landed, expected);
        QCOMPARE(world.desk->error(), std::nullopt);
    }

    void aFileTwiceInTheBatchIsImportedOnce_data()
    {
        QTest::addColumn<bool>("oneTime");
        QTest::addColumn<bool>("again");
        QTest::newRow("each its own time") << false << false;
        QTest::newRow("all at one time") << true << false;
        QTest::newRow("imported again when asked") << false << true;
    }

    // Two files of the same bytes under different names, neither in the library yet. The later one
    // is marked as a copy of the earlier and is left out, in either time mode, unless its row asks
    // for it.
    void aFileTwiceInTheBatchIsImportedOnce()
    {
        QFETCH(bool, oneTime);
        QFETCH(bool, again);
        sheets::World world;
        const QString first = world.dir.filePath(QStringLiteral("REC001.wav"));
        const QString copy = world.dir.filePath(QStringLiteral("REC001 (1).wav"));
        QVERIFY(sheets::write(first, support::tone(0.4)));
        QVERIFY(sheets::write(copy, support::tone(0.4)));
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        world.desk->importSheet().setImports({first, copy});
        world.desk->importSheet().setImportSheet(true);
        QPointer<ImportPanel> panel = ImportPanel::present(*world.desk, &window);
        const QList<QWidget *> rows = panel->findChildren<QWidget *>(QStringLiteral("fileRow"));
        QCOMPARE(rows.size(), 2);
        // The contents are compared in the background, so the mark on the second row may come
        // after the panel is up. The first row must stay unmarked, or neither file would be
        // imported.
        QTRY_VERIFY(child<QLabel>(rows.at(1), "already")->isVisibleTo(panel));
        QVERIFY(!child<QLabel>(rows.at(0), "already")->isVisibleTo(panel));
        QCOMPARE(child<QLabel>(rows.at(1), "already")->text(), QStringLiteral("与本次导入的「REC001.wav」相同"));
        if (oneTime)
            child<QAbstractButton>(panel, "oneTime")->click();
        if (again)
            child<QAbstractButton>(rows.at(1), "again")->click();
        child<QAbstractButton>(panel, "transcribe")->click();
        QTest::keyClick(panel, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(world.desk->busy().isEmpty() && !world.desk->shownDay().records().isEmpty(), 60000);
        // The wait before this ends with the first recording shown; this one waits for the exact
        // number.
        QTRY_COMPARE_WITH_TIMEOUT(world.desk->shownDay().records().size(), again ? 2 : 1, 60000);
        // What remains is the first of the two, not the one named "REC001 (1)".
        if (!again)
            QCOMPARE(world.desk->shownDay().records().first().title, QStringLiteral("REC001"));
        QCOMPARE(world.desk->error(), std::nullopt);
    }

    void allAtOneTimeStaysAChoice()
    {
        sheets::World world;
        // Both names hold a time of their own, on two different days, which the common time has to
        // override.
        const QString a = world.dir.filePath(QStringLiteral("20251207_093012.wav"));
        const QString b = world.dir.filePath(QStringLiteral("20251208_101500.wav"));
        QVERIFY(sheets::write(a, support::tone(0.2)));
        QVERIFY(sheets::write(b, support::tone(0.3)));
        world.desk->importSheet().setImports({a, b});
        world.desk->importSheet().setImportSheet(true);
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<ImportPanel> panel = ImportPanel::present(*world.desk, &window);
        child<QAbstractButton>(panel, "oneTime")->click();
        QVERIFY(child<QPushButton>(panel, "confirm")->isEnabled()); // no need to wait for the files' own times
        child<QDateTimeEdit>(panel, "start")->setDateTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5)));
        child<QAbstractButton>(panel, "transcribe")->click();
        QTest::keyClick(panel, Qt::Key_Return);
        // Both land on the same day, so the shown records are enough here and the library need not
        // be read.
        QTRY_VERIFY_WITH_TIMEOUT(world.desk->busy().isEmpty() && world.desk->shownDay().records().size() == 2, 60000);
        for (const Recording &r : world.desk->shownDay().records()) {
            QCOMPARE(r.date, QStringLiteral("2025-03-07"));
            QCOMPARE(r.time, QStringLiteral("09:05"));
            // A common time counts as the user's choice for each file it is given to.
            QCOMPARE(r.timeSource, QStringLiteral("user"));
        }
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("the button") << false;
        QTest::newRow("Escape") << true;
    }

    void cancel()
    {
        QFETCH(bool, escape);
        sheets::World world;
        // Never written: cancelling must not need the files to exist.
        const QStringList files{world.dir.filePath(QStringLiteral("a.wav")), world.dir.filePath(QStringLiteral("b.wav"))};
        world.desk->importSheet().setImports(files);
        world.desk->importSheet().setImportSheet(true);
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<ImportPanel> panel = ImportPanel::present(*world.desk, &window);
        // Set up after the panel is presented, so that it counts just what the cancelling causes.
        QSignalSpy busy(world.desk.get(), &Desk::busyChanged);
        if (escape)
            QTest::keyClick(panel, Qt::Key_Escape);
        else
            child<QPushButton>(panel, "cancel")->click();
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(!world.desk->importSheet().importSheet());
        // Unlike confirming, cancelling keeps the list of files; just the flag for the open sheet
        // is cleared.
        QCOMPARE(world.desk->importSheet().imports(), files);
        QCOMPARE(busy.count(), 0);
        QVERIFY(world.desk->shownDay().records().isEmpty());
    }

    // After follow() the flag on the desk alone opens and closes the sheet. It works both ways:
    // setting it shows a panel, and closing the panel with Escape clears it.
    void followsImportSheet()
    {
        sheets::World world;
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ImportPanel::follow(*world.desk, &window);
        // A closed panel can remain a child of the window until its deletion is carried out, so
        // only the visible ones are counted.
        const auto openPanels = [&window] {
            QList<ImportPanel *> open;
            for (ImportPanel *panel : window.findChildren<ImportPanel *>())
                if (panel->isVisible())
                    open.append(panel);
            return open;
        };

        world.desk->importSheet().setImports({QStringLiteral("/tmp/会议.m4a")});
        world.desk->importSheet().setImportSheet(true);
        QCOMPARE(openPanels().size(), 1);
        QCOMPARE(openPanels().constFirst()->windowModality(), Qt::WindowModal);
        // Turned off here so that the next panel, with the switch on again, proves that it did not
        // inherit this one's state.
        child<QAbstractButton>(openPanels().constFirst(), "transcribe")->click();
        // Cleared elsewhere: the panel goes with it.
        world.desk->importSheet().setImportSheet(false);
        QVERIFY(openPanels().isEmpty());
        // A fresh panel each time, with fresh values.
        world.desk->importSheet().setImportSheet(true);
        QCOMPARE(openPanels().size(), 1);
        QVERIFY(child<QAbstractButton>(openPanels().constFirst(), "transcribe")->isChecked());
        QTest::keyClick(openPanels().constFirst(), Qt::Key_Escape);
        QVERIFY(openPanels().isEmpty());
        QVERIFY(!world.desk->importSheet().importSheet());
    }
};

QTEST_MAIN(tst_ImportPanel)
#include "tst_ImportPanel.moc"
