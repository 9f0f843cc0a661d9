#pragma once

#include "records/Recording.h"

#include <QList>
#include <QString>

/// Timestamped transcript text: one "[mm:ss] words" line per segment.
/// Reads our own layout as well as SRT and WebVTT subtitles.
namespace TranscriptText {

/// Writes the segments one per line, separated by LF, with no LF after the last one.
QString format(const QList<Segment> &segments);

/// Reads timed lines back into segments whose starts strictly increase and lie below
/// duration. Throws RecordingError naming the first faulty line by its number.
/// A subtitle file (WebVTT, or SRT opening with its first cue) is read as players read it:
/// only its cues' words, by start, cues that start together joined into one line.
QList<Segment> parse(const QString &text, double duration);

/// Merges the timed line at position into the line above it.
/// position is a QTextCursor position, i.e. UTF-16 code units, the same unit as a
/// QString index; positions outside the text are clamped to it.
/// Throws RecordingError when there is no line above or the line has no bracketed time.
QString joiningPrevious(const QString &text, qsizetype position);

} // namespace TranscriptText
