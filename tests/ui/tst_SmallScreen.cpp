// The sheets on a low screen: the offscreen screen is 600 high, as a 1024 × 600 netbook's
// is, and every sheet must keep its buttons on it whatever it holds.

#include "SheetFixture.h"

#include "ui/ImportPanel.h"
#include "ui/ModelsDialog.h"
#include "ui/RecordEditor.h"
#include "ui/TrashDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <functional>

using Open = std::function<QDialog *(Desk &, QWidget *)>;
// QTest's data columns hold values through Qt's meta-type system, so the function type is declared
// to it before the table stores it and QFETCH reads it back.
Q_DECLARE_METATYPE(Open)

class tst_SmallScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a function that opens one sheet with the name of a button that must stay
    // reachable. The name is either the button's objectName or its visible text, and the test
    // tries both.
    void sheetsKeepTheirButtonsOnScreen_data()
    {
        QTest::addColumn<Open>("open");
        QTest::addColumn<QString>("button");
        QTest::newRow("import panel with eight files") << Open([](Desk &desk, QWidget *window) -> QDialog * {
            QStringList files;
            for (int i = 1; i <= 8; ++i)
                files.append(QStringLiteral("/tmp/录音%1.m4a").arg(i));
            // The list is set before the panel opens, so the panel is built with eight entries
            // already waiting.
            desk.importSheet().setImports(files);
            return ImportPanel::present(desk, window);
        }) << QStringLiteral("confirm");
        QTest::newRow("local models") << Open([](Desk &desk, QWidget *window) -> QDialog * {
            return ModelsDialog::present(desk.models(), window);
        }) << QStringLiteral("完成");
        QTest::newRow("record editor") << Open([](Desk &desk, QWidget *window) -> QDialog * {
            // present() is given no recording, only the desk, so the one to edit is put there
            // first.
            desk.setEditing(support::recording(QStringLiteral("a"), QStringLiteral("2026-04-02"), QStringLiteral("09:30"), 60));
            return RecordEditor::present(desk, window);
        }) << QStringLiteral("保存");
        QTest::newRow("recently removed") << Open([](Desk &desk, QWidget *window) -> QDialog * {
            return TrashDialog::present(desk, window);
        }) << QStringLiteral("完成");
    }

    void sheetsKeepTheirButtonsOnScreen()
    {
        QFETCH(Open, open);
        QFETCH(QString, button);
        // Declared before the window, so the desk outlives the widgets that use it.
        sheets::World world;
        QMainWindow window;
        window.resize(790, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect room = window.screen()->availableGeometry();
        // Guards the premise: had the screen configuration not been taken up, the checks below
        // could pass on a taller screen and prove nothing.
        QCOMPARE(room.height(), 600); // what this test is about

        QDialog *sheet = open(*world.desk, &window);
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY2(sheet->frameGeometry().height() <= room.height(),
                 qPrintable(QStringLiteral("%1 high").arg(sheet->frameGeometry().height())));
        QAbstractButton *found = nullptr;
        // There is no break, so with several matches the last one found is the one checked.
        for (QAbstractButton *candidate : sheet->findChildren<QAbstractButton *>()) {
            if (candidate->objectName() == button || candidate->text() == button)
                found = candidate;
        }
        QVERIFY(found);
        QVERIFY(found->isVisible());
        // isVisible() stays true for a button clipped by its parent's edge, so its rectangle is
        // also mapped into the sheet's coordinates and must lie wholly inside.
        const QRect onSheet(found->mapTo(sheet, QPoint(0, 0)), found->size());
        QVERIFY2(sheet->rect().contains(onSheet),
                 qPrintable(QStringLiteral("button at %1 on a sheet %2 high").arg(onSheet.bottom()).arg(sheet->height())));
        sheet->close();
    }
};

// A screen of 1024 × 600 for the offscreen platform, told before the application starts.
int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the folder with the configuration stays until the
    // application is gone.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    support::write(config, R"({"screens": [{"name": "netbook", "x": 0, "y": 0, "width": 1024, "height": 600,
                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // The platform plugin is chosen and configured while QApplication is constructed, so this must
    // be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    tst_SmallScreen test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SmallScreen.moc"
