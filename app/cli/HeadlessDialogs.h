#pragma once

#include "desk/Dialogs.h"

#include <QString>
#include <QStringList>

#include <optional>

/// The dialogs of the command line: no one is there to answer, so every answer was given
/// up front. The consent question takes --yes, the save location is --out, and the
/// clipboard is standard output.
class HeadlessDialogs final : public Dialogs
{
public:
    HeadlessDialogs() = default;
    Q_DISABLE_COPY_MOVE(HeadlessDialogs)

    /// Whether the download question is answered with its first button.
    void setConsent(bool consent) { m_consent = consent; }
    /// Where a report is saved; absent means nothing is saved.
    void setSaveLocation(const std::optional<QString> &path) { m_saveTo = path; }

    /// True once a question was asked and, without consent, answered with its second button.
    bool declined() const { return m_declined; }

    /// No files are chosen here: the files come from the command line.
    QStringList chooseAudioFiles(const QString &confirmText) override;
    /// Writes the question to standard error and answers it from the consent given.
    bool ask(const QString &message, const QString &informativeText, const QString &first,
             const QString &second) override;
    /// The same for a question of several buttons: the first with consent, else the last.
    int choose(const QString &message, const QString &informativeText, const QStringList &buttons) override;
    /// Nothing is picked here: files come from the command line (--from).
    std::optional<QString> chooseExisting(const QString &title, const QString &filter) override;
    std::optional<QString> chooseSaveLocation(const QString &suggestedName, const QString &filter) override;
    /// Writes the text to standard output, ending it with a line feed.
    void setClipboardText(const QString &text) override;

private:
    bool m_consent = false;
    bool m_declined = false;
    std::optional<QString> m_saveTo;
};
