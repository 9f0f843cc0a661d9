/*
 * Checks WAV reading, tempo change and playback against files built in memory and written to a
 * temporary folder. A WavShape describes the header, wavBytes() turns it and the samples into
 * bytes, and the player or reader then opens the result. Most playback cases swap the sound device
 * for a FakeOutput, whose hear() decides how many frames have been heard, so positions can be
 * checked exactly. The fake's switches have to be set before play(), because its start() reads
 * them. Cases that expect playback to end by itself need the event loop to run.
 */
#include "playback/WavPlayer.h"

#include "records/RecordingError.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QLocalServer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace {

// The defaults describe a file the player accepts: 16 kHz, mono, 16-bit PCM. A case changes only
// what it is about. Designated initializers must follow the order of the fields, so moving a field
// can break the callers.
struct WavShape
{
    // The format code: 1 is integer PCM, 3 is floating point.
    quint16 tag = 1;
    quint16 channels = 1;
    quint32 rate = 16000;
    quint16 bits = 16;
    // Writes the longer format chunk, where the real tag sits in the sub-format and the leading
    // one only says to look there.
    bool extensible = false;
    bool listBeforeData = false; // an odd-sized chunk the reader must skip, pad byte included
    bool dataBeforeFormat = false;
    std::optional<quint32> dataSize = std::nullopt; // what the header claims, when not the truth
};

// Little-endian as WAV demands, whatever the byte order of the machine.
void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Builds the chunks apart and joins them last, so each size comes from real content unless
// dataSize overrides it. The samples are always written as 16-bit mono; channels, rate and bits
// change only what the header says, which is enough for files that must be refused.
QByteArray wavBytes(const std::vector<qint16> &samples, const WavShape &shape = {})
{
    QByteArray fmt;
    put16(fmt, shape.extensible ? 0xFFFE : shape.tag);
    put16(fmt, shape.channels);
    put32(fmt, shape.rate);
    // Bytes per second, 16000 × 1 × 16 / 8 = 32000 by default; the next field is bytes per frame,
    // 2 by default.
    put32(fmt, shape.rate * shape.channels * shape.bits / 8);
    put16(fmt, shape.channels * shape.bits / 8);
    put16(fmt, shape.bits);
    if (shape.extensible) {
        // The size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16
        // of sub-format, 22 together.
        put16(fmt, 22);
        put16(fmt, shape.bits);
        put32(fmt, 4); // front centre
        put16(fmt, shape.tag);
        // Completes the 16-byte sub-format begun by the tag. The length is given because the
        // literal holds zero bytes, at which a plain append would stop.
        fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    // Chunk names are four bytes long, so the space is part of the name.
    QByteArray fmtChunk("fmt ");
    put32(fmtChunk, quint32(fmt.size()));
    fmtChunk += fmt;

    QByteArray pcm;
    for (qint16 s : samples)
        put16(pcm, quint16(s));
    QByteArray dataChunk("data");
    put32(dataChunk, shape.dataSize.value_or(quint32(pcm.size())));
    dataChunk += pcm;

    QByteArray body("WAVE");
    // With this order listBeforeData has no effect.
    if (shape.dataBeforeFormat)
        body += dataChunk + fmtChunk;
    else {
        body += fmtChunk;
        if (shape.listBeforeData) {
            body += "LIST";
            // The size counts the five bytes of "INFOx" but not the zero after them. A reader that
            // trusts 5 alone lands one byte early and misses the data chunk.
            put32(body, 5);
            body += QByteArray("INFOx") + '\0';
        }
        body += dataChunk;
    }
    QByteArray riff("RIFF");
    // Counts from "WAVE" on, leaving out the eight bytes of the RIFF header itself. It stays true
    // even when dataSize lies.
    put32(riff, quint32(body.size()));
    return riff + body;
}

// A sine at 16000 frames per second, so 16000 frames are one second. The peak of 12000 leaves room
// below the 16-bit limit.
std::vector<qint16> tone(qsizetype frames, double hertz = 440)
{
    std::vector<qint16> out(frames);
    for (qsizetype i = 0; i < frames; ++i)
        out[i] = qint16(std::lround(12000 * std::sin(2 * std::numbers::pi * hertz * double(i) / 16000)));
    return out;
}

// Neighbouring values differ and none repeats within 30000 frames, so a read that is off by even
// one frame shows up.
std::vector<qint16> ramp(qsizetype frames)
{
    std::vector<qint16> out(frames);
    for (qsizetype i = 0; i < frames; ++i)
        out[i] = qint16(i % 30000 - 15000);
    return out;
}

/// Rising zero crossings per second over the middle of a signal: its pitch, for a pure tone.
double pitch(const std::vector<qint16> &samples)
{
    // Only the middle half is counted, away from whatever the edges do. For 48000 frames that is
    // 24000, or 1.5 seconds; about 660 crossings give 660 × 16000 / 24000 = 440 Hz.
    const std::size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++crossings;
    return crossings * 16000.0 / double(to - from);
}

/// An output with a small buffer that plays only when told, or, when eager, on a fast clock of its own.
class FakeOutput final : public SoundOutput
{
public:
    FakeOutput()
    {
        // Each tick hears 3200 frames, which is 6400 bytes and twice the default capacity, so it
        // empties the buffer and playback runs far faster than real time.
        m_clock.setInterval(5);
        QObject::connect(&m_clock, &QTimer::timeout, &m_clock, [this] { hear(3200); });
    }

    bool startResult = true;
    bool eager = false;
    // In bytes, like the two counters below: 3200 bytes are 1600 frames, a tenth of a second.
    qint64 capacity = 3200;
    qint64 buffered = 0;
    // Adds up over all starts and is never reset, unlike buffered.
    qint64 written = 0;
    int starts = 0;
    bool running = false;

    // Begins with an empty buffer, as a restarted device would. A refused start still counts in
    // starts, which lets a test see that the player tried.
    bool start() override
    {
        ++starts;
        running = startResult;
        buffered = 0;
        if (running && eager)
            m_clock.start();
        return startResult;
    }
    void stop() override
    {
        running = false;
        buffered = 0;
        m_clock.stop();
    }
    // A stopped output has no room, so a write to it takes nothing.
    qint64 bytesFree() const override { return running ? capacity - buffered : 0; }
    qint64 bytesBuffered() const override { return buffered; }
    // Takes only what fits and reports it; the player has to hold on to the rest. The samples are
    // not looked at.
    qint64 write(const char *, qint64 size) override
    {
        const qint64 taken = std::min(size, bytesFree());
        written += taken;
        buffered += taken;
        return taken;
    }
    // Two bytes a frame; hearing more than is buffered leaves the buffer empty, not negative.
    void hear(qint64 frames) { buffered = std::max<qint64>(0, buffered - frames * 2); }

private:
    QTimer m_clock;
};

} // namespace

class tst_WavPlayer final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_count = 0;

    // Numbers the files, so data rows sharing this object do not overwrite each other's fixtures.
    // A failure ends the whole run, since the helper has no file to return.
    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("audio-%1.wav").arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

    // The player owns the fake; output is only a view of it and must not be used once the player
    // is gone.
    std::unique_ptr<WavPlayer> fakePlayer(qsizetype frames, FakeOutput *&output)
    {
        auto fake = std::make_unique<FakeOutput>();
        output = fake.get();
        return std::make_unique<WavPlayer>(write(wavBytes(tone(frames))), std::move(fake));
    }

private Q_SLOTS:
    void openFails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // True when the refusal must be a RecordingError with a message of its own, false when
        // another exception is expected.
        QTest::addColumn<bool>("ownMessage");

        const auto second = tone(16000);
        auto shaped = [&](WavShape shape) { return wavBytes(second, shape); };
        // A null array stands for no file at all, while the empty but non-null one below makes a
        // real file of zero bytes. The test tells them apart with isNull().
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray("") << true;
        QTest::newRow("text file") << QByteArray("这不是音频，只是一行文字。\n") << true;
        // The size is spelled out because the literal contains zero bytes.
        QTest::newRow("RIFF but not WAVE") << QByteArray("RIFF\x04\0\0\0AVI LIST", 16) << true;
        // 12 bytes of RIFF header, 8 of chunk header and only 4 of the 16 format bytes.
        QTest::newRow("header cut inside fmt") << wavBytes(second).left(24) << true;
        // 12 + 8 + 16 = 36 bytes: the format chunk is whole and nothing follows it.
        QTest::newRow("header cut before data") << wavBytes(second).left(36) << true;
        QTest::newRow("stereo") << shaped({.channels = 2}) << true;
        QTest::newRow("44.1 kHz") << shaped({.rate = 44100}) << true;
        QTest::newRow("8-bit") << shaped({.bits = 8}) << true;
        QTest::newRow("float samples") << shaped({.tag = 3, .bits = 32}) << true;
        // The leading tag does not say float here; only the sub-format does, so the reader has to
        // look that far.
        QTest::newRow("extensible float") << shaped({.tag = 3, .bits = 32, .extensible = true}) << true;
        QTest::newRow("data before fmt") << shaped({.dataBeforeFormat = true}) << true;
    }

    void openFails()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ownMessage);
        const QString path = bytes.isNull() ? m_dir.filePath(QStringLiteral("nowhere.wav")) : write(bytes);
        try {
            WavPlayer::factory()(path);
            // Reached only if the broken file was accepted.
            QFAIL("opened");
        } catch (const RecordingError &error) {
            QVERIFY2(ownMessage, qPrintable(error.message()));
            // The message is shown as a sentence, so it must end with a full stop.
            QVERIFY(error.message().endsWith(QStringLiteral("。")));
        } catch (const std::exception &error) {
            QVERIFY2(!ownMessage, error.what());
            QVERIFY(!QString::fromUtf8(error.what()).isEmpty());
        }
    }

    void duration_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("seconds");

        // An empty recording opens normally and is not an error.
        QTest::newRow("no samples") << wavBytes({}) << 0.0;
        QTest::newRow("one frame") << wavBytes({7}) << 1.0 / 16000;
        QTest::newRow("two and a half seconds") << wavBytes(tone(40000)) << 2.5;
        QTest::newRow("chunk before data") << wavBytes(tone(8000), {.listBeforeData = true}) << 0.5;
        QTest::newRow("extensible PCM") << wavBytes(tone(8000), {.extensible = true}) << 0.5;
        // The claimed size cannot be true, so the length has to come from the bytes present: 16000
        // bytes, 8000 frames, half a second.
        QTest::newRow("size left open") << wavBytes(tone(8000), {.dataSize = 0xFFFFFFFFu}) << 0.5;
        // The header promises 64000 bytes, two seconds, but 32000 are there, so one second counts.
        QTest::newRow("data cut short") << wavBytes(tone(16000), {.dataSize = 64000}) << 1.0;
        // The stray byte lies after the data chunk, whose size is right, and must not count as
        // sound.
        QTest::newRow("odd byte at the end") << wavBytes(tone(16000)) + 'x' << 1.0;
    }

    void duration()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, seconds);
        const auto player = WavPlayer::open(write(bytes));
        QCOMPARE(player->duration(), seconds);
        QCOMPARE(player->currentTime(), 0.0);
        QVERIFY(!player->isPlaying());
    }

    void readsSamplesFromAnyFrame_data()
    {
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<qint64>("expected");

        QTest::newRow("start") << qint64(0) << qint64(5000);
        QTest::newRow("middle") << qint64(1234) << qint64(5000);
        // 20000 − 19000 leaves 1000 frames for a buffer of 5000.
        QTest::newRow("near the end") << qint64(19000) << qint64(1000);
        QTest::newRow("at the end") << qint64(20000) << qint64(0);
        QTest::newRow("beyond the end") << qint64(50000) << qint64(0);
        QTest::newRow("before the start") << qint64(-5) << qint64(5000);
    }

    void readsSamplesFromAnyFrame()
    {
        QFETCH(qint64, frame);
        QFETCH(qint64, expected);
        const auto samples = ramp(20000);
        // The extra chunk moves the samples from byte 44 to byte 58, so a reader that assumes a
        // fixed header size returns wrong values.
        WaveReader file(write(wavBytes(samples, {.listBeforeData = true})));
        file.seek(frame);
        std::vector<qint16> out(5000);
        QCOMPARE(qint64(file.read(out)), expected);
        // Seeking clamps to the file, so −5 reads from frame 0 and 50000 from the end.
        const qint64 from = std::clamp<qint64>(frame, 0, 20000);
        for (qint64 i = 0; i < expected; ++i)
            QCOMPARE(out[i], samples[from + i]);
        // A short read is allowed only at the end of the file.
        QVERIFY(file.atEnd() || expected == 5000);
    }

    void seekReadsBack_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("expected");

        // 1.23456 s is frame 19752.96. Rounding to a whole frame would read back 1.2345625, so the
        // position must be kept as it was given.
        QTest::newRow("inside") << 1.23456 << 1.23456;
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("end") << 2.5 << 2.5;
        QTest::newRow("negative") << -3.0 << 0.0;
        QTest::newRow("beyond") << 12.5 << 2.5;
        // Not a number goes to the start, since it compares with neither bound and a plain clamp
        // would let it through.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 2.5;
    }

    void seekReadsBack()
    {
        QFETCH(double, target);
        QFETCH(double, expected);
        const auto player = WavPlayer::open(write(wavBytes(tone(40000))));
        player->setCurrentTime(target);
        QCOMPARE(player->currentTime(), expected);
        QVERIFY(!player->isPlaying());
    }

    void playOnThisMachine()
    {
        // No audio device here: play() must say so at once. Where one exists, it must really run.
        const auto player = WavPlayer::open(write(wavBytes(tone(32000))));
        player->setRate(1.5f);
        player->setCurrentTime(0.75);
        const bool started = player->play();
        if (QMediaDevices::audioOutputs().isEmpty()) {
            QVERIFY(!started);
            QVERIFY(!player->isPlaying());
            QCOMPARE(player->currentTime(), 0.75);
            // Pausing or stopping a player that never started must not move the position; stop()
            // does not rewind either.
            player->pause();
            player->stop();
            QCOMPARE(player->currentTime(), 0.75);
        } else {
            QVERIFY(started);
            QVERIFY(player->isPlaying());
            QVERIFY(player->currentTime() >= 0.75);
            player->pause();
            QVERIFY(!player->isPlaying());
            const double at = player->currentTime();
            QVERIFY(at >= 0.75 && at <= player->duration());
            // Read twice, because a paused position must stand still.
            QCOMPARE(player->currentTime(), at);
        }
    }

    void clampRate_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<float>("expected");

        QTest::newRow("slowest") << 0.75f << 0.75f;
        QTest::newRow("normal") << 1.0f << 1.0f;
        QTest::newRow("fastest") << 2.0f << 2.0f;
        QTest::newRow("too slow") << 0.25f << 0.75f;
        QTest::newRow("too fast") << 8.0f << 2.0f;
        // Not a number falls back to normal speed, not to an end of the range.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 1.0f;
    }

    void clampRate()
    {
        QFETCH(float, rate);
        QFETCH(float, expected);
        QCOMPARE(Stretcher::clampRate(rate), expected);
        Stretcher stretcher;
        // The setter must clamp as the static function does, so no caller can bring in a rate
        // outside 0.75 to 2.
        stretcher.setRate(rate);
        QCOMPARE(stretcher.rate(), expected);
    }

    void stretchKeepsPitch_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("0.75×") << 0.75f;
        QTest::newRow("1×") << 1.0f;
        QTest::newRow("1.25×") << 1.25f;
        QTest::newRow("1.5×") << 1.5f;
        QTest::newRow("2×") << 2.0f;
    }

    void stretchKeepsPitch()
    {
        QFETCH(float, rate);
        // Three seconds; at 1.5× 32000 frames should come out, at 0.75× 64000.
        const auto input = tone(48000, 440);
        const auto output = Stretcher::render(input, rate);
        // The tempo changes the length by the factor, to within a few frames...
        QVERIFY2(std::abs(double(output.size()) - 48000 / rate) <= 2,
                 qPrintable(QStringLiteral("%1 frames").arg(output.size())));
        // ...and leaves the tone where it was; a plain resampler would move it to 440 × rate.
        const double hertz = pitch(output);
        QVERIFY2(std::abs(hertz - 440) < 5, qPrintable(QStringLiteral("%1 Hz").arg(hertz)));
    }

    void positionFollowsWhatWasHeard_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("1×") << 1.0f;
        QTest::newRow("2×") << 2.0f;
        QTest::newRow("0.75×") << 0.75f;
    }

    void positionFollowsWhatWasHeard()
    {
        QFETCH(float, rate);
        FakeOutput *output = nullptr;
        const auto player = fakePlayer(32000, output);
        player->setRate(rate);
        player->setCurrentTime(0.5);
        QVERIFY(player->play());
        QVERIFY(player->isPlaying());
        QCOMPARE(output->written, output->capacity); // topped up at once
        QCOMPARE(player->currentTime(), 0.5);        // nothing heard yet

        // No event loop runs between these lines, so only hear() changes the buffer.
        output->hear(800);
        // Output frames cover rate times as much of the recording: 800 at 2× are 1600 source
        // frames, 0.1 s, giving 0.6.
        QCOMPARE(player->currentTime(), 0.5 + 800 * rate / 16000.0);

        player->pause();
        QVERIFY(!player->isPlaying());
        QVERIFY(!output->running);
        // Stopping the fake empties its buffer, yet frames dropped unheard must not count. At 1×
        // the position stays 0.55, not the 0.6 that was handed over.
        QCOMPARE(player->currentTime(), 0.5 + 800 * rate / 16000.0);

        player->setCurrentTime(1.0);
        QCOMPARE(player->currentTime(), 1.0);
        QVERIFY(player->play());
        // One start for each play(); the seek while paused started nothing.
        QCOMPARE(output->starts, 2);
        QCOMPARE(player->currentTime(), 1.0);
    }

    void seekWhilePlayingGoesOnPlaying()
    {
        FakeOutput *output = nullptr;
        const auto player = fakePlayer(32000, output);
        QVERIFY(player->play());
        output->hear(1000);
        player->setCurrentTime(1.5);
        QVERIFY(player->isPlaying());
        QVERIFY(output->running);
        QCOMPARE(player->currentTime(), 1.5); // the old buffer is gone with the restart
        output->hear(1600);
        // 1600 frames heard since the seek are 0.1 s; the 1000 heard before it no longer matter.
        QCOMPARE(player->currentTime(), 1.6);
    }

    void failedStartKeepsPosition()
    {
        FakeOutput *output = nullptr;
        const auto player = fakePlayer(16000, output);
        output->startResult = false;
        player->setCurrentTime(0.25);
        QVERIFY(!player->play());
        QVERIFY(!player->isPlaying());
        QCOMPARE(player->currentTime(), 0.25);
    }

    // An output that comes after a failed start is looked for again at the next play.
    void outputThatAppearsPlaysAtTheNextPress()
    {
        FakeOutput *output = nullptr;
        const auto player = fakePlayer(16000, output);
        output->startResult = false;
        QVERIFY(!player->play());
        QVERIFY(!player->play());
        output->startResult = true;
        QVERIFY(player->play());
        QVERIFY(player->isPlaying());
        // Both failed attempts asked the output too, so the player does not remember a failure.
        QCOMPARE(output->starts, 3);
    }

    void lateOutput_data()
    {
        QTest::addColumn<QString>("socket"); ///< "server": one that answers, "file": a plain file
        QTest::addColumn<bool>("told");
        QTest::newRow("no socket at all") << "" << false;
        QTest::newRow("a socket file nobody answers at") << "file" << false;
        QTest::newRow("a server that answers") << "server" << true;
    }

    void lateOutput()
    {
        QFETCH(QString, socket);
        QFETCH(bool, told);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("native"));
        QLocalServer server;
        if (socket == QLatin1String("server"))
            QVERIFY(server.listen(path));
        if (socket == QLatin1String("file")) {
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        // The first path does not exist, so the search has to go on to the second. A file being
        // there is not enough either: something must answer the connection.
        const std::optional<QString> note = WavPlayer::lateOutput({dir.filePath(QStringLiteral("missing")), path});
        QCOMPARE(note.has_value(), told);
        if (told)
            QCOMPARE(*note, QStringLiteral("无法播放：音频输出是在 Norva 打开之后才接上的，请重新打开 Norva 后再播放。"));
    }

    void soundServerSockets()
    {
        // The list may mix kinds of address; only the unix: entry and the bare path name sockets,
        // so the tcp one is left out.
        qputenv("PULSE_SERVER", "unix:/run/a/native tcp:host /run/b/native");
        qputenv("PULSE_RUNTIME_PATH", "/run/c");
        qputenv("XDG_RUNTIME_DIR", "/run/user/7");
        // Runs even when the comparison below fails and returns early, so later tests do not see
        // these two variables.
        const auto restore = qScopeGuard([] {
            qunsetenv("PULSE_SERVER");
            qunsetenv("PULSE_RUNTIME_PATH");
        });
        // The order is that of the search: the explicit server list, then the runtime path with
        // /native, then the user's runtime folder with /pulse/native.
        QCOMPARE(WavPlayer::soundServerSockets(),
                 (QStringList{QStringLiteral("/run/a/native"), QStringLiteral("/run/b/native"), QStringLiteral("/run/c/native"),
                              QStringLiteral("/run/user/7/pulse/native")}));
    }

    void endWaitsForTheBufferedTail()
    {
        // The whole file fits in the sink's buffer: handing it over is not the end, hearing it is.
        FakeOutput *output = nullptr;
        const auto player = fakePlayer(800, output);
        QVERIFY(player->play());
        // 800 frames are 1600 bytes, half the buffer, so the file is handed over in one go.
        QCOMPARE(output->written, qint64(1600));
        output->hear(400);
        // Several feed rounds go by and it must not end.
        QVERIFY(!QTest::qWaitFor([&] { return !player->isPlaying(); }, 100));
        // 400 of 800 frames heard, 400 / 16000 = 0.025 s, half the duration.
        QCOMPARE(player->currentTime(), 0.025);
        output->hear(400);
        // Waits with the event loop running, so the player can notice that the buffer has drained.
        QTRY_VERIFY(!player->isPlaying());
        QCOMPARE(player->currentTime(), player->duration());
    }

    void stopsByItselfAtTheEnd_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<double>("from");
        QTest::newRow("1× from the start") << 1.0f << 0.0;
        QTest::newRow("2× from the start") << 2.0f << 0.0;
        QTest::newRow("0.75× from the middle") << 0.75f << 0.4;
        // 12800 frames last 0.8 s, so nothing is left; play() must still succeed and then end by
        // itself.
        QTest::newRow("at the end already") << 1.0f << 0.8;
    }

    void stopsByItselfAtTheEnd()
    {
        QFETCH(float, rate);
        QFETCH(double, from);
        FakeOutput *output = nullptr;
        const auto player = fakePlayer(12800, output);
        // Has to come before play(), since the fake's clock is started only in start().
        output->eager = true;
        player->setRate(rate);
        player->setCurrentTime(from);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 10000);
        QCOMPARE(player->currentTime(), player->duration());
        QVERIFY(!output->running);
        // Output frames for what is left: from 0.4 s at 0.75×, 6400 / 0.75 is about 8533.
        // Comparing with written shows that no tail was lost and nothing handed over twice.
        const double frames = (0.8 - from) * 16000 / rate;
        QVERIFY2(std::abs(double(output->written / 2) - frames) <= 2,
                 qPrintable(QStringLiteral("%1 frames handed").arg(output->written / 2)));
    }
};

// Needs no display, but still creates the application object that the timers and waits above rely
// on.
QTEST_GUILESS_MAIN(tst_WavPlayer)
#include "tst_WavPlayer.moc"
