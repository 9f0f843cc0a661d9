#pragma once

class QFileDialog;

/// Qt's own file dialog as the rest of the window reads: its type column and dates come from
/// the system's locale and strings that are not all translated, so they are given in Chinese
/// here, and the columns are as wide as what they hold. A desktop's own dialog is its own.
namespace FileDialogLook {

void apply(QFileDialog &dialog);

} // namespace FileDialogLook
