// The window as it is drawn, in both appearances: every text reads against what lies
// behind it (4.5:1, 3:1 for large text), and nothing enabled is drawn in the disabled grey.

#include "WindowFixture.h"

#include "ui/ImportPanel.h"
#include "ui/ModelsDialog.h"
#include "ui/MainWindow.h"
#include "ui/RecordEditor.h"
#include "ui/WindowDialogs.h"

#include <QMessageBox>
#include <QTimer>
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

// What lies behind a widget's text: the commonest colour along a line a few pixels inside
// its rectangle (inside a button's frame, outside its text).
QColor groundOf(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const int inset = std::min(3, std::min(rect.width(), rect.height()) / 4);
    const QRect r = rect.adjusted(inset, inset, -inset, -inset).intersected(image.rect());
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

// Checks every visible label and button text of root against what is drawn behind it.
struct Reading
{
    int checked = 0;
    double lowest = 100;
    QString lowestText;
    QStringList failures;
};

Reading read(QWidget *root)
{
    Reading reading;
    const QImage image = root->grab().toImage();
    const QColor disabled = root->palette().color(QPalette::Disabled, QPalette::WindowText);
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        if (text.trimmed().isEmpty() || !widget->isVisible() || text.contains(QLatin1Char('<')))
            continue;
        const QRect rect(widget->mapTo(root, QPoint(0, 0)), widget->size());
        if (!root->rect().contains(rect.center()))
            continue;
        const QColor ink = widget->palette().color(QPalette::Active, widget->foregroundRole());
        if (!widget->isEnabled())
            continue; // a control that cannot be used now is drawn faint on purpose
        if (ink == disabled)
            reading.failures.append(QStringLiteral("「%1」 drawn in the disabled colour").arg(text));
        // What is drawn, not what the palette says (a picked segment paints its own white
        // text on the accent): the ground is the commonest colour, the ink the pixel that
        // stands out from it most (the core of a glyph). A colour that stands out but fills
        // much of the widget is a control's face (the chosen day's disc), and the text lies on it.
        const QRect inner = rect.intersected(image.rect());
        QHash<QRgb, int> counts;
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x)
                ++counts[image.pixel(x, y)];
        }
        const auto strongest = [&counts](const QColor &against) {
            QColor best = against;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                if (contrast(QColor::fromRgb(it.key()), against) > contrast(best, against))
                    best = QColor::fromRgb(it.key());
            }
            return best;
        };
        QColor ground = groundOf(image, rect);
        QColor drawn = strongest(ground);
        if (counts.value(drawn.rgb()) > inner.width() * inner.height() * 15 / 100) {
            ground = drawn;
            drawn = strongest(ground);
        }
        const double ratio = contrast(drawn, ground);
        const QFontInfo font(widget->font());
        const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.bold());
        ++reading.checked;
        if (ratio < reading.lowest) {
            reading.lowest = ratio;
            reading.lowestText = text;
        }
        if (ratio < (large ? 3.0 : 4.5))
            reading.failures.append(QStringLiteral("「%1」 %2 on %3: %4:1")
                                        .arg(text, drawn.name(), ground.name())
                                        .arg(ratio, 0, 'f', 2));
    }
    return reading;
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
        QTRY_COMPARE(fixture.desk->shownDay().records().size(), 2);
        QTRY_VERIFY(fixture.desk->busy().isEmpty());
        fixture.desk->conversation().setChat(chat);
        QCoreApplication::processEvents();
        const Reading reading = read(&window);
        QVERIFY2(reading.failures.isEmpty(), qPrintable(reading.failures.join(QLatin1Char('\n'))));
        QVERIFY(reading.checked > 10);
        qInfo("%s: %d texts, the lowest contrast %.2f:1 (「%s」)", QTest::currentDataTag(), reading.checked, reading.lowest,
              qPrintable(reading.lowestText));
    }

    // The download question reads as a paragraph: Qt sizes a message box by its longest
    // word, and Chinese has no spaces between words.
    void consentQuestionIsWideEnough()
    {
        QWidget window;
        window.resize(900, 600);
        window.show();
        WindowDialogs dialogs(&window);
        int width = 0;
        QTimer::singleShot(0, &window, [&width] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            width = box->width();
            box->reject();
        });
        dialogs.ask(QStringLiteral("下载中文转写模型？"),
                    QStringLiteral("首次使用需从 huggingface.co 下载约 969 MB。下载后可在本机转写中文录音，录音与文字都留在这台电脑上。"),
                    QStringLiteral("下载并继续"), QStringLiteral("稍后"));
        QVERIFY2(width >= 340, qPrintable(QString::number(width)));
    }

    void sheetsReadInBothAppearances_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void sheetsReadInBothAppearances()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(Theme::palette(dark));
        window::Library fixture;
        const Recording recording = fixture.add(QStringLiteral("产品周会"), QStringLiteral("2026-03-02"),
                                                QStringLiteral("09:30"), QStringLiteral("录音卡"), 2);
        RecordEditor editor(recording, [](const Recording &) {}, [] {}, QDateTime(QDate(2026, 4, 2), QTime(10, 0)));
        editor.show();
        fixture.desk->importSheet().setImports({QStringLiteral("/tmp/周会.m4a"), QStringLiteral("/tmp/电话.m4a")});
        ImportPanel panel(*fixture.desk);
        panel.show();
        ModelsDialog models(fixture.desk->models());
        models.show();
        for (QWidget *sheet : {static_cast<QWidget *>(&editor), static_cast<QWidget *>(&panel), static_cast<QWidget *>(&models)}) {
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            const Reading reading = read(sheet);
            QVERIFY2(reading.failures.isEmpty(), qPrintable(reading.failures.join(QLatin1Char('\n'))));
            QVERIFY(reading.checked >= 4);
            qInfo("%s %s: %d texts, the lowest contrast %.2f:1 (「%s」)", QTest::currentDataTag(),
                  sheet->metaObject()->className(), reading.checked, reading.lowest, qPrintable(reading.lowestText));
        }
    }
};

NORVA_WINDOW_TEST_MAIN(tst_Appearance)
#include "tst_Appearance.moc"
