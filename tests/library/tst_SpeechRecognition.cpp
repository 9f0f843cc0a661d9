// One real recognition: Mandarin spoken by espeak-ng, imported like any recording, then
// transcribed by native-speech.mjs with the Whisper model that users download.

#include "analysis/ServiceModel.h"
#include "library/RecordingStore.h"
#include "library/Transcription.h"
#include "records/RecordingError.h"

#include <QCoroTask>
#include <QDir>
#include <QtEndian>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

using namespace RecordingStore;

namespace {

constexpr int ttsRate = 22050; // espeak-ng's own rate; the import resamples to 16 kHz

// Two stretches of speech with silence before, between and after them.
const QString firstPart = QStringLiteral("今天上午我们开会讨论了下个月的产品计划。大家都同意先完成用户调研，然后再决定设计方案。");
const QString secondPart = QStringLiteral("下午三点我要给客户打电话，确认合同的细节。明天早上请把会议记录发给我。");
constexpr double leadingSilence = 2.0;
constexpr double middleSilence = 4.0;
constexpr double trailingSilence = 1.5;

// Where the downloaded model stays between runs; NORVA_TEST_MODELS overrides it.
QString cacheRoot()
{
    const QString chosen = qEnvironmentVariable("NORVA_TEST_MODELS");
    if (!chosen.isEmpty())
        return chosen;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/norva-test-models");
}

// The 16-bit samples of a WAV file espeak-ng wrote.
std::optional<QByteArray> samplesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (id == "data")
            return bytes.mid(at + 8, std::min<qsizetype>(size, bytes.size() - at - 8));
        at += 8 + size + (size % 2);
    }
    return std::nullopt;
}

std::optional<QByteArray> speak(const QString &text, const QString &folder, const QString &name)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty())
        return std::nullopt;
    const QString wav = folder + QLatin1Char('/') + name;
    // The pinyin voice: Debian's plain cmn voice reads some tone numbers of its own
    // dictionary as English words; this one reads the same characters as Mandarin.
    QProcess process;
    process.start(espeak, {QStringLiteral("-v"), QStringLiteral("cmn-latn-pinyin"), QStringLiteral("-w"), wav, text});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    return samplesOf(wav);
}

QByteArray silence(double seconds)
{
    return QByteArray(int(seconds * ttsRate) * 2, '\0');
}

void writeWave(const QString &path, const QByteArray &samples)
{
    QByteArray header("RIFF");
    auto put32 = [&header](quint32 v) { header.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&header](quint16 v) { header.append(reinterpret_cast<const char *>(&v), 2); };
    put32(quint32(36 + samples.size()));
    header += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(ttsRate);
    put32(ttsRate * 2);
    put16(2);
    put16(16);
    header += "data";
    put32(quint32(samples.size()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(header + samples) == header.size() + samples.size());
}

// Characters only: the error rate is about what was heard, not how it was punctuated.
QList<uint> hanzi(const QString &text)
{
    QList<uint> out;
    for (const uint c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            out << c;
    }
    return out;
}

double characterErrorRate(const QString &reference, const QString &heard)
{
    const QList<uint> a = hanzi(reference);
    const QList<uint> b = hanzi(heard);
    std::vector<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return double(row[b.size()]) / double(a.size());
}

// Runs a task on this thread's event loop; a failure comes back as its message.
template<typename T>
std::optional<T> await(QCoro::Task<T> task, QString &failure, int timeout)
{
    std::optional<T> value;
    bool finished = false;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            value = co_await task;
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        finished = true;
        loop.quit();
    };
    QCoro::Task<> running = body();
    if (!finished) {
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!finished)
        failure = QStringLiteral("did not finish in time");
    return value;
}

QCoro::Task<bool> prepareAll(QString root, QList<ServiceModel> files, std::optional<ServiceModel::Failure::Kind> *kind)
{
    for (const ServiceModel &file : files) {
        try {
            co_await ServiceModel::prepare(root, file);
        } catch (const ServiceModel::Failure &failure) {
            *kind = failure.kind();
            throw;
        }
    }
    co_return true;
}

} // namespace

class tst_SpeechRecognition final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recognisesSpokenMandarin()
    {
        // The model, through the same download and verification users get.
        const QString root = cacheRoot();
        QVERIFY(QDir().mkpath(root));
        std::optional<ServiceModel::Failure::Kind> kind;
        QString failure;
        const auto prepared = await(prepareAll(root, speechModelFiles(), &kind), failure, 30 * 60 * 1000);
        if (!prepared && kind == ServiceModel::Failure::Kind::network)
            QSKIP(qPrintable(QStringLiteral("the speech model cannot be downloaded here: ") + failure));
        QVERIFY2(prepared, qPrintable(failure));

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const auto first = speak(firstPart, work.path(), QStringLiteral("first.wav"));
        const auto second = speak(secondPart, work.path(), QStringLiteral("second.wav"));
        QVERIFY2(first && second, "espeak-ng (installed by tools/setup) could not speak");
        const double secondStarts = leadingSilence + double(first->size()) / 2 / ttsRate + middleSilence;
        const QString spoken = work.filePath(QStringLiteral("spoken.wav"));
        writeWave(spoken, silence(leadingSilence) + *first + silence(middleSilence) + *second + silence(trailingSilence));

        const QString library = work.filePath(QStringLiteral("mine"));
        QVERIFY(QDir().mkpath(library));
        const Recording imported = add(spoken, library, QStringLiteral("会议"), QStringLiteral("2026-01-05"),
                                       QStringLiteral("09:30"), QStringLiteral("测试"));

        const Locations locations{QStringLiteral(NORVA_BIN), QStringLiteral(NORVA_RESOURCES), root};
        QVERIFY(speechAvailable(locations));
        const auto result = await(transcribe(imported, library, locations), failure, 20 * 60 * 1000);
        QVERIFY2(result, qPrintable(failure));
        QVERIFY2(!result->failure, qPrintable(result->failure.value_or(QString())));
        QCOMPARE(result->method, QStringLiteral("本机转写"));

        QString heard;
        for (const Segment &segment : result->segments)
            heard += segment.text;
        const double rate = characterErrorRate(firstPart + secondPart, heard);
        qInfo("heard: %s", qPrintable(heard));
        qInfo("character error rate: %.3f over %lld characters", rate, qlonglong(hanzi(firstPart + secondPart).size()));
        // Whisper small reads AISHELL-1 at about 10 % CER; espeak-ng's synthetic voice is
        // further from what it learnt than read human speech, and it came out at 14 % here.
        // A fault in the chain (model conversion, language, script, lost or repeated
        // pieces, silence turned into text) shows as 50 % or more, so 25 % tells a working
        // recogniser from a broken one with room for the model's own slips.
        QVERIFY2(rate < 0.25, qPrintable(QStringLiteral("CER %1").arg(rate)));

        // Starts rise and lie inside the audio; the silence at the start gives no text, and
        // the second stretch is found where it was put.
        QVERIFY(!result->segments.isEmpty());
        for (qsizetype i = 0; i < result->segments.size(); ++i) {
            const double start = result->segments[i].start;
            QVERIFY2(start >= 0 && start < imported.duration, qPrintable(QString::number(start)));
            if (i > 0)
                QVERIFY2(start > result->segments[i - 1].start, qPrintable(QString::number(start)));
        }
        QVERIFY2(result->segments.first().start >= leadingSilence - 0.5,
                 qPrintable(QString::number(result->segments.first().start)));
        const bool secondFound = std::any_of(result->segments.begin(), result->segments.end(), [&](const Segment &s) {
            return std::abs(s.start - secondStarts) < 0.6;
        });
        QVERIFY2(secondFound, qPrintable(QStringLiteral("no segment starts near %1 s").arg(secondStarts)));
    }
};

QTEST_GUILESS_MAIN(tst_SpeechRecognition)
#include "tst_SpeechRecognition.moc"
