/*
 * Groups timed pieces of recognised text into lines. add() decides for each run whether it joins
 * the current line or starts another; cut() then files the old line and opens the new one, and
 * extend() moves the line's end. Empty m_text means there is no current line, and m_start and
 * m_end count only while it has text. finish() hands everything over, lines() copies it without
 * changing anything, and resume() reopens the last line of a given list.
 */
#include "SegmentBuilder.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

#include <utility>

namespace {

// Characters are what a reader counts: grapheme clusters, not UTF-16 units.
// Counting stops at `limit`, so a long line costs no more than a short one.
int graphemes(const QString &text, int limit)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < limit && finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString lastGrapheme(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype from = finder.toPreviousBoundary();
    return from < 0 ? text : text.mid(from);
}

bool opensWithPunctuation(const QString &text)
{
    // The text must not be empty; add() skips blank runs before calling this.
    char32_t first = text.at(0).unicode();
    if (text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(text.at(0), text.at(1));
    return QChar::isPunct(first);
}

bool endsSentence(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QString last = lastGrapheme(text);
    // A mark with a combining character or variation selector after it is longer than one unit and
    // does not count as a sentence end.
    return last.size() == 1 && QStringView(u"。！？!?").contains(last.at(0));
}

} // namespace

void SegmentBuilder::add(const SpeechResult &result)
{
    bool firstInResult = true;
    for (const SpeechRun &run : result.runs) {
        const QString trimmed = run.text.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Skips the rest of the loop, so the line's end stays put and firstInResult stays true:
        // after "，" the next run can still start a line as the result's first.
        if (!m_text.isEmpty() && opensWithPunctuation(trimmed)) {
            m_text += trimmed;
            continue;
        }

        const double t = run.range ? run.range->start : result.start;
        // A limit of 2 is enough to tell one character from several.
        const bool isLong = run.range && run.range->duration >= longRun && graphemes(trimmed, 2) == 1;
        // Later than m_start is required in each case but the empty line, so a run with an
        // undefined or repeated start joins the current line. A lone character of 0.6 s breaks off
        // after six characters, but not after five.
        const bool startsLine = m_text.isEmpty()
            || (m_start < t
                && (firstInResult || endsSentence(m_text)
                    || (isLong && graphemes(m_text, longLineCharacters) >= longLineCharacters)));
        if (startsLine) {
            // A negative or undefined start would put the line before the audio.
            cut(t >= 0 ? t : 0, trimmed);
        } else {
            // Untrimmed, so that spaces between words survive.
            m_text += run.text;
        }
        // Must follow cut(), which sets m_start and clears the previous line's end.
        extend(run);
        firstInResult = false;
    }
}

QList<Segment> SegmentBuilder::finish()
{
    if (!m_text.isEmpty())
        m_segments.append({m_start, m_text, m_end});
    m_text.clear();
    m_start = 0;
    m_end.reset();
    return std::exchange(m_segments, {});
}

QList<Segment> SegmentBuilder::lines() const
{
    QList<Segment> all = m_segments;
    if (!m_text.isEmpty())
        all.append({m_start, m_text, m_end});
    return all;
}

void SegmentBuilder::resume(const QList<Segment> &lines)
{
    m_segments = lines;
    m_text.clear();
    m_end.reset();
    // m_start may be stale here, but with m_text empty the next run goes through cut(), which sets
    // it.
    if (m_segments.isEmpty() || m_segments.last().text.isEmpty())
        return;
    const Segment last = m_segments.takeLast();
    m_start = last.start;
    m_text = last.text;
    m_end = last.end;
}

void SegmentBuilder::cut(double start, const QString &text)
{
    if (!m_text.isEmpty())
        m_segments.append({m_start, m_text, m_end});
    m_start = start;
    m_text = text;
    m_end.reset();
}

void SegmentBuilder::extend(const SpeechRun &run)
{
    if (!run.range || !std::isfinite(run.range->duration))
        return;
    // Never before the line's own start, whatever a run's time says.
    const double end = std::max(run.range->start + std::max(run.range->duration, 0.0), m_start);
    // Runs out of order never pull the end back: with m_start 10, a run at 9 lasting 0.5 gives 10,
    // not 9.5.
    if (std::isfinite(end))
        m_end = std::max(m_end.value_or(end), end);
}
