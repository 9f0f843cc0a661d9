/*
 * Imports generated audio files through RecordingStore::add and checks what lands on disk and in
 * the returned record. Sources are either encoded by ffmpeg from a synthetic tone or written
 * sample by sample, and they sit in a temporary folder apart from the library. After an import,
 * audio.wav is parsed by a small strict reader and its frames are compared with the record's
 * duration and peaks, and several tests also reload the library to see that the saved record
 * equals the returned one. The library folder is shared by the tests but removed before each run,
 * so no test sees another's recordings.
 */
#include "support/Fixtures.h"

#include "library/store/RecordingStore.h"
#include "records/RecordingError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <QtEndian>

#include <cmath>

namespace {

// The failure tests compare these texts with the thrown message character by character, so a
// change of wording in the store has to be repeated here.
const QString decodingMessage = QStringLiteral("录音无法解码，请检查文件或重新导出为 M4A 或 WAV。");
const QString emptyMessage = QStringLiteral("录音为空，请换一个文件。");
const QString typeMessage = QStringLiteral("请选择 M4A、MP3、WAV、AAC、FLAC、AIFF 或 CAF 录音。");

using support::ffmpeg;

// A canonical 16-bit PCM WAV written byte by byte, for sources whose every sample matters.
QByteArray wavBytes(int rate, int channels, const QList<qint16> &samples)
{
    // The argument order differs from the helper's: samples come first there and last here, so
    // that a long sample list can close the call.
    return support::wav(samples, rate, channels);
}

using support::write;

// Result of parsing a WAV. A failure travels as text because the QTest check macros leave the
// function with a plain return, which a helper that returns a value cannot do; the calling test
// verifies that problem is empty before it uses samples.
struct Wave
{
    QString problem; // empty when the file is the working format
    QList<qint16> samples;
};

// Reads audio.wav and insists on the working format: RIFF/WAVE, PCM, 1 channel, 16 kHz, 16 bit.
Wave readWorkingWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {file.errorString(), {}};
    const QByteArray bytes = file.readAll();
    // 44 bytes is the smallest possible file here: 12 for the RIFF header, 24 for a fmt chunk and
    // 8 for the header of an empty data chunk.
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {QStringLiteral("not RIFF/WAVE"), {}};
    // The RIFF size counts everything after its own field, hence 8 less than the file. With 3000
    // frames the file has 44 + 6000 = 6044 bytes and the field must say 6036, so a header left
    // unpatched after streaming is caught.
    if (qFromLittleEndian<quint32>(bytes.constData() + 4) != quint32(bytes.size() - 8))
        return {QStringLiteral("RIFF size does not match the file"), {}};
    qsizetype at = 12;
    bool format = false;
    // Walks the chunks from just behind the RIFF header. Unknown chunks before the audio are
    // skipped, and the loop needs a full 8-byte chunk header to go on.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const char *body = bytes.constData() + at + 8;
        if (id == "fmt ") {
            // The fields depend on each other: one channel of 16 bits gives a block of 2 bytes,
            // and 16000 blocks a second give the byte rate of 32000. All are compared, so a header
            // that is right in rate but inconsistent elsewhere is refused.
            if (qFromLittleEndian<quint16>(body) != 1 || qFromLittleEndian<quint16>(body + 2) != 1
                || qFromLittleEndian<quint32>(body + 4) != 16000
                || qFromLittleEndian<quint32>(body + 8) != 32000
                || qFromLittleEndian<quint16>(body + 12) != 2 || qFromLittleEndian<quint16>(body + 14) != 16)
                return {QStringLiteral("not 16 kHz mono 16-bit PCM"), {}};
            format = true;
        } else if (id == "data") {
            if (!format)
                return {QStringLiteral("data before fmt"), {}};
            // The data chunk has to end exactly where the file ends, which refuses both a
            // truncated file and trailing chunks. For 3000 frames behind a canonical header: 36 +
            // 8 + 6000 = 6044.
            if (at + 8 + qsizetype(size) != bytes.size())
                return {QStringLiteral("data size does not match the file"), {}};
            Wave wave;
            // Written as i + 1 < size because size is unsigned: for an empty chunk size - 1 would
            // wrap round to a huge bound, while this form simply runs zero times.
            for (quint32 i = 0; i + 1 < size; i += 2)
                wave.samples.append(qFromLittleEndian<qint16>(body + i));
            return wave;
        }
        // RIFF chunks start at even offsets, and the padding byte is not part of the stored size.
        // A 5-byte chunk at offset 36 is therefore followed by one at 36 + 8 + 5 + 1 = 50.
        at += 8 + size + (size & 1);
    }
    return {QStringLiteral("no data chunk"), {}};
}

QStringList entries(const QString &folder)
{
    // Hidden entries are listed too, so a leftover dot file fails the comparison. The list comes
    // sorted by name, which is why expected lists are written in that order, and a folder that
    // does not exist gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString sine(int rate, double amplitude, double seconds, const QString &channels)
{
    // aevalsrc gives exact lengths and amplitudes; "c" repeats the expression per channel.
    return QStringLiteral("aevalsrc=%1*sin(2*PI*440*t):s=%2:d=%3:c=%4")
        .arg(amplitude).arg(rate).arg(seconds).arg(channels);
}

} // namespace

class tst_Import : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so it outlasts single tests; init() clears only the
    // library inside it.
    QTemporaryDir m_dir;

    // The path has a non-ASCII parent folder, and nothing in this class creates either level, so a
    // successful import has to make the whole path itself.
    QString library() const { return m_dir.filePath(QStringLiteral("Norva服务版/mine")); }
    // Local time; the record keeps it in UTC.
    const QDateTime importedAt{QDate(2025, 3, 7), QTime(9, 30, 5)};

    // Imports with fixed title, date, time, source label and import moment, so tests vary only the
    // file. newRecordCarriesTheGivenFields() repeats these values and must change along with them.
    Recording add(const QString &file)
    {
        return RecordingStore::add(file, library(), QStringLiteral("周会"), QStringLiteral("2025-03-07"),
                                   QStringLiteral("09:30"), QStringLiteral("录音卡"), importedAt);
    }

private Q_SLOTS:
    // QTest calls this before each test function and again before each data row, so every row
    // starts without a library folder. The last check of failuresLeaveNoFolder() needs that: it
    // expects the folder to be absent when the type is refused.
    void init()
    {
        QDir(library()).removeRecursively();
    }

    // Each row names the file, whose extension matters to both ffmpeg and the importer, and gives
    // the frames expected at 16 kHz: one second is 16000, 2.5 seconds are 40000. A slack of 0 for
    // AAC in M4A and for MP3 demands that encoder delay and padding are trimmed away.
    void convertsEveryAcceptedFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding"); // ffmpeg output options
        QTest::addColumn<QString>("input");        // lavfi source
        QTest::addColumn<int>("frames");           // expected frames of audio.wav
        QTest::addColumn<int>("slack");            // allowed difference, for formats without length info

        const QString stereo44 = sine(44100, 0.5, 1, QStringLiteral("stereo"));
        const QString stereo48 = sine(48000, 0.5, 1, QStringLiteral("stereo"));
        const QStringList none;
        QTest::newRow("aac in m4a, 44.1 kHz stereo")
            << QStringLiteral("talk.m4a") << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}
            << stereo44 << 16000 << 0;
        QTest::newRow("aac in m4a, 48 kHz stereo")
            << QStringLiteral("talk.m4a") << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}
            << stereo48 << 16000 << 0;
        QTest::newRow("mp3, 44.1 kHz stereo")
            << QStringLiteral("talk.mp3") << QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}
            << stereo44 << 16000 << 0;
        QTest::newRow("mp3, 48 kHz stereo")
            << QStringLiteral("talk.mp3") << QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}
            << stereo48 << 16000 << 0;
        // Raw ADTS carries no priming or padding information, so its length is only close.
        QTest::newRow("raw aac, 44.1 kHz stereo")
            << QStringLiteral("talk.aac") << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}
            << stereo44 << 16000 << 800;
        QTest::newRow("flac, 44.1 kHz stereo") << QStringLiteral("talk.flac") << none << stereo44 << 16000 << 0;
        QTest::newRow("flac, 48 kHz stereo") << QStringLiteral("talk.flac") << none << stereo48 << 16000 << 0;
        QTest::newRow("aiff, 48 kHz stereo") << QStringLiteral("talk.aiff") << none << stereo48 << 16000 << 0;
        QTest::newRow("aif, 44.1 kHz stereo") << QStringLiteral("talk.aif")
                                              << QStringList{QStringLiteral("-f"), QStringLiteral("aiff")}
                                              << stereo44 << 16000 << 0;
        QTest::newRow("caf pcm, 48 kHz stereo") << QStringLiteral("talk.caf") << none << stereo48 << 16000 << 0;
        QTest::newRow("caf alac, 44.1 kHz stereo")
            << QStringLiteral("talk.caf") << QStringList{QStringLiteral("-c:a"), QStringLiteral("alac")}
            << stereo44 << 16000 << 0;
        QTest::newRow("wav, 44.1 kHz stereo") << QStringLiteral("talk.wav") << none << stereo44 << 16000 << 0;
        QTest::newRow("wav, 48 kHz stereo, 2.5 s")
            << QStringLiteral("talk.wav") << none << sine(48000, 0.5, 2.5, QStringLiteral("stereo")) << 40000 << 0;
    }

    // Encodes the row's tone, imports it, then checks from the outside in: the folder's files, the
    // WAV header, the length, the level, the peaks and finally the reloaded record.
    void convertsEveryAcceptedFormat()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        QFETCH(QString, input);
        QFETCH(int, frames);
        QFETCH(int, slack);

        QTemporaryDir sources;
        const QString source = sources.filePath(name);
        const QString problem = ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                   QStringLiteral("-i"), input}
                                       + encoding + QStringList{source});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const Recording r = add(source);
        const QString folder = library() + QLatin1Char('/') + r.id;
        const QString ext = QFileInfo(name).suffix();
        // An exact list rather than three existence checks, so that temporary files left by the
        // conversion would show up. The original keeps its extension, while its base name is
        // replaced.
        QCOMPARE(entries(folder), (QStringList{QStringLiteral("audio.wav"), QStringLiteral("original.") + ext,
                                               QStringLiteral("record.json")}));

        const Wave wave = readWorkingWav(folder + QStringLiteral("/audio.wav"));
        QVERIFY2(wave.problem.isEmpty(), qPrintable(wave.problem));
        QVERIFY2(std::abs(wave.samples.size() - frames) <= slack,
                 qPrintable(QStringLiteral("%1 frames").arg(wave.samples.size())));
        // The duration is expected to come from the frames actually written, not from the length
        // the source claims. This matters for raw AAC, where the two may differ.
        QCOMPARE(r.duration, double(wave.samples.size()) / 16000);

        // A steady tone at half scale: every window holds a crest near 16384, so every peak
        // is high, and the mix of two equal channels keeps the level instead of doubling it.
        const qsizetype window = (wave.samples.size() + 399) / 400;
        // Both divisions round up. 16000 frames give a window of 40 and 400 peaks, and 40000
        // frames give a window of 100 and again 400; a remainder gets one shorter window of its
        // own.
        QCOMPARE(r.peaks.size(), (wave.samples.size() + window - 1) / window);
        qint16 loudest = 0;
        for (qint16 s : wave.samples)
            loudest = std::max<qint16>(loudest, qint16(std::abs(s)));
        // Half scale is 16384, with room on both sides for codec overshoot and resampling. Adding
        // the two equal channels would land near full scale, and halving a single one near 8192,
        // both far outside the bounds.
        QVERIFY2(loudest > 15000 && loudest < 18500, qPrintable(QString::number(loudest)));
        QCOMPARE(*std::max_element(r.peaks.begin(), r.peaks.end()), 100);
        // The first and last windows may hold the codec's fade, and a raw AAC stream its
        // priming silence as well; all others are full.
        const qsizetype edge = 2 + (slack + window - 1) / window;
        // Drops edge windows at both ends. Without slack that is 2 + (0 + 39) / 40 = 2 of 400; raw
        // AAC with 16000 frames would lose 2 + (800 + 39) / 40 = 22, enough to cover 800 frames of
        // priming.
        QList<int> inner = r.peaks.mid(edge, r.peaks.size() - 2 * edge);
        const int quietest = *std::min_element(inner.begin(), inner.end());
        QVERIFY2(quietest >= 90, qPrintable(QString::number(quietest)));

        // Reading the library back proves that the saved record holds everything the returned one
        // does, and that the library contains just this recording.
        QCOMPARE(RecordingStore::load(library()), QList<Recording>{r});
    }

    // Both channels carry 0.9 of full scale, so a plain sum would reach 1.8 and be cut off at the
    // 16-bit limits. The expected crest is about 0.9 * 32768 = 29491.
    void mixesLoudStereoWithoutClipping()
    {
        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("loud.wav"));
        const QString problem = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        sine(44100, 0.9, 1, QStringLiteral("stereo")), source});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const Recording r = add(source);
        const Wave wave = readWorkingWav(library() + QLatin1Char('/') + r.id + QStringLiteral("/audio.wav"));
        QVERIFY2(wave.problem.isEmpty(), qPrintable(wave.problem));
        int clipped = 0;
        qint16 loudest = 0;
        for (qint16 s : wave.samples) {
            // Samples at either limit of the 16-bit range count as clipped; a tone at 0.9 has no
            // reason to touch them.
            clipped += s == 32767 || s == -32768;
            loudest = std::max<qint16>(loudest, qint16(std::abs(s)));
        }
        QCOMPARE(clipped, 0);
        // 0.9 of full scale survives as about 0.9: the channels were averaged, not attenuated more.
        QVERIFY2(loudest > 28500 && loudest < 30500, qPrintable(QString::number(loudest)));
    }

    // Two MP3s joined end to end: the stream changes from 44.1 kHz stereo to 48 kHz mono
    // midway, and the decoder stumbles once at the seam.
    void followsAFormatChangeMidway()
    {
        QTemporaryDir sources;
        const QString first = sources.filePath(QStringLiteral("first.mp3"));
        const QString second = sources.filePath(QStringLiteral("second.mp3"));
        // The parts are written without a Xing header. That header holds a frame count, and the
        // one in the first part would describe only the first second of the joined file.
        for (const auto &[path, input] : {std::pair{first, sine(44100, 0.5, 1, QStringLiteral("stereo"))},
                                          std::pair{second, sine(48000, 0.5, 1, QStringLiteral("mono"))}}) {
            const QString problem = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), input,
                                            QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                            QStringLiteral("-write_xing"), QStringLiteral("0"), path});
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        QFile a(first), b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QString joined = sources.filePath(QStringLiteral("joined.mp3"));
        QVERIFY(write(joined, a.readAll() + b.readAll()));

        const Recording r = add(joined);
        const Wave wave = readWorkingWav(library() + QLatin1Char('/') + r.id + QStringLiteral("/audio.wav"));
        QVERIFY2(wave.problem.isEmpty(), qPrintable(wave.problem));
        // Two seconds, give or take the encoder delay and padding of each part.
        QVERIFY2(wave.samples.size() >= 32000 && wave.samples.size() <= 33600,
                 qPrintable(QString::number(wave.samples.size())));
        const qsizetype window = (wave.samples.size() + 399) / 400;
        // 32000 frames give a window of 80, which puts the seam near window 200. The indices below
        // thus probe two places in each half, and 370 stays in range for any length accepted
        // above.
        QCOMPARE(r.peaks.size(), (wave.samples.size() + window - 1) / window);
        // The tone is there on both sides of the seam (the decoder comes out of the seam a
        // little louder, as it does for the ffmpeg tool, hence no closer bound).
        for (int window : {20, 100, 300, 370})
            QVERIFY2(r.peaks[window] >= 80, qPrintable(QStringLiteral("%1: %2").arg(window).arg(r.peaks[window])));
    }

    // A source already in the working format must come through with every sample unchanged: no
    // dither, gain or resampling delay.
    void workingFormatSourceIsStillConvertedExactly()
    {
        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("mono16k.wav"));
        QList<qint16> samples;
        // Yields a ramp in steps of 37 that wraps within -10000 to 10000: frame 540 is 9980 and
        // frame 541 is -9984. Neighbours always differ, so a shift by a single frame fails the
        // comparison.
        for (int i = 0; i < 3000; ++i)
            samples.append(qint16((i * 37) % 20001 - 10000));
        QVERIFY(write(source, wavBytes(16000, 1, samples)));

        const Recording r = add(source);
        const QString folder = library() + QLatin1Char('/') + r.id;
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/original.wav")));
        const Wave wave = readWorkingWav(folder + QStringLiteral("/audio.wav"));
        QVERIFY2(wave.problem.isEmpty(), qPrintable(wave.problem));
        QCOMPARE(wave.samples, samples);
        QCOMPARE(r.duration, 3000.0 / 16000);
    }

    // The window W is the frame count divided by 400, rounded up, and each peak is scaled against
    // the loudest sample of the whole recording. Sources are mono at 16 kHz so that these exact
    // samples reach the peak calculation.
    void peaksFollowTheWindowRule_data()
    {
        QTest::addColumn<QList<qint16>>("samples"); // 16 kHz mono source
        QTest::addColumn<QList<int>>("peaks");

        // The only sample is also the loudest, so it scores 100 whatever its level, and its sign
        // does not matter.
        QTest::newRow("1 frame") << QList<qint16>{-1200} << QList<int>{100};
        QTest::newRow("400 frames") << QList<qint16>(400, 9000) << QList<int>(400, 100);
        // W = 2: 200 full windows and a last one of a single frame.
        QTest::newRow("401 frames") << QList<qint16>(401, -9000) << QList<int>(201, 100);
        // W = 3: 333 full windows and a last one of a single frame.
        QTest::newRow("1000 frames") << QList<qint16>(1000, 9000) << QList<int>(334, 100);
        // The loudest sample is 0 here, so there is nothing to scale against; the peaks must come
        // out as 0.
        QTest::newRow("silence") << QList<qint16>(16000, 0) << QList<int>(400, 0);

        // W = 2: the first half at half scale, the second at an eighth: a quarter of the loudest.
        QList<qint16> quarter;
        // Signs alternate, so an average over a window would cancel to 0 while the magnitude
        // stays. The scale is not linear: 4096 against 16384 is a ratio of 0.25, yet scores 41.
        for (int i = 0; i < 800; ++i)
            quarter.append(qint16(i < 400 ? (i % 2 ? 16384 : -16384) : (i % 2 ? 4096 : -4096)));
        QTest::newRow("a quarter of the loudest") << quarter << (QList<int>(200, 100) + QList<int>(200, 41));

        // One loud frame in each of the first two windows, the rest silent: only the
        // window's largest magnitude counts, wherever it sits.
        QList<qint16> sparse(1000, 0); // W = 3
        sparse[0] = 20000;
        // Frame 5 falls in window 5 / 3 = 1. Its ratio of 5000 to 20000 is again 0.25 and gives
        // 41, this time from a negative sample.
        sparse[5] = -5000; // window 1
        sparse[999] = 20000; // last window, a single frame
        QList<int> sparsePeaks(334, 0);
        sparsePeaks[0] = 100;
        sparsePeaks[1] = 41;
        sparsePeaks[333] = 100;
        QTest::newRow("largest magnitude per window") << sparse << sparsePeaks;
    }

    void peaksFollowTheWindowRule()
    {
        QFETCH(QList<qint16>, samples);
        QFETCH(QList<int>, peaks);

        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("fixture.wav"));
        QVERIFY(write(source, wavBytes(16000, 1, samples)));

        const Recording r = add(source);
        QCOMPARE(r.peaks, peaks);
        QCOMPARE(r.duration, double(samples.size()) / 16000);
        QCOMPARE(RecordingStore::load(library()), QList<Recording>{r});
    }

    void newRecordCarriesTheGivenFields()
    {
        QTemporaryDir sources;
        // The upper-case extension has to be accepted and stored in lower case as original.m4a.
        // The container is named to ffmpeg outright instead of being left to the file name.
        const QString source = sources.filePath(QStringLiteral("Talk.M4A"));
        const QString problem = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        sine(44100, 0.5, 1, QStringLiteral("stereo")), QStringLiteral("-c:a"),
                                        QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("ipod"), source});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const Recording r = add(source);

        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(r.id).hasMatch());
        QCOMPARE(r.title, QStringLiteral("周会"));
        QCOMPARE(r.date, QStringLiteral("2025-03-07"));
        QCOMPARE(r.time, QStringLiteral("09:30"));
        QCOMPARE(r.source, QStringLiteral("录音卡"));
        QVERIFY(r.segments.isEmpty());
        QCOMPARE(r.method, QString());
        QVERIFY(!r.failure.has_value());
        QVERIFY(r.imported.has_value());
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                     .match(*r.imported).hasMatch(),
                 qPrintable(*r.imported));
        // QDateTime compares moments, not clock readings, so the UTC text matches the local
        // importedAt in any time zone. importedAt has whole seconds, so the text loses nothing.
        QCOMPARE(QDateTime::fromString(*r.imported, Qt::ISODate), importedAt);

        const QString folder = library() + QLatin1Char('/') + r.id;
        QCOMPARE(entries(folder), (QStringList{QStringLiteral("audio.wav"), QStringLiteral("original.m4a"),
                                               QStringLiteral("record.json")}));
        QFile original(folder + QStringLiteral("/original.m4a"));
        QFile given(source);
        QVERIFY(original.open(QIODevice::ReadOnly) && given.open(QIODevice::ReadOnly));
        // The original is kept byte for byte, not rewritten on its way into the library.
        QCOMPARE(original.readAll(), given.readAll());
        QCOMPARE(RecordingStore::load(library()), QList<Recording>{r});
    }

    // The store does not refuse or merge a repeated file; each import gets its own id and folder.
    void twoImportsOfOneFileGiveTwoRecordings()
    {
        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("same.wav"));
        QVERIFY(write(source, wavBytes(16000, 1, QList<qint16>(1600, 100))));

        const Recording first = add(source);
        const Recording second = add(source);
        QVERIFY(first.id != second.id);
        QCOMPARE(RecordingStore::load(library()).size(), 2);
    }

    // The fixture column is a small command language: a known prefix or word tells the test how to
    // make the source, and anything else is written out as the file's content, including the empty
    // array.
    void failuresLeaveNoFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("fixture"); // "ffmpeg:<lavfi source>" or the file's bytes
        QTest::addColumn<QString>("message");    // empty: any platform error

        QTest::newRow("ogg is not accepted")
            << QStringLiteral("notes.ogg") << QByteArray("ffmpeg:") + sine(16000, 0.5, 1, QStringLiteral("mono")).toUtf8()
            << typeMessage;
        // The bytes are a valid WAV, so the refusal can only come from the missing extension.
        QTest::newRow("no extension") << QStringLiteral("talk") << wavBytes(16000, 1, {1, 2, 3}) << typeMessage;
        QTest::newRow("wav without frames") << QStringLiteral("empty.wav")
                                            << QByteArray("ffmpeg-empty:wav") << emptyMessage;
        QTest::newRow("aiff without frames") << QStringLiteral("empty.aiff")
                                             << QByteArray("ffmpeg-empty:aiff") << emptyMessage;
        // The length is passed because the literal contains zero bytes, which would end it early.
        // It is split in two since the f of ftyp is a hex digit and would otherwise be read as
        // part of the escape before it.
        QTest::newRow("damaged m4a") << QStringLiteral("broken.m4a")
                                     << QByteArray("\x00\x00\x00\x18" "ftypM4A garbage that is no audio", 36)
                                     << decodingMessage;
        QTest::newRow("m4a cut short") << QStringLiteral("cut.m4a") << QByteArray("ffmpeg-cut:m4a")
                                       << decodingMessage;
        QTest::newRow("noise named mp3") << QStringLiteral("noise.mp3") << QByteArray(4000, '\x5a')
                                         << decodingMessage;
        // A file of zero bytes counts as undecodable, unlike the rows above that have a proper
        // header but no frames and are reported as empty.
        QTest::newRow("empty file") << QStringLiteral("zero.flac") << QByteArray() << decodingMessage;
        QTest::newRow("missing source") << QStringLiteral("missing.wav") << QByteArray("missing")
                                        << QStringLiteral("找不到「{source}」。");
        // Read for ever if it were opened.
        QTest::newRow("a pipe") << QStringLiteral("pipe.wav") << QByteArray("fifo")
                                << QStringLiteral("「{source}」不是普通文件，请选择录音文件。");
    }

    void failuresLeaveNoFolder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, fixture);
        QFETCH(QString, message);

        QTemporaryDir sources;
        const QString source = sources.filePath(name);
        // The colon belongs to the prefix: ffmpeg-empty: and ffmpeg-cut: do not match it and reach
        // their own branches. The container is forced to WAV, so notes.ogg holds audio in an
        // accepted format and is refused for its name alone.
        if (fixture.startsWith("ffmpeg:")) {
            const QString problem = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QString::fromUtf8(fixture.mid(7)), QStringLiteral("-f"),
                                            QStringLiteral("wav"), source});
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else if (fixture.startsWith("ffmpeg-empty:")) {
            // Zero audio frames leave a file with headers only. The container follows from the
            // extension of source; the text after the colon in the fixture is not read.
            const QString problem = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("anullsrc=r=16000:cl=mono"), QStringLiteral("-frames:a"),
                                            QStringLiteral("0"), source});
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else if (fixture.startsWith("ffmpeg-cut:")) {
            // The index of an MP4 comes after its audio, so the first half alone cannot be opened.
            const QString whole = sources.filePath(QStringLiteral("whole.m4a"));
            const QString problem = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            sine(44100, 0.5, 2, QStringLiteral("stereo")), QStringLiteral("-c:a"),
                                            QStringLiteral("aac"), whole});
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QFile file(whole);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(write(source, file.read(file.size() / 2)));
        } else if (fixture == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
        } else if (fixture != "missing") {
            QVERIFY(write(source, fixture));
        }
        // The temporary folder has a new name on each run, so the path can only be filled in here.
        message.replace(QStringLiteral("{source}"), source);

        try {
            add(source);
            QFAIL("the import succeeded");
        } catch (const RecordingError &error) {
            // A RecordingError is accepted only where the row gives its text, and any other
            // exception only where the row gives none.
            QVERIFY2(!message.isEmpty(), qPrintable(error.message()));
            QCOMPARE(error.message(), message);
        } catch (const std::exception &error) {
            QVERIFY2(message.isEmpty(), error.what());
        }
        // An unsupported type must be refused before anything is created, the library folder
        // included. Later failures may leave the library behind, but nothing inside it.
        if (message == typeMessage)
            QVERIFY(!QFileInfo::exists(library()));
        else
            QCOMPARE(entries(library()), QStringList());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below belongs
// to it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Import)
#include "tst_Import.moc"
