#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

/// One cited passage: a recording, where in it, and the words.
struct Quote
{
    QString id;
    double start = 0;
    QString text;
    std::optional<QString> label;

    bool operator==(const Quote &) const = default;

    /// The label key is written only when there is a label.
    QJsonObject toJson() const;
    static Quote fromJson(const QJsonValue &value);
};

/// One headed section of a daily report.
struct SectionResult
{
    QString heading;
    QList<Quote> items;

    bool operator==(const SectionResult &) const = default;
};

/// The answer to one sub-question of a split question.
struct AnswerPart
{
    QString question;
    QString summary;
    QList<Quote> items;

    bool operator==(const AnswerPart &) const = default;
};

/// Which path made a page; only remote is read, the counts are kept.
struct Credit
{
    qint64 remaining = 0;
    qint64 limit = 0;
    bool remote = false;

    bool operator==(const Credit &) const = default;
};

/// What the engine answers. Every field may be absent; the empty page is valid.
struct ResultPage
{
    std::optional<QString> summary;
    std::optional<QList<Quote>> items;
    std::optional<QList<SectionResult>> groups;
    std::optional<QList<AnswerPart>> parts;
    std::optional<QString> notice;
    std::optional<Credit> credit;
    std::optional<QString> error;
    std::optional<bool> fallback;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;

    bool operator==(const ResultPage &) const = default;

    /// The label of the path that made the page: "本地摘录", "云端分析" or "本机智能分析".
    QString mode() const;

    /// Missing and null keys are absent, unknown keys are ignored; anything else that does
    /// not fit (wrong type, a nested record without a required key, not an object) throws
    /// ResultDecodingError.
    static ResultPage fromJson(const QJsonValue &value);
    static ResultPage fromJsonBytes(const QByteArray &bytes);
};

/// Engine output that is not a result page.
class ResultDecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

size_t qHash(const Quote &quote, size_t seed = 0) noexcept;
