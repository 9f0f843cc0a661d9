#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

/// The look shared by every view: the two named colours, the text colours and the fonts.
///
/// A point of the layout is one device-independent pixel, as on the desktop the sizes were
/// drawn for, and font sizes use the same unit so text keeps its proportion to the frames.
namespace Theme {

/// The accent: sRGB 0.87, 0.27, 0.19. Tint of controls, highlights, the played waveform.
QColor stamp();
/// The accent as a fill under white text (prominent buttons, the picked segment, the
/// chosen day): a shade darker than stamp, so that white reads on it at 4.5:1.
QColor fill();
/// The accent as the colour of text (today's date, the current line's time, a current
/// chip): a shade of stamp that reads at 4.5:1 on the appearance's backgrounds, darker in
/// light and lighter in dark.
QColor stampInk(const QPalette &palette);
/// The text background of the current appearance; the window's background.
QColor paper(const QPalette &palette);
/// Primary and secondary text colours of the current appearance.
QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
/// The colour with its opacity multiplied by the factor.
QColor faded(QColor colour, qreal opacity);

/// Whether the palette is a dark appearance.
bool isDark(const QPalette &palette);
/// The application palette for the appearance, with stamp as its highlight and link colour.
QPalette palette(bool dark);

/// The text styles of the platform the layout comes from, with their sizes.
enum class Style { Caption, Callout, Body, Headline, Title3, Title2 };

/// The application face at a size in points; monoDigits asks for even-width digits, for
/// times that change while they are read (the face has them: every digit is as wide).
QFont font(qreal points, QFont::Weight weight = QFont::Normal, bool monoDigits = false);
QFont font(Style style, bool monoDigits = false);

/// Sets style, palette (light or dark, after the platform or NORVA_APPEARANCE=light|dark)
/// and the application font. The font is named explicitly: with LANG=C fontconfig would
/// otherwise pick the Japanese face and draw Japanese glyph forms.
void apply();

} // namespace Theme
