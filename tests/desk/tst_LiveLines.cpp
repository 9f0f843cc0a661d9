#include "desk/flows/LiveLines.h"

#include "support/Fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using support::alive;
using support::pidsIn;

namespace {

constexpr int rate = 16000;


// A sentence: one second of the value that names it, then the silence after it.
std::vector<int16_t> sentence(int n, double pause = 1.0)
{
    std::vector<int16_t> samples(size_t(rate), int16_t(1000 * n));
    samples.resize(size_t((1 + pause) * rate), 0);
    return samples;
}

struct World
{
    support::Install install{QByteArray()};
    LiveLines lines{LiveSpeech{install.locations, QStringLiteral("whisper-small"), {}, 1}};

    World() { support::write(install.locations.resources + QStringLiteral("/native-speech.mjs"), support::runsSpeech()); }

    /// Fed as a capture hands it over, a tenth of a second at a time.
    void feed(const std::vector<int16_t> &samples)
    {
        for (size_t i = 0; i < samples.size(); i += rate / 10)
            lines.take(samples.data() + i, qint64(std::min<size_t>(rate / 10, samples.size() - i)));
    }

    QList<qint64> recognisers() const { return pidsIn(install.locations.root + QStringLiteral("/pids.log")); }
    void openGate() const { support::write(install.locations.root + QStringLiteral("/gate"), "1"); }
};

QStringList textsOf(const QList<Segment> &lines)
{
    QStringList texts;
    for (const Segment &line : lines)
        texts.append(line.text);
    return texts;
}

} // namespace

class tst_LiveLines final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each sentence is heard once the pause after it has begun, while the audio goes on;
    // its times are those of the recording, not of the stretch the recogniser was given.
    void eachStretchIsHeardOnceItsPauseBegins()
    {
        World world;
        QSignalSpy heard(&world.lines, &LiveLines::linesHeard);
        world.feed(std::vector<int16_t>(size_t(rate), 0));
        world.feed(sentence(1));
        QVERIFY(heard.wait(20000));
        QCOMPARE(world.lines.lines(), (QList<Segment>{{1.0, QStringLiteral("第1句。"), 2.0}}));
        // Up to a pad after the speech: the rest of the pause is for the next stretch.
        QVERIFY2(world.lines.heard() > 2.0 && world.lines.heard() < 2.6, qPrintable(QString::number(world.lines.heard())));
        QCOMPARE(heard.last().at(0).toDouble(), world.lines.heard());

        world.feed(sentence(2));
        QVERIFY(heard.wait(20000));
        QCOMPARE(world.lines.lines(), (QList<Segment>{{1.0, QStringLiteral("第1句。"), 2.0}, {3.0, QStringLiteral("第2句。"), 4.0}}));
        QCOMPARE(heard.last().at(1).value<QList<Segment>>(), world.lines.lines());
        QCOMPARE(world.recognisers().size(), 2);
        QVERIFY(!world.lines.busy());
    }

    // While one stretch is being recognised, the stretches that end meanwhile wait, and go
    // to the recogniser together: it never falls further behind than one recognition.
    void stretchesEndedMeanwhileGoTogether()
    {
        World world;
        QSignalSpy heard(&world.lines, &LiveLines::linesHeard);
        world.feed(sentence(3));
        QTRY_COMPARE_WITH_TIMEOUT(world.recognisers().size(), 1, 20000);
        world.feed(sentence(1));
        world.feed(sentence(2));
        QVERIFY(world.lines.busy());
        world.openGate();
        QTRY_COMPARE_WITH_TIMEOUT(world.lines.lines().size(), 3, 20000);
        QCOMPARE(textsOf(world.lines.lines()), (QStringList{QStringLiteral("第3句。"), QStringLiteral("第1句。"), QStringLiteral("第2句。")}));
        QCOMPARE(world.recognisers().size(), 2);
        QCOMPARE(heard.size(), 2);
    }

    // Stopped while a stretch is being recognised: the recogniser is ended and its stretch
    // left after the heard point, for the transcription of the rest.
    void stopLeavesTheStretchUnderWayToTheRest()
    {
        World world;
        QSignalSpy heard(&world.lines, &LiveLines::linesHeard);
        QSignalSpy ended(&world.lines, &LiveLines::ended);
        world.feed(sentence(1));
        QVERIFY(heard.wait(20000));
        const double before = world.lines.heard();
        world.feed(sentence(3));
        QTRY_COMPARE_WITH_TIMEOUT(world.recognisers().size(), 2, 20000);
        world.lines.stop();
        QCOMPARE(ended.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(world.recognisers().last()), 5000);
        world.feed(sentence(2));
        world.openGate();
        QTest::qWaitFor([] { return false; }, 500); // time for anything late to show
        QCOMPARE(heard.size(), 1);
        QCOMPARE(world.lines.heard(), before);
        QCOMPARE(textsOf(world.lines.lines()), QStringList{QStringLiteral("第1句。")});
    }

    // Held back (the choice switched off), stretches wait and no recogniser runs; on again,
    // they are heard together.
    void heldBackStretchesWaitUntilOnAgain()
    {
        World world;
        world.lines.setHearing(false);
        world.feed(sentence(1));
        world.feed(sentence(2));
        QTest::qWaitFor([] { return false; }, 300);
        QVERIFY(world.recognisers().isEmpty());
        world.lines.setHearing(true);
        QTRY_COMPARE_WITH_TIMEOUT(world.lines.lines().size(), 2, 20000);
        QCOMPARE(world.recognisers().size(), 1);
        QCOMPARE(world.lines.lines().at(1), (Segment{2.0, QStringLiteral("第2句。"), 3.0}));
    }

    // A recogniser that fails: said once, nothing more is recognised as it records, and the
    // lines and heard point stay as they were.
    void aFailingRecogniserEndsIt()
    {
        World world;
        QSignalSpy heard(&world.lines, &LiveLines::linesHeard);
        QSignalSpy failed(&world.lines, &LiveLines::failed);
        world.feed(sentence(1));
        QVERIFY(heard.wait(20000));
        const double before = world.lines.heard();
        world.feed(sentence(9));
        QVERIFY(failed.wait(20000));
        QVERIFY(world.lines.stopped());
        world.feed(sentence(2));
        QTest::qWaitFor([] { return false; }, 300);
        QCOMPARE(world.recognisers().size(), 2);
        QCOMPARE(world.lines.heard(), before);
        QCOMPARE(world.lines.lines().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_LiveLines)
#include "tst_LiveLines.moc"
