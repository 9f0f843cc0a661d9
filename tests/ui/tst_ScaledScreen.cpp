// The window on a screen smaller than its content can become: 1366 × 768 at scale 2 is
// 683 × 384 points. It fits the screen, and its content keeps its size in a scroll area
// rather than being squeezed or cut off at the screen's edge.

#include "WindowFixture.h"

#include "ui/Composer.h"
#include "ui/MainWindow.h"
#include "ui/PlayerPane.h"
#include "ui/ResultsPane.h"
#include "ui/Workspace.h"
#include "ui/widgets/PlainButton.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

class tst_ScaledScreen final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowFitsAndScrollsToEverything_data()
    {
        QTest::addColumn<bool>("details");
        QTest::newRow("a recording's details shown") << true;
        QTest::newRow("the report alone") << false;
    }

    void windowFitsAndScrollsToEverything()
    {
        QFETCH(bool, details);
        window::Library library;
        library.add(QStringLiteral("产品周会"), QStringLiteral("2026-05-01"), QStringLiteral("09:30"), QStringLiteral("录音卡"), 30);
        Desk &desk = *library.desk;
        desk.load(Day::parse(QStringLiteral("2026-05-01")), std::nullopt, false);
        MainWindow window(desk);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        desk.setShowingDetails(details);
        const QRect room = window.screen()->availableGeometry();
        QCOMPARE(room.size(), QSize(683, 384)); // what this test is about

        QVERIFY2(room.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1 × %2").arg(window.frameGeometry().width()).arg(window.frameGeometry().height())));
        Workspace *workspace = window.workspace();
        QVERIFY(workspace->width() >= Workspace::designedMinimum.width());
        QVERIFY(workspace->height() >= Workspace::smallestHeight);
        QTRY_COMPARE(workspace->arrangement().details, details);

        // What lies beyond the window's edge is scrolled to.
        auto *scroller = qobject_cast<QScrollArea *>(window.centralWidget());
        QVERIFY(scroller);
        QList<QWidget *> wanted{workspace->resultsPane()->composer()};
        if (details)
            wanted.append(workspace->playerPane()->playButton());
        for (QWidget *widget : wanted) {
            scroller->ensureWidgetVisible(widget, 0, 0);
            const QRect seen(widget->mapTo(scroller->viewport(), QPoint(0, 0)), widget->size());
            QVERIFY2(scroller->viewport()->rect().contains(seen),
                     qPrintable(QStringLiteral("%1 at %2,%3").arg(QLatin1String(widget->metaObject()->className())).arg(seen.x()).arg(seen.y())));
        }
    }
};

// A screen of 1366 × 768 pixels at scale 2, told before the application starts.
int main(int argc, char **argv)
{
    window::home();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    support::write(config, R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Norva"));
    QApplication::setApplicationName(QStringLiteral("Norva"));
    Theme::apply();
    tst_ScaledScreen test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ScaledScreen.moc"
