#include "library/speech/SpeechStretches.h"

#include <QTest>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int rate = SpeechStretches::sampleRate;

/// A piece of the audio: its length and how loud it is (0 for the room's own noise).
struct Piece
{
    double seconds;
    double loudness;
};

using Pieces = std::vector<Piece>;
using Expected = std::vector<SpeechStretches::Stretch>;

// Voice-like sound (a tone whose loudness wavers) over a room's faint noise, at -60 dBFS.
std::vector<int16_t> audioOf(const Pieces &pieces)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.001);
    std::vector<int16_t> samples;
    for (const Piece &piece : pieces) {
        const size_t count = size_t(std::llround(piece.seconds * rate));
        for (size_t i = 0; i < count; ++i) {
            const double t = double(samples.size()) / rate;
            const double voice = piece.loudness * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) * std::sin(2 * M_PI * 220 * t);
            samples.push_back(int16_t(std::clamp(voice + noise(random), -1.0, 1.0) * 32767));
        }
    }
    return samples;
}

qint64 at(double seconds)
{
    return qint64(std::llround(seconds * rate));
}

} // namespace

class tst_SpeechStretches final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pausesEndStretches_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<Expected>("expected");
        QTest::addColumn<bool>("open");

        // Each stretch starts a pad (0.25 s) before its speech, or where the last one ended,
        // and ends a pad after it, once 0.6 s of silence have followed.
        QTest::newRow("two sentences with a pause between")
            << Pieces{{1, 0}, {2, 0.3}, {1.5, 0}, {1.5, 0.3}, {1, 0}}
            << Expected{{at(0.75), at(3.25), false}, {at(4.25), at(6.25), false}} << false;
        QTest::newRow("a breath within a sentence does not end it")
            << Pieces{{1, 0}, {1, 0.3}, {0.3, 0}, {1, 0.3}, {1, 0}}
            << Expected{{at(0.75), at(3.55), false}} << false;
        QTest::newRow("a click is no speech")
            << Pieces{{1, 0}, {0.1, 0.5}, {1, 0}}
            << Expected{{at(0.75), at(1.35), true}} << false;
        QTest::newRow("speech still going on is not ended")
            << Pieces{{1, 0}, {2, 0.3}, {1, 0}, {2, 0.3}}
            << Expected{{at(0.75), at(3.25), false}} << true;
        QTest::newRow("quiet speech in a quiet room")
            << Pieces{{1, 0}, {2, 0.01}, {1, 0}}
            << Expected{{at(0.75), at(3.25), false}} << false;
        QTest::newRow("silence alone")
            << Pieces{{6, 0}} << Expected{} << false;
    }

    void pausesEndStretches()
    {
        QFETCH(Pieces, pieces);
        QFETCH(Expected, expected);
        QFETCH(bool, open);
        const std::vector<int16_t> audio = audioOf(pieces);
        // Fed as an audio server hands it over: in blocks that cut frames anywhere.
        for (const qint64 block : {qint64(137), qint64(rate / 10), qint64(audio.size())}) {
            SpeechStretches stretches;
            Expected found;
            for (qint64 i = 0; i < qint64(audio.size()); i += block) {
                const QList<SpeechStretches::Stretch> ended = stretches.add(audio.data() + i, std::min<qint64>(block, qint64(audio.size()) - i));
                found.insert(found.end(), ended.begin(), ended.end());
            }
            QCOMPARE(stretches.frames(), qint64(audio.size()));
            QCOMPARE(stretches.open(), open);
            QCOMPARE(found.size(), expected.size());
            for (size_t n = 0; n < found.size(); ++n) {
                // To the frame of 20 ms that decides.
                QVERIFY2(std::abs(found[n].start - expected[n].start) <= SpeechStretches::frameLength,
                         qPrintable(QStringLiteral("stretch %1 starts at %2 s").arg(n).arg(double(found[n].start) / rate)));
                QVERIFY2(std::abs(found[n].end - expected[n].end) <= SpeechStretches::frameLength,
                         qPrintable(QStringLiteral("stretch %1 ends at %2 s").arg(n).arg(double(found[n].end) / rate)));
                QCOMPARE(found[n].empty, expected[n].empty);
            }
        }
    }

    // Talk that never pauses long enough is cut at its quietest moment once it reaches the
    // longest stretch, and goes on from there; nothing is lost between the two.
    void endlessTalkIsCutAtItsQuietestMoment()
    {
        SpeechStretches::Rule rule;
        rule.maxSeconds = 10;
        SpeechStretches stretches(rule);
        // 0.3 s breaths (too short to end it) at 3.0 and 7.5 s; the one at 7.5 s is quieter.
        const std::vector<int16_t> audio = audioOf({{1, 0}, {2, 0.3}, {0.3, 0.02}, {4.2, 0.3}, {0.3, 0}, {6, 0.3}, {1, 0}});
        const QList<SpeechStretches::Stretch> found = stretches.add(audio.data(), qint64(audio.size()));
        QCOMPARE(found.size(), 2);
        QVERIFY(std::abs(found[0].start - at(0.75)) <= SpeechStretches::frameLength);
        // Within the quiet breath, not at the louder one nor at the length limit.
        QVERIFY2(found[0].end > at(7.5) && found[0].end <= at(7.8), qPrintable(QString::number(double(found[0].end) / rate)));
        QCOMPARE(found[1].start, found[0].end);
        QVERIFY(std::abs(found[1].end - at(14.05)) <= SpeechStretches::frameLength);
        QVERIFY(!found[0].empty && !found[1].empty);
    }
};


QTEST_GUILESS_MAIN(tst_SpeechStretches)
#include "tst_SpeechStretches.moc"
