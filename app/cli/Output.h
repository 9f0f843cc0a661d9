#pragma once

#include "records/Recording.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <vector>

/// What the commands print, and how. Every line is written and flushed at once, so that a
/// command cut short has still printed what it did.
namespace cli {

/// A line on standard output; a control or direction character in it (but a line break or a
/// tab) is written as \xHH or \uHHHH, so that nothing a record says steers the terminal.
void out(const QString &line);
/// A line on standard error, written the same way.
void err(const QString &line);

/// Lines on standard output, written as out writes them, for a listing that may run to
/// hundreds of thousands: the first ones are flushed at once, the rest as the buffer fills
/// (and when this goes).
class Listing final
{
public:
    Listing() = default;
    ~Listing();
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    void add(const QString &line);
    /// A line already in UTF-8 that holds nothing to escape (see plain), given in parts that
    /// are written one after the other.
    void addPlain(std::initializer_list<QByteArrayView> parts);

    /// True when text holds no control or direction character, tab, line break, NUL or
    /// backslash: row would write it as it is.
    static bool plain(QByteArrayView text);

private:
    /// Writes what is gathered (and flushes standard output).
    void drain();

    qsizetype m_lines = 0;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    bool m_widened = false;
};

/// One line of tab-separated fields; a tab, line break or NUL inside a field (a title, a
/// source) is written as \t, \n, \r or \0, and a backslash as \\, so every record stays one line;
/// any other control or direction character as \xHH or \uHHHH (see PlainText).
QString row(const QStringList &fields);

/// Seconds with two decimals appended, as QString::number(seconds, 'f', 2) writes them.
void appendSeconds(QByteArray &line, double seconds);
/// The same written at out, which has room for secondsRoom bytes; returns how many it wrote.
inline constexpr qsizetype secondsRoom = 32;
qsizetype writeSeconds(char *out, double seconds);

/// "录音中", "失败", "待转写" or how the recording was transcribed.
QString stateText(const Recording &recording);
/// Bytes as "12.3 MB".
QString megabytes(qint64 bytes);

/// The texts that several commands say.
QString noRecording(const QString &id);
QString emptyDay(const QString &key);
QString emptyWeek(const QString &key);

} // namespace cli
