/*
 * Feeds SegmentBuilder lists of speech results and checks the text lines it makes of them. A table
 * row pairs the input with the expected segments: build() compares starts and text, ends()
 * compares the ends as well, and resumedBuildsAsOneRun() reuses the rows of build() to check that
 * work can stop and go on between results. The small helpers keep the rows short and fix the start
 * a result gets. Results must be added in order, and finish() hands over the lines once.
 */
#include "library/speech/SegmentBuilder.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

struct BuilderCase
{
    QList<SpeechResult> results;
    QList<Segment> segments;
};

SpeechRun run(const QString &text, double start, double duration)
{
    return {text, SpeechRange{start, duration}};
}

SpeechRun untimed(const QString &text)
{
    return {text, std::nullopt};
}

// A result that starts where its first timed run does.
SpeechResult result(QList<SpeechRun> runs)
{
    // An empty list or an untimed first run gives 0. Rows that need another start for the result
    // write it out by hand, as {4.0, {untimed(...)}} does.
    const double start = runs.isEmpty() || !runs.first().range ? 0 : runs.first().range->start;
    return {start, std::move(runs)};
}

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

Q_DECLARE_METATYPE(BuilderCase)

namespace QTest {
// QCOMPARE prints segments through this when they differ. QTest frees the returned text with
// delete[], hence qstrdup().
template<>
char *toString(const Segment &segment)
{
    const QString end = segment.end ? QString::number(*segment.end) : QStringLiteral("-");
    // The text and the end go in with one arg() call, so a "%3" inside the spoken text is not
    // taken for a placeholder.
    return qstrdup(QStringLiteral("(%1, %2, %3)").arg(segment.start).arg(segment.text, end).toUtf8().constData());
}
} // namespace QTest

class tst_SegmentBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void build_data()
    {
        QTest::addColumn<BuilderCase>("data");
        const double nan = std::numeric_limits<double>::quiet_NaN();

        QTest::newRow("punctuation run is glued without looking at its time")
            << BuilderCase{{result({run(s(u"大家好"), 1.0, 0.5), run(s(u"。"), 1.5, 0.1)})},
                           {{1.0, s(u"大家好。")}}};
        QTest::newRow("each later result starts a line")
            << BuilderCase{{result({run(s(u"你好"), 0.5, 0.4)}), result({run(s(u"再见"), 3.0, 0.4)})},
                           {{0.5, s(u"你好")}, {3.0, s(u"再见")}}};
        // The new line takes the start of the run that opens it, 2, and not the start of its
        // result, 0.
        QTest::newRow("sentence end cuts inside a result")
            << BuilderCase{{result({run(s(u"今天开会"), 0, 1), run(s(u"。"), 1, 0.1), run(s(u"明天"), 2, 0.5)})},
                           {{0, s(u"今天开会。")}, {2, s(u"明天")}}};
        // The third run starts at 1, just where the line does. A cut needs a run that starts later
        // than the line, so it is appended although the text ends in 。.
        QTest::newRow("sentence end does not cut a run starting with the line")
            << BuilderCase{{result({run(s(u"今天开会"), 1, 1), run(s(u"。"), 1.5, 0.1), run(s(u"明天"), 1, 0.5)})},
                           {{1, s(u"今天开会。明天")}}};
        // Full-width and ASCII marks both count. The fifth sentence end, 。, is covered by the rows
        // above.
        QTest::newRow("each of the five sentence ends cuts")
            << BuilderCase{{result({run(s(u"好！"), 0, 1), run(s(u"对？"), 1, 1), run(s(u"行!"), 2, 1),
                                    run(s(u"是?"), 3, 1), run(s(u"嗯"), 4, 0.1)})},
                           {{0, s(u"好！")}, {1, s(u"对？")}, {2, s(u"行!")}, {3, s(u"是?")}, {4, s(u"嗯")}}};
        QTest::newRow("other marks are no sentence end")
            << BuilderCase{{result({run(s(u"好."), 0, 1), run(s(u"对；"), 1, 1), run(s(u"行"), 2, 1)})},
                           {{0, s(u"好.对；行")}}};
        QTest::newRow("drawn-out character after six characters cuts")
            << BuilderCase{{result({run(s(u"我们今天讨论"), 0, 2), run(s(u"嗯"), 2.5, 0.7)})},
                           {{0, s(u"我们今天讨论")}, {2.5, s(u"嗯")}}};
        // Pins the limit as inclusive: a run of exactly 0.58 s cuts, while the next row's 0.5 s
        // does not.
        QTest::newRow("0.58 s exactly is drawn out")
            << BuilderCase{{result({run(s(u"我们今天讨论"), 0, 2), run(s(u"嗯"), 2.5, 0.58)})},
                           {{0, s(u"我们今天讨论")}, {2.5, s(u"嗯")}}};
        QTest::newRow("shorter than 0.58 s is appended")
            << BuilderCase{{result({run(s(u"我们今天讨论"), 0, 2), run(s(u"嗯"), 2.5, 0.5)})},
                           {{0, s(u"我们今天讨论嗯")}}};
        QTest::newRow("fewer than six characters is appended")
            << BuilderCase{{result({run(s(u"讨论"), 0, 2), run(s(u"嗯"), 2.5, 0.7)})},
                           {{0, s(u"讨论嗯")}}};
        QTest::newRow("two long characters are no single drawn-out one")
            << BuilderCase{{result({run(s(u"我们今天讨论"), 0, 2), run(s(u"嗯嗯"), 2.5, 0.9)})},
                           {{0, s(u"我们今天讨论嗯嗯")}}};
        // The result starts at 5.0, later than the line, yet the run has no duration to measure
        // and is not the first of a later result, so neither rule cuts.
        QTest::newRow("untimed run is never drawn out")
            << BuilderCase{{{5.0, {run(s(u"我们今天讨论"), 0, 2), untimed(s(u"嗯"))}}},
                           {{0, s(u"我们今天讨论嗯")}}};
        QTest::newRow("untimed run takes the result's start")
            << BuilderCase{{result({run(s(u"你好"), 1, 0.4)}), {4.0, {untimed(s(u"再见"))}}},
                           {{1, s(u"你好")}, {4.0, s(u"再见")}}};
        // Two Chinese characters, two emoji and an accented e make five clusters. Counted as code
        // points they would be seven, and as UTF-16 units ten, and either count would wrongly
        // reach six.
        QTest::newRow("characters are grapheme clusters: five emoji-heavy ones do not cut")
            << BuilderCase{{result({run(s(u"讨论😀👍🏻e\u0301"), 0, 2), run(s(u"嗯"), 2.5, 0.7)})},
                           {{0, s(u"讨论😀👍🏻e\u0301嗯")}}};
        QTest::newRow("characters are grapheme clusters: a single cluster can be drawn out")
            << BuilderCase{{result({run(s(u"我们今天讨论"), 0, 2), run(s(u"👍🏻"), 2.5, 0.7)})},
                           {{0, s(u"我们今天讨论")}, {2.5, s(u"👍🏻")}}};
        QTest::newRow("later result starting no later than the line is appended")
            << BuilderCase{{result({run(s(u"你好"), 2.0, 0.4)}), result({run(s(u"再见"), 2.0, 0.4)}),
                            result({run(s(u"朋友"), 1.0, 0.4)})},
                           {{2.0, s(u"你好再见朋友")}}};
        // If the white space run counted, the second line would start at 2.9, or 再见 would no
        // longer be the run that opens its result.
        QTest::newRow("white space run is ignored and the next run is still first")
            << BuilderCase{{result({run(s(u"你好"), 0.5, 0.4)}),
                            {3.0, {run(QStringLiteral(" \n\u3000"), 2.9, 0.1), run(s(u"再见"), 3.0, 0.4)}}},
                           {{0.5, s(u"你好")}, {3.0, s(u"再见")}}};
        QTest::newRow("leading spaces are dropped when a run starts a line")
            << BuilderCase{{result({run(s(u"  你好\n"), 0.5, 0.4)})}, {{0.5, s(u"你好")}}};
        QTest::newRow("spaces are kept when a run is appended")
            << BuilderCase{{result({run(s(u"我们"), 0, 1), run(s(u" 你好 "), 1, 0.5)})}, {{0, s(u"我们 你好 ")}}};
        // The last character decides, and here it is the kept space after 。, so the run at 2 is
        // appended.
        QTest::newRow("trailing space hides a sentence end")
            << BuilderCase{{result({run(s(u"我们"), 0, 1), run(s(u"好。 "), 1, 0.5), run(s(u"对"), 2, 0.5)})},
                           {{0, s(u"我们好。 对")}}};
        // The gap from 1 to 5 does not matter to glued runs. Their outer spaces go, unlike those
        // of an appended run two rows up.
        QTest::newRow("punctuation of every kind is glued, trimmed")
            << BuilderCase{{result({run(s(u"他说"), 0, 1), run(s(u" 「好」"), 5, 1), run(s(u"——"), 6, 1),
                                    run(s(u"_"), 7, 1), run(s(u"…… "), 8, 1)})},
                           {{0, s(u"他说「好」——_……")}}};
        // The comma joins the old line without using up the result's right to open a new one, so
        // 再见 still starts a line at 4.
        QTest::newRow("glued punctuation opens no line even in a later result")
            << BuilderCase{{result({run(s(u"你好"), 0, 1)}), result({run(s(u"，"), 3, 0.1), run(s(u"再见"), 4, 0.5)})},
                           {{0, s(u"你好，")}, {4, s(u"再见")}}};
        QTest::newRow("punctuation opening the first line starts it")
            << BuilderCase{{result({run(s(u"，好"), 2, 0.5)})}, {{2, s(u"，好")}}};
        QTest::newRow("negative start gives 0")
            << BuilderCase{{result({run(s(u"你好"), -0.3, 0.4)})}, {{0, s(u"你好")}}};
        // The undefined start is taken as 0, which is not later than the line's 1, so the later
        // result is appended.
        QTest::newRow("undefined start gives 0 and cuts nothing")
            << BuilderCase{{result({run(s(u"你好"), 1, 0.4)}), {0, {run(s(u"再见"), nan, 0.4)}}},
                           {{1, s(u"你好再见")}}};
        QTest::newRow("undefined first start gives 0")
            << BuilderCase{{{0, {run(s(u"你好"), nan, 0.4)}}}, {{0, s(u"你好")}}};
        QTest::newRow("no results, no lines") << BuilderCase{{}, {}};
        QTest::newRow("results of nothing but white space, no lines")
            << BuilderCase{{result({run(QStringLiteral("  "), 1, 1)}), {2, {}}}, {}};
    }

    // Where lines begin and what they hold; their ends are the next table's.
    void build()
    {
        QFETCH(BuilderCase, data);
        SegmentBuilder builder;
        for (const SpeechResult &r : data.results)
            builder.add(r);
        QList<Segment> built = builder.finish();
        // The rows of this table leave the ends out, so the built ones are cleared before the
        // comparison.
        for (Segment &segment : built)
            segment.end.reset();
        QCOMPARE(built, data.segments);
        // finish() must leave the builder empty, or a second call would return the same lines
        // again.
        QVERIFY(builder.finish().isEmpty());
    }

    // A run that ended after any result and went on from the lines it had so far builds
    // what one run over every result builds, ends included.
    void resumedBuildsAsOneRun_data() { build_data(); }

    void resumedBuildsAsOneRun()
    {
        QFETCH(BuilderCase, data);
        SegmentBuilder whole;
        for (const SpeechResult &r : data.results)
            whole.add(r);
        const QList<Segment> expected = whole.finish();
        // Both extremes are included: cut 0 resumes from no lines at all, and the last cut adds
        // nothing after resuming. A row with two results is therefore split at 0, 1 and 2.
        for (qsizetype cut = 0; cut <= data.results.size(); ++cut) {
            SegmentBuilder first;
            for (const SpeechResult &r : data.results.first(cut))
                first.add(r);
            SegmentBuilder rest;
            // The lines are all that passes from one builder to the other, so whatever later cuts
            // and ends depend on must be recoverable from them.
            rest.resume(first.lines());
            for (const SpeechResult &r : data.results.sliced(cut))
                rest.add(r);
            QCOMPARE(rest.finish(), expected);
        }
    }

    void ends_data()
    {
        QTest::addColumn<BuilderCase>("data");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("each line ends where its own last run does")
            << BuilderCase{{result({run(s(u"你好"), 0.5, 0.4)}), result({run(s(u"再见"), 3.0, 0.4)})},
                           {{0.5, s(u"你好"), 0.9}, {3.0, s(u"再见"), 3.4}}};
        // The first run ends at 1 + 2 = 3 and the second at 1.5 + 0.5 = 2, so the end has to stay
        // at 3.
        QTest::newRow("the latest end of a line's runs, whatever their order")
            << BuilderCase{{result({run(s(u"我们今天"), 1, 2), run(s(u"讨论"), 1.5, 0.5)})}, {{1, s(u"我们今天讨论"), 3}}};
        QTest::newRow("glued punctuation does not move the end")
            << BuilderCase{{result({run(s(u"大家好"), 1.0, 0.5), run(s(u"。"), 4.0, 0.1)})}, {{1.0, s(u"大家好。"), 1.5}}};
        QTest::newRow("a line cut at a sentence end ends there")
            << BuilderCase{{result({run(s(u"今天开会。"), 0, 1), run(s(u"明天"), 2, 0.5)})}, {{0, s(u"今天开会。"), 1}, {2, s(u"明天"), 2.5}}};
        QTest::newRow("untimed runs give no end")
            << BuilderCase{{{4.0, {untimed(s(u"再见"))}}}, {{4.0, s(u"再见"), std::nullopt}}};
        QTest::newRow("an untimed run after a timed one keeps its end")
            << BuilderCase{{{0, {run(s(u"我们"), 0, 1), untimed(s(u"好"))}}}, {{0, s(u"我们好"), 1}}};
        // 2 + (-1) would be 1, before the line begins, so the end is held at 2.
        QTest::newRow("a negative length ends the line at its start")
            << BuilderCase{{result({run(s(u"你好"), 2, -1)})}, {{2, s(u"你好"), 2}}};
        QTest::newRow("an undefined length gives no end")
            << BuilderCase{{result({run(s(u"你好"), 2, nan)})}, {{2, s(u"你好"), std::nullopt}}};
    }

    void ends()
    {
        QFETCH(BuilderCase, data);
        SegmentBuilder builder;
        for (const SpeechResult &r : data.results)
            builder.add(r);
        QCOMPARE(builder.finish(), data.segments);
    }
};

QTEST_GUILESS_MAIN(tst_SegmentBuilder)
#include "tst_SegmentBuilder.moc"
