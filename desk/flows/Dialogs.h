#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The few modal questions and the clipboard that Desk needs from the desktop.
/// The window answers them with its file dialogs, message boxes and clipboard;
/// tests answer them with fakes. Every call blocks until the user has answered.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    /// Lets the user pick any number of audio files; the confirm button reads confirmText.
    /// The chosen paths in the dialog's order, or an empty list when cancelled.
    virtual QStringList chooseAudioFiles(const QString &confirmText) = 0;

    /// A modal question with two buttons, first then second. True when the first was chosen.
    virtual bool ask(const QString &message, const QString &informativeText, const QString &first,
                     const QString &second) = 0;

    /// As ask(), for a question whose first button destroys what cannot be had back: the
    /// second is the default, so Return never destroys.
    virtual bool askDestructive(const QString &message, const QString &informativeText, const QString &first,
                                const QString &second)
    {
        return ask(message, informativeText, first, second);
    }

    /// A modal question with the given buttons, the first one the default. The index of the
    /// button chosen; closing the question counts as the last one.
    virtual int choose(const QString &message, const QString &informativeText, const QStringList &buttons) = 0;

    /// Lets the user pick one existing file that matches filter, or with an empty filter one
    /// folder; title names what is looked for. Absent when cancelled.
    virtual std::optional<QString> chooseExisting(const QString &title, const QString &filter) = 0;

    /// Where to save a file, the dialog titled title: suggestedName is offered, only files
    /// matching filter (one or more, ";;" between them) are allowed, and the name gets the
    /// extension of the filter chosen when it has none. Absent when cancelled.
    virtual std::optional<QString> chooseSaveLocation(const QString &title, const QString &suggestedName,
                                                      const QString &filter) = 0;

    /// Replaces the clipboard's contents with one plain text.
    virtual void setClipboardText(const QString &text) = 0;
};
