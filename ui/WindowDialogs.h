#pragma once

#include "desk/flows/Dialogs.h"

#include <QPointer>

class Preferences;
class QFileDialog;
#include <QWidget>

/// The Desk's questions answered on the desktop: file dialogs, a message box and the
/// clipboard, each modal over the window it is given.
class WindowDialogs final : public Dialogs
{
public:
    /// With preferences, a save dialog opens where the last export went and remembers it.
    explicit WindowDialogs(QWidget *window = nullptr, Preferences *preferences = nullptr);

    void setWindow(QWidget *window) { m_window = window; }

    QStringList chooseAudioFiles(const QString &confirmText) override;
    bool ask(const QString &message, const QString &informativeText, const QString &first,
             const QString &second) override;
    bool askDestructive(const QString &message, const QString &informativeText, const QString &first,
                        const QString &second) override;
    int choose(const QString &message, const QString &informativeText, const QStringList &buttons) override;
    std::optional<QString> chooseExisting(const QString &title, const QString &filter) override;
    std::optional<QString> chooseSaveLocation(const QString &title, const QString &suggestedName,
                                              const QString &filter) override;
    void setClipboardText(const QString &text) override;

    /// The filter of the audio chooser: the types the import accepts, named once each.
    static QString audioFilter();
    /// The audio chooser as it opens: the filter shows its name, not its patterns.
    static void prepareAudioChooser(QFileDialog &dialog);

private:
    QPointer<QWidget> m_window;
    Preferences *m_preferences = nullptr;
};
