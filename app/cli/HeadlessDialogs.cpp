/*
 * Stands in for the user during a run: questions are written out and answered from the consent
 * flag, and requests to pick a file come back empty.
 */
#include "app/cli/HeadlessDialogs.h"

#include "app/cli/Output.h"

QStringList HeadlessDialogs::chooseAudioFiles(const QString &)
{
    return {};
}

bool HeadlessDialogs::ask(const QString &message, const QString &informativeText, const QString &first,
                          const QString &second)
{
    cli::err(message + QLatin1Char('\n') + informativeText + QLatin1Char('\n') + (m_consent ? first : second));
    // Stays set for the life of the object, even if a later question is answered with consent.
    if (!m_consent)
        m_declined = true;
    return m_consent;
}

int HeadlessDialogs::choose(const QString &message, const QString &informativeText, const QStringList &buttons)
{
    // Returns before asking, since first() and last() need a non-empty list. With three buttons
    // the answer is 0 with consent and 2 without.
    if (buttons.isEmpty())
        return -1;
    return ask(message, informativeText, buttons.first(), buttons.last()) ? 0 : int(buttons.size()) - 1;
}

std::optional<QString> HeadlessDialogs::chooseExisting(const QString &, const QString &)
{
    return std::nullopt;
}

std::optional<QString> HeadlessDialogs::chooseSaveLocation(const QString &, const QString &, const QString &)
{
    return std::nullopt;
}

void HeadlessDialogs::setClipboardText(const QString &)
{
}
