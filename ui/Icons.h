#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

/// The one place that turns the symbol names the views use ("waveform", "play.circle.fill",
/// "chevron.left", …) into drawings. The drawings are symbolic icons of the Adwaita theme
/// (CC BY-SA 3.0 / LGPL 3, see resources/icons/COPYING-adwaita), compiled into the program.
///
/// Icons are single-colour and drawn in the colour asked for. A name ending in ".circle.fill"
/// is drawn as a filled circle in that colour with the glyph cut out in white.
namespace Icons {

/// Every symbol name that has a drawing.
QStringList names();
/// Whether the name has a drawing.
bool has(const QString &symbol);
/// The resource path of the drawing behind a name; empty for an unknown name.
QString file(const QString &symbol);

/// A scalable icon in one colour; an unknown name gives a null icon.
QIcon icon(const QString &symbol, const QColor &colour);
/// The drawing at a size in device-independent pixels for a device pixel ratio.
QPixmap pixmap(const QString &symbol, int size, const QColor &colour, qreal ratio = 1.0);

} // namespace Icons
