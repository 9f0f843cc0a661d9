/*
 * Turns symbol names into icons and pixmaps by way of a table read once from the compiled
 * resources. icon() wraps a symbol and colour in an engine that draws on demand, and the engine
 * comes back to pixmap() for its drawing. pixmap() looks in the shared cache first and otherwise
 * has render() paint the SVG at the needed pixel size. An unknown symbol gives an empty result
 * from the public functions that take one.
 */
#include "ui/Icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace Icons {

namespace {

// Symbol name → Adwaita icon name, from the table compiled in next to the drawings.
const QHash<QString, QString> &table()
{
    // Read on the first call and kept for the life of the program. If the resource cannot be
    // opened, the table stays empty and has() is false for each symbol.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> read;
        QFile file(QStringLiteral(":/icons/symbols.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return read;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            // A line counts only with exactly two fields after runs of spaces are reduced to one,
            // which skips blank lines; a line whose first field starts with # is skipped too.
            if (fields.size() == 2 && !fields[0].startsWith(QLatin1Char('#')))
                read.insert(fields[0], fields[1]);
        }
        return read;
    }();
    return names;
}

bool isCircle(const QString &symbol)
{
    return symbol.endsWith(QLatin1String(".circle.fill"));
}

// Draws the glyph in one colour: the drawing first, then the colour through its coverage.
QImage glyph(const QString &path, int pixels, const QColor &colour)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the coverage already drawn and replaces its colour, so the SVG's own colours
    // do not matter and soft edges stay soft. The fill must come after the drawing.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

QImage render(const QString &symbol, int pixels, const QColor &colour)
{
    const QString path = file(symbol);
    if (!isCircle(symbol))
        return glyph(path, pixels, colour);
    // The disc takes the requested colour and the glyph on it is white. At 24 pixels the glyph is
    // lround(11.04) = 11 wide and sits at an offset of 6.5 on both axes.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, pixels, pixels));
    // The glyph takes half the circle, the way the filled circle symbols are drawn.
    const int inner = qMax(1, int(std::lround(pixels * 0.46)));
    const QImage mark = glyph(path, inner, Qt::white);
    const qreal offset = (pixels - inner) / 2.0;
    painter.drawImage(QPointF(offset, offset), mark);
    return image;
}

class SymbolEngine final : public QIconEngine
{
public:
    SymbolEngine(QString symbol, QColor colour)
        : m_symbol(std::move(symbol))
        , m_colour(std::move(colour))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The ratio of the device being painted on sets the pixel count, so the symbol is drawn at
        // full resolution there.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qMin(rect.width(), rect.height());
        QPixmap drawn = Icons::pixmap(m_symbol, side, colourFor(mode), ratio);
        // Centres the largest square that fits: in a rect of 40 by 24 the side is 24, moved 8 to
        // the right and 0 down.
        const QPointF at(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        // The source rect is in the pixmap's pixels and the target in the painter's units: at a
        // ratio of 2, a side of 24 draws from 48 pixels.
        painter->drawPixmap(QRectF(at, QSizeF(side, side)), drawn, QRectF(drawn.rect()));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return Icons::pixmap(m_symbol, qMin(size.width(), size.height()), colourFor(mode));
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return Icons::pixmap(m_symbol, qMin(size.width(), size.height()), colourFor(mode), scale);
    }

    // QIcon calls this when it needs its own copy of the engine, and it takes ownership of the
    // result.
    QIconEngine *clone() const override { return new SymbolEngine(m_symbol, m_colour); }
    QString key() const override { return QStringLiteral("NorvaSymbol"); }

private:
    // Only the disabled mode differs: it keeps 0.4 of the colour's own alpha, so an already
    // half-transparent colour goes from 0.5 to 0.2.
    QColor colourFor(QIcon::Mode mode) const
    {
        if (mode != QIcon::Disabled)
            return m_colour;
        QColor c = m_colour;
        c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }

    QString m_symbol;
    QColor m_colour;
};

} // namespace

QStringList names()
{
    QStringList all = table().keys();
    // The hash has no fixed order, so sorting gives the same list each time.
    all.sort();
    return all;
}

bool has(const QString &symbol)
{
    return table().contains(symbol);
}

QString file(const QString &symbol)
{
    const auto found = table().constFind(symbol);
    if (found == table().cend())
        return {};
    return QStringLiteral(":/icons/") + *found + QStringLiteral("-symbolic.svg");
}

QIcon icon(const QString &symbol, const QColor &colour)
{
    if (!has(symbol))
        return {};
    // The icon takes ownership of the engine.
    return QIcon(new SymbolEngine(symbol, colour));
}

QPixmap pixmap(const QString &symbol, int size, const QColor &colour, qreal ratio)
{
    if (!has(symbol) || size <= 0)
        return {};
    // The size is in device-independent units: 12 at a ratio of 1.5 is 18 pixels. At least one
    // pixel is drawn, even when a small ratio rounds to zero.
    const int pixels = qMax(1, int(std::lround(size * ratio)));
    // The ratio is part of the key because 12 at a ratio of 2 and 24 at a ratio of 1 have the same
    // 24 pixels but different logical sizes. The colour goes in with its alpha, which keeps
    // disabled drawings apart.
    const QString cacheKey = QStringLiteral("norva-symbol:%1:%2:%3:%4").arg(symbol).arg(pixels).arg(colour.rgba(), 0, 16).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;
    QPixmap drawn = QPixmap::fromImage(render(symbol, pixels, colour));
    // Set before the pixmap is stored, so that a copy from the cache carries the ratio as well.
    drawn.setDevicePixelRatio(ratio);
    QPixmapCache::insert(cacheKey, drawn);
    return drawn;
}

} // namespace Icons
