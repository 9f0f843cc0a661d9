#include "TranscriptText.h"

#include "records/RecordingError.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Unicode properties so that \s means any white space, as it does for the editor's user;
// [0-9] stays ASCII either way.
constexpr auto unicode = QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression &timedLine()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(^\[?(?:([0-9]+):)?([0-9]{1,3}):([0-5][0-9])(?:[.,]([0-9]{1,3}))?\]?\s*(.*)$)"),
        unicode);
    return expression;
}

const QRegularExpression &looksTimed()
{
    static const QRegularExpression expression(QStringLiteral(R"(^\[?[0-9]+:)"), unicode);
    return expression;
}

const QRegularExpression &bracketedTime()
{
    static const QRegularExpression expression(QStringLiteral(R"(^\[[0-9:.]+\]\s*)"), unicode);
    return expression;
}

const QString arrow = QStringLiteral("-->");

bool isBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmed(QStringView piece)
{
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isHorizontalSpace(piece[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(piece[end - 1]))
        --end;
    return piece.sliced(begin, end - begin).toString();
}

// Blank pieces between adjacent breaks are dropped, so CR LF needs no special case.
QStringList lines(QString text)
{
    text.remove(QChar(0xFEFF));
    QStringList result;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isBreak(text[i]))
            continue;
        if (i > begin)
            result.append(trimmed(QStringView(text).sliced(begin, i - begin)));
        begin = i + 1;
    }
    return result;
}

// A SRT cue number: optional sign, ASCII digits, within the signed 64-bit range.
bool isInteger(const QString &line)
{
    qsizetype i = 0;
    const bool negative = line.startsWith(QLatin1Char('-'));
    if (negative || line.startsWith(QLatin1Char('+')))
        i = 1;
    if (i == line.size())
        return false;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const quint64 digit = c - u'0';
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// Hours may be any number of digits; a huge value becomes a huge (or infinite) double
// and is then refused as out of range rather than wrapping around.
double digits(QStringView text)
{
    double value = 0;
    for (QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

[[noreturn]] void failFormat(qsizetype line)
{
    throw RecordingError(QStringLiteral("请检查第 ") + QString::number(line)
                         + QStringLiteral(" 行的时间，格式如 [00:15]。"));
}

[[noreturn]] void failRange(qsizetype line)
{
    throw RecordingError(QStringLiteral("第 ") + QString::number(line)
                         + QStringLiteral(" 行的时间须在录音时长内，并且晚于上一句。"));
}

// Milliseconds of a start, finite and not negative as the contract says; anything else
// still gives a printable time.
qint64 milliseconds(double seconds)
{
    const double scaled = std::isfinite(seconds) ? seconds * 1000 : 0;
    return std::llround(std::clamp(scaled, 0.0, 9.0e18));
}

// "01:02:03,456" for SRT (comma) and VTT (full stop).
QString cueTime(qint64 ms, QChar separator)
{
    return twoDigits(ms / 3'600'000) + QLatin1Char(':') + twoDigits(ms / 60'000 % 60) + QLatin1Char(':')
        + twoDigits(ms / 1000 % 60) + separator + QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString cues(const QList<Segment> &segments, double duration, bool webVtt)
{
    const QChar separator = webVtt ? QLatin1Char('.') : QLatin1Char(',');
    QStringList out;
    if (webVtt)
        out.append(QStringLiteral("WEBVTT\n"));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const qint64 start = milliseconds(segments[i].start);
        qint64 end = i + 1 < segments.size() ? milliseconds(segments[i + 1].start) : milliseconds(duration);
        if (end <= start)
            end = start + 1000;
        // Numbered in VTT too: the reader drops blank lines, and a line of text that is a
        // number would otherwise read as the next cue's identifier.
        out.append(QString::number(i + 1));
        out.append(cueTime(start, separator) + QStringLiteral(" --> ") + cueTime(end, separator));
        // A blank line ends a cue, so the text's own empty lines are left out.
        QStringList text = segments[i].text.split(QLatin1Char('\n'));
        text.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
        out.append(text.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

namespace TranscriptText {

QString srt(const QList<Segment> &segments, double duration)
{
    return cues(segments, duration, false);
}

QString vtt(const QList<Segment> &segments, double duration)
{
    return cues(segments, duration, true);
}

const QStringList &formats()
{
    static const QStringList all{QStringLiteral("txt"), QStringLiteral("srt"), QStringLiteral("vtt")};
    return all;
}

QString formatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return formats().contains(suffix) ? suffix : formats().first();
}

QString exported(const QList<Segment> &segments, double duration, const QString &format)
{
    if (segments.isEmpty())
        throw RecordingError(QStringLiteral("这段录音还没有转写文字，没有可以导出的内容。"));
    if (format == QLatin1String("srt"))
        return srt(segments, duration);
    if (format == QLatin1String("vtt"))
        return vtt(segments, duration);
    return TranscriptText::format(segments);
}

QString format(const QList<Segment> &segments)
{
    QStringList out;
    out.reserve(segments.size());
    for (const Segment &segment : segments) {
        const qint64 ms = milliseconds(segment.start);
        QString time;
        if (ms >= 3'600'000)
            time = twoDigits(ms / 3'600'000) + QLatin1Char(':');
        time += twoDigits(ms / 60'000 % 60) + QLatin1Char(':') + twoDigits(ms / 1000 % 60);
        if (ms % 1000 != 0)
            time += QStringLiteral(".%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
        out.append(QLatin1Char('[') + time + QStringLiteral("] ") + segment.text);
    }
    return out.join(QLatin1Char('\n'));
}

QList<Segment> parse(const QString &text, double duration)
{
    const QStringList list = lines(text);
    const bool subtitles = std::any_of(list.begin(), list.end(),
                                       [](const QString &line) { return line.contains(arrow); });
    QList<Segment> result;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &line = list[i];
        const qsizetype number = i + 1;
        if (line.isEmpty())
            continue;
        if (subtitles && line.startsWith(QStringLiteral("WEBVTT")))
            continue;
        if (subtitles && isInteger(line) && i + 1 < list.size() && list[i + 1].contains(arrow))
            continue;

        const QRegularExpressionMatch match = timedLine().match(line);
        if (!match.hasMatch()) {
            if (line.contains(arrow) || looksTimed().match(line).hasMatch())
                failFormat(number);
            if (result.isEmpty()) {
                result.append({0, line});
            } else {
                QString &last = result.last().text;
                if (!last.isEmpty())
                    last += QLatin1Char('\n');
                last += line;
            }
            continue;
        }

        const double hours = digits(match.capturedView(1));
        const double minutes = digits(match.capturedView(2));
        const double seconds = digits(match.capturedView(3));
        const QStringView fractionDigits = match.capturedView(4);
        const double fraction = fractionDigits.isEmpty()
            ? 0
            : (QStringLiteral("0.") + fractionDigits.toString()).toDouble();
        const double start = fraction + ((hours * 3600 + minutes * 60) + seconds);
        const double previous = result.isEmpty() ? -1 : result.last().start;
        // Written so that a NaN duration refuses every time instead of accepting it.
        if (!(start < duration) || !(start > previous))
            failRange(number);

        QString words = match.captured(5);
        if (words.startsWith(arrow))
            words.clear();
        result.append({start, words});
    }

    const bool missingText = std::any_of(result.begin(), result.end(),
                                         [](const Segment &segment) { return segment.text.isEmpty(); });
    if (result.isEmpty() || missingText)
        throw RecordingError(QStringLiteral("请在每个时间点后补充原话。"));
    return result;
}

QString joiningPrevious(const QString &text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype feed = position > 0 ? text.lastIndexOf(QLatin1Char('\n'), position - 1) : -1;
    if (feed < 0)
        throw RecordingError(QStringLiteral("请把光标放在需要并到上一句的那一行。"));

    const qsizetype lineStart = feed + 1;
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QString line = text.sliced(lineStart, lineEnd - lineStart);
    const QRegularExpressionMatch match = bracketedTime().match(line);
    if (!match.hasMatch())
        throw RecordingError(QStringLiteral("请先选中以时间开头的下一句。"));

    QString before = text.left(feed);
    if (before.endsWith(QStringLiteral("。")))
        before.chop(1);
    return before + text.sliced(lineStart + match.capturedLength());
}

} // namespace TranscriptText
