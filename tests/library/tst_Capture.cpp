#include "library/audio/Capture.h"
#include "library/audio/WaveFile.h"

#include "support/AudioServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Noise shaped by a slow swell: no two stretches alike, so the place where it was heard
// is found without doubt.
std::vector<int16_t> signal(double seconds)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.15);
    std::vector<int16_t> samples(size_t(seconds * Capture::sampleRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double swell = 0.5 + 0.5 * std::sin(double(i) / Capture::sampleRate * 5.3);
        samples[i] = int16_t(std::clamp(noise(random) * swell, -1.0, 1.0) * 32767);
    }
    return samples;
}

void writeWave(const QString &path, const std::vector<int16_t> &samples)
{
    WaveWriter wave(path, Capture::sampleRate, 1);
    wave.write(samples.data(), qint64(samples.size()));
    wave.finish();
}

std::vector<int16_t> readWave(const QString &path)
{
    WaveReader wave(path);
    std::vector<int16_t> samples(size_t(wave.frames()));
    wave.read(samples.data(), wave.frames());
    return samples;
}

// The best correlation of `probe` against `heard` at any offset, and that offset.
std::pair<double, qint64> bestMatch(const std::vector<int16_t> &heard, const std::vector<int16_t> &probe)
{
    double best = -1;
    qint64 at = -1;
    double probeEnergy = 0;
    for (int16_t s : probe)
        probeEnergy += double(s) * s;
    for (size_t offset = 0; offset + probe.size() <= heard.size(); ++offset) {
        double dot = 0;
        double energy = 0;
        for (size_t i = 0; i < probe.size(); ++i) {
            dot += double(heard[offset + i]) * probe[i];
            energy += double(heard[offset + i]) * heard[offset + i];
        }
        if (energy > 0) {
            const double r = dot / std::sqrt(energy * probeEnergy);
            if (r > best) {
                best = r;
                at = qint64(offset);
            }
        }
    }
    return {best, at};
}

} // namespace

class tst_Capture : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<support::AudioServer> m_server;
    QTemporaryDir m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<support::AudioServer>();
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
    }

    void withoutAnInputNothingIsLeft()
    {
        Capture capture;
        const QString path = m_folder.filePath(QStringLiteral("none.wav"));
        QVERIFY(!capture.start(path));
        QVERIFY2(capture.problem().startsWith(QStringLiteral("找不到录音设备")), qPrintable(capture.problem()));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(capture.state(), Capture::State::Idle);
    }

    void recordsWhatItHears()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        const std::vector<int16_t> fed = signal(4);
        const QString source = m_folder.filePath(QStringLiteral("fed.wav"));
        writeWave(source, fed);

        Capture capture;
        capture.setCheckpointInterval(300);
        QSignalSpy levels(&capture, &Capture::levelChanged);
        QSignalSpy checkpoints(&capture, &Capture::checkpointReached);
        const QString path = m_folder.filePath(QStringLiteral("heard.wav"));
        QVERIFY2(capture.start(path), qPrintable(capture.problem()));
        // The input's stream is up before the feed begins, so all of it is heard.
        QTRY_VERIFY_WITH_TIMEOUT(capture.frames() > 1600, 15'000);
        m_server->feed(source);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->waitFed(10), 15'000);
        // And half a second more, so that the last of it is through the server too.
        const qint64 fedAll = capture.frames();
        QTRY_VERIFY_WITH_TIMEOUT(capture.frames() > fedAll + 8000, 15'000);
        // While it records, the file on the disk is already a valid WAV up to the last
        // checkpoint.
        QVERIFY(!checkpoints.isEmpty());
        QVERIFY(WaveReader(path).frames() >= checkpoints.last().at(0).toLongLong());
        capture.stop();
        QCOMPARE(capture.state(), Capture::State::Stopped);

        const std::vector<int16_t> heard = readWave(path);
        QCOMPARE(qint64(heard.size()), capture.frames());
        QVERIFY2(heard.size() >= fed.size(), qPrintable(QString::number(heard.size())));
        // Half a second from the middle of what was fed, found where it was heard.
        const std::vector<int16_t> probe(fed.begin() + 24000, fed.begin() + 32000);
        const std::vector<int16_t> window(heard.begin(), heard.begin() + std::min<size_t>(heard.size(), 24000 + 48000 + probe.size()));
        const auto [correlation, at] = bestMatch(window, probe);
        QVERIFY2(correlation > 0.99, qPrintable(QString::number(correlation)));
        // And everything after it too: nothing dropped on the way.
        const qint64 start = at - 24000;
        QVERIFY(start >= 0 && start + qint64(fed.size()) <= qint64(heard.size()));
        const std::vector<int16_t> tail(fed.end() - 8000, fed.end());
        const std::vector<int16_t> there(heard.begin() + start + qint64(fed.size()) - 8000 - 50,
                                         heard.begin() + start + qint64(fed.size()) + 50);
        QVERIFY(bestMatch(there, tail).first > 0.99);

        QVERIFY(!levels.isEmpty());
        float loudest = 0;
        for (const QList<QVariant> &level : levels)
            loudest = std::max(loudest, level.at(0).toFloat());
        QVERIFY2(loudest > 0.2f && loudest <= 1.0f, qPrintable(QString::number(loudest)));
    }

    void pauseKeepsTheElapsedTimeRight()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        Capture capture;
        const QString path = m_folder.filePath(QStringLiteral("paused.wav"));
        QVERIFY2(capture.start(path), qPrintable(capture.problem()));
        QTRY_VERIFY_WITH_TIMEOUT(capture.frames() > 8000, 15'000);
        capture.pause();
        QCOMPARE(capture.state(), Capture::State::Paused);
        const qint64 atPause = capture.frames();
        QTest::qWait(1000);
        QCOMPARE(capture.frames(), atPause);
        QVERIFY(capture.resume());
        QTRY_VERIFY_WITH_TIMEOUT(capture.frames() > atPause + 8000, 15'000);
        capture.stop();
        // The file holds what was recorded, the pause left out, and nothing else.
        QCOMPARE(WaveReader(path).frames(), capture.frames());
        QCOMPARE(capture.seconds(), double(capture.frames()) / Capture::sampleRate);
    }

    // Stopping and starting again, with a pause between, as a user records one
    // meeting after another: each file holds what its capture counted.
    void recordingAgainAndAgainStaysUp()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        for (int round = 0; round < 12; ++round) {
            Capture capture;
            const QString path = m_folder.filePath(QStringLiteral("again-%1.wav").arg(round));
            QVERIFY2(capture.start(path), qPrintable(capture.problem()));
            QTRY_VERIFY_WITH_TIMEOUT(capture.frames() > 800, 15'000);
            capture.pause();
            QTest::qWait(round % 3 * 50);
            QVERIFY(capture.resume());
            const qint64 resumed = capture.frames();
            QTRY_VERIFY_WITH_TIMEOUT(capture.frames() > resumed + 800, 15'000);
            capture.stop();
            QTest::qWait(20);
            QCOMPARE(WaveReader(path).frames(), capture.frames());
        }
    }

    void aLostInputPausesAndComesBack()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        Capture capture;
        const QString path = m_folder.filePath(QStringLiteral("lost.wav"));
        QVERIFY2(capture.start(path), qPrintable(capture.problem()));
        QTRY_VERIFY_WITH_TIMEOUT(capture.frames() > 4000, 15'000);
        QVERIFY(m_server->removeInput());
        QTRY_COMPARE_WITH_TIMEOUT(capture.state(), Capture::State::Paused, 15'000);
        QVERIFY2(capture.problem().contains(QStringLiteral("断开了")), qPrintable(capture.problem()));
        const qint64 before = capture.frames();
        QVERIFY(before > 0);

        // Nothing to go on with yet: it says so and stays paused.
        QTRY_VERIFY(Capture::inputs().isEmpty());
        QVERIFY(!capture.resume());
        QCOMPARE(capture.state(), Capture::State::Paused);

        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        // As a user would press 继续 again when the input is not sending yet: a stream that
        // stays silent pauses again with its reason.
        const auto goesOn = [&capture, before] {
            if (capture.state() == Capture::State::Paused)
                capture.resume();
            return capture.frames() > before + 8000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(goesOn(), 15'000);
        capture.stop();
        QCOMPARE(WaveReader(path).frames(), capture.frames());
    }

    void aWaveLeftByAKilledWriterIsMended_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("a torn last sample") << QByteArray(2001, '\1') << qint64(1000);
        QTest::newRow("whole frames") << QByteArray(4000, '\1') << qint64(2000);
        QTest::newRow("nothing after the header") << QByteArray() << qint64(0);
    }

    void aWaveLeftByAKilledWriterIsMended()
    {
        QFETCH(QByteArray, tail);
        QFETCH(qint64, frames);
        const QString path = m_folder.filePath(QStringLiteral("killed.wav"));
        QFile::remove(path);
        {
            // What a writer killed before its next checkpoint leaves: a header that says
            // less than the file holds.
            WaveWriter wave(path, Capture::sampleRate, 1);
            wave.checkpoint();
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write(tail);
        }
        QCOMPARE(mendWave(path), frames);
        QCOMPARE(WaveReader(path).frames(), frames);
        QCOMPARE(QFile(path).size(), 44 + 2 * frames);
    }

    void whatNoRecordingLeftIsNotMended_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("shorter than a header") << QByteArray("RIFF\0\0\0\0WAVE", 12);
        QTest::newRow("not a WAV") << QByteArray(100, 'x');
    }

    void whatNoRecordingLeftIsNotMended()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_folder.filePath(QStringLiteral("other.wav"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QVERIFY_THROWS_EXCEPTION(WaveError, mendWave(path));
        QCOMPARE(QFile(path).size(), bytes.size());
    }
};

QTEST_GUILESS_MAIN(tst_Capture)
#include "tst_Capture.moc"
