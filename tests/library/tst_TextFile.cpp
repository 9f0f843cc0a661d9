/*
 * Feeds the bytes of subtitle and text files through TextFile::read and on to
 * TranscriptText::parse, and checks either the resulting segments or the message of the
 * RecordingError. One table drives one test method: a row holds the bytes, the recording's length
 * and what should come out. The bytes come from fixture files, from literals or from the encoding
 * helpers, which turn UTF-8 source text into the encoding a row is about. Encoding is settled
 * before layout, so a row about bad bytes never depends on its cues.
 */
#include "library/base/TextFile.h"
#include "records/RecordingError.h"
#include "records/TranscriptText.h"
#include "support/Fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QTest>

namespace {

// Handed to the reader beside the bytes, since a buffer has no file name, and quoted back in the
// two messages below.
const QString name = QStringLiteral("字幕.srt");
const QString notUtf8 = QStringLiteral("「字幕.srt」不是 UTF-8 编码的文字，请另存为 UTF-8 后再试。");
const QString notText = QStringLiteral("「字幕.srt」不是文字文件，请选择 TXT、SRT 或 VTT 文件。");
const QString missingText = QStringLiteral("请在每个时间点后补充原话。");

// The line counts from 1 and skips blank lines, as the rows that use it show.
QString formatMessage(int line)
{
    return QStringLiteral("请检查第 %1 行的时间，格式如 [00:15]。").arg(line);
}

// Covers both ways a time can be out of place: past the recording's length, or not later than the
// line before.
QString rangeMessage(int line)
{
    return QStringLiteral("第 %1 行的时间须在录音时长内，并且晚于上一句。").arg(line);
}

// Writes the byte-order mark in front, which the encoder leaves out unless it is asked to. The
// input is decoded from UTF-8 first, so rows can keep readable literals.
QByteArray encoded(const QByteArray &utf8, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8));
}

// The encoder is looked up by name because GB18030 is not among the encodings Qt lists in its
// enum. No mark is written, so the reader has nothing but the bytes to go by.
QByteArray gb18030(const QByteArray &utf8)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(QString::fromUtf8(utf8));
}

QByteArray big5(const QByteArray &utf8)
{
    QStringEncoder encoder("Big5");
    return encoder.encode(QString::fromUtf8(utf8));
}

// Expects text with bare LF. Text that already has CR LF would end up with a doubled CR.
QByteArray crlf(QByteArray utf8)
{
    return utf8.replace("\n", "\r\n");
}

// NORVA_FIXTURES must be a string literal set at build time, as it is joined to the path by the
// compiler. A missing file stops the whole run through qFatal, so no row can compare against empty
// bytes.
QByteArray fixture(const char *file)
{
    QFile in(QStringLiteral(NORVA_FIXTURES "/subtitles/") + QLatin1String(file));
    if (!in.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", file);
    return in.readAll();
}

// The three cues of meeting.srt.
const QList<Segment> meeting = support::lines({{1, "大家好，我们开始。"}, {3, "第一项：报价。\nQuote first."}, {70.25, "好的。"}});

} // namespace

/// Subtitle and text files as other programs write them, read through the file reader
/// and the transcript parser as the editor's import and `norva transcript --set` do.
class tst_TextFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives either segments or an error, through the two helpers below.
    void readsAsPlayersDo_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QList<Segment>>("expected");
        QTest::addColumn<QString>("error");
        // An empty error text marks a row that must parse.
        const auto ok = [](const char *row, const QByteArray &bytes, double duration, QList<Segment> expected) {
            QTest::newRow(row) << bytes << duration << expected << QString();
        };
        const auto bad = [](const char *row, const QByteArray &bytes, double duration, const QString &error) {
            QTest::newRow(row) << bytes << duration << QList<Segment>{} << error;
        };

        const QByteArray srt = fixture("meeting.srt");
        ok("UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + crlf(srt), 100, meeting);
        ok("UTF-16 LE with a byte-order mark", encoded(crlf(srt), QStringConverter::Utf16LE), 100, meeting);
        ok("UTF-16 BE with a byte-order mark", encoded(srt, QStringConverter::Utf16BE), 100, meeting);
        // The UTF-32 LE mark, FF FE 00 00, begins with the UTF-16 LE mark FF FE, so the longer one
        // has to be recognised first.
        ok("UTF-32 LE with a byte-order mark", encoded(srt, QStringConverter::Utf32LE), 100, meeting);
        ok("UTF-32 BE with a byte-order mark", encoded(crlf(srt), QStringConverter::Utf32BE), 100, meeting);
        // Both characters need surrogate pairs in UTF-16, so a reader working unit by unit would
        // break them.
        ok("UTF-16 beyond the basic plane", encoded("[00:01] 𠀀😀", QStringConverter::Utf16LE), 10,
           support::lines({{1, "𠀀😀"}}));
        ok("GBK subtitles", gb18030(srt), 100, meeting);
        // C4 E3 is 你 and BA C3 is 好.
        ok("GBK bytes in the editor's layout", "[00:01] \xC4\xE3\xBA\xC3", 10, support::lines({{1, "你好"}}));
        // The last four bytes are one character, 𠀀, which GBK's two-byte pairs cannot express.
        ok("GB18030 four-byte character", "[00:01] \xC4\xE3\x95\x32\x82\x36", 10, support::lines({{1, "你𠀀"}}));

        // Big5 decodes without an error as GB18030 too, into other characters.
        ok("Big5 subtitles", fixture("daodejing-big5.srt"), 20,
           support::lines({{1, "道可道，非常道。名可名，非常名。"}, {5, "無名天地之始；有名萬物之母。"},
                           {9, "故常無欲，以觀其妙；常有欲，以觀其徼。"}}));

        // A cue or two is too little for uchardet, which names them windows-1252 or Greek: they
        // are placed by their characters, and refused when they are common in neither.
        const QByteArray cue = "1\r\n00:00:01,000 --> 00:00:02,000\r\n";
        ok("one short GBK cue", gb18030(cue + "收到。\r\n"), 10, support::lines({{1, "收到。"}}));
        ok("two short GBK cues", gb18030(cue + "没问题。\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\n再见。\r\n"), 10,
           support::lines({{1, "没问题。"}, {3, "再见。"}}));
        ok("one short Big5 cue", big5(cue + "收到。\r\n"), 10, support::lines({{1, "收到。"}}));
        ok("two short Big5 cues", big5(cue + "沒問題。\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\n再見。\r\n"), 10,
           support::lines({{1, "沒問題。"}, {3, "再見。"}}));
        // EC followed by the letter k (6B) is a valid GBK pair, so decoding raises no error and
        // the refusal has to rest on how unusual the resulting character is.
        bad("a short Windows-1250 cue that decodes as GBK", cue + "D\xECkuji.\r\n", 10, notUtf8);

        // E9 followed by a space is no pair in GBK or Big5. The literal is split before the final
        // e because the hex escape would otherwise take that letter as a digit.
        bad("Windows-1252", "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xE9 cr\xE8me br\xFBl\xE9" "e\r\n", 10,
            notUtf8);
        // E4 BD A0 is a whole 你, while E5 A5 lacks the third byte of 好.
        bad("UTF-8 cut off inside a character", "[00:01] \xE4\xBD\xA0\xE5\xA5", 10, notUtf8);
        // The length is given because the bytes hold zeros, at which a plain literal would end.
        // The last unit is D800, the first half of a pair with nothing after it.
        bad("UTF-16 with a lone surrogate", QByteArray("\xFF\xFE[\0001\0\x00\xD8", 8), 10, notUtf8);
        // Three bytes follow the mark: one whole unit for the bracket and half of the next.
        bad("UTF-16 with an odd byte", QByteArray("\xFF\xFE[\0001", 5), 10, notUtf8);
        // After the big-endian mark comes 00110000, one past the last code point.
        bad("UTF-32 beyond U+10FFFF", QByteArray("\x00\x00\xFE\xFF\x00\x11\x00\x00", 8), 10, notUtf8);
        // This decodes as valid UTF-16, so the complaint is about the content and not the
        // encoding.
        bad("UTF-16 holding a NUL", QByteArray("\xFE\xFF\x00\x00\x00" "A", 6), 10, notText);
        bad("NUL byte", QByteArray("RIFF\0\0WAVE", 10), 10, notText);

        ok("overlapping, out of order and simultaneous cues", fixture("overlap.srt"), 20,
           support::lines({{1, "第一句"}, {5, "第二句 同时的另一句 第三句也同时"}, {12, "最后"}}));
        ok("STYLE and REGION blocks", fixture("styles.vtt"), 30, support::lines({{0, "Fred：Hi, my name is Fred"}}));
        ok("NOTE blocks and header metadata", fixture("notes.vtt"), 10, support::lines({{1, "早上好。"}, {5, "开始吧。"}}));
        ok("text cue identifiers and one-digit times", fixture("identifiers.vtt"), 10,
           support::lines({{3.54, "第一句"}, {8.5, "第二句"}}));
        ok("an empty SRT cue", fixture("empty-cue.srt"), 10, support::lines({{1, "甲"}, {5, "乙"}}));
        ok("an empty WebVTT cue", fixture("empty-cue.vtt"), 10, support::lines({{1, "甲"}, {5, "乙"}}));
        ok("markup, voices and character references", fixture("markup.vtt"), 10,
           support::lines({{1, "what is it"}, {4, "张总：报价周五前发出。"}, {7, "李经理：收到 & 明白\n1 < 2 > a < b &lt; x\u00A0y"}}));
        // 59:59 is 3599 s and 75:00 is 4500 s: minutes may exceed 59 when no hours are written.
        // The length of 5000 s keeps the last cue inside the recording.
        ok("minutes past the hour without hours",
           "WEBVTT\n\n00:01.000 --> 00:02.000\n甲\n\n59:59.000 --> 60:01.000\n乙\n\n75:00.000 --> 75:02.000\n丙", 5000,
           support::lines({{1, "甲"}, {3599, "乙"}, {4500, "丙"}}));
        // The second line of words opens with 12:30 but has no arrow, so it stays part of the cue.
        ok("cue text that begins like a time", "1\n00:00:01,000 --> 00:00:04,000\n早上好。\n12:30 在三楼开会", 10,
           support::lines({{1, "早上好。\n12:30 在三楼开会"}}));
        // The 2 after 甲 is a cue number because a timing line follows it. 丙 has no timing line of
        // its own, so it joins 乙 despite the blank line between them.
        ok("SRT without blank lines, and a blank line inside a cue",
           "1\n00:00:01,000 --> 00:00:02,000\n甲\n2\n00:00:03,000 --> 00:00:04,000\n乙\n\n丙\n\n"
           "3\n00:00:05,000 --> 00:00:06,000\n丁",
           10, support::lines({{1, "甲"}, {3, "乙\n丙"}, {5, "丁"}}));

        // Arrows that lost or gained a character are read as the timing lines they are, by
        // themselves too; a mark that is no arrow is refused with its line, never saved as words.
        ok("damaged arrows", fixture("damaged-arrows.srt"), 60,
           support::lines({{1, "开始。"}, {28.5, "第二句。"}, {31, "第三句。"}, {34, "第四句。"}, {37, "第五句。"}}));
        ok("every arrow damaged", "1\n00:00:01,000 - > 00:00:02,000\n甲\n\n2\n00:00:03,000 -> 00:00:04,000\n乙", 10,
           support::lines({{1, "甲"}, {3, "乙"}}));
        // Without the blank line, the lines are 1, time, 甲, 2, time, which makes the faulty one
        // the fifth.
        bad("a mark that is no arrow, among cues",
            "1\n00:00:01,000 --> 00:00:02,000\n甲\n\n2\n00:00:03,000 => 00:00:04,000\n乙", 10, formatMessage(5));
        bad("a mark that is no arrow, in every cue", "1\n00:00:01,000 => 00:00:02,000\n甲", 10, formatMessage(2));
        // The words hold two times and a dash, yet must not be taken for a damaged timing line.
        ok("times and a dash in a cue's words", "1\n00:00:01,000 --> 00:00:02,000\n12:30 - 13:00 在三楼开会", 10,
           support::lines({{1, "12:30 - 13:00 在三楼开会"}}));

        // Messages name the lines of the text without its blank lines, header and notes included.
        bad("a cue beyond the recording", fixture("beyond.vtt"), 60, rangeMessage(6));
        // Seconds stop at 59, so 75 is a fault of format, although the moment it would mean lies
        // within the 100 s.
        bad("a timing line that is no time",
            "1\n00:00:01,000 --> 00:00:02,000\n甲\n\n2\n00:00:75,000 --> 00:00:76,000\n乙", 100, formatMessage(5));
        // The last cue holds a pair of tags and no words, which counts as empty.
        bad("only empty cues", "WEBVTT\n\n00:01.000 --> 00:02.000\n\n00:03.000 --> 00:04.000\n<i></i>\n", 10,
            missingText);

        // The editor's layout is no subtitle file, even with an arrow among its words or a cue
        // pasted into it.
        ok("arrow in the editor's layout", "[00:01] 甲 --> 乙\n[00:05] 丙", 10, support::lines({{1, "甲 --> 乙"}, {5, "丙"}}));
        // The pasted timing line starts a segment of its own at 10 s, and its end time is not
        // needed.
        ok("cue pasted into the editor's layout", "[00:01] 甲\n00:00:10,000 --> 00:00:12,000\n丙\n[00:15] 丁", 20,
           support::lines({{1, "甲"}, {10, "丙"}, {15, "丁"}}));
        // 10 s comes after 11 s, and in this layout cues are not sorted as they are in a subtitle
        // file.
        bad("cue pasted out of order", "[00:11] 甲\n00:00:10,000 --> 00:00:12,000\n丙", 20, rangeMessage(2));
    }

    void readsAsPlayersDo()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, duration);
        QFETCH(QList<Segment>, expected);
        QFETCH(QString, error);
        // The buffer reads the local array in place, so bytes has to outlive it.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        try {
            const QList<Segment> got = TranscriptText::parse(TextFile::read(buffer, name), duration);
            // A row that should have been refused fails here and prints what was read instead.
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("read as ") + support::rendered(got)));
            // Comparing the rendered text lets a failure show both transcripts in readable form.
            QCOMPARE(support::rendered(got), support::rendered(expected));
        } catch (const RecordingError &failure) {
            // A row that should have parsed has an empty error, so an unexpected refusal fails
            // here with its message.
            QCOMPARE(failure.message(), error);
        }
    }
};

QTEST_GUILESS_MAIN(tst_TextFile)
#include "tst_TextFile.moc"
