#include "library/base/Preferences.h"

#include "library/base/AtomicFile.h"
#include "library/base/RegularFile.h"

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

QString Preferences::wordsFile() const
{
    const QFileInfo settings(m_settings.fileName());
    return settings.absolutePath() + QLatin1Char('/') + settings.completeBaseName() + QStringLiteral("-words.txt");
}

QStringList Preferences::speechWords() const
{
    // A file of its own, read whole every time: QSettings tells a changed file by its size and
    // time, which two writers of one list can leave the same, and then it reads its own old copy.
    QFile file;
    if (RegularFile::open(file, wordsFile()))
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Kept in the settings by earlier versions.
    return m_settings.value(wordsKey).toStringList();
}

void Preferences::setSpeechWords(const QStringList &words)
{
    changeSpeechWords([&words](const QStringList &) { return words; });
}

void Preferences::writeSpeechWords(const QStringList &words)
{
    QStringList kept;
    for (const QString &word : words) {
        const QString entry = word.simplified();
        if (!entry.isEmpty() && !kept.contains(entry))
            kept.append(entry);
    }
    QByteArray text = kept.join(QLatin1Char('\n')).toUtf8();
    if (!text.isEmpty())
        text += '\n';
    AtomicFile::write(wordsFile(), text);
    if (m_settings.contains(wordsKey)) {
        m_settings.remove(wordsKey);
        m_settings.sync();
    }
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
    try {
        writeSpeechWords(change(speechWords()));
    } catch (const std::exception &) {
        return false;
    }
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
