#include "app/cli/Output.h"

#include "records/PlainText.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// Lines of a listing flushed one by one, so that its first screen shows at once.
constexpr qsizetype flushedLines = 100;

void put(std::FILE *stream, const QString &text)
{
    // What a record says (a title, a line, a word) could otherwise steer the terminal.
    const QByteArray bytes = PlainText::escaped(text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
}

void write(std::FILE *stream, const QString &text)
{
    put(stream, text);
    std::fflush(stream);
}

} // namespace

void out(const QString &line)
{
    write(stdout, line);
}

void err(const QString &line)
{
    write(stderr, line);
}

void appendSeconds(QByteArray &line, double seconds)
{
    // In whole milliseconds by integers (the starts a transcript has), else by printf; away
    // from a half, both round the same.
    const double milliseconds = std::round(seconds * 1000);
    if (seconds >= 0 && seconds < 1e9 && milliseconds / 1000 == seconds && qint64(milliseconds) % 10 != 5) {
        const qint64 centiseconds = (qint64(milliseconds) + 5) / 10;
        line.append(QByteArray::number(centiseconds / 100)).append('.');
        line.append(char('0' + centiseconds % 100 / 10)).append(char('0' + centiseconds % 10));
        return;
    }
    char text[32];
    line.append(text, std::snprintf(text, sizeof text, "%.2f", seconds));
}

Listing::~Listing()
{
    std::fflush(stdout);
}

void Listing::add(const QString &line)
{
    put(stdout, line);
    if (++m_lines <= flushedLines)
        std::fflush(stdout);
}

void Listing::addPlain(QByteArrayView line)
{
    // Only this thread writes while a listing runs.
    fwrite_unlocked(line.data(), 1, size_t(line.size()), stdout);
    fputc_unlocked('\n', stdout);
    if (++m_lines <= flushedLines)
        std::fflush(stdout);
}

bool Listing::plain(QByteArrayView text)
{
    // The UTF-8 of what PlainText::steers names: below 0x20, 0x7f, U+0080–U+009F (C2 80–9F),
    // U+061C (D8 9C), U+200E–F (E2 80 8E–8F), U+202A–E (E2 80 AA–AE), U+2066–9 (E2 81 A6–A9);
    // and the backslash that row doubles. A table marks the bytes that may begin one.
    static const auto suspect = [] {
        std::array<bool, 256> marks{};
        for (int c = 0; c < 0x20; ++c)
            marks[size_t(c)] = true;
        for (const int c : {0x7f, int('\\'), 0xc2, 0xd8, 0xe2})
            marks[size_t(c)] = true;
        return marks;
    }();
    const auto *at = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = at + text.size();
    for (; at < end; ++at) {
        const unsigned char c = *at;
        if (!suspect[c])
            continue;
        if (c < 0x20 || c == 0x7f || c == '\\')
            return false;
        const unsigned char next = at + 1 < end ? at[1] : 0;
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f)
            return false;
        if (c == 0xd8 && next == 0x9c)
            return false;
        if (c == 0xe2 && at + 2 < end) {
            const unsigned char last = at[2];
            if ((next == 0x80 && (last == 0x8e || last == 0x8f || (last >= 0xaa && last <= 0xae)))
                || (next == 0x81 && last >= 0xa6 && last <= 0xa9))
                return false;
        }
    }
    return true;
}

QString row(const QStringList &fields)
{
    QStringList escaped;
    for (QString field : fields) {
        field.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        field.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        field.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        field.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        field.replace(QChar(u'\0'), QStringLiteral("\\0"));
        escaped.append(PlainText::escaped(field));
    }
    return escaped.join(QLatin1Char('\t'));
}

QString stateText(const Recording &recording)
{
    // A job says what happens to it now, whichever Norva holds it.
    if (recording.capturing)
        return QStringLiteral("录音中");
    if (recording.job)
        return recording.job->state == TranscriptionJob::State::running ? QStringLiteral("转写中")
                                                                        : QStringLiteral("排队中");
    if (recording.failure)
        return QStringLiteral("失败");
    if (recording.segments.isEmpty())
        return QStringLiteral("待转写");
    return recording.method;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

QString noRecording(const QString &id)
{
    return QStringLiteral("找不到标识为「%1」的录音。").arg(id);
}

QString emptyDay(const QString &key)
{
    return QStringLiteral("%1 没有录音。").arg(key);
}

QString emptyWeek(const QString &key)
{
    const QStringList days = Day::week(key);
    return QStringLiteral("%1 – %2 这一周没有录音。").arg(days.first(), days.last());
}

} // namespace cli
