#include "ResultPage.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw ResultDecodingError(QStringLiteral("分析结果无法读取：%1。").arg(what).toStdString());
}

QJsonObject requireObject(const QJsonValue &value, const QString &what)
{
    if (!value.isObject())
        fail(QStringLiteral("%1不是对象").arg(what));
    return value.toObject();
}

QJsonValue requireKey(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        fail(QStringLiteral("缺少“%1”").arg(key));
    return value;
}

QString asString(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        fail(QStringLiteral("“%1”不是文字").arg(key));
    return value.toString();
}

double asNumber(const QJsonValue &value, const QString &key)
{
    if (!value.isDouble())
        fail(QStringLiteral("“%1”不是数字").arg(key));
    return value.toDouble();
}

bool asBool(const QJsonValue &value, const QString &key)
{
    if (!value.isBool())
        fail(QStringLiteral("“%1”不是真假值").arg(key));
    return value.toBool();
}

qint64 asInteger(const QJsonValue &value, const QString &key)
{
    const double number = asNumber(value, key);
    // 2^63 itself is out of range; below it every integral double fits.
    if (number != std::trunc(number) || std::fabs(number) >= 9223372036854775808.0)
        fail(QStringLiteral("“%1”不是整数").arg(key));
    return value.toInteger(qint64(number));
}

QJsonArray asArray(const QJsonValue &value, const QString &key)
{
    if (!value.isArray())
        fail(QStringLiteral("“%1”不是列表").arg(key));
    return value.toArray();
}

template<typename T, typename Read>
QList<T> asList(const QJsonValue &value, const QString &key, Read read)
{
    QList<T> list;
    for (const QJsonValue &element : asArray(value, key))
        list.append(read(element));
    return list;
}

// Missing and null both mean absent at the page level and for a quote's label.
template<typename Read>
auto optional(const QJsonObject &object, const QString &key, Read read)
    -> std::optional<decltype(read(QJsonValue(), key))>
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return read(value, key);
}

QList<Quote> quoteList(const QJsonValue &value, const QString &key)
{
    return asList<Quote>(value, key, Quote::fromJson);
}

SectionResult sectionFromJson(const QJsonValue &value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("段落"));
    return {asString(requireKey(object, QStringLiteral("heading")), QStringLiteral("heading")),
            quoteList(requireKey(object, QStringLiteral("items")), QStringLiteral("items"))};
}

AnswerPart partFromJson(const QJsonValue &value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("分问题"));
    return {asString(requireKey(object, QStringLiteral("question")), QStringLiteral("question")),
            asString(requireKey(object, QStringLiteral("summary")), QStringLiteral("summary")),
            quoteList(requireKey(object, QStringLiteral("items")), QStringLiteral("items"))};
}

Credit creditFromJson(const QJsonValue &value, const QString &key)
{
    const QJsonObject object = requireObject(value, key);
    return {asInteger(requireKey(object, QStringLiteral("remaining")), QStringLiteral("remaining")),
            asInteger(requireKey(object, QStringLiteral("limit")), QStringLiteral("limit")),
            asBool(requireKey(object, QStringLiteral("remote")), QStringLiteral("remote"))};
}

} // namespace

QJsonObject Quote::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("start"), start},
        {QStringLiteral("text"), text},
    };
    if (label)
        object.insert(QStringLiteral("label"), *label);
    return object;
}

Quote Quote::fromJson(const QJsonValue &value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("引文"));
    return {asString(requireKey(object, QStringLiteral("id")), QStringLiteral("id")),
            asNumber(requireKey(object, QStringLiteral("start")), QStringLiteral("start")),
            asString(requireKey(object, QStringLiteral("text")), QStringLiteral("text")),
            optional(object, QStringLiteral("label"), asString)};
}

QString ResultPage::mode() const
{
    if (fallback.value_or(false) || !credit)
        return QStringLiteral("本地摘录");
    return credit->remote ? QStringLiteral("云端分析") : QStringLiteral("本机智能分析");
}

ResultPage ResultPage::fromJson(const QJsonValue &value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("结果"));
    ResultPage page;
    page.summary = optional(object, QStringLiteral("summary"), asString);
    page.items = optional(object, QStringLiteral("items"), quoteList);
    page.groups = optional(object, QStringLiteral("groups"), [](const QJsonValue &v, const QString &key) {
        return asList<SectionResult>(v, key, sectionFromJson);
    });
    page.parts = optional(object, QStringLiteral("parts"), [](const QJsonValue &v, const QString &key) {
        return asList<AnswerPart>(v, key, partFromJson);
    });
    page.notice = optional(object, QStringLiteral("notice"), asString);
    page.credit = optional(object, QStringLiteral("credit"), creditFromJson);
    page.error = optional(object, QStringLiteral("error"), asString);
    page.fallback = optional(object, QStringLiteral("fallback"), asBool);
    page.inputTokens = optional(object, QStringLiteral("inputTokens"), asInteger);
    page.outputTokens = optional(object, QStringLiteral("outputTokens"), asInteger);
    return page;
}

ResultPage ResultPage::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        fail(parseError.errorString());
    if (!document.isObject())
        fail(QStringLiteral("结果不是对象"));
    return fromJson(document.object());
}

size_t qHash(const Quote &quote, size_t seed) noexcept
{
    return qHashMulti(seed, quote.id, quote.start, quote.text, quote.label.has_value(),
                      quote.label.value_or(QString()));
}
