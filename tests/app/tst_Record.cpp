/*
 * Checks a recorder from outside: each test starts the program as its own process, watches the
 * record it keeps on disk, and judges exit code, output and stored audio. The tests share one
 * audio server and one temporary home, so recordings of earlier tests stay in the library for
 * later ones. Order counts: Qt Test runs the slots as declared, and the test that expects no input
 * has to come before those that add one. Sound goes from a generated WAV file through the server
 * into the recorder, and is found again by correlation.
 */
#include "library/audio/Capture.h"
#include "library/store/RecordingStore.h"
#include "library/audio/WaveFile.h"

#include "support/AudioServer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <csignal>

namespace {

// Noise under a slow swell between silence and full level, one swell lasting 2π × 2900 ≈ 18221
// samples. Independent samples matter: shifted by even one sample the signal no longer resembles
// itself, so only the true offset correlates highly.
std::vector<int16_t> speechLike(double seconds)
{
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 0.15);
    std::vector<int16_t> samples(size_t(seconds * Capture::sampleRate));
    // Clamping comes before the scaling because a rare large noise value would otherwise not fit
    // in 16 bits; ±1.0 becomes ±32767.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::clamp(noise(random) * (0.5 + 0.5 * std::sin(double(i) / 2900)), -1.0, 1.0) * 32767);
    return samples;
}

// Normalised, so volume drops out: {1, 2} against {2, 4} gives 10 / √(5 × 20) = 1. Both pointers
// need n readable samples.
double correlation(const int16_t *a, const int16_t *b, size_t n)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // Pure silence on either side would divide by zero; it counts as no likeness.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace

/// `norva record` as a user runs it, against an audio server of the test's own.
class tst_Record : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<support::AudioServer> m_server;
    QTemporaryDir m_home;

    // Has to lie under the XDG_DATA_HOME that startNorva() sets; change the two together.
    QString library() const { return m_home.filePath(QStringLiteral("data/Norva服务版/mine")); }

    // Returns without waiting for the start; callers notice a failure through waitForFinished() or
    // their polling.
    void startNorva(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(NORVA_EXECUTABLE), arguments);
    }

    // The recording being made, once its record is there.
    std::optional<Recording> beingRecorded()
    {
        // Read afresh on each call, so polling sees the duration grow. A library folder not yet
        // made gives an empty list, hence nullopt.
        const QStringList names = QDir(library()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : names)
            if (const std::optional<Recording> found = RecordingStore::read(library(), name); found && found->capturing)
                return found;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<support::AudioServer>();
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
    }

    void withoutAnInputItSaysSoAndLeavesNothing()
    {
        QProcess norva;
        startNorva(norva, {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--no-transcribe")});
        QVERIFY(norva.waitForFinished(30'000));
        QCOMPARE(norva.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(norva.readAllStandardError()).contains(QStringLiteral("找不到录音设备")), "");
        QVERIFY(QDir(library()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    void whatWasFedIsWhatIsKept()
    {
        QVERIFY(m_server->addInput());
        const std::vector<int16_t> fed = speechLike(4);
        const QString source = m_home.filePath(QStringLiteral("fed.wav"));
        {
            WaveWriter wave(source, Capture::sampleRate, 1);
            wave.write(fed.data(), qint64(fed.size()));
            wave.finish();
        }
        QProcess norva;
        startNorva(norva, {QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("12"), QStringLiteral("--no-transcribe"),
                           QStringLiteral("--title"), QStringLiteral("周会")});
        // Fed once the audio flows (its first checkpoint), so that all of it is heard; the
        // 4 s fed fit in the 12 s however late a loaded machine starts the feed.
        QTRY_VERIFY_WITH_TIMEOUT(beingRecorded() && beingRecorded()->duration > 0, 20'000);
        // Returns to a recorder still running; the wait below covers the rest of its 12 s.
        m_server->feed(source);
        QVERIFY(norva.waitForFinished(30'000));
        QCOMPARE(norva.exitCode(), 0);
        // Tab-separated, with the id first and the title fourth; the id leads to the stored
        // recording below.
        const QStringList row = QString::fromUtf8(norva.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
        QCOMPARE(row.size(), 4);
        QCOMPARE(row.at(3), QStringLiteral("周会"));

        const std::optional<Recording> kept = RecordingStore::read(library(), row.at(0));
        QVERIFY(kept && !kept->capturing);
        QCOMPARE(kept->source, QStringLiteral("本机录音"));
        QVERIFY2(std::abs(kept->duration - 12.0) < 0.1, qPrintable(QString::number(kept->duration)));
        WaveReader wave(RecordingStore::audioOf(*kept, library()));
        std::vector<int16_t> heard(size_t(wave.frames()));
        wave.read(heard.data(), wave.frames());
        // Where the fed audio begins, and then all of it, sample for sample.
        const size_t probe = 4000;
        double best = 0;
        size_t at = 0;
        // Tries every single offset, since a coarser step could jump over the match. The bound
        // leaves room for the whole feed after the offset; if less was heard than fed, the loop
        // never runs and best stays 0, which fails below.
        for (size_t offset = 0; offset + fed.size() <= heard.size(); offset += 1) {
            const double r = correlation(heard.data() + offset, fed.data(), probe);
            if (r > best) {
                best = r;
                at = offset;
            }
        }
        // The probe only places the start. The full-length comparison after it catches later
        // losses: a gap halfway would shift the rest and pull the result down to roughly a half.
        QVERIFY2(best > 0.99, qPrintable(QString::number(best)));
        QVERIFY2(correlation(heard.data() + at, fed.data(), fed.size()) > 0.99, "");
    }

    void ctrlCStopsCleanlyAndAKillKeepsTheAudio_data()
    {
        // Name and type have to match the QFETCH in the test.
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("kill -9") << int(SIGKILL);
    }

    void ctrlCStopsCleanlyAndAKillKeepsTheAudio()
    {
        QFETCH(int, signal);
        QVERIFY(m_server->addInput());
        QProcess norva;
        startNorva(norva, {QStringLiteral("record"), QStringLiteral("--no-transcribe")});
        QTRY_VERIFY_WITH_TIMEOUT(beingRecorded(), 10'000);
        // Kept now, because a recording that has ended is no longer found by beingRecorded().
        const QString id = beingRecorded()->id;
        // Recorded for a while, as its record says.
        QTRY_VERIFY_WITH_TIMEOUT(RecordingStore::read(library(), id)->duration >= 3.5, 25'000);
        ::kill(pid_t(norva.processId()), signal);
        QVERIFY(norva.waitForFinished(15'000));
        if (signal == SIGINT) {
            // A process ended by the signal itself would report CrashExit, so this shows that the
            // program handled SIGINT.
            QCOMPARE(norva.exitStatus(), QProcess::NormalExit);
            QCOMPARE(norva.exitCode(), 0);
        } else {
            // Nothing could run after SIGKILL, so the record still says capturing; the next run
            // has to close it before the shared checks below.
            QVERIFY(RecordingStore::read(library(), id)->capturing);
            QProcess next;
            startNorva(next, {QStringLiteral("transcribe"), QStringLiteral("--pending")});
            QVERIFY(next.waitForFinished(30'000));
            QCOMPARE(next.exitCode(), 0);
            // The cut-off time matches any kept length below ten seconds, as the exact moment of
            // the kill varies.
            QVERIFY2(QString::fromUtf8(next.readAllStandardError()).contains(QStringLiteral("没有正常结束，已保留 00:0")), "");
        }
        const std::optional<Recording> kept = RecordingStore::read(library(), id);
        QVERIFY(kept && !kept->capturing);
        // All of it, to within what was on its way from the audio server.
        QVERIFY2(kept->duration >= 3.5, qPrintable(QString::number(kept->duration)));
        // Record and audio file have to agree: 3.5 s means 56000 frames. Rounding absorbs the
        // floating-point error of the product.
        QCOMPARE(WaveReader(RecordingStore::audioOf(*kept, library())).frames(), qint64(std::lround(kept->duration * 16000)));
    }
};

QTEST_GUILESS_MAIN(tst_Record)
#include "tst_Record.moc"
