#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

/// One timed line of a transcript.
struct Segment
{
    double start = 0;
    QString text;

    bool operator==(const Segment &) const = default;

    QJsonObject toJson() const;
    /// Throws DecodingError when a key is missing or of the wrong type.
    static Segment fromJson(const QJsonValue &value);
};

/// One recording of the library, stored as its folder's record.json.
struct Recording
{
    QString id;
    QString title;
    QString date;
    QString time;
    QString source;
    double duration = 0;
    QList<int> peaks;
    QList<Segment> segments;
    QString method;
    std::optional<QString> failure;
    std::optional<QString> imported;

    bool operator==(const Recording &) const = default;

    QJsonObject toJson() const;
    /// Compact UTF-8 JSON, as stored in record.json.
    QByteArray toJsonBytes() const;
    /// Throws DecodingError when a required key is missing or any value has the wrong type.
    static Recording fromJson(const QJsonValue &value);
    static Recording fromJsonBytes(const QByteArray &bytes);
};

/// A record that is not valid JSON of the expected shape.
class DecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

size_t qHash(const Segment &segment, size_t seed = 0) noexcept;
size_t qHash(const Recording &recording, size_t seed = 0) noexcept;

/// Calendar helpers on day keys (YYYY-MM-DD), in the local calendar and time zone.
namespace Day {

enum class Unit { Day, Month };

/// The day key of the given moment in local time.
QString key(const QDateTime &moment);
/// Local midnight at the start of the day named by the key; never fails.
QDateTime parse(const QString &dayKey);
/// The moment n days or months later (earlier when n is negative).
QDateTime offset(const QDateTime &moment, int n, Unit unit = Unit::Day);
/// The seven day keys, Monday to Sunday, of the week that holds the day.
QStringList week(const QString &dayKey);
/// "周二" for the day.
QString weekday(const QString &dayKey);
/// "3月3日 – 3月9日" for the week that holds the day, with the years when it spans a year end.
QString weekLabel(const QString &dayKey);

} // namespace Day

/// "%02d:%02d", or "%d:%02d:%02d" from one hour on; fractions are dropped.
QString durationLabel(double seconds);
