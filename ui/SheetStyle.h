#pragma once

#include <QColor>
#include <QString>

/// Small pieces of look shared by the sheets.
namespace SheetStyle {

/// The platform's red for errors and destructive actions.
inline QColor red()
{
    return QColor(0xe0, 0x35, 0x2b);
}

/// A style sheet that draws text in red.
inline QString redText()
{
    return QStringLiteral("color: %1;").arg(red().name());
}

} // namespace SheetStyle
