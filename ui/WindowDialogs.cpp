/*
 * Runs the window's modal questions and file choosers and sets the clipboard text. Each question
 * or chooser builds its dialog on the stack, blocks until it is answered and returns a plain
 * value; a cancelled chooser gives an empty list or nullopt. ask() is choose() with two buttons,
 * while askDestructive() builds its own box so that the destructive button is not the default. The
 * preferences may be null, and only the save chooser uses them, to start in the last export folder
 * and to store the new one.
 */
#include "ui/WindowDialogs.h"

#include "library/base/Preferences.h"
#include "library/store/RecordingStore.h"
#include "ui/FileDialogLook.h"
#include "ui/SheetStyle.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

WindowDialogs::WindowDialogs(QWidget *window, Preferences *preferences)
    : m_window(window)
    , m_preferences(preferences)
{
}

QString WindowDialogs::audioFilter()
{
    QStringList names;
    QStringList patterns;
    for (const QString &type : RecordingStore::acceptedTypes()) {
        if (type != QLatin1String("aif")) // named with aiff
            names.append(type.toUpper());
        patterns.append(QStringLiteral("*.") + type);
    }
    // The desktop's own dialog may match case-sensitively, so the upper-case patterns are
    // there too; the name shows each type once.
    for (const QString &type : RecordingStore::acceptedTypes())
        patterns.append(QStringLiteral("*.") + type.toUpper());
    return QStringLiteral("音频（") + names.join(QStringLiteral("、")) + QStringLiteral("） (")
        + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void WindowDialogs::prepareAudioChooser(QFileDialog &dialog)
{
    FileDialogLook::apply(dialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(audioFilter());
    // Keeps the long list of patterns, each there in both cases, out of the user's sight; they
    // still filter.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
}

QStringList WindowDialogs::chooseAudioFiles(const QString &confirmText)
{
    QFileDialog dialog(m_window, QStringLiteral("选择录音"));
    prepareAudioChooser(dialog);
    dialog.setLabelText(QFileDialog::Accept, confirmText);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

// True only for the first button. Escape and closing the box count as the second, which choose()
// gives the reject role.
bool WindowDialogs::ask(const QString &message, const QString &informativeText, const QString &first,
                        const QString &second)
{
    return choose(message, informativeText, {first, second}) == 0;
}

bool WindowDialogs::askDestructive(const QString &message, const QString &informativeText, const QString &first,
                                   const QString &second)
{
    QMessageBox box(m_window);
    box.setWindowTitle(QStringLiteral("Norva"));
    box.setIcon(QMessageBox::Warning);
    box.setStyleSheet(SheetStyle::alertText());
    box.setText(message);
    box.setInformativeText(informativeText);
    QPushButton *destroy = box.addButton(first, QMessageBox::DestructiveRole);
    destroy->setAutoDefault(false);
    destroy->setStyleSheet(SheetStyle::redText(box.palette()));
    QPushButton *keep = box.addButton(second, QMessageBox::RejectRole);
    // The keeping button is both the default and the escape button, so neither Enter in the
    // freshly opened box nor Escape destroys anything. Closing the box also returns false, since
    // the result is true only for a click on the destructive button.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    SheetStyle::ask(box);
    return box.clickedButton() == destroy;
}

int WindowDialogs::choose(const QString &message, const QString &informativeText, const QStringList &buttons)
{
    QMessageBox box(m_window);
    box.setWindowTitle(QStringLiteral("Norva"));
    box.setStyleSheet(SheetStyle::alertText());
    box.setText(message);
    box.setInformativeText(informativeText);
    // Holds the buttons in the order of the caller's texts, because the box arranges them on
    // screen by role and platform.
    QList<QAbstractButton *> added;
    // Three buttons get the roles accept, accept, reject. A lone button stays an accept button
    // through i > 0, and as the only one it answers Escape anyway.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The last one is the way out, so Escape and closing the box choose it.
        const auto role = i + 1 == buttons.size() && i > 0 ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        added.append(box.addButton(buttons.at(i), role));
    }
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
    SheetStyle::ask(box);
    // A button that is not in the list counts as the last one, the way out; an empty list of texts
    // thus gives -1.
    const qsizetype chosen = added.indexOf(box.clickedButton());
    return int(chosen >= 0 ? chosen : buttons.size() - 1);
}

// An empty filter asks for a folder, any other for one existing file that matches it. The accept
// button reads as installing in both cases, so a caller with another purpose would need its own
// label.
std::optional<QString> WindowDialogs::chooseExisting(const QString &title, const QString &filter)
{
    QFileDialog dialog(m_window, title);
    FileDialogLook::apply(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (filter.isEmpty()) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filter);
    }
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("安装"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // constFirst() needs a list that is not empty, so an accepted dialog without a selection is
    // treated like a cancelled one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The steps build on each other: the filters must be there before one is selected, the default
// suffix comes from the selected filter, and the folder is set before the suggested name so that
// the name is selected within it.
std::optional<QString> WindowDialogs::chooseSaveLocation(const QString &title, const QString &suggestedName,
                                                         const QString &filter)
{
    QFileDialog dialog(m_window, title);
    FileDialogLook::apply(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    // The name follows the kind of file chosen: "…每日回顾.pdf" once PDF is picked.
    const auto suffixOf = [](const QString &nameFilter) {
        // Gives the first extension of a filter: "PDF (*.pdf)" yields "pdf" and "(*.html *.htm)"
        // yields "html". A filter without "(*.", such as "(*)", yields an empty string. The 3
        // skips the characters "(*." themselves.
        const qsizetype star = nameFilter.indexOf(QStringLiteral("(*."));
        return star < 0 ? QString() : nameFilter.mid(star + 3).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 0, 0);
    };
    const QString suggestedSuffix = QFileInfo(suggestedName).suffix();
    // Starts on the filter that fits the suggested name. If several fit, the last one wins; if
    // none does, the dialog's own selection stays and the default suffix below follows that.
    for (const QString &nameFilter : dialog.nameFilters()) {
        if (suffixOf(nameFilter) == suggestedSuffix)
            dialog.selectNameFilter(nameFilter);
    }
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    // The dialog is captured by reference and is also the connection's context, so the handler
    // cannot run after it is gone; suffixOf is copied.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, suffixOf](const QString &nameFilter) {
        const QString suffix = suffixOf(nameFilter);
        dialog.setDefaultSuffix(suffix);
        // Qt's own dialog keeps the typed name; give it the new extension.
        const QStringList chosen = dialog.selectedFiles();
        // completeBaseName() drops only the last extension, so "a.b.txt" becomes "a.b.pdf". A
        // filter without an extension leaves the name as it is.
        if (!chosen.isEmpty() && !suffix.isEmpty())
            dialog.selectFile(QFileInfo(chosen.constFirst()).completeBaseName() + QLatin1Char('.') + suffix);
    });
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("存储"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // Where the last export went, reports and transcripts alike; else the documents.
    const std::optional<QString> last = m_preferences ? m_preferences->exportFolder() : std::nullopt;
    // The remembered folder may have been removed or unmounted since, so it is used only while it
    // is still a directory.
    dialog.setDirectory(last && QFileInfo(*last).isDir() ? *last
                                                         : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Reached only after an accepted choice, so cancelling leaves the remembered folder alone. The
    // folder is stored as soon as the path is chosen, whether or not the caller then manages to
    // write the file.
    const QString chosen = dialog.selectedFiles().constFirst();
    if (m_preferences)
        m_preferences->setExportFolder(QFileInfo(chosen).absolutePath());
    return chosen;
}

void WindowDialogs::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}
