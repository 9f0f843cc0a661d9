#include "TranscriptText.h"

#include "records/RecordingError.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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

struct Line
{
    QString text;
    // Whether a blank line of the raw text (or a line of only spaces) comes just before it,
    // or it is the first: subtitle blocks end there.
    bool opensBlock = false;
};

// Blank pieces between adjacent breaks are dropped; CR LF counts as one break so that a
// blank line is told by two breaks in a row whatever the line ends.
QList<Line> lines(QString text)
{
    text.remove(QChar(0xFEFF));
    QList<Line> result;
    qsizetype begin = 0;
    int breaks = 2;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isBreak(text[i]))
            continue;
        if (i > begin) {
            const bool opens = breaks > 1 || (!result.isEmpty() && result.last().text.isEmpty());
            result.append({trimmed(QStringView(text).sliced(begin, i - begin)), opens});
            breaks = 0;
        }
        const bool crBeforeLf = i + 1 < text.size() && text[i] == QLatin1Char('\r') && text[i + 1] == QLatin1Char('\n');
        if (!crBeforeLf)
            ++breaks;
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

// The seconds of a time whose hours, minutes, seconds and fraction digits are the four
// groups from first on.
double timeOf(const QRegularExpressionMatch &match, int first)
{
    const double hours = digits(match.capturedView(first));
    const double minutes = digits(match.capturedView(first + 1));
    const double seconds = digits(match.capturedView(first + 2));
    const QStringView fractionDigits = match.capturedView(first + 3);
    const double fraction = fractionDigits.isEmpty()
        ? 0
        : (QStringLiteral("0.") + fractionDigits.toString()).toDouble();
    return fraction + ((hours * 3600 + minutes * 60) + seconds);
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
        // A heard line ends where its speech does; any other runs until the next one.
        qint64 end = i + 1 < segments.size() ? milliseconds(segments[i + 1].start) : milliseconds(duration);
        if (segments[i].end)
            end = std::min(end, milliseconds(*segments[i].end));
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

// A cue's timing line as subtitle files write it: a start and an end, each with optional
// hours, minutes and one- or two-digit seconds (0:0:3.540 as well as 00:00:03,540, and
// 75:00.000 past the hour as the editor's layout allows), then any cue settings.
const QRegularExpression &cueTiming()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(^(?:([0-9]+):)?([0-9]{1,3}):([0-5]?[0-9])(?:[.,]([0-9]{1,3}))?\s*-->\s*)"
                       R"((?:([0-9]+):)?([0-9]{1,3}):([0-5]?[0-9])(?:[.,]([0-9]{1,3}))?(?:\s.*)?$)"),
        unicode);
    return expression;
}

// A cue's time as cueTiming() reads it.
const QString timePattern = QStringLiteral(R"((?:[0-9]+:)?[0-9]{1,3}:[0-5]?[0-9](?:[.,][0-9]{1,3})?)");

// A timing line whose arrow lost or gained a character or a space ("- >", "-- >", "->",
// "—>"), as hand edits and some converters leave them.
const QRegularExpression &looseTiming()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(^(%1)\s*(?:-\s*-?\s*|[‐–—]\s*)>\s*(%1(?:\s.*)?)$)").arg(timePattern), unicode);
    return expression;
}

// Two times to the millisecond with a mark between them that is no arrow at all
// ("00:00:01,000 => 00:00:02,000"): a timing line past reading, never a line of words.
const QRegularExpression &brokenTiming()
{
    static const QString exact = QStringLiteral(R"((?:[0-9]+:)?[0-9]{1,3}:[0-5]?[0-9][.,][0-9]{3})");
    static const QRegularExpression expression(
        QStringLiteral(R"(^%1\s*[^\s\p{L}\p{N}]{1,3}\s*%1(?:\s.*)?$)").arg(exact), unicode);
    return expression;
}

// Gives a damaged arrow back its shape, so the line is read as the cue it is, as players read it.
void repairArrows(QList<Line> &list)
{
    for (Line &line : list) {
        if (line.text.contains(arrow))
            continue;
        const QRegularExpressionMatch match = looseTiming().match(line.text);
        if (match.hasMatch())
            line.text = match.captured(1) + QStringLiteral(" --> ") + match.captured(2);
    }
}

std::optional<double> cueStart(const QString &line)
{
    const QRegularExpressionMatch match = cueTiming().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return timeOf(match, 1);
}

// Where a well-formed cue stops, as its timing line says.
std::optional<double> cueEnd(const QString &line)
{
    const QRegularExpressionMatch match = cueTiming().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return timeOf(match, 5);
}

// WebVTT blocks that hold no spoken text: comments, style sheets and regions.
bool opensSkippedBlock(const QString &line)
{
    for (const QLatin1String keyword : {QLatin1String("NOTE"), QLatin1String("STYLE"), QLatin1String("REGION")}) {
        if (line == keyword
            || (line.startsWith(keyword) && (line[keyword.size()] == QLatin1Char(' ')
                                             || line[keyword.size()] == QLatin1Char('\t'))))
            return true;
    }
    return false;
}

// The spoken words of one cue line, as a player shows them: tags removed (a voice span
// keeps its speaker's name), character references read back.
QString spoken(const QString &line)
{
    // A tag is a name or an inline time; a "<" that starts neither is text.
    static const QRegularExpression tag(QStringLiteral(R"(<(/?)([A-Za-z]+|[0-9][0-9:.]*)([^<>]*)>)"));
    static const QRegularExpression voiceName(QStringLiteral(R"(^(?:\.[^\s]*)?\s+(.*)$)"), unicode);
    static const QRegularExpression reference(QStringLiteral("&(amp|lt|gt|nbsp|lrm|rlm);"));
    static const QHash<QString, QString> characters = {
        {QStringLiteral("amp"), QStringLiteral("&")},     {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},      {QStringLiteral("nbsp"), QString(QChar(0x00A0))},
        {QStringLiteral("lrm"), QString(QChar(0x200E))}, {QStringLiteral("rlm"), QString(QChar(0x200F))},
    };

    QString words;
    qsizetype done = 0;
    for (const QRegularExpressionMatch &match : tag.globalMatch(line)) {
        words += QStringView(line).sliced(done, match.capturedStart() - done);
        done = match.capturedEnd();
        if (match.capturedView(1).isEmpty() && match.capturedView(2) == QLatin1String("v")) {
            const QString name = voiceName.match(match.captured(3)).captured(1).trimmed();
            if (!name.isEmpty())
                words += name + QStringLiteral("：");
        }
    }
    words += QStringView(line).sliced(done);

    QString result;
    done = 0;
    for (const QRegularExpressionMatch &match : reference.globalMatch(words)) {
        result += QStringView(words).sliced(done, match.capturedStart() - done);
        result += characters.value(match.captured(1));
        done = match.capturedEnd();
    }
    result += QStringView(words).sliced(done);
    return trimmed(result);
}

// A subtitle file opens as one (the WebVTT header, or the first SRT cue's timing line,
// perhaps after its number) and holds a well-formed cue. Anything else is the editor's
// layout, even with a cue pasted into it.
bool isSubtitleFile(const QList<Line> &list)
{
    const auto timing = [&](qsizetype i) { return i < list.size() && cueStart(list[i].text).has_value(); };
    const bool opensAsOne = !list.isEmpty()
        && (list[0].text.startsWith(QStringLiteral("WEBVTT")) || timing(0)
            || (isInteger(list[0].text) && timing(1)));
    return opensAsOne && std::any_of(list.begin(), list.end(), [](const Line &line) {
               return cueStart(line.text).has_value();
           });
}

// Reads a text holding well-formed cues as players read SRT and WebVTT: only cues are
// spoken, in the order of their starts, whatever order the file lists them in.
QList<Segment> subtitleCues(const QList<Line> &list, double duration)
{
    struct Cue
    {
        double start;
        std::optional<double> end;
        QStringList lines;
    };
    QList<Cue> cues;
    bool skipping = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Line &line = list[i];
        const qsizetype number = i + 1;
        const bool timing = line.text.contains(arrow);
        // A block ends at a blank line; a timing line ends any block and opens a cue.
        if (line.opensBlock || timing)
            skipping = false;
        if (skipping || line.text.isEmpty())
            continue;
        if (line.text.startsWith(QStringLiteral("WEBVTT"))) {
            // The header runs to the first blank line (Kind:, Language: and the like).
            skipping = line.opensBlock;
            continue;
        }
        if (line.opensBlock && opensSkippedBlock(line.text)) {
            skipping = true;
            continue;
        }
        if (!timing && i + 1 < list.size() && list[i + 1].text.contains(arrow)) {
            // A SRT cue number, or a WebVTT cue identifier: any text that opens the cue's block.
            if (isInteger(line.text))
                continue;
            if (line.opensBlock && !list[i + 1].opensBlock && cueStart(list[i + 1].text))
                continue;
        }
        if (timing) {
            const std::optional<double> start = cueStart(line.text);
            if (!start)
                failFormat(number);
            if (!(*start < duration))
                failRange(number);
            // The cue's own end, within the audio; an end before its start says nothing.
            std::optional<double> end = cueEnd(line.text);
            if (end && *end >= *start)
                end = std::min(*end, duration);
            else
                end.reset();
            cues.append(Cue{*start, end, {}});
            continue;
        }
        if (brokenTiming().match(line.text).hasMatch())
            failFormat(number);
        // Text outside any cue continues the cue before it (a SRT cue with a blank line in
        // its text), or, before the first cue, is read from 0 as in the editor's layout.
        if (cues.isEmpty())
            cues.append(Cue{0, std::nullopt, {}});
        if (const QString words = spoken(line.text); !words.isEmpty())
            cues.last().lines.append(words);
    }

    // Empty cues show nothing; cues starting together are shown together, as one line.
    cues.removeIf([](const Cue &cue) { return cue.lines.isEmpty(); });
    std::stable_sort(cues.begin(), cues.end(), [](const Cue &a, const Cue &b) { return a.start < b.start; });
    QList<Segment> result;
    for (const Cue &cue : cues) {
        const QString text = cue.lines.join(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().start == cue.start) {
            Segment &together = result.last();
            together.text += QLatin1Char(' ') + text;
            // Shown together, they last as long as the longer one.
            together.end = together.end && cue.end ? std::optional(std::max(*together.end, *cue.end)) : std::nullopt;
        } else {
            result.append({cue.start, text, cue.end});
        }
    }
    if (result.isEmpty())
        throw RecordingError(QStringLiteral("请在每个时间点后补充原话。"));
    return result;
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
    QList<Line> list = lines(text);
    repairArrows(list);
    if (isSubtitleFile(list))
        return subtitleCues(list, duration);

    // The editor's own layout, with any cue pasted into it read line by line.
    const bool subtitles = std::any_of(list.begin(), list.end(),
                                       [](const Line &line) { return line.text.contains(arrow); });
    QList<Segment> result;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &line = list[i].text;
        const qsizetype number = i + 1;
        if (line.isEmpty())
            continue;
        if (subtitles && line.startsWith(QStringLiteral("WEBVTT")))
            continue;
        if (subtitles && isInteger(line) && i + 1 < list.size() && list[i + 1].text.contains(arrow))
            continue;

        if (!line.contains(arrow) && brokenTiming().match(line).hasMatch())
            failFormat(number);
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

        const double start = timeOf(match, 1);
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

QList<Segment> keepingEnds(QList<Segment> lines, const QList<Segment> &known)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Segment &line = lines[i];
        const qint64 start = milliseconds(line.start);
        while (from < known.size() && milliseconds(known[from].start) < start)
            ++from;
        if (line.end || from == known.size() || milliseconds(known[from].start) != start)
            continue;
        const qint64 next = i + 1 < lines.size() ? milliseconds(lines[i + 1].start) : std::numeric_limits<qint64>::max();
        // Only lines whose words it took in: a line deleted after it gives it no speech.
        const auto takenIn = [&](const Segment &other) {
            QString words = other.text.trimmed();
            while (!words.isEmpty() && QStringView(u"。，、！？.,!?").contains(words.back()))
                words.chop(1);
            return line.text.contains(words);
        };
        qsizetype last = from;
        while (last + 1 < known.size() && milliseconds(known[last + 1].start) < next && takenIn(known[last + 1]))
            ++last;
        if (known[last].end && *known[last].end >= line.start)
            line.end = known[last].end;
    }
    return lines;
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
