#pragma once

#include <QColor>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPalette>
#include <QString>

#include "ui/Theme.h"

#include <algorithm>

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

/// Qt wraps a message only when its line is wider than the box it would make, and the
/// label's minimum width (alertText) makes any line look narrow enough: a longer one was cut
/// off. Wrapped at the width Qt chose, with the height the wrapped lines need. Call it once the
/// box is shown, when Qt has sized it.
inline void wrapMessage(QMessageBox *box)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label || label->wordWrap() || !box->layout())
        return;
    label->setWordWrap(true);
    const int width = box->width();
    box->setMinimumSize(0, 0);
    box->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    box->layout()->invalidate();
    box->layout()->activate();
    box->setFixedSize(width, std::max(box->height(), box->layout()->totalHeightForWidth(width)));
}

/// Shows the question, wrapped as above, and waits for its answer.
inline void ask(QMessageBox &box)
{
    box.setWindowModality(box.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box.show();
    wrapMessage(&box);
    box.exec();
}

} // namespace SheetStyle
