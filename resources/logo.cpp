// Draws the application's logo: a rounded square in the accent colour holding a white
// waveform under a small fold, saved as a square PNG (512 pixels, or the side given, for the
// icon theme's sizes). Run by the build; nothing is copied in.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const int wanted = argc == 3 ? std::atoi(argv[2]) : 512;
    if ((argc != 2 && argc != 3) || wanted < 8 || wanted > 512) {
        std::fprintf(stderr, "usage: norva_logo <out.png> [side, 8 to 512]\n");
        return 2;
    }
    const int side = 512;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor stamp = QColor::fromRgbF(0.87f, 0.27f, 0.19f);
    QLinearGradient fill(0, 0, 0, side);
    fill.setColorAt(0, stamp.lighter(112));
    fill.setColorAt(1, stamp.darker(108));
    QPainterPath card;
    card.addRoundedRect(QRectF(16, 16, side - 32, side - 32), 112, 112);
    painter.fillPath(card, fill);

    // A day's page: a paper sheet with its corner turned, and a waveform written on it.
    const QRectF sheet(120, 104, 272, 304);
    QPainterPath page;
    const qreal fold = 64;
    page.moveTo(sheet.left() + 28, sheet.top());
    page.lineTo(sheet.right() - fold, sheet.top());
    page.lineTo(sheet.right(), sheet.top() + fold);
    page.lineTo(sheet.right(), sheet.bottom() - 28);
    page.quadTo(sheet.right(), sheet.bottom(), sheet.right() - 28, sheet.bottom());
    page.lineTo(sheet.left() + 28, sheet.bottom());
    page.quadTo(sheet.left(), sheet.bottom(), sheet.left(), sheet.bottom() - 28);
    page.lineTo(sheet.left(), sheet.top() + 28);
    page.quadTo(sheet.left(), sheet.top(), sheet.left() + 28, sheet.top());
    painter.fillPath(page, QColor(0xfb, 0xf7, 0xf2));
    QPainterPath corner;
    corner.moveTo(sheet.right() - fold, sheet.top());
    corner.lineTo(sheet.right() - fold, sheet.top() + fold - 14);
    corner.quadTo(sheet.right() - fold, sheet.top() + fold, sheet.right() - fold + 14, sheet.top() + fold);
    corner.lineTo(sheet.right(), sheet.top() + fold);
    corner.closeSubpath();
    painter.fillPath(corner, QColor(0xe9, 0xc9, 0xbf));

    const int bars = 7;
    const qreal heights[bars] = {0.28, 0.55, 0.9, 0.62, 1.0, 0.5, 0.3};
    const qreal pitch = 30, width = 17, middle = sheet.center().y() + 22, tall = 150;
    const qreal left = sheet.center().x() - (bars * pitch - (pitch - width)) / 2;
    for (int i = 0; i < bars; ++i) {
        const qreal h = tall * heights[i];
        QPainterPath bar;
        bar.addRoundedRect(QRectF(left + i * pitch, middle - h / 2, width, h), width / 2, width / 2);
        painter.fillPath(bar, stamp);
    }
    painter.end();
    // Drawn at one size and scaled down, so every size is the same picture.
    if (wanted != side)
        image = image.scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
