#include "ui/Theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace Theme {

namespace {

const QString face = QStringLiteral("Noto Sans CJK SC");

} // namespace

QColor stamp()
{
    return QColor::fromRgbF(0.87f, 0.27f, 0.19f, 1.0f);
}

// The active colours, whatever state the widget asking is in: a view built while its pane
// is disabled for a long task would otherwise keep the disabled grey once the task ends.
QColor fill()
{
    return stamp().darker(106);
}

QColor stampInk(const QPalette &palette)
{
    return isDark(palette) ? QColor(0xf5, 0x78, 0x64) : QColor(0xbf, 0x33, 0x20);
}

QColor paper(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Base);
}

QColor primary(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor secondary(const QPalette &palette)
{
    // At 0.65 it reads at 4.8:1 or more on every background of both appearances.
    return faded(primary(palette), 0.65);
}

QColor faded(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette palette(bool dark)
{
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor &colour) {
        p.setColor(QPalette::All, role, colour);
    };
    if (dark) {
        set(QPalette::Window, QColor(0x26, 0x26, 0x28));
        set(QPalette::WindowText, QColor(0xee, 0xee, 0xf0));
        set(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
        set(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2e));
        set(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
        set(QPalette::ButtonText, QColor(0xee, 0xee, 0xf0));
        set(QPalette::Text, QColor(0xee, 0xee, 0xf0));
        set(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c));
        set(QPalette::ToolTipText, QColor(0xee, 0xee, 0xf0));
        set(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
        set(QPalette::Light, QColor(0x4a, 0x4a, 0x4c));
        set(QPalette::Midlight, QColor(0x3f, 0x3f, 0x41));
        set(QPalette::Mid, QColor(0x30, 0x30, 0x32));
        set(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
        set(QPalette::Shadow, QColor(0x00, 0x00, 0x00));
        set(QPalette::BrightText, QColor(0xff, 0xff, 0xff));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x77, 0x7b));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x77, 0x7b));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x77, 0x7b));
    } else {
        set(QPalette::Window, QColor(0xf4, 0xf3, 0xf1));
        set(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
        set(QPalette::Base, QColor(0xff, 0xff, 0xff));
        set(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf7));
        set(QPalette::Button, QColor(0xf7, 0xf6, 0xf4));
        set(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
        set(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
        set(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xf4));
        set(QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1f));
        set(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
        set(QPalette::Light, QColor(0xff, 0xff, 0xff));
        set(QPalette::Midlight, QColor(0xe8, 0xe7, 0xe5));
        set(QPalette::Mid, QColor(0xc8, 0xc7, 0xc5));
        set(QPalette::Dark, QColor(0xa0, 0x9f, 0x9d));
        set(QPalette::Shadow, QColor(0x50, 0x50, 0x50));
        set(QPalette::BrightText, QColor(0xff, 0xff, 0xff));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa8, 0xa8, 0xac));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa8, 0xa8, 0xac));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa8, 0xa8, 0xac));
    }
    set(QPalette::Highlight, stamp());
    set(QPalette::HighlightedText, Qt::white);
    set(QPalette::Link, stamp());
    set(QPalette::LinkVisited, stamp());
    p.setColor(QPalette::Disabled, QPalette::Highlight, faded(stamp(), 0.5));
    return p;
}

QFont font(qreal points, QFont::Weight weight, bool monoDigits)
{
    // The interface face draws every digit at the same width already, so times keep still
    // without a monospace face that would clash with the text around them.
    Q_UNUSED(monoDigits)
    QFont f(face);
    f.setPixelSize(qMax(1, qRound(points)));
    f.setWeight(weight);
    return f;
}

QFont font(Style style, bool monoDigits)
{
    switch (style) {
    case Style::Caption:
        return font(10, QFont::Normal, monoDigits);
    case Style::Callout:
        return font(12, QFont::Normal, monoDigits);
    case Style::Body:
        return font(13, QFont::Normal, monoDigits);
    case Style::Headline:
        return font(13, QFont::DemiBold, monoDigits);
    case Style::Title3:
        return font(15, QFont::Normal, monoDigits);
    case Style::Title2:
        return font(17, QFont::Normal, monoDigits);
    }
    return font(13, QFont::Normal, monoDigits);
}

void apply()
{
    // Fusion draws the same on every desktop and takes our palette whole; it keeps the
    // platform theme's colours, so the appearance can still be read from the palette after it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    bool dark = isDark(QGuiApplication::palette());
    const QByteArray wanted = qgetenv("NORVA_APPEARANCE");
    if (wanted == "dark")
        dark = true;
    else if (wanted == "light")
        dark = false;
    QApplication::setPalette(palette(dark));
    QApplication::setFont(font(Style::Body));
}

} // namespace Theme
