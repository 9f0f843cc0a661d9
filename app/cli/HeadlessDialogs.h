#pragma once

#include "desk/flows/Dialogs.h"

#include <QString>
#include <QStringList>

#include <optional>

/// The dialogs of the command line: no one is there to answer, so the one question a flow
/// asks, the consent to a download, is answered from --yes. Nothing else is ever asked:
/// files come from the arguments, and the commands print or write what the flows return.
class HeadlessDialogs final : public Dialogs
{
public:
    HeadlessDialogs() = default;
    Q_DISABLE_COPY_MOVE(HeadlessDialogs)

    /// Whether the download question is answered with its first button.
    void setConsent(bool consent) { m_consent = consent; }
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
    std::optional<QString> chooseSaveLocation(const QString &title, const QString &suggestedName,
                                              const QString &filter) override;
    void setClipboardText(const QString &text) override;

private:
    bool m_consent = false;
    bool m_declined = false;
};
