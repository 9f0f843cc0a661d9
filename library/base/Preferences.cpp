#include "library/base/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

namespace {

const QString mineDayKey = QStringLiteral("mineDay");
const QString geometryKey = QStringLiteral("window/geometry");
const QString hubKey = QStringLiteral("modelHub");
const QString speechModelKey = QStringLiteral("speech/model");
const QString wordsKey = QStringLiteral("speech/words");
const QString exportKey = QStringLiteral("export/folder");

} // namespace

Preferences::Preferences(QSettings &settings)
    : m_settings(settings)
{
}

std::optional<QString> Preferences::mineDay() const
{
    const QVariant day = m_settings.value(mineDayKey);
    if (!day.isValid())
        return std::nullopt;
    return day.toString();
}

void Preferences::setMineDay(const QString &day)
{
    m_settings.setValue(mineDayKey, day);
}

QByteArray Preferences::windowGeometry() const
{
    return m_settings.value(geometryKey).toByteArray();
}

void Preferences::setWindowGeometry(const QByteArray &geometry)
{
    m_settings.setValue(geometryKey, geometry);
}

std::optional<QString> Preferences::exportFolder() const
{
    const QVariant folder = m_settings.value(exportKey);
    if (!folder.isValid())
        return std::nullopt;
    return folder.toString();
}

void Preferences::setExportFolder(const QString &folder)
{
    m_settings.setValue(exportKey, folder);
}

std::optional<QUrl> Preferences::modelHub() const
{
    const QVariant hub = m_settings.value(hubKey);
    if (!hub.isValid())
        return std::nullopt;
    return QUrl(hub.toString());
}

void Preferences::setModelHub(const std::optional<QUrl> &hub)
{
    if (hub)
        m_settings.setValue(hubKey, hub->toString());
    else
        m_settings.remove(hubKey);
    m_settings.sync();
}

std::optional<QString> Preferences::speechModel() const
{
    const QVariant option = m_settings.value(speechModelKey);
    if (!option.isValid())
        return std::nullopt;
    return option.toString();
}

void Preferences::setSpeechModel(const std::optional<QString> &option)
{
    if (option)
        m_settings.setValue(speechModelKey, *option);
    else
        m_settings.remove(speechModelKey);
    m_settings.sync();
}

QStringList Preferences::speechWords() const
{
    return m_settings.value(wordsKey).toStringList();
}

void Preferences::setSpeechWords(const QStringList &words)
{
    QStringList kept;
    for (const QString &word : words) {
        const QString entry = word.simplified();
        if (!entry.isEmpty() && !kept.contains(entry))
            kept.append(entry);
    }
    if (kept.isEmpty())
        m_settings.remove(wordsKey);
    else
        m_settings.setValue(wordsKey, kept);
    m_settings.sync();
}

bool Preferences::changeSpeechWords(const std::function<QStringList(const QStringList &)> &change)
{
    // QSettings locks its file only while it writes it; reading, changing and writing the
    // list is one step only under a lock of our own.
    QDir().mkpath(QFileInfo(m_settings.fileName()).absolutePath()); // made by the first write otherwise
    QLockFile lock(m_settings.fileName() + QStringLiteral(".words-lock"));
    // Its own wait doubles its sleeps, so a few writers at once may wait some seconds.
    if (!lock.tryLock(30'000))
        return false;
    m_settings.sync(); // what another process wrote since
    setSpeechWords(change(speechWords()));
    return true;
}

QStringList Preferences::editedWords(const QStringList &stored, const QStringList &shown, const QStringList &edited)
{
    QStringList words = edited;
    for (const QString &word : stored) {
        if (!shown.contains(word) && !edited.contains(word))
            words.append(word);
    }
    return words;
}
