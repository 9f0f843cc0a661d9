// One real recognition: Mandarin spoken by espeak-ng, imported like any recording, then
// transcribed by native-speech.mjs with the Whisper model that users download.

#include "library/models/ServiceModel.h"
#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"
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

// A working day's talk: sentences of the kind the recordings hold.
const QStringList daySentences{
    QStringLiteral("今天上午我们先把上个月的销售数据过一遍。"),
    QStringLiteral("华南区的回款比预计慢了两个星期。"),
    QStringLiteral("财务部希望我们在月底之前把合同都签完。"),
    QStringLiteral("新产品的测试版本下周一可以发给客户。"),
    QStringLiteral("市场部提出要在展会上做一次现场演示。"),
    QStringLiteral("客户对报价还有一些疑问，需要再沟通一次。"),
    QStringLiteral("技术团队说登录页面的问题已经修好了。"),
    QStringLiteral("下个月我们计划招聘两名新的工程师。"),
    QStringLiteral("请大家在周五之前提交本季度的工作总结。"),
    QStringLiteral("项目的预算还需要总经理最后审批。"),
    QStringLiteral("我下午三点要给供应商打电话确认交货时间。"),
    QStringLiteral("仓库那边反映上周的货物有一部分损坏了。"),
    QStringLiteral("我们需要尽快找到一家新的物流公司。"),
    QStringLiteral("培训课程安排在下周三的下午两点。"),
    QStringLiteral("会议室的投影仪又坏了，请行政部门处理。"),
    QStringLiteral("明天早上请把会议记录发给所有参会的人。"),
    QStringLiteral("这个季度的目标是把成本降低百分之十。"),
    QStringLiteral("客户希望我们提供更详细的售后服务方案。"),
    QStringLiteral("下次开会的时间定在周四上午十点。"),
    QStringLiteral("好的，今天的会就先开到这里，谢谢大家。"),
};

QString letters(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            out += c;
    }
    return out;
}

} // namespace

class tst_SpeechRecognition final : public QObject
{
    Q_OBJECT

    QString m_root;
    QTemporaryDir m_work;
    QString m_library;

    Locations locations() const { return {QStringLiteral(NORVA_BIN), QStringLiteral(NORVA_RESOURCES), m_root}; }

    Recording import(const QString &path, const QString &title)
    {
        return add(path, m_library, title, QStringLiteral("2026-01-05"), QStringLiteral("09:30"), QStringLiteral("测试"),
                   QDateTime(QDate(2026, 1, 5), QTime(10, 0)));
    }

    std::optional<Recording> transcribed(const Recording &recording, QString &failure)
    {
        return await(transcribe(recording, m_library, locations()), failure, 20 * 60 * 1000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The model, through the same download and verification users get.
        m_root = cacheRoot();
        QVERIFY(QDir().mkpath(m_root));
        std::optional<ServiceModel::Failure::Kind> kind;
        QString failure;
        const auto prepared = await(prepareAll(m_root, speechModelFiles(), &kind), failure, 30 * 60 * 1000);
        if (!prepared && (kind == ServiceModel::Failure::Kind::network || kind == ServiceModel::Failure::Kind::refused))
            QSKIP(qPrintable(QStringLiteral("the speech model cannot be downloaded here: ") + failure));
        QVERIFY2(prepared, qPrintable(failure));
        QVERIFY(speechAvailable(locations()));
        QVERIFY(m_work.isValid());
        m_library = m_work.filePath(QStringLiteral("mine"));
        QVERIFY(QDir().mkpath(m_library));
    }

    void recognisesSpokenMandarin()
    {
        QString failure;
        const auto first = speak(firstPart, m_work.path(), QStringLiteral("first.wav"));
        const auto second = speak(secondPart, m_work.path(), QStringLiteral("second.wav"));
        QVERIFY2(first && second, "espeak-ng (installed by tools/setup) could not speak");
        const double secondStarts = leadingSilence + double(first->size()) / 2 / ttsRate + middleSilence;
        const QString spoken = m_work.filePath(QStringLiteral("spoken.wav"));
        writeWave(spoken, silence(leadingSilence) + *first + silence(middleSilence) + *second + silence(trailingSilence));

        const Recording imported = import(spoken, QStringLiteral("会议"));
        const auto result = transcribed(imported, failure);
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

    // A meeting of more than two minutes with twenty stretches of speech between pauses:
    // the recogniser ends on its own, and its lines follow the whole of it.
    void recognisesALongRecordingToTheEnd()
    {
        QByteArray audio = silence(1.0);
        QList<std::pair<double, double>> spans; // where each sentence lies, in seconds
        for (qsizetype i = 0; i < daySentences.size(); ++i) {
            const auto said = speak(daySentences[i], m_work.path(), QStringLiteral("day%1.wav").arg(i));
            QVERIFY2(said, "espeak-ng (installed by tools/setup) could not speak");
            const double from = double(audio.size()) / 2 / ttsRate;
            audio += *said;
            spans.append({from, double(audio.size()) / 2 / ttsRate});
            audio += silence(1.6 + double(i % 4)); // pauses of 1.6 to 4.6 s
        }
        const QString path = m_work.filePath(QStringLiteral("day.wav"));
        writeWave(path, audio);
        const Recording imported = import(path, QStringLiteral("周会"));
        QVERIFY2(imported.duration >= 120, qPrintable(QString::number(imported.duration)));

        QString failure;
        const auto result = transcribed(imported, failure);
        QVERIFY2(result, qPrintable(failure));
        QVERIFY2(!result->failure, qPrintable(result->failure.value_or(QString())));
        const QList<Segment> &lines = result->segments;
        QString heard;
        for (const Segment &line : lines)
            heard += line.text + QLatin1Char('\n');
        qInfo("heard:\n%s", qPrintable(heard));

        for (qsizetype i = 1; i < lines.size(); ++i) {
            QVERIFY2(lines[i].start > lines[i - 1].start, qPrintable(lines[i].text));
            QVERIFY2(letters(lines[i].text) != letters(lines[i - 1].text), qPrintable(lines[i].text));
        }
        // Lines cover the audio: nearly every sentence has a line that starts inside it
        // (Whisper may join two short ones), and the last ones are there too.
        qsizetype found = 0;
        for (const auto &[from, to] : spans) {
            found += std::any_of(lines.begin(), lines.end(),
                                 [&](const Segment &s) { return s.start >= from - 0.6 && s.start <= to; });
        }
        QVERIFY2(found >= spans.size() * 3 / 4, qPrintable(QStringLiteral("%1 of %2 sentences").arg(found).arg(spans.size())));
        QVERIFY2(lines.last().start >= spans.at(spans.size() - 2).first - 0.6, qPrintable(lines.last().text));

        // espeak-ng reads these sentences less clearly than the two above (26 % here); lost,
        // repeated or invented lines push it far past the bound.
        const double rate = characterErrorRate(daySentences.join(QString()), heard);
        qInfo("character error rate: %.3f", rate);
        QVERIFY2(rate < 0.35, qPrintable(QStringLiteral("CER %1").arg(rate)));
    }

    void keepsWhatIsSaidAgainAndWritesTheUsersNames()
    {
        const QString named = QStringLiteral("刘锦丽下午会把科锐达的合同发过来。");
        const QString again = QStringLiteral("会议室的投影仪又坏了，请行政部门处理。");
        const QString yes = QStringLiteral("好的。");
        QByteArray audio = silence(1.0);
        int index = 0;
        // Where the sentence said twice lies, in seconds.
        QList<std::pair<double, double>> saidAgain;
        for (const QString &sentence : {named, again, yes, again, yes}) {
            const auto said = speak(sentence, m_work.path(), QStringLiteral("again%1.wav").arg(index++));
            QVERIFY2(said, "espeak-ng (installed by tools/setup) could not speak");
            const double from = audio.size() / 2.0 / ttsRate;
            audio += *said;
            if (sentence == again)
                saidAgain.append({from, audio.size() / 2.0 / ttsRate});
            audio += silence(2.0);
        }
        const QString path = m_work.filePath(QStringLiteral("again.wav"));
        writeWave(path, audio);
        const Recording imported = import(path, QStringLiteral("例会"));

        SpeechWatch watch;
        watch.words = {QStringLiteral("刘锦丽"), QStringLiteral("科锐达")};
        QString failure;
        const auto result = await(transcribe(imported, m_library, locations(), speechModelFiles(), watch), failure,
                                  20 * 60 * 1000);
        QVERIFY2(result, qPrintable(failure));
        QVERIFY2(!result->failure, qPrintable(result->failure.value_or(QString())));
        QCOMPARE(result->speechModel, QStringLiteral("whisper-small"));
        QString heard;
        for (const Segment &line : result->segments)
            heard += line.text + QLatin1Char('\n');
        qInfo("heard:\n%s", qPrintable(heard));
        // The sentence said again is there twice, each time in its own time and the same both
        // times (however well Whisper hears its words), the names as the list spells them.
        QStringList heardAgain;
        for (const auto &[from, to] : saidAgain) {
            QString text;
            for (const Segment &line : result->segments) {
                if (line.start >= from - 0.6 && line.start <= to)
                    text += line.text;
            }
            heardAgain.append(text);
        }
        QVERIFY2(heardAgain.at(0).size() >= again.size() / 2, qPrintable(heard));
        QVERIFY2(characterErrorRate(heardAgain.at(0), heardAgain.at(1)) < 0.2, qPrintable(heard));
        QVERIFY2(heard.contains(QStringLiteral("刘锦丽")) && heard.contains(QStringLiteral("科锐达")), qPrintable(heard));
    }

    void noiseAndToneGiveNoText_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("noise") << QStringLiteral("anoisesrc=d=60:c=pink:a=0.3");
        QTest::newRow("tone") << QStringLiteral("sine=f=440:d=60");
    }

    void noiseAndToneGiveNoText()
    {
        QFETCH(QString, source);
        const QString path = m_work.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".wav"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source, path});
        QVERIFY2(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0, "ffmpeg (installed by tools/setup) failed");
        Recording before = import(path, QString::fromLatin1(QTest::currentDataTag()));
        before.segments = {{0, QStringLiteral("手动补录的一句")}};
        save(before, m_library);

        QString failure;
        const auto result = transcribed(before, failure);
        QVERIFY2(result, qPrintable(failure));
        QCOMPARE(result->failure, SpeechFailure::nothingHeard());
        QCOMPARE(result->segments, before.segments);
    }
};

QTEST_GUILESS_MAIN(tst_SpeechRecognition)
#include "tst_SpeechRecognition.moc"
