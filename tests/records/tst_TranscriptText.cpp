/*
 * Checks the text form of a transcript in both directions: segments written as bracketed times,
 * SRT or WebVTT, and such text read back into segments. Parsing is tested against the recording's
 * length, with the exact message and line number for refused input, because a RecordingError
 * carries what the user is shown. Further tests cover joining a line to the one above at a cursor
 * position, and the optional end of a segment through import, editing and export. The last test
 * ties the parts together by exporting random transcripts in each format and parsing them again.
 */
#include "records/RecordingError.h"
#include "records/TranscriptText.h"
#include "support/Fixtures.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Leaves the optional end unset, which is how a line looks when only its start is known. Rows that
// need an end write the Segment out in full.
Segment seg(double start, const char *text)
{
    return {start, QString::fromUtf8(text)};
}

// Expected when a line looks like a time but does not read as one. The line number starts at 1 and
// leaves out empty lines, as the rows of parse_data show.
QString formatMessage(int line)
{
    return QStringLiteral("请检查第 %1 行的时间，格式如 [00:15]。").arg(line);
}

// Expected when the time reads well but is not below the duration or not later than the line
// before.
QString rangeMessage(int line)
{
    return QStringLiteral("第 %1 行的时间须在录音时长内，并且晚于上一句。").arg(line);
}

// Refusals without a line number. The first comes from parse, the other two from joiningPrevious:
// one when the cursor is on the first line, one when its line does not begin with a bracketed
// time.
const QString missingText = QStringLiteral("请在每个时间点后补充原话。");
const QString noLineAbove = QStringLiteral("请把光标放在需要并到上一句的那一行。");
const QString noTime = QStringLiteral("请先选中以时间开头的下一句。");

} // namespace

class tst_TranscriptText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void format_data()
    {
        QTest::addColumn<QList<Segment>>("segments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty list") << QList<Segment>{} << "";
        QTest::newRow("start of the recording") << QList<Segment>{seg(0, "你好")} << "[00:00] 你好";
        // A fraction is written with all three digits, and the space after the bracket stays even
        // when there are no words.
        QTest::newRow("milliseconds") << QList<Segment>{seg(15.25, "")} << "[00:15.250] ";
        // 59.9996 s is 59999.6 ms and rounds to 60000. Rounding has to come before the split into
        // minutes and seconds, or the result would read 00:60.
        QTest::newRow("rounds up into the next minute") << QList<Segment>{seg(59.9996, "")} << "[01:00] ";
        QTest::newRow("hours with fraction") << QList<Segment>{seg(3723.5, "")} << "[01:02:03.500] ";
        // 3599999.4 ms rounds down to 3599999, just short of the hour, so no hour field is
        // written.
        QTest::newRow("rounds down below the hour") << QList<Segment>{seg(3599.9994, "")} << "[59:59.999] ";
        QTest::newRow("exactly one hour") << QList<Segment>{seg(3600, "x")} << "[01:00:00] x";
        // 0.0625 is exact in binary, so this is a true tie: 62.5 ms becomes 63, where rounding to
        // even would give 62.
        QTest::newRow("half a millisecond rounds away from zero")
            << QList<Segment>{seg(0.0625, "x")} << "[00:00.063] x";
        // Two digits are the least the hour field gets, not the most.
        QTest::newRow("hundred hours") << QList<Segment>{seg(360000, "x")} << "[100:00:00] x";
        QTest::newRow("lines joined, multi-line text kept")
            << QList<Segment>{seg(0, "a"), seg(61, "b\nc"), seg(62.007, "d")}
            << "[00:00] a\n[01:01] b\nc\n[01:02.007] d";
    }

    void format()
    {
        QFETCH(QList<Segment>, segments);
        QFETCH(QString, expected);
        QCOMPARE(TranscriptText::format(segments), expected);
    }

    // Each row gives either the expected segments or the expected message, through the helpers ok
    // and bad. An empty error marks success, so a refusal row must always name its message.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QList<Segment>>("expected");
        QTest::addColumn<QString>("error");

        const auto ok = [](const char *name, const QString &text, double duration, QList<Segment> expected) {
            QTest::newRow(name) << text << duration << expected << QString();
        };
        const auto bad = [](const char *name, const QString &text, double duration, const QString &error) {
            QTest::newRow(name) << text << duration << QList<Segment>{} << error;
        };
        const auto u = [](const char *text) { return QString::fromUtf8(text); };

        ok("one line", u("[00:15] 你好"), 20, {seg(15, "你好")});
        // The start has to be strictly below the duration: at 15 of 15 seconds nothing is left to
        // hear.
        bad("start at the duration", u("[00:15] 你好"), 15, rangeMessage(1));
        ok("comma fraction", u("[00:15,25] x"), 20, {seg(15.25, "x")});
        ok("point fraction", u("[00:15.5] x"), 20, {seg(15.5, "x")});
        ok("fraction with leading zero", u("[00:15.050] x"), 20, {seg(15.05, "x")});
        // With three fields the first is hours: 3600 + 2 * 60 + 3 = 3723.
        ok("hours take precedence", u("[1:02:03] x"), 4000, {seg(3723, "x")});
        // With two fields the minutes may have up to three digits and go past 59: 999 * 60 + 59 =
        // 59999.
        ok("minutes beyond an hour", u("[999:59] x"), 60000, {seg(59999, "x")});
        ok("no brackets", u("00:15 x"), 20, {seg(15, "x")});
        ok("opening bracket only", u("[00:15 x"), 20, {seg(15, "x")});
        ok("closing bracket only", u("00:15] x"), 20, {seg(15, "x")});
        ok("no separator", u("[00:15]x"), 20, {seg(15, "x")});
        bad("seconds beyond 59", u("[00:60] x"), 100, formatMessage(1));
        bad("one-digit seconds", u("[0:5] x"), 100, formatMessage(1));
        bad("four-digit minutes", u("[1234:00] x"), 100000, formatMessage(1));
        // Digits followed by a colon at the start of a line already count as an attempted time, so
        // the line is refused and not quietly taken as words.
        bad("digits and colon but no time", u("[12:ab"), 100, formatMessage(1));
        // The full-width colon is a different character, so this is ordinary text, and text
        // without a time starts at 0.
        ok("full-width colon is text", u("10：00 x"), 20, {seg(0, "10：00 x")});
        bad("blank line not counted", u("a\n\n[00:99] b"), 200, formatMessage(2));
        bad("blank CR LF line not counted", u("a\r\n\r\n[00:99] b"), 200, formatMessage(2));
        bad("line of spaces counted", u("a\n   \n[00:99] b"), 200, formatMessage(3));
        bad("line of ideographic space counted", u("a\n\u3000\n[00:99] b"), 200, formatMessage(3));
        bad("equal times", u("[00:01] a\n[00:01] b"), 20, rangeMessage(2));
        bad("earlier time", u("[00:05] a\n[00:01] b"), 20, rangeMessage(2));
        ok("first line at zero", u("[00:00] x"), 20, {seg(0, "x")});
        // An untimed first line takes the start 0, so a following time of 0 is not later than it
        // and is refused.
        bad("zero after an untimed line", u("a\n[00:00] x"), 20, rangeMessage(2));
        ok("untimed first line starts at zero", u("a\n[00:01] x"), 20, {seg(0, "a"), seg(1, "x")});
        bad("duration zero", u("[00:00] x"), 0, rangeMessage(1));
        // A comparison with NaN is false, so the check must ask whether the start is below the
        // duration. Asking whether it is at or beyond it would let the line pass.
        bad("duration not a number", u("[00:00] x"), std::numeric_limits<double>::quiet_NaN(), rangeMessage(1));
        // The hours do not fit into an integer. The shape of the time is right, so the answer is
        // the range message and not a wrapped number or a format message.
        bad("hours too large", u("[99999999999999999999999999:00:00] x"), 1e12, rangeMessage(1));
        // Without times there is nothing to measure, so even a duration of 0 is accepted and the
        // text becomes one segment at 0.
        ok("untimed text ignores the duration", u("a\nb"), 0, {seg(0, "a\nb")});
        bad("time without words at the end", u("[00:15]"), 20, missingText);
        // A time needs words before the next time or the end of the text. They may also stand on
        // the line below it, as in the next row but one.
        bad("time without words in the middle", u("[00:01]\n[00:02] b"), 20, missingText);
        ok("words on the next line", u("[00:15]\n你好"), 20, {seg(15, "你好")});
        // Lines without a time belong to the segment above. Each is trimmed at both ends, while
        // the two spaces inside "b  c" stay.
        ok("continuation lines", u("[00:01] a\n  b  c  \nd"), 20, {seg(1, "a\nb  c\nd")});
        bad("empty text", QString(), 20, missingText);
        bad("only breaks and spaces", u("\n \r\n\t\n"), 20, missingText);
        bad("first failing line ends parsing", u("[00:99] a\n[00:01]"), 20, formatMessage(1));
        // An arrow at the start of a line makes it an attempted cue, which needs a time in front
        // of the arrow.
        bad("arrow without a time", u("[00:01] a\n--> b"), 20, formatMessage(2));

        // Cue numbers and blank lines vanish here. The expected segments of the subtitle rows
        // carry no ends; importedCuesKeepTheirEnds compares those.
        ok("SRT", u("1\n00:00:01,000 --> 00:00:03,000\n你好\n\n2\n00:00:04,500 --> 00:00:06,000\n再见"), 10,
           {seg(1, "你好"), seg(4.5, "再见")});
        ok("SRT cue with two lines", u("1\n00:00:01,000 --> 00:00:03,000\n你好\n大家\n"), 10, {seg(1, "你好\n大家")});
        // A number is dropped only when a cue's time follows it. This one ends the text, so it
        // stays as a row of the words.
        ok("SRT number not before a cue is text", u("1\n00:00:01,000 --> 00:00:03,000\n你好\n2"), 10,
           {seg(1, "你好\n2")});
        // The two numbers are the largest and the smallest signed 64-bit values, so both still
        // read as cue numbers, sign included.
        ok("SRT signed numbers in range skipped",
           u("+9223372036854775807\n00:00:01,000 --> x\na\n-9223372036854775808\n00:00:02,000 --> x\nb"), 10,
           {seg(1, "a"), seg(2, "b")});
        // One above the largest signed 64-bit value no longer reads as a number. It becomes an
        // untimed line at 0 in front of the cue.
        ok("SRT number out of range is text", u("9223372036854775808\n00:00:01,000 --> x\na"), 10,
           {seg(0, "9223372036854775808"), seg(1, "a")});
        ok("WebVTT", u("WEBVTT\n\n00:01.000 --> 00:03.000\n你好"), 10, {seg(1, "你好")});
        // The rest of the header line goes with WEBVTT, and the settings after a cue's end time do
        // not reach the words.
        ok("WebVTT header with title and cue settings",
           u("WEBVTT - 会议\n\n00:01.000 --> 00:03.000 align:start\n你好"), 10, {seg(1, "你好")});
        // Numbers and the WEBVTT word are dropped only in text that has cue arrows. In our own
        // bracketed form they are words a speaker may have said.
        ok("number is text without arrows", u("12\n[00:01] a"), 10, {seg(0, "12"), seg(1, "a")});
        ok("WEBVTT is text without arrows", u("[00:01] a\nWEBVTT"), 10, {seg(1, "a\nWEBVTT")});

        ok("byte-order mark", u("\uFEFF[00:15] 你好"), 20, {seg(15, "你好")});
        // Byte-order marks are removed wherever they stand, even inside a time, where one would
        // otherwise break the pattern.
        ok("byte-order marks inside", u("[00:\uFEFF15] 你\uFEFF好\uFEFF"), 20, {seg(15, "你好")});
        ok("CR LF", u("[00:01] a\r\n[00:02] b\r\nc\r\n"), 20, {seg(1, "a"), seg(2, "b\nc")});
        // A carriage return, vertical tab, form feed, next line and the Unicode line and paragraph
        // separators all split lines, and the segment joins the pieces with plain line feeds.
        ok("every kind of break", u("[00:01] a\rb\vc\fd\u0085e\u2028f\u2029g"), 20, {seg(1, "a\nb\nc\nd\ne\nf\ng")});
        ok("horizontal space trimmed", u("\t\u3000[00:15]\u00A0你好 \u2003"), 20, {seg(15, "你好")});
        ok("any white space after the time", u("[00:15]\u3000\t你好"), 20, {seg(15, "你好")});
    }

    // Runs both kinds of row. If parsing succeeds where an error is expected, the failure shows
    // what was parsed; if it throws where none is, the message is compared with the empty string
    // and shown by that.
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(double, duration);
        QFETCH(QList<Segment>, expected);
        QFETCH(QString, error);
        try {
            const QList<Segment> got = TranscriptText::parse(text, duration);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("parsed as ") + support::rendered(got)));
            QCOMPARE(support::rendered(got), support::rendered(expected));
        } catch (const RecordingError &failure) {
            QCOMPARE(failure.message(), error);
        }
    }

    // The position picks a line, and that line is joined to the one above: its time goes, and one
    // full stop at the end of the upper line goes with the break. Error rows leave expected empty.
    void joiningPrevious_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("position");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");

        const QString two = QStringLiteral("[00:01] 你好。\n[00:03] 再见");
        // The line feed is at index 11, so the second line begins at 12. The rows below are placed
        // relative to this point.
        const qsizetype second = two.indexOf(QLatin1Char('\n')) + 1;
        const QString joined = QStringLiteral("[00:01] 你好再见");
        QTest::newRow("start of second line") << two << second << joined << QString();
        QTest::newRow("inside the time") << two << second + 3 << joined << QString();
        QTest::newRow("end of text") << two << two.size() << joined << QString();
        // Positions outside the text are moved to its nearer end: 40 too far counts as the last
        // line, and -5 as the first.
        QTest::newRow("beyond the end is clamped") << two << two.size() + 40 << joined << QString();
        QTest::newRow("start of text") << two << qsizetype(0) << QString() << noLineAbove;
        QTest::newRow("before the start is clamped") << two << qsizetype(-5) << QString() << noLineAbove;
        QTest::newRow("inside first line") << two << qsizetype(4) << QString() << noLineAbove;
        // A cursor right before the line feed is still on the first line, which has nothing above
        // it.
        QTest::newRow("just before the line feed") << two << second - 1 << QString() << noLineAbove;
        QTest::newRow("empty text") << QString() << qsizetype(0) << QString() << noLineAbove;
        const QString untimed = QStringLiteral("[00:01] 你好。\n再见");
        QTest::newRow("second line untimed") << untimed << untimed.size() << QString() << noTime;
        // Stricter than parse, which accepts a comma fraction and a missing bracket. Here the time
        // must be bracketed and use a point, or the line counts as untimed.
        QTest::newRow("comma time is not accepted")
            << QStringLiteral("[00:01] a\n[00:02,5] b") << qsizetype(12) << QString() << noTime;
        QTest::newRow("closing bracket needed")
            << QStringLiteral("[00:01] a\n00:02 b") << qsizetype(12) << QString() << noTime;
        // The second line starts at index 10, so 12 lies inside its time. Only that line moves up;
        // the third keeps its own.
        QTest::newRow("later lines kept")
            << QStringLiteral("[00:01] a\n[00:02] b\n[00:03] c") << qsizetype(12)
            << QStringLiteral("[00:01] ab\n[00:03] c") << QString();
        // The upper line ends in two full stops and one remains, so only the last character before
        // the break is affected.
        QTest::newRow("only one full stop removed")
            << QStringLiteral("[00:01] a。。\n[00:02] b") << qsizetype(13) << QStringLiteral("[00:01] a。b") << QString();
        // The spaces after the time, the ideographic one included, go with it. Position 10 is the
        // very first place in the second line.
        QTest::newRow("white space after the time dropped")
            << QStringLiteral("[00:01] a\n[1:00:02.5] \u3000\tb") << qsizetype(10)
            << QStringLiteral("[00:01] ab") << QString();
        // The upper line needs neither time nor words: joining to an empty line leaves just the
        // lower line's words.
        QTest::newRow("empty line above") << QStringLiteral("\n[00:02] b") << qsizetype(1)
                                          << QStringLiteral("b") << QString();
        // The position counts UTF-16 code units, as a text cursor does: the emoji is two.
        QTest::newRow("surrogate pair before the line feed")
            << QStringLiteral("[00:01] 😀\n[00:02] b") << qsizetype(11) << QStringLiteral("[00:01] 😀b") << QString();
        // The join goes to the line directly above, b, and not to the nearest line with a time.
        // The result is "b" and "c" together while the break after a remains.
        QTest::newRow("third line into an untimed second line")
            << QStringLiteral("[00:01] a\nb\n[00:03] c") << qsizetype(12)
            << QStringLiteral("[00:01] a\nbc") << QString();
    }

    void joiningPrevious()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, position);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        try {
            const QString got = TranscriptText::joiningPrevious(text, position);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("joined as ") + got));
            QCOMPARE(got, expected);
        } catch (const RecordingError &failure) {
            QCOMPARE(failure.message(), error);
        }
    }

    // Gives the exact text of both subtitle formats and, where reading back is possible, the
    // segments it must yield. Those have ends even when the input had none, because a cue always
    // states one.
    void subtitles_data()
    {
        QTest::addColumn<QList<Segment>>("segments");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("vtt");
        QTest::addColumn<QList<Segment>>("readBack"); ///< none where the end is not within the duration
        // The ends come from the neighbours: 12.9 closes the first cue, 3725.4 the second and the
        // duration 3730 the third, which is 01:02:10. SRT separates milliseconds with a comma,
        // WebVTT with a point.
        QTest::newRow("each cue ends where the next begins, the last at the end")
            << QList<Segment>{seg(0, "我们开始吧。"), seg(12.9, "报价周五前发。"), seg(3725.4, "散会。")} << 3730.0
            << QStringLiteral("1\n00:00:00,000 --> 00:00:12,900\n我们开始吧。\n\n"
                              "2\n00:00:12,900 --> 01:02:05,400\n报价周五前发。\n\n"
                              "3\n01:02:05,400 --> 01:02:10,000\n散会。\n")
            << QStringLiteral("WEBVTT\n\n1\n00:00:00.000 --> 00:00:12.900\n我们开始吧。\n\n"
                              "2\n00:00:12.900 --> 01:02:05.400\n报价周五前发。\n\n"
                              "3\n01:02:05.400 --> 01:02:10.000\n散会。\n")
            << QList<Segment>{{0, QStringLiteral("我们开始吧。"), 12.9}, {12.9, QStringLiteral("报价周五前发。"), 3725.4},
                              {3725.4, QStringLiteral("散会。"), 3730.0}};
        // A blank line would end the cue and leave the rest of the line outside it.
        QTest::newRow("a line of several rows keeps them, without blank ones")
            << QList<Segment>{seg(1, "第一行\n\n第二行")} << 5.0
            << QStringLiteral("1\n00:00:01,000 --> 00:00:05,000\n第一行\n第二行\n")
            << QStringLiteral("WEBVTT\n\n1\n00:00:01.000 --> 00:00:05.000\n第一行\n第二行\n")
            << QList<Segment>{{1, QStringLiteral("第一行\n第二行"), 5.0}};
        // Read back, the number "3" is a line of text, not the next cue's identifier.
        QTest::newRow("a line that is a number")
            << QList<Segment>{seg(0, "第三条"), seg(2, "3"), seg(4, "好。")} << 6.0
            << QStringLiteral("1\n00:00:00,000 --> 00:00:02,000\n第三条\n\n2\n00:00:02,000 --> 00:00:04,000\n3\n\n"
                              "3\n00:00:04,000 --> 00:00:06,000\n好。\n")
            << QStringLiteral("WEBVTT\n\n1\n00:00:00.000 --> 00:00:02.000\n第三条\n\n2\n00:00:02.000 --> 00:00:04.000\n3\n\n"
                              "3\n00:00:04.000 --> 00:00:06.000\n好。\n")
            << QList<Segment>{{0, QStringLiteral("第三条"), 2.0}, {2, QStringLiteral("3"), 4.0}, {4, QStringLiteral("好。"), 6.0}};
        // A heard line's cue ends with its speech, not at the next line, and reads back so.
        QTest::newRow("a heard line's cue ends with its speech")
            << QList<Segment>{{0, QStringLiteral("我们开始吧。"), 2.5}, {12.9, QStringLiteral("报价周五前发。"), 30.0}} << 20.0
            << QStringLiteral("1\n00:00:00,000 --> 00:00:02,500\n我们开始吧。\n\n2\n00:00:12,900 --> 00:00:20,000\n报价周五前发。\n")
            << QStringLiteral("WEBVTT\n\n1\n00:00:00.000 --> 00:00:02.500\n我们开始吧。\n\n2\n00:00:12.900 --> 00:00:20.000\n报价周五前发。\n")
            << QList<Segment>{{0, QStringLiteral("我们开始吧。"), 2.5}, {12.9, QStringLiteral("报价周五前发。"), 20.0}};
        // With start and duration both 4 the cue would last no time, so it is written to end a
        // second later. Such text cannot be parsed against the same duration, since a start must
        // be below it, hence the empty readBack.
        QTest::newRow("a last line at the very end still lasts")
            << QList<Segment>{seg(4, "好。")} << 4.0
            << QStringLiteral("1\n00:00:04,000 --> 00:00:05,000\n好。\n")
            << QStringLiteral("WEBVTT\n\n1\n00:00:04.000 --> 00:00:05.000\n好。\n") << QList<Segment>{};
    }

    void subtitles()
    {
        QFETCH(QList<Segment>, segments);
        QFETCH(double, duration);
        QFETCH(QString, srt);
        QFETCH(QString, vtt);
        QFETCH(QList<Segment>, readBack);
        QCOMPARE(TranscriptText::exported(segments, duration, QStringLiteral("srt")), srt);
        QCOMPARE(TranscriptText::exported(segments, duration, QStringLiteral("vtt")), vtt);
        // The txt format is the bracketed form itself, which the format tests above already pin
        // down.
        QCOMPARE(TranscriptText::exported(segments, duration, QStringLiteral("txt")), TranscriptText::format(segments));
        // An empty readBack skips the way back instead of expecting no segments. Otherwise both
        // formats must give the same list, ends included.
        if (!readBack.isEmpty()) {
            QCOMPARE(TranscriptText::parse(srt, duration), readBack);
            QCOMPARE(TranscriptText::parse(vtt, duration), readBack);
        }
    }

    // Files as other programs write them, in the layout our export writes: read and written
    // again, each cue keeps its start, its end and its words.
    void subtitleFilesComeBackAsTheyWere_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("duration");
        // Writes each case once as SRT and derives the WebVTT file from it, so the two rows cannot
        // drift apart: the header goes in front and the commas in the times become points.
        const auto both = [](const char *name, const QString &srt, double duration) {
            QString vtt = QStringLiteral("WEBVTT\n\n") + srt;
            // Matches only a comma between a full time and three digits, so commas among the words
            // are left as they are.
            static const QRegularExpression comma(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d),(\\d\\d\\d)"));
            vtt.replace(comma, QStringLiteral("\\1.\\2"));
            QTest::addRow("%s, srt", name) << QStringLiteral("srt") << srt << duration;
            QTest::addRow("%s, vtt", name) << QStringLiteral("vtt") << vtt << duration;
        };
        // The cues at 1 and 3 seconds leave gaps, and the fourth begins exactly where the third
        // ends. The last one closes at 28:06 in a recording of 30 minutes, and its end must not be
        // stretched to fill the rest.
        both("pauses between the cues",
             QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\n大家好，我们开始。\n\n"
                            "2\n00:00:03,000 --> 00:00:05,000\n第一项：报价。\n\n"
                            "3\n00:01:10,250 --> 00:01:12,000\n好的。\n\n"
                            "4\n00:01:12,000 --> 00:01:15,480\n紧接着上一句。\n\n"
                            "5\n00:28:04,120 --> 00:28:06,000\n好的，今天就到这里。\n"),
             1800.0);
        // 01:02:07,001 is 3727.001 s, which a double cannot hold exactly. It comes back only if
        // the export rounds to the nearest millisecond instead of cutting off.
        both("a cue of two rows and a last cue long before the end",
             QStringLiteral("1\n00:00:00,000 --> 00:00:01,200\n第一行\nSecond row\n\n"
                            "2\n01:02:05,400 --> 01:02:07,001\n散会。\n"),
             7200.0);
    }

    // Compares the whole file, so numbering, blank lines and the final line feed have to match as
    // well as the cues.
    void subtitleFilesComeBackAsTheyWere()
    {
        QFETCH(QString, format);
        QFETCH(QString, file);
        QFETCH(double, duration);
        QCOMPARE(TranscriptText::exported(TranscriptText::parse(file, duration), duration, format), file);
    }

    // These cues have no numbers in front, which parse accepts. The segments are compared whole,
    // so ends count.
    void importedCuesKeepTheirEnds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QList<Segment>>("lines");
        // The cue runs to 9 seconds in a recording of 5, so its end is set to 5.
        QTest::newRow("an end past the audio stops with it")
            << QStringLiteral("00:00:01,000 --> 00:00:09,000\n好。\n") << 5.0
            << QList<Segment>{{1, QStringLiteral("好。"), 5.0}};
        // An end at 1 for a start at 3 cannot be used. The words and the start stay, and the
        // segment is left without an end.
        QTest::newRow("an end before its start is no end")
            << QStringLiteral("00:00:03,000 --> 00:00:01,000\n好。\n") << 5.0 << QList<Segment>{seg(3, "好。")};
        // Two cues with one start become one segment, with the words joined by a space and the
        // later end, 4. In bracketed text equal starts are refused, as the row with equal times in
        // parse_data shows.
        QTest::newRow("cues shown together last as the longer one")
            << QStringLiteral("00:00:01,000 --> 00:00:02,000\n甲\n\n00:00:01,000 --> 00:00:04,000\n乙\n") << 5.0
            << QList<Segment>{{1, QStringLiteral("甲 乙"), 4.0}};
        // The first cue may end at 4 although the next starts at 2; an end is not cut back at the
        // following start.
        QTest::newRow("overlapping cues keep their own ends")
            << QStringLiteral("00:00:01,000 --> 00:00:04,000\n甲\n\n00:00:02,000 --> 00:00:03,000\n乙\n") << 5.0
            << QList<Segment>{{1, QStringLiteral("甲"), 4.0}, {2, QStringLiteral("乙"), 3.0}};
    }

    void importedCuesKeepTheirEnds()
    {
        QFETCH(QString, file);
        QFETCH(double, duration);
        QFETCH(QList<Segment>, lines);
        QCOMPARE(TranscriptText::parse(file, duration), lines);
    }

    // The lines are what an edit left and come with starts only; known is the transcript before
    // it. The expected list shows which of the old ends still apply.
    void keepingEnds_data()
    {
        QTest::addColumn<QList<Segment>>("lines");
        QTest::addColumn<QList<Segment>>("known");
        QTest::addColumn<QList<Segment>>("expected");
        // The last start, 9.1234, is finer than the written form, which keeps milliseconds. The
        // edited lines below carry 9.123, so starts have to be matched to the millisecond.
        const QList<Segment> heard{{1, QStringLiteral("你好。"), 2.5}, {4.5, QStringLiteral("再见"), 6.0},
                                   {9.1234, QStringLiteral("散会"), 11.0}};
        QTest::newRow("corrected words keep the end")
            << QList<Segment>{seg(1, "您好。"), seg(4.5, "再见。"), seg(9.123, "散会。")} << heard
            << QList<Segment>{{1, QStringLiteral("您好。"), 2.5}, {4.5, QStringLiteral("再见。"), 6.0},
                              {9.123, QStringLiteral("散会。"), 11.0}};
        // The known line at 4.5 has no line of its own any more and lies before the next one at
        // 9.123. The first line has taken it in, so its end moves from 2.5 to 6.0.
        QTest::newRow("a join ends where the line it took in did")
            << QList<Segment>{seg(1, "你好再见"), seg(9.123, "散会")} << heard
            << QList<Segment>{{1, QStringLiteral("你好再见"), 6.0}, {9.123, QStringLiteral("散会"), 11.0}};
        // No known line starts at 1.5, so nothing says when these words end. The neighbour at 4.5
        // is unchanged and keeps its 6.0.
        QTest::newRow("a moved start has no end")
            << QList<Segment>{seg(1.5, "你好。"), seg(4.5, "再见")} << heard
            << QList<Segment>{seg(1.5, "你好。"), {4.5, QStringLiteral("再见"), 6.0}};
        // The inserted line at 3 matches no known start and stays without an end. The line before
        // it still ends at 2.5, which is earlier than 3.
        QTest::newRow("a new line between has none and cuts the one before")
            << QList<Segment>{seg(1, "你好。"), seg(3, "插一句"), seg(4.5, "再见")} << heard
            << QList<Segment>{{1, QStringLiteral("你好。"), 2.5}, seg(3, "插一句"), {4.5, QStringLiteral("再见"), 6.0}};
        QTest::newRow("lines that never had ends")
            << QList<Segment>{seg(1, "你好。")} << QList<Segment>{seg(1, "你好")} << QList<Segment>{seg(1, "你好。")};
        // The line already ends at 1.5, and the known 2.5 for the same start does not replace it.
        QTest::newRow("a line's own end stays")
            << QList<Segment>{{1, QStringLiteral("你好。"), 1.5}} << heard << QList<Segment>{{1, QStringLiteral("你好。"), 1.5}};
    }

    void keepingEnds()
    {
        QFETCH(QList<Segment>, lines);
        QFETCH(QList<Segment>, known);
        QFETCH(QList<Segment>, expected);
        QCOMPARE(TranscriptText::keepingEnds(lines, known), expected);
    }

    // An empty transcript must be refused with the same message in each format, rather than give
    // an empty file or a bare WEBVTT header.
    void exportingNothingIsRefused()
    {
        for (const QString &format : TranscriptText::formats()) {
            try {
                TranscriptText::exported({}, 10, format);
                QFAIL("an empty transcript was exported");
            } catch (const RecordingError &failure) {
                QCOMPARE(failure.message(), QStringLiteral("这段录音还没有转写文字，没有可以导出的内容。"));
            }
        }
    }

    // The format comes from the extension of the last path component, whatever its case. Without a
    // known extension it is txt, so an srt ending on a folder does not count.
    void formatOfFollowsTheExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("format");
        QTest::newRow("srt") << QStringLiteral("/tmp/例会.srt") << QStringLiteral("srt");
        QTest::newRow("upper case") << QStringLiteral("例会.VTT") << QStringLiteral("vtt");
        QTest::newRow("no extension") << QStringLiteral("/tmp/例会") << QStringLiteral("txt");
        QTest::newRow("another kind") << QStringLiteral("例会.docx") << QStringLiteral("txt");
        QTest::newRow("a dot in a folder only") << QStringLiteral("/tmp/a.srt/例会") << QStringLiteral("txt");
    }

    void formatOfFollowsTheExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, format);
        QCOMPARE(TranscriptText::formatOf(path), format);
    }

    // Builds 400 random transcripts, exports each one in every format and expects the same words
    // and the same starts, to the millisecond, after parsing.
    void parseReadsBackWhatFormatWrites()
    {
        // A fixed seed gives the same transcripts in each run, so a failure can be repeated.
        QRandomGenerator random(20250307);
        // Brackets, digits, colons, hyphens and the arrow's point are mixed in on purpose, so that
        // many lines come close to looking like times, numbers or cues without being them.
        const QString alphabet = QStringLiteral("我们下午三点开会好的明天见。，？！：abcXYZ0123456789:[]-> .,\u3000");
        // The same beginning that parse takes for an attempted time. Words such as "12:a" are
        // refused in a transcript and so cannot make the round trip.
        static const QRegularExpression timeLike(QStringLiteral(R"(^\[?[0-9]+:)"));

        // Draws lines of 1 to 15 characters until one is usable. An empty line, one with a cue
        // arrow or one that begins like a time would not come back as plain words.
        const auto line = [&] {
            for (;;) {
                QString text;
                const int length = random.bounded(1, 16);
                for (int i = 0; i < length; ++i)
                    text += alphabet.at(random.bounded(alphabet.size()));
                text = text.trimmed();
                // Comes after the trimming, so the first and last characters are not spaces and
                // removing the ones in between leaves no new space at the ends.
                text.remove(QChar(0x3000));
                if (!text.isEmpty() && !text.contains(QStringLiteral("-->"))
                    && !timeLike.match(text).hasMatch())
                    return text;
            }
        };

        for (int list = 0; list < 400; ++list) {
            QList<Segment> segments;
            // About a third of the lists start at 0, the one start that is allowed without being
            // later than anything.
            qint64 ms = random.bounded(3) == 0 ? 0 : random.bounded(5000);
            const int count = random.bounded(1, 12);
            // Each further start is at least 1 ms later, so starts still differ after rounding, as
            // parse demands. Every fourth list takes steps of up to 40,000,000 ms, about 11 hours;
            // the others stay within 90 seconds.
            for (int i = 0; i < count; ++i) {
                // Spread some lists over many hours so the hour field gets exercised.
                if (i > 0)
                    ms += 1 + random.bounded(list % 4 == 0 ? 40'000'000 : 90'000);
                // Keep the start within a fraction of a millisecond so it rounds to ms.
                const double jitter = (random.generateDouble() - 0.5) * 0.0008;
                // The jitter is at most 0.4 ms either way, less than the half that would round to
                // a neighbour: 4.9996 is still written as 5.000. A start of 0 gets none, so it
                // remains exactly 0.
                const double start = std::max(0.0, ms / 1000.0 + (ms > 0 ? jitter : 0));
                QStringList lines;
                // One segment in eight gets two or three rows, which covers words that continue on
                // the next line.
                const int lineCount = random.bounded(8) == 0 ? random.bounded(2, 4) : 1;
                for (int k = 0; k < lineCount; ++k)
                    lines.append(line());
                segments.append({start, lines.join(QLatin1Char('\n'))});
            }
            // The extra millisecond keeps the last start valid after rounding. If it is 4.9996,
            // the text says 5.000, and the duration is at least 5.0006, still beyond it.
            const double duration = segments.last().start + 0.001 + random.generateDouble() * 100;

            // Our own text and both kinds of subtitles come back as they were written.
            for (const QString &format : TranscriptText::formats()) {
                const QString text = TranscriptText::exported(segments, duration, format);
                QList<Segment> back;
                try {
                    back = TranscriptText::parse(text, duration);
                } catch (const RecordingError &failure) {
                    // Prints the exported text with the message, since the random transcript could
                    // not be told from the message alone.
                    QFAIL(qPrintable(failure.message() + QStringLiteral(" in\n") + text));
                }
                QCOMPARE(back.size(), segments.size());
                for (qsizetype i = 0; i < segments.size(); ++i) {
                    QCOMPARE(back[i].text, segments[i].text);
                    // Compares whole milliseconds because the jitter is lost in writing. Ends are
                    // left out: the generated segments have none, while the subtitle formats give
                    // each cue one.
                    QCOMPARE(std::llround(back[i].start * 1000), std::llround(segments[i].start * 1000));
                }
            }
        }
    }
};

// Needs no display, since only text and numbers are handled. The moc file has to follow the class,
// as that is declared in this source file.
QTEST_GUILESS_MAIN(tst_TranscriptText)
#include "tst_TranscriptText.moc"
