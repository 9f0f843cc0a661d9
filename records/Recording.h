#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

/// One timed line of a transcript.
struct Segment
{
    double start = 0;
    QString text;
    /// Where the line's speech stops, when the recogniser heard it; lines typed, imported
    /// or written before ends were kept run until the next line.
    std::optional<double> end;

    bool operator==(const Segment &) const = default;

    QJsonObject toJson() const;
    /// Throws DecodingError when a key is missing or of the wrong type.
    static Segment fromJson(const QJsonValue &value);
};

/// A transcription waiting or running for a recording, written into its record so that a
/// process that ends before it is done leaves it for the next start to resume.
struct TranscriptionJob
{
    enum class State { queued, running };

    State state = State::queued;
    /// The speech model asked for (its folder under models/, as "whisper-small").
    QString model;
    /// When it was asked for, ISO 8601 with the offset; jobs resume oldest first.
    QString queued;
    /// The process whose queue holds it (see ProcessStamp); empty in notes of older versions.
    QString owner;
    /// How far a running job got, written as recognition goes on, so that the next start
    /// goes on from there: the audio before `heard` seconds is recognised into `lines`.
    /// 0 and none before the first pass, and in notes of older versions.
    double heard = 0;
    QList<Segment> lines;

    bool operator==(const TranscriptionJob &) const = default;

    QJsonObject toJson() const;
    /// Throws DecodingError when a key is missing or of the wrong type.
    static TranscriptionJob fromJson(const QJsonValue &value);
};

/// The transcript a transcription replaced, kept for one step back.
struct ReplacedTranscript
{
    QList<Segment> segments;
    QString method;
    std::optional<QString> speechModel;

    bool operator==(const ReplacedTranscript &) const = default;

    QJsonObject toJson() const;
    /// Throws DecodingError when a key is missing or of the wrong type.
    static ReplacedTranscript fromJson(const QJsonValue &value);
};

/// How a recording's lines were made, as its `method` stores it; the record's files and the
/// views show these words.
namespace TranscriptMethod {
/// Written by the on-device recogniser.
inline const QString recognised = QStringLiteral("本机转写");
/// Written or corrected by the user (the editor, or `norva transcript --set`).
inline const QString proofread = QStringLiteral("已校对");
} // namespace TranscriptMethod

/// One recording of the library, stored as its folder's record.json.
///
/// The keys after `imported` are optional and written only when set, so a record without
/// them reads as before; readers ignore keys they do not know, and this type keeps every
/// key it knows when it saves:
/// - `job` (object {"state": "queued"|"running", "model", "queued", "owner", "heard", "lines"}):
///   a transcription not yet done, and how far it got.
/// - `speechModel` (string): the speech model whose recognition wrote the lines.
/// - `replaced` (object {"segments", "method", "speechModel"}): the transcript that the last
///   transcription replaced, until it is restored or another one replaces the lines.
/// - `originalBytes` (integer), `originalSha256` (lower-case hex): the imported file as it
///   was, to know the same file when it comes again.
/// - `timeSource` (string): where date and time came from: "container" (the file's own
///   creation time), "filename", "modified" (the file's modification time) or "user".
/// - `capturing` (string): the process (ProcessStamp) recording into the folder now; gone
///   once it stops. Left behind by a process that is gone, the recording was cut off.
struct Recording
{
    QString id;
    QString title;
    QString date;
    QString time;
    QString source;
    double duration = 0;
    QList<int> peaks;
    QList<Segment> segments;
    QString method;
    std::optional<QString> failure;
    std::optional<QString> imported;
    std::optional<TranscriptionJob> job;
    std::optional<QString> speechModel;
    std::optional<ReplacedTranscript> replaced;
    std::optional<qint64> originalBytes;
    std::optional<QString> originalSha256;
    std::optional<QString> timeSource;
    std::optional<QString> capturing;
    /// What the record held that could not be used and was left out, one sentence each; the
    /// rest of the recording reads as it is. Never stored.
    QStringList notes;
    /// The stored length was impossible and is 0 here, to be taken from the audio. Never stored.
    bool durationLost = false;

    /// The longest a recording, or a line's start, can be: 100 hours in seconds.
    static constexpr double maxSeconds = 100.0 * 3600;

    bool operator==(const Recording &) const = default;

    QJsonObject toJson() const;
    /// Compact UTF-8 JSON, as stored in record.json.
    QByteArray toJsonBytes() const;
    /// Throws DecodingError when a required key is missing or of the wrong type; an optional
    /// key of the wrong shape is left out, with a note.
    static Recording fromJson(const QJsonValue &value);
    static Recording fromJsonBytes(const QByteArray &bytes);

    /// Whether it holds lines the user wrote or corrected, which a transcription replaces
    /// only when the user agrees.
    bool proofread() const;
    /// What the user is told before a transcription would replace them.
    static QString proofreadWarning();

    /// Whether a transcription's lines can be taken back: it replaced lines, and its own are
    /// still there (not proofread since).
    bool canRestore() const;
    /// The lines the last transcription replaced, in place of its own; false when !canRestore().
    bool restoreReplaced();

    /// The recording of the list with the id, if any.
    static std::optional<Recording> find(const QList<Recording> &recordings, const QString &id);
    /// Whether any of the recordings has a transcript.
    static bool anyTranscribed(const QList<Recording> &recordings);
};

/// A record that is not valid JSON of the expected shape.
class DecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

size_t qHash(const Segment &segment, size_t seed = 0) noexcept;
size_t qHash(const Recording &recording, size_t seed = 0) noexcept;

/// Calendar helpers on day keys (YYYY-MM-DD), in the local calendar and time zone.
namespace Day {

enum class Unit { Day, Month };

/// The day key of the given moment in local time.
QString key(const QDateTime &moment);
/// Local midnight at the start of the day named by the key; never fails.
QDateTime parse(const QString &dayKey);
/// The moment n days or months later (earlier when n is negative).
QDateTime offset(const QDateTime &moment, int n, Unit unit = Unit::Day);
/// The seven day keys, Monday to Sunday, of the week that holds the day.
QStringList week(const QString &dayKey);
/// "周二" for the day.
QString weekday(const QString &dayKey);
/// The day as people read it, the same in every view and document: "4月2日 周四" in
/// today's year, "2025年4月2日 周三" in any other; a text that names no day as it is.
QString label(const QString &dayKey, const QDate &today);
/// The week that holds the day by the same rule: "3月3日 – 9日", "12月29日 – 1月4日",
/// "2025年12月1日 – 7日", and both years when it spans a year end.
QString weekLabel(const QString &dayKey, const QDate &today);
/// The week as a name in a sentence: "本周" for the week that holds today, else its
/// weekLabel(); a past week is never "this week".
QString weekName(const QString &dayKey, const QDate &today);
/// The moment offset seconds into a recording that started at time ("HH:mm") on the day,
/// in local time; invalid when the day or the time names none.
QDateTime moment(const QString &dayKey, const QString &time, double offset);
/// Whether the day lies in the week that holds today.
bool inThisWeek(const QString &dayKey, const QDate &today);

} // namespace Day

/// "%02d:%02d", or "%d:%02d:%02d" from one hour on; fractions are dropped.
QString durationLabel(double seconds);
