/*
 * Keeps a few settings in a QSettings that the caller owns and must keep alive, and tells a value
 * that was never set from a stored one.
 */
#include "library/Preferences.h"

#include <QSettings>

namespace {

const QString mineDayKey = QStringLiteral("mineDay");
const QString geometryKey = QStringLiteral("window/geometry");
const QString hubKey = QStringLiteral("modelHub");

} // namespace

Preferences::Preferences(QSettings &settings)
    : m_settings(settings)
{
}

std::optional<QString> Preferences::mineDay() const
{
    const QVariant day = m_settings.value(mineDayKey);
    // An absent key reads as an invalid QVariant, which toString() alone would turn into an empty
    // day.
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

std::optional<QUrl> Preferences::modelHub() const
{
    const QVariant hub = m_settings.value(hubKey);
    if (!hub.isValid())
        return std::nullopt;
    return QUrl(hub.toString());
}

void Preferences::setModelHub(const std::optional<QUrl> &hub)
{
    // No hub removes the key, so modelHub() gives nullopt again.
    if (hub)
        m_settings.setValue(hubKey, hub->toString());
    else
        m_settings.remove(hubKey);
    // Writes the change out now; the other setters leave the moment to QSettings.
    m_settings.sync();
}
