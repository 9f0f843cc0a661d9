#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

/// Strict readers for the JSON the app stores and receives. They throw ShapeError naming
/// what is wrong ("“id”不是文字"); each decoder turns that into its own error and wording.
namespace JsonFields {

/// A value of the wrong shape; fault() is the short description without any prefix.
class ShapeError final : public std::runtime_error
{
public:
    explicit ShapeError(const QString &fault);
    QString fault() const { return m_fault; }

private:
    QString m_fault;
};

/// what names the value in the message ("记录不是对象"), not as a quoted key.
QJsonObject asObject(const QJsonValue &value, const QString &what);
QString asString(const QJsonValue &value, const QString &key);
double asNumber(const QJsonValue &value, const QString &key);
bool asBool(const QJsonValue &value, const QString &key);
QJsonArray asArray(const QJsonValue &value, const QString &key);
/// A number without a fraction that fits a 64-bit integer; large integers keep every digit.
qint64 asInteger(const QJsonValue &value, const QString &key);
/// A list whose every element is a number without a fraction that fits an int.
QList<int> asIntList(const QJsonValue &value, const QString &key);

template<typename T, typename Read>
QList<T> asList(const QJsonValue &value, const QString &key, Read read)
{
    QList<T> list;
    for (const QJsonValue &element : asArray(value, key))
        list.append(read(element));
    return list;
}

/// The value under key read with read(value, key); a missing key is a fault.
template<typename Read>
auto required(const QJsonObject &object, const QString &key, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw ShapeError(QStringLiteral("缺少“%1”").arg(key));
    return read(value, key);
}

/// Missing and null both mean absent; anything else must be what read accepts.
template<typename Read>
auto optional(const QJsonObject &object, const QString &key, Read read)
    -> std::optional<decltype(read(QJsonValue(), key))>
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return read(value, key);
}

/// Runs decode; a ShapeError it throws is handed to fail, which throws the caller's own error.
template<typename Decode>
auto decoding(Decode decode, void (*fail)(const QString &fault)) -> decltype(decode())
{
    try {
        return decode();
    } catch (const ShapeError &error) {
        fail(error.fault());
        throw;
    }
}

} // namespace JsonFields
