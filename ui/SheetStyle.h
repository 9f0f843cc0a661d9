#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "ui/Theme.h"

/// Small pieces of look shared by the sheets.
namespace SheetStyle {

/// The red for errors and destructive actions, dark enough on the light sheets and light
/// enough on the dark ones to read at 4.5:1 or more against their backgrounds and buttons.
inline QColor red(const QPalette &palette)
{
    return Theme::isDark(palette) ? QColor(0xff, 0xb4, 0xaa) : QColor(0xc4, 0x28, 0x1c);
}

/// A style sheet that draws text in that red.
inline QString redText(const QPalette &palette)
{
    return QStringLiteral("color: %1;").arg(red(palette).name());
}

/// Alerts read as a paragraph, not a column: Qt sizes a message box by the longest word,
/// and Chinese text, which has no spaces, would make it a few characters wide.
inline QString alertText()
{
    return QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 340px; }");
}

} // namespace SheetStyle
