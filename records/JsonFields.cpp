/*
 * Reads JSON values strictly: each reader tests the value's kind before converting it, so Qt's
 * silent defaults (0, false, an empty string) cannot stand in for a value of the wrong kind. The
 * two integer readers build on the number and list readers and add checks on fraction and range.
 */
#include "JsonFields.h"

#include <cmath>
#include <limits>

namespace JsonFields {

ShapeError::ShapeError(const QString &fault)
    : std::runtime_error(fault.toStdString())
    , m_fault(fault)
{
}

QJsonObject asObject(const QJsonValue &value, const QString &what)
{
    if (!value.isObject())
        throw ShapeError(QStringLiteral("%1不是对象").arg(what));
    return value.toObject();
}

QString asString(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        throw ShapeError(QStringLiteral("“%1”不是文字").arg(key));
    return value.toString();
}

double asNumber(const QJsonValue &value, const QString &key)
{
    if (!value.isDouble())
        throw ShapeError(QStringLiteral("“%1”不是数字").arg(key));
    return value.toDouble();
}

bool asBool(const QJsonValue &value, const QString &key)
{
    if (!value.isBool())
        throw ShapeError(QStringLiteral("“%1”不是真假值").arg(key));
    return value.toBool();
}

QJsonArray asArray(const QJsonValue &value, const QString &key)
{
    if (!value.isArray())
        throw ShapeError(QStringLiteral("“%1”不是列表").arg(key));
    return value.toArray();
}

qint64 asInteger(const QJsonValue &value, const QString &key)
{
    // The double serves only the checks. The result comes from toInteger(), so 9007199254740993,
    // which a double rounds to ...992, keeps its last digit.
    const double number = asNumber(value, key);
    // 2^63 itself is out of range; below it every integral double fits.
    if (number != std::trunc(number) || std::fabs(number) >= 9223372036854775808.0)
        throw ShapeError(QStringLiteral("“%1”不是整数").arg(key));
    return value.toInteger(qint64(number));
}

QList<int> asIntList(const QJsonValue &value, const QString &key)
{
    return asList<int>(value, key, [&key](const QJsonValue &element) {
        const double number = element.toDouble();
        if (!element.isDouble() || number != std::trunc(number)
            || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            throw ShapeError(QStringLiteral("“%1”中有非整数").arg(key));
        return int(number);
    });
}

} // namespace JsonFields
