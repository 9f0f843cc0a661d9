#pragma once

#include "records/Recording.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

/// One recording as the engine sees it: identity, time of day and transcript only, and its
/// day when the request spans several days.
struct Material
{
    QString id;
    QString time;
    QList<Segment> segments;
    std::optional<QString> date;

    bool operator==(const Material &) const = default;

    static Material from(const Recording &recording);
};

/// What the engine is asked to do, written to its standard input as one JSON object.
struct Request
{
    QString action;
    std::optional<QString> question;
    /// The report template; "template" itself is a C++ keyword, its JSON key is "template".
    std::optional<QString> templateName;
    QList<Material> records;
    bool allowRemote = false;

    bool operator==(const Request &) const = default;

    /// Materials carry their recording's date only when the recordings fall on several days,
    /// so a day's request is written exactly as it always was.
    static Request make(const QString &action, const QList<Recording> &recordings,
                        const std::optional<QString> &question,
                        const std::optional<QString> &templateName, bool allowRemote);

    /// Compact JSON with the keys in a fixed order; absent optionals are left out.
    /// Throws EncodingError when a segment's start is not a finite number.
    QByteArray toJsonBytes() const;
};

/// A request that cannot be written as JSON.
class EncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
