#include "app/cli/Output.h"

#include "records/PlainText.h"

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
