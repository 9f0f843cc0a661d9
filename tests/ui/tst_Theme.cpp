/*
 * Pins down the look that widgets draw with: the accent colour and palettes of both appearances,
 * the typeface that fonts really resolve to, and Qt's own texts in Chinese. The colour checks
 * build palettes with Theme::palette() and pass them back through the Theme and SheetStyle
 * helpers, so a palette has to carry enough for its appearance to be told from it. Two cases go
 * further and test for legibility, one inside a disabled widget and one by computing contrast
 * ratios. The font and translation checks depend on what the system has installed.
 */
#include "ui/SheetStyle.h"
#include "ui/Theme.h"
#include "ui/Translations.h"

#include <QApplication>
#include <QFontInfo>
#include <QWidget>
#include <QtTest>

#include <cmath>

class tst_Theme final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stampIsTheAccent_data();
    void stampIsTheAccent();
    void chineseFaceIsTheSimplifiedOne();
    void digitsFaceKeepsChineseGlyphs();
    void qtTextsAreChinese();
    void coloursAreTheActiveOnesInADisabledPane();
    void accentAndRedTextReadInBothAppearances();
};

void tst_Theme::stampIsTheAccent_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The accent is given as fractions and compared after rounding to bytes: 0.87 × 255 = 221.85 gives
// 222, 0.27 × 255 = 68.85 gives 69, and 0.19 × 255 = 48.45 gives 48.
void tst_Theme::stampIsTheAccent()
{
    QFETCH(bool, dark);
    const QColor stamp = Theme::stamp();
    QCOMPARE(stamp.red(), qRound(0.87 * 255));
    QCOMPARE(stamp.green(), qRound(0.27 * 255));
    QCOMPARE(stamp.blue(), qRound(0.19 * 255));
    QCOMPARE(stamp.alpha(), 255);

    const QPalette palette = Theme::palette(dark);
    // The appearance is read back from the palette alone, which is all the drawing helpers are
    // handed.
    QCOMPARE(Theme::isDark(palette), dark);
    QCOMPARE(palette.color(QPalette::Highlight), stamp);
    QCOMPARE(palette.color(QPalette::Link), stamp);
    // Paper is the text background of the appearance: light on light, dark on dark.
    QCOMPARE(Theme::paper(palette), palette.color(QPalette::Base));
    // Lightness runs from 0 to 255, so 128 splits it in the middle.
    QCOMPARE(Theme::paper(palette).lightness() < 128, dark);
    // Secondary text is the primary colour, fainter.
    QCOMPARE(Theme::secondary(palette).rgb(), Theme::primary(palette).rgb());
    // rgb() leaves alpha out, so the line above compares the hue only and this one the faintness.
    QVERIFY(Theme::secondary(palette).alphaF() < Theme::primary(palette).alphaF());
}

// With LANG=C fontconfig would otherwise settle on the Japanese face.
void tst_Theme::chineseFaceIsTheSimplifiedOne()
{
    Theme::apply();
    // QFontInfo reports the face the system matched, not the one asked for, so a silent fallback
    // to another family fails here.
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans CJK SC"));
    QCOMPARE(QFontInfo(Theme::font(14, QFont::Medium)).family(), QStringLiteral("Noto Sans CJK SC"));
    QCOMPARE(Theme::font(Theme::Style::Callout).pixelSize(), 12);
}

void tst_Theme::digitsFaceKeepsChineseGlyphs()
{
    const QFont digits = Theme::font(11, QFont::Normal, true);
    // The interface's own face, not a monospace one that clashes with it.
    QCOMPARE(QFontInfo(digits).family(), QFontInfo(Theme::font(11)).family());
    const QFontMetrics metrics(digits);
    // Even digits: every one as wide as the next, so a running time does not wobble.
    for (QChar digit : QStringLiteral("0123456789"))
        QCOMPARE(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('0')));
    // The digits font is also used beside Chinese text, so it must have such glyphs itself.
    QVERIFY(metrics.inFont(QChar(0x5F85))); // 待
}

// The macro needs only the class declaration; test functions defined further down are still run,
// in the order the class declares them.
QTEST_MAIN(tst_Theme)
#include "tst_Theme.moc"

void tst_Theme::qtTextsAreChinese()
{
    QVERIFY2(Translations::install(), "Qt's Chinese translations (qt6-translations-l10n) are missing");
    // The repeated call must still report success.
    QVERIFY(Translations::install()); // a second call changes nothing
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    // The Chinese text keeps the shortcut letter in brackets after the word, since the word itself
    // has no Latin letter to underline.
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("复制(&C)"));
}

// A child of a disabled widget is disabled too, and its palette then answers with the Disabled
// group unless told otherwise. The Theme helpers must ask for the active colours, or text would
// turn grey whenever the pane is disabled.
void tst_Theme::coloursAreTheActiveOnesInADisabledPane()
{
    for (const bool dark : {false, true}) {
        QWidget pane;
        pane.setPalette(Theme::palette(dark));
        // Copied while the pane is still enabled, so it keeps the colours to compare with.
        const QPalette enabled = pane.palette();
        pane.setEnabled(false); // as while busy
        QWidget view(&pane);
        QCOMPARE(view.palette().currentColorGroup(), QPalette::Disabled);
        QCOMPARE(Theme::primary(view.palette()), Theme::primary(enabled));
        QCOMPARE(Theme::secondary(view.palette()), Theme::secondary(enabled));
        QCOMPARE(Theme::paper(view.palette()), Theme::paper(enabled));
        // Shows that the comparisons above mean something: the disabled text colour really differs
        // from the one returned.
        QVERIFY(Theme::primary(enabled) != enabled.color(QPalette::Disabled, QPalette::WindowText));
    }
}

namespace {

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    // Undoes the gamma curve of each channel before weighting it; the three weights add up to 1,
    // so white has luminance 1 and black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    // Lighter over darker, so the order of arguments does not matter and the result is at least 1.
    // White on black gives 1.05 / 0.05 = 21.
    return std::max(x, y) / std::min(x, y);
}

} // namespace

void tst_Theme::accentAndRedTextReadInBothAppearances()
{
    for (const bool dark : {false, true}) {
        const QPalette palette = Theme::palette(dark);
        // The accent as text sits on the window, the page, or its own light tint (a current line).
        const QColor page = palette.color(QPalette::Base);
        // The accent laid over the page at 9 %, mixed by hand because contrast() takes opaque
        // colours. On a white page the red channel comes to 0.91 + 0.09 × 0.87 = 0.9883.
        const QColor tint = QColor::fromRgbF(float(page.redF() * 0.91 + Theme::stamp().redF() * 0.09),
                                             float(page.greenF() * 0.91 + Theme::stamp().greenF() * 0.09),
                                             float(page.blueF() * 0.91 + Theme::stamp().blueF() * 0.09));
        for (const QColor &ground : {palette.color(QPalette::Window), page, tint}) {
            const double ratio = contrast(Theme::stampInk(palette), ground);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(Theme::stampInk(palette).name(), ground.name())
                                                  .arg(ratio, 0, 'f', 2)));
        }
        // Red text is checked on buttons as well, and the message names role and appearance
        // because one loop covers them all.
        for (const QPalette::ColorRole ground : {QPalette::Window, QPalette::Base, QPalette::Button}) {
            const double ratio = contrast(SheetStyle::red(palette), palette.color(ground));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on role %2 of the %3 palette: %4:1")
                                                  .arg(SheetStyle::red(palette).name())
                                                  .arg(int(ground))
                                                  .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                  .arg(ratio, 0, 'f', 2)));
        }
    }
}
