/*
 * Reads the engine's output into a ResultPage and converts quotes to and from JSON.
 * fromJsonBytes() parses the bytes and hands the object to fromJson(), which reads field by field;
 * the local readers handle the nested sections, parts and credit. Problems are reported through
 * fail(), directly for unparsable bytes and as the handler given to decoding() for fields that do
 * not fit.
 */
#include "ResultPage.h"

#include "records/JsonFields.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

using namespace JsonFields;

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw ResultDecodingError(QStringLiteral("分析结果无法读取：%1。").arg(what).toStdString());
}

// Gives the list reader the value-and-key shape in which required() and optional() are handed
// their readers.
QList<Quote> quoteList(const QJsonValue &value, const QString &key)
{
    return asList<Quote>(value, key, Quote::fromJson);
}

SectionResult sectionFromJson(const QJsonValue &value)
{
    const QJsonObject object = asObject(value, QStringLiteral("段落"));
    // Values are matched to the struct's fields by position, so this order must follow the
    // declaration. Braces also evaluate left to right, so a bad heading is met before bad items.
    return {required(object, QStringLiteral("heading"), asString),
            required(object, QStringLiteral("items"), quoteList)};
}

AnswerPart partFromJson(const QJsonValue &value)
{
    const QJsonObject object = asObject(value, QStringLiteral("分问题"));
    return {required(object, QStringLiteral("question"), asString),
            required(object, QStringLiteral("summary"), asString),
            required(object, QStringLiteral("items"), quoteList)};
}

// All three keys are required once a credit is present, although mode() reads only remote.
Credit creditFromJson(const QJsonValue &value, const QString &key)
{
    const QJsonObject object = asObject(value, key);
    return {required(object, QStringLiteral("remaining"), asInteger),
            required(object, QStringLiteral("limit"), asInteger),
            required(object, QStringLiteral("remote"), asBool)};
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
    return decoding([&value] {
        const QJsonObject object = asObject(value, QStringLiteral("引文"));
        return Quote{required(object, QStringLiteral("id"), asString),
                     required(object, QStringLiteral("start"), asNumber),
                     required(object, QStringLiteral("text"), asString),
                     optional(object, QStringLiteral("label"), asString)};
    }, fail);
}

QString ResultPage::mode() const
{
    // Fallback wins over credit: a page with fallback true is a local excerpt even if its credit
    // says remote. Past this line credit is known to be set.
    if (fallback.value_or(false) || !credit)
        return QStringLiteral("本地摘录");
    return credit->remote ? QStringLiteral("云端分析") : QStringLiteral("本机智能分析");
}

ResultPage ResultPage::fromJson(const QJsonValue &value)
{
    return decoding([&value] {
        const QJsonObject object = asObject(value, QStringLiteral("结果"));
        ResultPage page;
        // The page is returned only after the last field is read, so one that does not fit leaves
        // no half-filled page.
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
        // An error named by the engine is kept as data and does not make the reading fail.
        page.error = optional(object, QStringLiteral("error"), asString);
        page.fallback = optional(object, QStringLiteral("fallback"), asBool);
        page.inputTokens = optional(object, QStringLiteral("inputTokens"), asInteger);
        page.outputTokens = optional(object, QStringLiteral("outputTokens"), asInteger);
        return page;
    }, fail);
}

ResultPage ResultPage::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Empty output is a parse error and stops here, while "[]" parses and is stopped by the object
    // check below.
    if (parseError.error != QJsonParseError::NoError)
        fail(parseError.errorString());
    if (!document.isObject())
        fail(QStringLiteral("结果不是对象"));
    return fromJson(document.object());
}

size_t qHash(const Quote &quote, size_t seed) noexcept
{
    // Whether a label exists is hashed separately, since value_or makes a missing label look like
    // an empty one, and operator== tells the two apart.
    return qHashMulti(seed, quote.id, quote.start, quote.text, quote.label.has_value(),
                      quote.label.value_or(QString()));
}
