/*
 * Dates a recording by asking three sources in turn: the container's tags read through FFmpeg, a
 * date pattern in the file name, and finally the file's modification time. of() runs that chain
 * and returns the moment together with the source that gave it, which label() turns into words for
 * the user. Dates from tags and names are checked against a range of believable years, so a
 * nonsense value falls through to the next candidate instead of ending the search.
 */
#include "library/audio/RecordingTime.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>

namespace RecordingTime {

namespace {

// avformat_close_input() wants the address of a pointer so that it can null it; the by-value
// parameter provides one.
struct FormatClose { void operator()(AVFormatContext *c) const { avformat_close_input(&c); } };
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;

// Recorders whose clock was never set write 0 (1904 or 1970): no time at all.
bool plausible(const QDateTime &moment)
{
    return moment.isValid() && moment.date().year() >= 1990 && moment.date().year() <= 2100;
}

// Builds a local time from separately parsed parts. An impossible date such as month 13, an hour
// of 30 or a year out of range gives nothing, which lets callers pass unchecked digits and go on
// to their next candidate.
std::optional<QDateTime> moment(QDate date, QTime time)
{
    const QDateTime local(date, time);
    if (!date.isValid() || !time.isValid() || !plausible(local))
        return std::nullopt;
    return local;
}

// "2025-12-07T09:30:12.000000Z", "2025-12-07 09:30:12+08:00", "2025-12-07 09:30:12".
std::optional<QDateTime> dateTime(QString text)
{
    text = text.trimmed();
    // The pattern is anchored at both ends, so a date alone does not match. Seconds are optional
    // and fractions are dropped: "2025-12-07 09:30" has an empty sixth group, which toInt() makes
    // 0, giving 09:30:00.
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4})[-:](\d{2})[-:](\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:[.,]\d+)?\s*(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern only counts digits; month 13 or hour 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(7);
    QDateTime result;
    if (zone.isEmpty()) {
        result = QDateTime(date, time);
    } else if (zone == QLatin1String("Z")) {
        result = QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    } else {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        // Offset in seconds: "+08:00" becomes "0800", so (8 * 60 + 0) * 60 = 28800. The sign was
        // cut off with mid(1) and is put back below.
        const int offset = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        result = QDateTime(date, time, QTimeZone(zone.startsWith(QLatin1Char('-')) ? -offset : offset))
                     .toLocalTime();
    }
    if (!plausible(result))
        return std::nullopt;
    return result;
}

// With flags 0 the lookup wants the whole key but ignores its case. A missing key gives an empty
// string, which no parser here accepts, so callers need no separate check.
QString tag(const AVDictionary *tags, const char *key)
{
    const AVDictionaryEntry *entry = av_dict_get(tags, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

std::optional<QDateTime> fromTags(const AVDictionary *tags)
{
    // The order is the preference. A tag that is there but does not parse is passed over like a
    // missing one.
    for (const char *key : {"creation_time", "com.apple.quicktime.creationdate", "date"}) {
        if (const std::optional<QDateTime> found = dateTime(tag(tags, key)))
            return found;
    }
    // A broadcast WAV's origination date and time come as a date alone and a time alone.
    const QDate date = QDate::fromString(tag(tags, "date").trimmed(), QStringLiteral("yyyy-MM-dd"));
    // In this form creation_time holds just a time, which dateTime() above has refused for want of
    // a date. Unless both halves parse, moment() returns nothing.
    QTime time = QTime::fromString(tag(tags, "creation_time").trimmed(), QStringLiteral("HH:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(tag(tags, "time").trimmed(), QStringLiteral("HH:mm:ss"));
    return moment(date, time);
}

} // namespace

std::optional<QDateTime> fromContainer(const QString &file)
{
    // A pipe or a device would be read for ever.
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    // The level belongs to the whole process, so this quiets FFmpeg everywhere, not just for this
    // call.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *raw = nullptr;
    // On failure FFmpeg frees the context itself, so the owning pointer is made only after
    // success.
    if (avformat_open_input(&raw, QFile::encodeName(file).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    const FormatPtr format(raw);
    if (const std::optional<QDateTime> found = fromTags(format->metadata))
        return found;
    // Some files carry the time on a stream only; the first stream with a usable one wins.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (const std::optional<QDateTime> found = fromTags(format->streams[i]->metadata))
            return found;
    }
    return std::nullopt;
}

std::optional<QDateTime> fromName(const QString &name)
{
    // Year, month and day, then hour, minute and perhaps seconds, each pair with or without
    // a separator between them; digits around it belong to something else.
    static const QRegularExpression full(QStringLiteral(
        R"((?<!\d)((?:19|20)\d{2})[-_.]?(\d{2})[-_.]?(\d{2})(?:[ _T-]|\s*at\s*)?(\d{2})[-_.:]?(\d{2})(?:[-_.:]?(\d{2}))?(?!\d))"));
    // Recorders that name files YYMMDD_HHMM (and seconds).
    static const QRegularExpression shortYear(QStringLiteral(R"((?<!\d)(\d{2})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})?(?!\d))"));
    // Only the last suffix goes: "2025-12-07 09.30.12.wav" keeps its ".12", the seconds.
    const QString base = QFileInfo(name).completeBaseName();
    // Each match is tried until one is a real moment. "201207_093012" first reads as 2012-07-09
    // 30:12, which moment() refuses for its hour, and the short pattern below then gives
    // 2020-12-07 09:30:12.
    QRegularExpressionMatchIterator matches = full.globalMatch(base);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        if (const auto found = moment(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                                      QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())))
            return found;
    }
    matches = shortYear.globalMatch(base);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        if (const auto found = moment(QDate(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                                      QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())))
            return found;
    }
    return std::nullopt;
}

Found of(const QString &file)
{
    if (const std::optional<QDateTime> found = fromContainer(file))
        return {*found, container};
    if (const std::optional<QDateTime> found = fromName(file))
        return {*found, fileName};
    // The last resort skips the year check, so a file that exists gets whatever time the file
    // system reports.
    return {QFileInfo(file).lastModified().toLocalTime(), modified};
}

QString label(const QString &source)
{
    // Any string other than the three below, an unknown or empty one included, is labelled as set
    // by hand.
    if (source == container)
        return QStringLiteral("录音文件里的时间");
    if (source == fileName)
        return QStringLiteral("文件名");
    if (source == modified)
        return QStringLiteral("修改时间");
    return QStringLiteral("手动设置");
}

} // namespace RecordingTime
