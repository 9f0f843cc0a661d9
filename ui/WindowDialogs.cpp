#include "ui/WindowDialogs.h"

#include "ui/SheetStyle.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

WindowDialogs::WindowDialogs(QWidget *window)
    : m_window(window)
{
}

QString WindowDialogs::audioFilter()
{
    return QStringLiteral("音频 (*.mp3 *.wav *.m4a *.aac *.flac *.aiff *.aif *.caf *.MP3 *.WAV *.M4A *.AAC *.FLAC "
                          "*.AIFF *.AIF *.CAF)");
}

QStringList WindowDialogs::chooseAudioFiles(const QString &confirmText)
{
    QFileDialog dialog(m_window, QStringLiteral("选择录音"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(audioFilter());
    dialog.setLabelText(QFileDialog::Accept, confirmText);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

bool WindowDialogs::ask(const QString &message, const QString &informativeText, const QString &first,
                        const QString &second)
{
    QMessageBox box(m_window);
    box.setWindowTitle(QStringLiteral("Norva"));
    box.setStyleSheet(SheetStyle::alertText());
    box.setText(message);
    box.setInformativeText(informativeText);
    QPushButton *yes = box.addButton(first, QMessageBox::AcceptRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<QString> WindowDialogs::chooseSaveLocation(const QString &suggestedName, const QString &filter)
{
    QFileDialog dialog(m_window, QStringLiteral("导出日报"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("存储"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void WindowDialogs::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}
