#include "SheetFixture.h"

#include "records/Recording.h"
#include "ui/ImportPanel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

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
        QTest::addColumn<QString>("line");
        QTest::newRow("one file by its name") << QStringList{QStringLiteral("/tmp/录音/会议.m4a")} << "会议.m4a";
        QTest::newRow("two files by their count")
            << QStringList{QStringLiteral("/tmp/a.m4a"), QStringLiteral("/tmp/b.mp3")}
            << "2 段录音将使用相同的时间和来源";
        QTest::newRow("three files") << QStringList{QStringLiteral("/a.wav"), QStringLiteral("/b.wav"), QStringLiteral("/c.wav")}
                                     << "3 段录音将使用相同的时间和来源";
    }

    void filesLine()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, line);
        sheets::World world;
        world.desk->setImports(files);
        ImportPanel panel(*world.desk);
        QCOMPARE(child<QLabel>(&panel, "files")->text(), line);
    }

    void longNameTakesAtMostTwoLines()
    {
        sheets::World world;
        const QString name = QStringLiteral("第三季度产品规划与市场部门联合评审会议的完整现场录音").repeated(4)
            + QStringLiteral("_final_version_backup_copy.m4a");
        world.desk->setImports({QStringLiteral("/tmp/") + name});
        ImportPanel panel(*world.desk);
        const QString shown = child<QLabel>(&panel, "files")->text();
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        QVERIFY2(shown.endsWith(QStringLiteral("…")), qPrintable(shown));
        QVERIFY(name.startsWith(shown.section(QLatin1Char('\n'), 0, 0)));
    }

    void filesLineFollowsImports()
    {
        sheets::World world;
        world.desk->setImports({QStringLiteral("/tmp/会议.m4a")});
        ImportPanel panel(*world.desk);
        world.desk->setImports({QStringLiteral("/tmp/a.m4a"), QStringLiteral("/tmp/b.m4a")});
        QCOMPARE(child<QLabel>(&panel, "files")->text(), QStringLiteral("2 段录音将使用相同的时间和来源"));
    }

    void initialValues()
    {
        sheets::World world;
        const QDateTime before = QDateTime::currentDateTime();
        ImportPanel panel(*world.desk);
        const QDateTime after = QDateTime::currentDateTime();
        const QDateTime start = child<QDateTimeEdit>(&panel, "start")->dateTime();
        QVERIFY(start >= before.addMSecs(-before.time().msec()) && start <= after);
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

    void confirm()
    {
        QFETCH(bool, transcribe);
        QFETCH(QString, source);
        QFETCH(QString, expectedSource);

        sheets::World world;
        const QString file = world.dir.filePath(QStringLiteral("周会.wav"));
        QVERIFY(sheets::write(file, sheets::tone()));
        world.desk->setImports({file});
        world.desk->setImportSheet(true);
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QDateTime before = QDateTime::currentDateTime();
        QPointer<ImportPanel> panel = ImportPanel::present(*world.desk, &window);
        QVERIFY(panel->isVisible());
        if (!source.isEmpty())
            child<QComboBox>(panel, "source")->setCurrentText(source);
        if (!transcribe)
            child<QAbstractButton>(panel, "transcribe")->click();
        QTest::keyClick(panel, Qt::Key_Return); // the confirm button is the default
        // The sheet goes at once; the import runs on.
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(!world.desk->importSheet());
        QVERIFY(world.desk->imports().isEmpty());
        QVERIFY(!world.desk->busy().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(world.desk->busy().isEmpty(), 60000);
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(world.desk->records().size(), 1);
        const Recording r = world.desk->records().constFirst();
        QCOMPARE(r.title, QStringLiteral("周会"));
        QCOMPARE(r.source, expectedSource);
        QVERIFY2(r.date == Day::key(before) || r.date == Day::key(after), qPrintable(r.date));
        QVERIFY2(r.time == hourAndMinute(before) || r.time == hourAndMinute(after), qPrintable(r.time));
        QCOMPARE(world.desk->currentID(), r.id);
        // No speech model in the test's storage root: a transcription that was asked for
        // (behind the window, after the import) reports itself as unavailable; one that was
        // not leaves no message at all.
        if (transcribe)
            QTRY_VERIFY2_WITH_TIMEOUT(world.desk->error().value_or(QString()).startsWith(QStringLiteral("周会 · ")),
                     qPrintable(world.desk->error().value_or(QStringLiteral("(none)"))), 20000);
        else
            QCOMPARE(world.desk->error(), std::nullopt);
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
        const QStringList files{world.dir.filePath(QStringLiteral("a.wav")), world.dir.filePath(QStringLiteral("b.wav"))};
        world.desk->setImports(files);
        world.desk->setImportSheet(true);
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<ImportPanel> panel = ImportPanel::present(*world.desk, &window);
        QSignalSpy busy(world.desk.get(), &Desk::busyChanged);
        if (escape)
            QTest::keyClick(panel, Qt::Key_Escape);
        else
            child<QPushButton>(panel, "cancel")->click();
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(!world.desk->importSheet());
        QCOMPARE(world.desk->imports(), files);
        QCOMPARE(busy.count(), 0);
        QVERIFY(world.desk->records().isEmpty());
    }

    void followsImportSheet()
    {
        sheets::World world;
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ImportPanel::follow(*world.desk, &window);
        const auto openPanels = [&window] {
            QList<ImportPanel *> open;
            for (ImportPanel *panel : window.findChildren<ImportPanel *>())
                if (panel->isVisible())
                    open.append(panel);
            return open;
        };

        world.desk->setImports({QStringLiteral("/tmp/会议.m4a")});
        world.desk->setImportSheet(true);
        QCOMPARE(openPanels().size(), 1);
        QCOMPARE(openPanels().constFirst()->windowModality(), Qt::WindowModal);
        child<QAbstractButton>(openPanels().constFirst(), "transcribe")->click();
        // Cleared elsewhere: the panel goes with it.
        world.desk->setImportSheet(false);
        QVERIFY(openPanels().isEmpty());
        // A fresh panel each time, with fresh values.
        world.desk->setImportSheet(true);
        QCOMPARE(openPanels().size(), 1);
        QVERIFY(child<QAbstractButton>(openPanels().constFirst(), "transcribe")->isChecked());
        QTest::keyClick(openPanels().constFirst(), Qt::Key_Escape);
        QVERIFY(openPanels().isEmpty());
        QVERIFY(!world.desk->importSheet());
    }
};

QTEST_MAIN(tst_ImportPanel)
#include "tst_ImportPanel.moc"
