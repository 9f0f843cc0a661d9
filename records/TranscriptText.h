#pragma once

#include "records/Recording.h"

#include <QList>
#include <QString>
#include <QStringList>

/// Timestamped transcript text: one "[mm:ss] words" line per segment.
/// Reads our own layout as well as SRT and WebVTT subtitles.
namespace TranscriptText {

/// Writes the segments one per line, separated by LF, with no LF after the last one.
QString format(const QList<Segment> &segments);

/// The segments as SubRip or WebVTT subtitles: each cue lasts until the next one starts,
/// the last until duration (at least a second when duration is shorter).
QString srt(const QList<Segment> &segments, double duration);
QString vtt(const QList<Segment> &segments, double duration);

/// The kinds a transcript is saved as: "txt" (the editor's text), "srt" and "vtt".
const QStringList &formats();
/// The kind a file's extension asks for; "txt" for any other.
QString formatOf(const QString &path);
/// The transcript in one of formats(). Throws RecordingError when there is none.
QString exported(const QList<Segment> &segments, double duration, const QString &format);

/// Reads timed lines back into segments whose starts strictly increase and lie below
/// duration. Throws RecordingError naming the first faulty line by its number.
/// A subtitle file (WebVTT, or SRT opening with its first cue) is read as players read it:
/// only its cues' words, by start, cues that start together joined into one line.
QList<Segment> parse(const QString &text, double duration);

/// The lines read back from a text, each without an end of its own given the end it had
/// among known (the lines before the edit, or a subtitle file's cues): a line that starts
/// where a known one did (to the millisecond, as the text writes it) ends where the last
/// known line before the next one whose words it holds ended, so a correction keeps its
/// end and a join takes the end of what it took in.
QList<Segment> keepingEnds(QList<Segment> lines, const QList<Segment> &known);

/// Merges the timed line at position into the line above it.
/// position is a QTextCursor position, i.e. UTF-16 code units, the same unit as a
/// QString index; positions outside the text are clamped to it.
/// Throws RecordingError when there is no line above or the line has no bracketed time.
QString joiningPrevious(const QString &text, qsizetype position);

} // namespace TranscriptText
