// `norva record --transcribe` as a user runs it: Mandarin spoken by espeak-ng, fed through an
// audio server of the test's own, heard by the real standard model (whisper-small) from the
// test models' cache (NORVA_TEST_MODELS, else ~/.cache/norva-test-models).
#include "library/audio/WaveFile.h"
#include "library/speech/SpeechStretches.h"
#include "library/store/RecordingStore.h"

#include "support/AudioServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr int ttsRate = 22050; // espeak-ng's own; the audio server resamples

// Each entry becomes one WAV file and one spoken sentence. With these four sentences speakAll
// writes five pauses, so ten seconds of the fed audio are silence.
const QStringList said{
    QStringLiteral("今天上午我们开会讨论了下个月的产品计划。"),
    QStringLiteral("大家都同意先完成用户调研，然后再决定设计方案。"),
    QStringLiteral("下午三点我要给客户打电话，确认合同的细节。"),
    QStringLiteral("明天早上请把会议记录发给我。"),
};

// An unset variable and one set to nothing both read as an empty string, so either falls back to
// the cache folder.
QString cacheRoot()
{
    const QString chosen = qEnvironmentVariable("NORVA_TEST_MODELS");
    return !chosen.isEmpty() ? chosen
                             : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/norva-test-models");
}

// The samples of a WAV file espeak-ng wrote.
QByteArray samplesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The chunks start after the twelve bytes of "RIFF", the length and "WAVE".
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        // The length in the header is cut to the bytes that are really there, so a size larger
        // than the file yields the samples up to its end.
        if (bytes.mid(at, 4) == "data")
            return bytes.mid(at + 8, std::min<qsizetype>(size, bytes.size() - at - 8));
        // RIFF chunks are padded to an even length: one of 5 bytes moves the position on by 8 + 5
        // + 1 = 14.
        at += 8 + size + (size % 2);
    }
    return {};
}

// The sentences one after the other, each after two seconds of silence, and two more at the end.
bool speakAll(const QString &folder, const QString &path)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty())
        return false;
    // Two seconds of 16-bit mono at 22050 Hz make 88200 zero bytes, which is silence in signed
    // samples.
    const QByteArray pause(2 * ttsRate * 2, '\0');
    QByteArray samples;
    for (qsizetype n = 0; n < said.size(); ++n) {
        const QString wav = folder + QStringLiteral("/said%1.wav").arg(n);
        QProcess process;
        process.start(espeak, {QStringLiteral("-v"), QStringLiteral("cmn-latn-pinyin"), QStringLiteral("-w"), wav, said.at(n)});
        // Waiting also fails when the program never started or takes over a minute, so the exit
        // code is read only after a finished run.
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return false;
        samples += pause + samplesOf(wav);
    }
    samples += pause;
    WaveWriter writer(path, ttsRate, 1);
    // The count is in samples, two bytes each. The bytes are WAV's little-endian ones, taken as
    // they are for the host's integers.
    writer.write(reinterpret_cast<const int16_t *>(samples.constData()), samples.size() / 2);
    writer.finish();
    return true;
}

// The stretches of speech in a recording's audio that no line covers.
QStringList unheard(const Recording &recording, const QString &library)
{
    WaveReader wave(RecordingStore::audioOf(recording, library));
    std::vector<int16_t> samples(size_t(wave.frames()));
    wave.read(samples.data(), wave.frames());
    SpeechStretches stretches;
    // The whole recording goes in through one call, and only the stretches it returns are judged.
    QList<SpeechStretches::Stretch> found = stretches.add(samples.data(), qint64(samples.size()));
    QStringList left;
    for (const SpeechStretches::Stretch &stretch : std::as_const(found)) {
        // Stretches are counted in samples at 16 kHz: sample 40000 is 2.5 s.
        const double start = double(stretch.start) / 16000, end = double(stretch.end) / 16000;
        // Any overlap counts as covered, but merely touching does not. A line without an end is
        // taken to last half a second: one that starts at 3.0 covers a stretch from 3.2 but not
        // one from 3.6.
        const bool covered = std::ranges::any_of(recording.segments, [&](const Segment &line) {
            return line.start < end && line.end.value_or(line.start + 0.5) > start;
        });
        if (!stretch.empty && !covered)
            left.append(QStringLiteral("%1–%2 s").arg(start, 0, 'f', 2).arg(end, 0, 'f', 2));
    }
    return left;
}

} // namespace

// Both tests share one audio server, one spoken file and one library, all set up in initTestCase;
// a skip there skips the tests too. They run in the order declared, and the first checks that its
// recording is no longer capturing, so the second finds only its own with beingRecorded.
class tst_LiveRecord : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<support::AudioServer> m_server;
    QTemporaryDir m_home;
    QString m_spoken;

    // Lies under the XDG_DATA_HOME that startNorva sets and has to name the folder the program
    // itself picks there; otherwise the tests would look for recordings where none are written.
    QString root() const { return m_home.filePath(QStringLiteral("data/Norva服务版")); }
    QString library() const { return root() + QStringLiteral("/mine"); }

    // The caller owns the process, so a test can wait for it or kill it. The rest of the system's
    // environment is passed on; only the data and config homes move into the temporary folder.
    void startNorva(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(NORVA_EXECUTABLE), arguments);
    }

    // Each call reads the library from disk again while another process writes it, so two calls
    // may see different states. Recordings that cannot be read are passed over, and a library
    // folder not made yet gives nothing.
    std::optional<Recording> beingRecorded() const
    {
        for (const QString &name : QDir(library()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (const std::optional<Recording> found = RecordingStore::read(library(), name); found && found->capturing)
                return found;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString model = cacheRoot() + QStringLiteral("/models/whisper-small");
        if (!QFileInfo::exists(model + QStringLiteral("/model.safetensors")))
            QSKIP("the standard speech model is not in the test models' cache (tst_SpeechRecognition fetches it)");
        // The model as installed, without a copy of its gigabyte.
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/models")));
        // The parent folder must exist first, since making a link does not create it.
        QVERIFY(QFile::link(model, root() + QStringLiteral("/models/whisper-small")));
        m_spoken = m_home.filePath(QStringLiteral("spoken.wav"));
        QVERIFY2(speakAll(m_home.path(), m_spoken), "espeak-ng (installed by tools/setup) could not speak");
        m_server = std::make_unique<support::AudioServer>();
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
        QVERIFY(m_server->addInput());
    }

    // Lines come while it records; once it stops, what was left is transcribed, and no
    // stretch of speech in the recording is without its line.
    void linesComeWhileItRecordsAndNoStretchIsLeft()
    {
        // The seconds of sound to be fed, from the file's own rate and not the recording's.
        const double fed = double(WaveReader(m_spoken).frames()) / ttsRate;
        QProcess norva;
        // The limit leaves at least a second over: 21.4 s of sound gives 22 + 1 = 23.
        startNorva(norva, {QStringLiteral("record"), QStringLiteral("--transcribe"), QStringLiteral("--seconds"),
                           QString::number(std::ceil(fed) + 1), QStringLiteral("--title"), QStringLiteral("边录边转")});
        // Feeding starts only once some audio is recorded, or the first words could be played
        // before anyone listens.
        QTRY_VERIFY_WITH_TIMEOUT(beingRecorded() && beingRecorded()->duration > 0, 20'000);
        m_server->feed(m_spoken);
        QTRY_VERIFY_WITH_TIMEOUT(beingRecorded() && !beingRecorded()->segments.isEmpty(), 120'000);
        const Recording early = *beingRecorded();
        // Together with the length below, this shows the line came during the recording and not
        // from a pass after it.
        QCOMPARE(norva.state(), QProcess::Running);
        QVERIFY2(early.duration < fed, qPrintable(QString::number(early.duration)));
        qInfo("first line at %.1f s of %.1f: %s", early.duration, fed, qPrintable(early.segments.first().text));

        QVERIFY(norva.waitForFinished(600'000));
        const QString errors = QString::fromUtf8(norva.readAllStandardError());
        QVERIFY2(norva.exitCode() == 0, qPrintable(errors));
        // The lines, on stderr as they came.
        QVERIFY2(errors.contains(early.segments.first().text), qPrintable(errors));
        // The id is what stands before the first tab of the output.
        const QString id = QString::fromUtf8(norva.readAllStandardOutput()).section(QLatin1Char('\t'), 0, 0);
        const std::optional<Recording> done = RecordingStore::read(library(), id);
        QVERIFY(done && !done->capturing && !done->job);
        QVERIFY(done->segments.size() >= early.segments.size());
        // Lines already shown must stay as they were: later ones may only follow them.
        QCOMPARE(done->segments.mid(0, early.segments.size()), early.segments);
        const QStringList left = unheard(*done, library());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
    }

    // Killed while it records: the lines written are kept, and the next start transcribes
    // the rest from where they reach.
    void aKillKeepsTheLinesWritten()
    {
        QProcess norva;
        // No --seconds here, so the recording is still going when the kill comes.
        startNorva(norva, {QStringLiteral("record"), QStringLiteral("--transcribe"), QStringLiteral("--title"), QStringLiteral("被杀")});
        QTRY_VERIFY_WITH_TIMEOUT(beingRecorded() && beingRecorded()->duration > 0, 20'000);
        const QString id = beingRecorded()->id;
        m_server->feed(m_spoken);
        QTRY_VERIFY_WITH_TIMEOUT(!RecordingStore::read(library(), id)->segments.isEmpty(), 120'000);
        ::kill(pid_t(norva.processId()), SIGKILL);
        QVERIFY(norva.waitForFinished(15'000));
        const Recording killed = *RecordingStore::read(library(), id);
        // SIGKILL cannot be caught, so nothing tidied up: the recording still says it is
        // capturing, and its job still tells how far it was heard.
        QVERIFY(killed.capturing);
        QVERIFY(!killed.segments.isEmpty());
        QVERIFY(killed.job && killed.job->heard > 0);

        QProcess next;
        startNorva(next, {QStringLiteral("transcribe"), QStringLiteral("--pending")});
        QVERIFY(next.waitForFinished(600'000));
        QVERIFY2(next.exitCode() == 0, next.readAllStandardError().constData());
        const Recording done = *RecordingStore::read(library(), id);
        QVERIFY(!done.capturing && !done.job);
        // The second run has to add to the killed run's lines and not write them anew.
        QCOMPARE(done.segments.mid(0, killed.segments.size()), killed.segments);
        const QStringList left = unheard(done, library());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(tst_LiveRecord)
#include "tst_LiveRecord.moc"
