/*
 * Renders symbols through Icons and reads the pixels back, to show that the listed names have a
 * drawing in the colour asked for, that an unknown name gives null results, and that a filled
 * circle keeps its glyph white. The list of names is kept by hand: a symbol newly used by a view
 * is tested once it is added there.
 */
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

class tst_Icons final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyUsedSymbolIsDrawn_data();
    void everyUsedSymbolIsDrawn();
    void unknownNameGivesNothing();
    void filledCircleKeepsTheGlyphWhite();
};

void tst_Icons::everyUsedSymbolIsDrawn_data()
{
    QTest::addColumn<QString>("symbol");
    // The names the views ask for.
    const char *used[] = {"waveform", "waveform.badge.exclamationmark", "iphone", "rectangle.portrait",
                          "capsule.portrait", "plus", "sparkles", "chevron.left", "chevron.right",
                          "tray.and.arrow.down", "square.and.arrow.down", "xmark", "ellipsis",
                          "gobackward.5", "goforward.5", "play.fill", "play.circle.fill",
                          "pause.circle.fill", "arrow.up.circle.fill", "arrow.down.right", "doc.on.doc",
                          "doc.badge.plus", "text.alignleft", "text.bubble", "sidebar.right",
                          "clock.arrow.circlepath", "checkmark.square", "checkmark"};
    for (const char *name : used)
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each name resolves to a compiled-in drawing that paints pixels of the colour asked for.
void tst_Icons::everyUsedSymbolIsDrawn()
{
    QFETCH(QString, symbol);
    QVERIFY(Icons::has(symbol));
    QVERIFY2(QFile::exists(Icons::file(symbol)), qPrintable(Icons::file(symbol)));
    const QImage image = Icons::pixmap(symbol, 32, Theme::stamp()).toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed edges are partly transparent and are not counted. White counts as well,
            // since the filled symbols carry a white glyph.
            if (c.alpha() == 255 && (c.rgb() == Theme::stamp().rgb() || c.rgb() == QColor(Qt::white).rgb()))
                ++painted;
        }
    // Out of 1024 pixels; a blank image or one in a wrong colour stays at or near 0.
    QVERIFY2(painted > 20, qPrintable(QString::number(painted)));
    QVERIFY(!Icons::icon(symbol, Qt::black).isNull());
}

void tst_Icons::unknownNameGivesNothing()
{
    QVERIFY(!Icons::has(QStringLiteral("no.such.symbol")));
    QVERIFY(Icons::icon(QStringLiteral("no.such.symbol"), Qt::black).isNull());
    QVERIFY(Icons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
}

void tst_Icons::filledCircleKeepsTheGlyphWhite()
{
    // The points read below belong to a drawing 64 pixels wide: (32, 3) is near the top of the rim
    // and (33, 32) at the centre. Another size would need other points.
    const QImage image = Icons::pixmap(QStringLiteral("play.circle.fill"), 64, Theme::stamp()).toImage();
    // The rim is the colour, the middle is the white glyph, the corners stay clear.
    QCOMPARE(image.pixelColor(32, 3).rgb(), Theme::stamp().rgb());
    QCOMPARE(image.pixelColor(33, 32).rgb(), QColor(Qt::white).rgb());
    QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
}

QTEST_MAIN(tst_Icons)
#include "tst_Icons.moc"
