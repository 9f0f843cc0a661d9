#pragma once

#include "records/Recording.h"

#include <QList>
#include <QString>

#include <optional>

/// Where a piece of recognised text lies in the audio, in seconds.
struct SpeechRange
{
    double start = 0;
    double duration = 0;

    bool operator==(const SpeechRange &) const = default;
};

/// One piece of a recognition result's text, as the recogniser split it.
struct SpeechRun
{
    QString text;
    std::optional<SpeechRange> range;

    bool operator==(const SpeechRun &) const = default;
};

/// One final result of the recogniser: the start of the audio it covers and its text.
struct SpeechResult
{
    double start = 0;
    QList<SpeechRun> runs;

    bool operator==(const SpeechResult &) const = default;
};

/// Turns the recogniser's results, fed in order, into transcript lines: a line starts with
/// every result that begins later than the current line, after a sentence end, or before
/// a single drawn-out character once the line has some length; punctuation that opens a
/// run stays with the text before it. Only the current line is held besides the finished
/// ones, so results can be fed as they arrive. A line ends where its last timed run does.
class SegmentBuilder final
{
public:
    void add(const SpeechResult &result);

    /// The finished lines, the current one included; the builder is empty afterwards.
    QList<Segment> finish();
    /// The lines so far, the current one included, as finish() would give them now.
    QList<Segment> lines() const;
    /// Goes on from the lines of an earlier run over the audio before this one's: the last
    /// is the current line again, so what follows joins it as it would have in one run.
    void resume(const QList<Segment> &lines);

    /// A run this long or longer, holding one character, is a drawn-out sound worth a line.
    static constexpr double longRun = 0.58;
    /// ...once the current line holds at least this many characters.
    static constexpr int longLineCharacters = 6;

private:
    void cut(double start, const QString &text);

    void extend(const SpeechRun &run);

    QList<Segment> m_segments;
    QString m_text;
    double m_start = 0;
    std::optional<double> m_end;
};
