#include "app/cli/Output.h"

#include "records/PlainText.h"

#include <algorithm>
#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// Lines of a listing flushed one by one, so that its first screen shows at once.
constexpr qsizetype flushedLines = 100;
// Bytes of a listing gathered for one write after those.
constexpr qsizetype gathered = 1 << 20;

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

qsizetype writeSeconds(char *out, double seconds)
{
    // In whole milliseconds by integers (the starts a transcript has), else by printf; away
    // from a half, both round the same.
    const double milliseconds = std::round(seconds * 1000);
    if (seconds >= 0 && seconds < 1e9 && milliseconds / 1000 == seconds && qint64(milliseconds) % 10 != 5) {
        quint64 centiseconds = (quint64(milliseconds) + 5) / 10;
        char digits[secondsRoom];
        char *at = digits + sizeof digits;
        *--at = char('0' + centiseconds % 10);
        *--at = char('0' + centiseconds / 10 % 10);
        *--at = '.';
        centiseconds /= 100;
        do {
            *--at = char('0' + centiseconds % 10);
            centiseconds /= 10;
        } while (centiseconds > 0);
        const qsizetype length = digits + sizeof digits - at;
        std::memcpy(out, at, size_t(length));
        return length;
    }
    const int length = std::snprintf(out, size_t(secondsRoom), "%.2f", seconds);
    return std::clamp<qsizetype>(length, 0, secondsRoom - 1);
}

void appendSeconds(QByteArray &line, double seconds)
{
    char text[secondsRoom];
    line.append(text, writeSeconds(text, seconds));
}

Listing::~Listing()
{
    drain();
}

void Listing::drain()
{
    if (m_used > 0) {
        // Only this thread writes while a listing runs.
        fwrite_unlocked(m_buffer.data(), 1, m_used, stdout);
        m_used = 0;
    }
    std::fflush(stdout);
}

void Listing::add(const QString &line)
{
    drain();
    put(stdout, line);
    if (++m_lines <= flushedLines)
        std::fflush(stdout);
}

void Listing::addPlain(std::initializer_list<QByteArrayView> parts)
{
    size_t size = 1;
    for (const QByteArrayView part : parts)
        size += size_t(part.size());
    if (m_used + size > m_buffer.size())
        m_buffer.resize(std::max(m_used + size, size_t(gathered) + size_t(gathered) / 4));
    char *at = m_buffer.data() + m_used;
    for (const QByteArrayView part : parts) {
        if (!part.isEmpty())
            std::memcpy(at, part.data(), size_t(part.size()));
        at += part.size();
    }
    *at = '\n';
    m_used += size;
    if (++m_lines <= flushedLines) {
        drain();
        return;
    }
    // The rest in large writes, through a pipe widened once for them: a listing of millions
    // of lines otherwise costs a write and a wake of its reader every 4 KiB.
    if (m_used < size_t(gathered))
        return;
    if (!m_widened) {
        m_widened = true;
        struct stat info;
        if (fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode))
            fcntl(STDOUT_FILENO, F_SETPIPE_SZ, int(gathered));
    }
    drain();
}

namespace {

// True when a byte that PlainText::steers names (or the backslash row doubles) begins at at.
bool steersAt(const unsigned char *at, const unsigned char *end)
{
    // The UTF-8 of what PlainText::steers names: below 0x20, 0x7f, U+0080–U+009F (C2 80–9F),
    // U+061C (D8 9C), U+200E–F (E2 80 8E–8F), U+202A–E (E2 80 AA–AE), U+2066–9 (E2 81 A6–A9).
    const unsigned char c = *at;
    if (c < 0x20 || c == 0x7f || c == '\\')
        return true;
    const unsigned char next = at + 1 < end ? at[1] : 0;
    if (c == 0xc2)
        return next >= 0x80 && next <= 0x9f;
    if (c == 0xd8)
        return next == 0x9c;
    if (c == 0xe2 && at + 2 < end) {
        const unsigned char last = at[2];
        return (next == 0x80 && (last == 0x8e || last == 0x8f || (last >= 0xaa && last <= 0xae)))
            || (next == 0x81 && last >= 0xa6 && last <= 0xa9);
    }
    return false;
}

bool maySteer(unsigned char c)
{
    return c < 0x20 || c == 0x7f || c == '\\' || c == 0xc2 || c == 0xd8 || c == 0xe2;
}

} // namespace

bool Listing::plain(QByteArrayView text)
{
    const auto *at = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = at + text.size();
#ifdef __SSE2__
    // Sixteen bytes at a time for the few that may begin one; nearly every line has none.
    const __m128i low = _mm_set1_epi8(0x1f);
    const __m128i marks[] = {_mm_set1_epi8(0x7f), _mm_set1_epi8('\\'), _mm_set1_epi8(char(0xc2)),
                             _mm_set1_epi8(char(0xd8)), _mm_set1_epi8(char(0xe2))};
    // The last sixteen overlap the ones before, where fewer are left.
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i found = _mm_cmpeq_epi8(_mm_min_epu8(bytes, low), bytes);
        for (const __m128i &mark : marks)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, mark));
        for (unsigned mask = unsigned(_mm_movemask_epi8(found)); mask != 0; mask &= mask - 1) {
            if (steersAt(at + __builtin_ctz(mask), end))
                return false;
        }
        if (at == end - 16)
            return true;
        at = std::min(at + 16, end - 16);
    }
#endif
    for (; at < end; ++at) {
        if (maySteer(*at) && steersAt(at, end))
            return false;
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
