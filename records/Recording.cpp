/*
 * Converts recordings, their lines, jobs and replaced transcripts to and from JSON, and does the
 * calendar arithmetic and labels for day keys. In decoding, a ShapeError from a field reader is
 * passed by decoding() to fail(), which throws DecodingError. An unreadable required key rejects
 * the whole recording, while a recording's optional keys go through leniently(), which drops the
 * value and adds a note. The finished record is then checked for a real date and time and cleared
 * of impossible lengths and line times.
 */
#include "Recording.h"

#include "JsonFields.h"

#include <QDate>
#include <QHashFunctions>
#include <QTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace JsonFields;

namespace {

// Has the signature decoding() expects of its handler. Because it throws, the rethrow that follows
// the handler there is not reached.
[[noreturn]] void fail(const QString &what)
{
    throw DecodingError(QStringLiteral("录音记录无法读取：%1。").arg(what).toStdString());
}

// Values no recording could have: the record was written by something else, or damaged.
// A day or a time that does not exist leaves the recording nowhere to be shown.
void checkPossible(const Recording &recording)
{
    if (!QDate::fromString(recording.date, QStringLiteral("yyyy-MM-dd")).isValid())
        fail(QStringLiteral("日期「%1」不存在").arg(recording.date));
    if (!QTime::fromString(recording.time, QStringLiteral("HH:mm")).isValid())
        fail(QStringLiteral("时间「%1」不存在").arg(recording.time));
}

bool possibleSeconds(double seconds)
{
    // Both ends are possible values: 0 and maxSeconds pass, while NaN and the infinities do not.
    return std::isfinite(seconds) && seconds >= 0 && seconds <= Recording::maxSeconds;
}

// A length or a start no recording can have is left out like an unreadable key: the
// length is then the audio's own (see RecordingStore::read), and such a line goes.
void dropImpossible(Recording &recording)
{
    if (!possibleSeconds(recording.duration)) {
        recording.notes.append(QStringLiteral("时长 %1 秒不可能，已略去。").arg(recording.duration));
        recording.duration = 0;
        // Tells this 0 apart from a length that was recorded as 0.
        recording.durationLost = true;
    }
    const qsizetype before = recording.segments.size();
    recording.segments.removeIf([](const Segment &segment) { return !possibleSeconds(segment.start); });
    if (const qsizetype dropped = before - recording.segments.size(); dropped > 0)
        recording.notes.append(QStringLiteral("有 %1 句的开始时间不可能，已略去。").arg(dropped));
    // An end no line can have leaves the line without one, as older records are.
    qsizetype ends = 0;
    for (Segment &segment : recording.segments) {
        // Runs after the lines with impossible starts are gone, so the comparison has a finite
        // start. An end equal to the start stays: for a line starting at 5, an end of 5 is kept
        // and one of 4.9 is reset.
        if (segment.end && (!possibleSeconds(*segment.end) || *segment.end < segment.start)) {
            segment.end.reset();
            ++ends;
        }
    }
    if (ends > 0)
        recording.notes.append(QStringLiteral("有 %1 句的结束时间不可能，已略去。").arg(ends));
}

// An optional key that cannot be read is left out, as an unknown one is: what it held is
// not worth the whole recording.
template<typename Read>
auto leniently(const QJsonObject &object, const QString &key, Read read, QStringList &notes)
    -> decltype(optional(object, key, read))
{
    // The two handlers match two sources. A plain reader throws ShapeError, whose short fault can
    // be quoted inside the note. A nested fromJson has already turned its fault into a
    // DecodingError with a full sentence, so there only the key is named.
    try {
        return optional(object, key, read);
    } catch (const ShapeError &error) {
        notes.append(QStringLiteral("“%1”无法读取（%2），已略去。").arg(key, error.fault()));
    } catch (const DecodingError &) {
        notes.append(QStringLiteral("“%1”无法读取，已略去。").arg(key));
    }
    return std::nullopt;
}

} // namespace

QJsonObject Segment::toJson() const
{
    // A missing end is left out rather than written as some number, so reading the line back gives
    // no end again.
    QJsonObject object{{QStringLiteral("start"), start}, {QStringLiteral("text"), text}};
    if (end)
        object.insert(QStringLiteral("end"), *end);
    return object;
}

Segment Segment::fromJson(const QJsonValue &value)
{
    return decoding([&value] {
        const QJsonObject object = asObject(value, QStringLiteral("句子"));
        // The values are positional and must follow the order in which Segment declares its
        // members. Braces evaluate from left to right, so a line lacking both start and text is
        // reported for start.
        return Segment{required(object, QStringLiteral("start"), asNumber),
                       required(object, QStringLiteral("text"), asString),
                       optional(object, QStringLiteral("end"), asNumber)};
    }, fail);
}

QJsonObject TranscriptionJob::toJson() const
{
    QJsonObject object{{QStringLiteral("state"), state == State::running ? QStringLiteral("running") : QStringLiteral("queued")},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("queued"), queued}};
    if (!owner.isEmpty())
        object.insert(QStringLiteral("owner"), owner);
    // Lines are written only together with a heard position above 0; without one, fromJson() takes
    // the job as not yet begun.
    if (heard > 0) {
        QJsonArray lineArray;
        for (const Segment &line : lines)
            lineArray.append(line.toJson());
        object.insert(QStringLiteral("heard"), heard);
        object.insert(QStringLiteral("lines"), lineArray);
    }
    return object;
}

TranscriptionJob TranscriptionJob::fromJson(const QJsonValue &value)
{
    return decoding([&value] {
        const QJsonObject object = asObject(value, QStringLiteral("转写任务"));
        TranscriptionJob job;
        const QString state = required(object, QStringLiteral("state"), asString);
        // The queued case assigns nothing and relies on the state a new job has by default. Any
        // other word is a fault.
        if (state == QLatin1String("running"))
            job.state = State::running;
        else if (state != QLatin1String("queued"))
            throw ShapeError(QStringLiteral("“state”不是 queued 或 running"));
        job.model = required(object, QStringLiteral("model"), asString);
        job.queued = required(object, QStringLiteral("queued"), asString);
        job.owner = optional(object, QStringLiteral("owner"), asString).value_or(QString());
        // Progress that cannot be trusted costs only time: the job starts from the beginning.
        try {
            // Both values are read into locals and stored together at the end, so a fault in one
            // cannot leave the job with half its progress.
            const double heard = optional(object, QStringLiteral("heard"), asNumber).value_or(0);
            QList<Segment> lines = optional(object, QStringLiteral("lines"), [](const QJsonValue &v, const QString &key) {
                return asList<Segment>(v, key, Segment::fromJson);
            }).value_or(QList<Segment>());
            // No line may start after the point reached: heard 30 with lines at 10 and 31 is
            // refused as a whole, not trimmed. An empty list passes, so heard 30 without lines is
            // kept as progress through a stretch that gave no text.
            const bool possible = possibleSeconds(heard) && std::ranges::all_of(lines, [heard](const Segment &line) {
                return possibleSeconds(line.start) && line.start <= heard;
            });
            if (possible && heard > 0) {
                job.heard = heard;
                job.lines = std::move(lines);
            }
        } catch (const std::exception &) {
        }
        return job;
    }, fail);
}

QJsonObject ReplacedTranscript::toJson() const
{
    QJsonArray segmentArray;
    for (const Segment &segment : segments)
        segmentArray.append(segment.toJson());
    QJsonObject object{{QStringLiteral("segments"), segmentArray}, {QStringLiteral("method"), method}};
    if (speechModel)
        object.insert(QStringLiteral("speechModel"), *speechModel);
    return object;
}

ReplacedTranscript ReplacedTranscript::fromJson(const QJsonValue &value)
{
    // Nothing is lenient in here: one unreadable line makes the whole copy unreadable.
    // Recording::fromJson() then leaves the copy out with a note and keeps the recording's own
    // lines.
    return decoding([&value] {
        const QJsonObject object = asObject(value, QStringLiteral("replaced"));
        ReplacedTranscript replaced;
        replaced.segments = required(object, QStringLiteral("segments"), [](const QJsonValue &v, const QString &key) {
            return asList<Segment>(v, key, Segment::fromJson);
        });
        replaced.method = required(object, QStringLiteral("method"), asString);
        replaced.speechModel = optional(object, QStringLiteral("speechModel"), asString);
        return replaced;
    }, fail);
}

QJsonObject Recording::toJson() const
{
    QJsonArray peakArray;
    for (int peak : peaks)
        peakArray.append(peak);
    QJsonArray segmentArray;
    for (const Segment &segment : segments)
        segmentArray.append(segment.toJson());

    // These nine keys are the ones fromJson() requires, so they are written even when empty. A key
    // added here as required would make records written before it unreadable; new ones belong
    // among the optional keys below. notes and durationLost are not written, as they tell of one
    // reading and not of the recording.
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("date"), date},
        {QStringLiteral("time"), time},
        {QStringLiteral("source"), source},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("peaks"), peakArray},
        {QStringLiteral("segments"), segmentArray},
        {QStringLiteral("method"), method},
    };
    if (failure)
        object.insert(QStringLiteral("failure"), *failure);
    if (imported)
        object.insert(QStringLiteral("imported"), *imported);
    if (job)
        object.insert(QStringLiteral("job"), job->toJson());
    if (speechModel)
        object.insert(QStringLiteral("speechModel"), *speechModel);
    if (replaced)
        object.insert(QStringLiteral("replaced"), replaced->toJson());
    if (originalBytes)
        object.insert(QStringLiteral("originalBytes"), *originalBytes);
    if (originalSha256)
        object.insert(QStringLiteral("originalSha256"), *originalSha256);
    if (timeSource)
        object.insert(QStringLiteral("timeSource"), *timeSource);
    if (capturing)
        object.insert(QStringLiteral("capturing"), *capturing);
    return object;
}

QByteArray Recording::toJsonBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Recording Recording::fromJson(const QJsonValue &value)
{
    Recording read = decoding([&value] {
        const QJsonObject object = asObject(value, QStringLiteral("记录"));
        Recording recording;
        recording.id = required(object, QStringLiteral("id"), asString);
        recording.title = required(object, QStringLiteral("title"), asString);
        recording.date = required(object, QStringLiteral("date"), asString);
        recording.time = required(object, QStringLiteral("time"), asString);
        recording.source = required(object, QStringLiteral("source"), asString);
        recording.duration = required(object, QStringLiteral("duration"), asNumber);
        recording.peaks = required(object, QStringLiteral("peaks"), asIntList);
        // A line without readable text or start rejects the whole recording here. One whose start
        // is a number but impossible, such as -3, gets through and is dropped by dropImpossible().
        recording.segments = required(object, QStringLiteral("segments"), [](const QJsonValue &v, const QString &key) {
            return asList<Segment>(v, key, Segment::fromJson);
        });
        recording.method = required(object, QStringLiteral("method"), asString);
        QStringList &notes = recording.notes;
        recording.failure = leniently(object, QStringLiteral("failure"), asString, notes);
        recording.imported = leniently(object, QStringLiteral("imported"), asString, notes);
        recording.job = leniently(object, QStringLiteral("job"), [](const QJsonValue &v, const QString &) {
            return TranscriptionJob::fromJson(v);
        }, notes);
        recording.speechModel = leniently(object, QStringLiteral("speechModel"), asString, notes);
        recording.replaced = leniently(object, QStringLiteral("replaced"), [](const QJsonValue &v, const QString &) {
            return ReplacedTranscript::fromJson(v);
        }, notes);
        // Read as an integer and not through asNumber, so that a size above 2^53 keeps its last
        // digits.
        recording.originalBytes = leniently(object, QStringLiteral("originalBytes"), asInteger, notes);
        recording.originalSha256 = leniently(object, QStringLiteral("originalSha256"), asString, notes);
        recording.timeSource = leniently(object, QStringLiteral("timeSource"), asString, notes);
        recording.capturing = leniently(object, QStringLiteral("capturing"), asString, notes);
        return recording;
    }, fail);
    // These work on the finished record, outside decoding(), and reject it through fail()
    // directly. The date and time come first because a fault there ends the reading, whereas
    // dropImpossible() repairs the record and adds to its notes.
    checkPossible(read);
    dropImpossible(read);
    return read;
}

Recording Recording::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("不是有效的 JSON（%1）").arg(error.errorString()));
    // Has to be asked before document.object(), which returns an empty object for an array and
    // would have the fault reported as a missing id.
    if (!document.isObject())
        fail(QStringLiteral("记录不是对象"));
    return fromJson(document.object());
}

bool Recording::proofread() const
{
    // A proofread transcript whose lines are all gone does not count, as there is no text left to
    // replace.
    return method == TranscriptMethod::proofread && !segments.isEmpty();
}

QString Recording::proofreadWarning()
{
    return QStringLiteral("这段录音的文字校对过，重新转写会替换它。");
}

bool Recording::canRestore() const
{
    // While the method is anything but recognised, for instance after the new lines were
    // proofread, the kept copy stays in the record but cannot be put back.
    return replaced && method == TranscriptMethod::recognised;
}

bool Recording::restoreReplaced()
{
    if (!canRestore())
        return false;
    // The fields are copied out before reset() destroys their source. The lines being replaced are
    // not kept in turn, so this works once: a second call finds no copy and returns false.
    // Clearing failure keeps an old message from standing beside the restored text.
    segments = replaced->segments;
    method = replaced->method;
    speechModel = replaced->speechModel;
    replaced.reset();
    failure.reset();
    return true;
}

std::optional<Recording> Recording::find(const QList<Recording> &recordings, const QString &id)
{
    // Gives a copy of the first match, so changing the result does not change the list.
    const auto found = std::ranges::find(recordings, id, &Recording::id);
    if (found == recordings.end())
        return std::nullopt;
    return *found;
}

bool Recording::anyTranscribed(const QList<Recording> &recordings)
{
    return std::ranges::any_of(recordings, [](const Recording &r) { return !r.segments.isEmpty(); });
}

size_t qHash(const Segment &segment, size_t seed) noexcept
{
    // A missing end hashes as -1. An equal hash does not mean equal lines, so a clash with a real
    // value does no harm.
    return qHashMulti(seed, segment.start, segment.text, segment.end.value_or(-1));
}

size_t qHash(const Recording &recording, size_t seed) noexcept
{
    seed = qHashMulti(seed, recording.id, recording.title, recording.date, recording.time,
                      recording.source, recording.duration, recording.method);
    seed = qHashRange(recording.peaks.begin(), recording.peaks.end(), seed);
    seed = qHashRange(recording.segments.begin(), recording.segments.end(), seed);
    // The flag goes in before the text, so a missing value and an empty one are hashed
    // differently. The order of this list is part of the hash too: the same text under failure and
    // under imported gives different input.
    for (const std::optional<QString> *optional : {&recording.failure, &recording.imported, &recording.speechModel,
                                                   &recording.originalSha256, &recording.timeSource, &recording.capturing})
        seed = optional->has_value() ? qHashMulti(seed, true, **optional) : qHashMulti(seed, false);
    seed = qHashMulti(seed, recording.originalBytes.value_or(-1), recording.job.has_value());
    // The job's owner, heard and lines stay out, so the hash stands still while a job advances.
    // Equal hashes therefore do not show that two recordings are the same; comparing them has to
    // settle that.
    if (recording.job)
        seed = qHashMulti(seed, int(recording.job->state), recording.job->model, recording.job->queued);
    seed = qHashMulti(seed, recording.replaced.has_value());
    if (recording.replaced)
        seed = qHashRange(recording.replaced->segments.begin(), recording.replaced->segments.end(),
                          qHashMulti(seed, recording.replaced->method));
    return seed;
}

namespace Day {

QString key(const QDateTime &moment)
{
    // The conversion comes before the date is taken, because it can change the day: 23:30 UTC on
    // 2024-03-01 belongs to 2024-03-02 where the clock is eight hours ahead.
    const QDate date = moment.toLocalTime().date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QDateTime parse(const QString &dayKey)
{
    QList<qint64> numbers;
    // A piece that is not made of digits, after one optional plus, is skipped, and the later ones
    // move up: "2024-x-07" leaves 2024 and 7, which is read as 1 July 2024.
    for (const QString &piece : dayKey.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        const QString digits = piece.startsWith(QLatin1Char('+')) ? piece.mid(1) : piece;
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            continue;
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        // With digits only, the conversion can fail just by overflow. The largest value then
        // stands in and is cut down by the clamps below.
        numbers.append(ok ? number : std::numeric_limits<qint64>::max());
    }
    // Day keys always hold three numbers; anything else still yields a real day.
    const qint64 year = numbers.size() > 0 ? std::clamp<qint64>(numbers[0], 1, 9999) : 1970;
    // Month and day are offsets from 1 January and may run over: 2024-14-01 becomes 2025-02-01,
    // and 2024-03-00 becomes 2024-02-29. The upper limits keep the month within int and the sums
    // within what QDate can hold.
    const qint64 month = numbers.size() > 1 ? std::clamp<qint64>(numbers[1], 0, 12 * 10000) : 1;
    const qint64 day = numbers.size() > 2 ? std::clamp<qint64>(numbers[2], 0, 366 * 10000) : 1;
    QDate date = QDate(int(year), 1, 1).addMonths(int(month) - 1).addDays(day - 1);
    if (!date.isValid())
        date = QDate(1970, 1, 1);
    // Where a clock change skips midnight, startOfDay() gives the first moment that day does have.
    return date.startOfDay();
}

QDateTime offset(const QDateTime &moment, int n, Unit unit)
{
    // addMonths() stays within the target month: 31 January plus one month is the last day of
    // February. Going there and back may thus end on another day. A negative n goes back in time.
    return unit == Unit::Month ? moment.addMonths(n) : moment.addDays(n);
}

QStringList week(const QString &dayKey)
{
    // Calendar dates, not moments: a daylight-saving change inside the week moves nothing.
    const QDate day = QDate::fromString(dayKey, QStringLiteral("yyyy-MM-dd"));
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday. Thursday 2024-05-09 is 4, so it goes
    // back three days to 2024-05-06. An unreadable key gives an invalid date, whose arithmetic
    // stays invalid, and the result is seven empty strings; the list is thus never empty, as
    // weekLabel() needs for first() and last().
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    QStringList keys;
    for (int i = 0; i < 7; ++i)
        keys.append(monday.addDays(i).toString(QStringLiteral("yyyy-MM-dd")));
    return keys;
}

QDateTime moment(const QString &dayKey, const QString &time, double offset)
{
    const QDate day = QDate::fromString(dayKey, QStringLiteral("yyyy-MM-dd"));
    const QTime start = QTime::fromString(time, QStringLiteral("HH:mm"));
    if (!day.isValid() || !start.isValid())
        return {};
    // Whole seconds, as the lines' labels count them; past midnight is the next day.
    const qint64 seconds = std::isfinite(offset) && offset > 0 ? qint64(std::min(offset, Recording::maxSeconds)) : 0;
    // Negative, NaN and infinite offsets have become 0, and the cap was applied before the cast to
    // an integer. The fraction is cut, not rounded: 59.9 adds 59 seconds.
    return QDateTime(day, start).addSecs(seconds);
}

QString weekday(const QString &dayKey)
{
    static const QStringList names = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                      QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                      QStringLiteral("周日")};
    const QDate day = QDate::fromString(dayKey, QStringLiteral("yyyy-MM-dd"));
    // The check also guards the index: an invalid date has dayOfWeek() 0, which would ask for
    // entry -1.
    return day.isValid() ? names.at(day.dayOfWeek() - 1) : QString();
}

QString label(const QString &dayKey, const QDate &today)
{
    const QDate day = QDate::fromString(dayKey, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return dayKey;
    // The year is shown only when it is not today's. With today in 2024, 2024-05-09 gives “5月9日
    // 周四” and 2023-05-09 gives “2023年5月9日 周二”.
    const QString year = day.year() == today.year() ? QString() : QStringLiteral("%1年").arg(day.year());
    return year + QStringLiteral("%1月%2日 ").arg(day.month()).arg(day.day()) + weekday(dayKey);
}

QString weekLabel(const QString &dayKey, const QDate &today)
{
    const QStringList keys = week(dayKey);
    const QDate first = QDate::fromString(keys.first(), QStringLiteral("yyyy-MM-dd"));
    const QDate last = QDate::fromString(keys.last(), QStringLiteral("yyyy-MM-dd"));
    if (!first.isValid())
        return dayKey;
    // The start goes without its year only if the whole week lies in today's year. A week across
    // New Year names both years, even when one of them is the current one.
    const bool oneYear = first.year() == last.year();
    const QString from = (oneYear && first.year() == today.year() ? QString() : QStringLiteral("%1年").arg(first.year()))
        + QStringLiteral("%1月%2日").arg(first.month()).arg(first.day());
    // The end is built from right to left, so the month must be put in front before the year. It
    // repeats only what differs from the start: “5月6日 – 12日”, “4月29日 – 5月5日”, “2024年12月30日 –
    // 2025年1月5日”.
    QString to = QStringLiteral("%1日").arg(last.day());
    if (first.month() != last.month())
        to.prepend(QStringLiteral("%1月").arg(last.month()));
    if (!oneYear)
        to.prepend(QStringLiteral("%1年").arg(last.year()));
    return from + QStringLiteral(" – ") + to;
}

bool inThisWeek(const QString &dayKey, const QDate &today)
{
    // Comparing text works because week() writes its keys in this same pattern; the two must
    // change together.
    return week(dayKey).contains(today.toString(QStringLiteral("yyyy-MM-dd")));
}

QString weekName(const QString &dayKey, const QDate &today)
{
    return inThisWeek(dayKey, today) ? QStringLiteral("本周") : weekLabel(dayKey, today);
}

} // namespace Day

QString durationLabel(double seconds)
{
    // The fraction is dropped, so 59.9 shows as 00:59 and 3599.9 as 59:59, while 3600 switches to
    // 1:00:00 with unpadded hours. The caller must pass a finite number that fits 64 bits, since
    // the cast is undefined for others.
    const qint64 s = qint64(std::trunc(seconds));
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}
