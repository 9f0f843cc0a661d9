// The window as it is drawn, in both appearances: every text reads against what lies
// behind it (4.5:1, 3:1 for large text), and nothing enabled is drawn in the disabled grey.

#include "WindowFixture.h"

#include "ui/MainWindow.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>

#include <cmath>

namespace {

double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

QColor over(const QColor &top, const QColor &ground)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)), float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

// What lies behind a widget: the commonest colour along the edges of its rectangle.
QColor groundOf(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int x = r.left(); x <= r.right(); ++x) {
        ++counts[image.pixel(x, r.top())];
        ++counts[image.pixel(x, r.bottom())];
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        ++counts[image.pixel(r.left(), y)];
        ++counts[image.pixel(r.right(), y)];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

} // namespace

class tst_Appearance final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsReadInBothAppearances_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("chat");
        QTest::newRow("light, day report") << false << false;
        QTest::newRow("dark, day report") << true << false;
        QTest::newRow("light, questions") << false << true;
        QTest::newRow("dark, questions") << true << true;
    }

    void textsReadInBothAppearances()
    {
        QFETCH(bool, dark);
        QFETCH(bool, chat);
        QApplication::setPalette(Theme::palette(dark));
        window::Library fixture;
        fixture.add(QStringLiteral("产品周会"), QStringLiteral("2026-03-02"), QStringLiteral("09:30"), QStringLiteral("录音卡"), 2);
        fixture.add(QStringLiteral("客户电话"), QStringLiteral("2026-03-02"), QStringLiteral("14:00"), QStringLiteral("手机"), 2);
        MainWindow window(*fixture.desk);
        window.resize(1310, 860);
        window.show();
        QTRY_COMPARE(fixture.desk->records().size(), 2);
        QTRY_VERIFY(fixture.desk->busy().isEmpty());
        fixture.desk->setChat(chat);
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();

        int checked = 0;
        double lowest = 100;
        QString lowestText;
        const QColor disabled = window.palette().color(QPalette::Disabled, QPalette::WindowText);
        for (QWidget *widget : window.findChildren<QWidget *>()) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(widget))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            if (text.trimmed().isEmpty() || !widget->isVisible() || text.contains(QLatin1Char('<')))
                continue;
            const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            if (!window.rect().contains(rect.center()))
                continue;
            const QColor ink = widget->palette().color(QPalette::Active, widget->foregroundRole());
            if (widget->isEnabled())
                QVERIFY2(ink != disabled, qPrintable(text));
            // Text on a filled control (a picked segment, a prominent button) is drawn on
            // the control's own colour, which is what the edge of its rectangle shows.
            const QColor ground = groundOf(image, rect);
            const double ratio = contrast(over(ink, ground), ground);
            const QFontInfo font(widget->font());
            const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.bold());
            ++checked;
            if (ratio < lowest) {
                lowest = ratio;
                lowestText = text;
            }
            QVERIFY2(ratio >= (large ? 3.0 : 4.5),
                     qPrintable(QStringLiteral("「%1」 %2 on %3: %4:1").arg(text, over(ink, ground).name(), ground.name())
                                    .arg(ratio, 0, 'f', 2)));
        }
        QVERIFY(checked > 10);
        qInfo("%s: %d texts, the lowest contrast %.2f:1 (「%s」)", QTest::currentDataTag(), checked, lowest,
              qPrintable(lowestText));
    }
};

NORVA_WINDOW_TEST_MAIN(tst_Appearance)
#include "tst_Appearance.moc"
