#pragma once

// A library for the benchmarks: recordings of 300 lines of made-up Mandarin with a Zipf-like
// spread of words, four a day from 2020-01-01 on, kept between runs (a marker names the size).

#include "library/store/RecordingStore.h"
#include "library/audio/WaveFile.h"

#include <QDateTime>

#include <QDate>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace bench {

constexpr int linesEach = 300;
// Characters of everyday Mandarin, from which the bench makes a vocabulary of words with a
// Zipf-like spread, so that lines vary as speech does and queries find a realistic share.
inline const QString characters = QStringLiteral(
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多天"
    "而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与"
    "高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东"
    "政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张"
    "活难神数件安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接"
    "它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花快条院变联言"
    "权往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令"
    "黄德收脸钱党倒未持取设始版双历越史商千片容研像找友孩站广罗张价单客户同预算财务确认货测试会议录招聘款物流仓库方案");

inline QStringList makeVocabulary(std::mt19937 &random)
{
    std::uniform_int_distribution<int> pick(0, int(characters.size()) - 1);
    std::uniform_int_distribution<int> length(0, 9);
    QStringList vocabulary;
    for (int i = 0; i < 4000; ++i) {
        const int n = length(random);
        QString word;
        for (int c = 0, size = n < 2 ? 1 : n < 9 ? 2 : 3; c < size; ++c)
            word += characters.at(pick(random));
        vocabulary.append(word);
    }
    return vocabulary;
}

// Picks the n-th word with a weight of 1 / (n + 1).
class Zipf
{
public:
    explicit Zipf(int size)
    {
        double sum = 0;
        for (int n = 0; n < size; ++n)
            m_cumulative.push_back(sum += 1.0 / (n + 1));
    }
    int operator()(std::mt19937 &random) const
    {
        const double at = std::uniform_real_distribution<double>(0, m_cumulative.back())(random);
        return int(std::lower_bound(m_cumulative.begin(), m_cumulative.end(), at) - m_cumulative.begin());
    }

private:
    std::vector<double> m_cumulative;
};

inline Recording make(int n, const QStringList &vocabulary, std::mt19937 &random)
{
    Recording r;
    r.id = QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
    r.title = QStringLiteral("会议 %1").arg(n);
    r.date = QDate(2020, 1, 1).addDays(n / 4).toString(Qt::ISODate);
    r.time = QStringLiteral("%1:00").arg(8 + n % 4 * 2, 2, 10, QLatin1Char('0'));
    r.source = QStringLiteral("录音卡");
    r.duration = linesEach * 6;
    r.method = TranscriptMethod::recognised;
    static const Zipf zipf(int(vocabulary.size()));
    std::uniform_int_distribution<int> words(6, 16);
    for (int i = 0; i < linesEach; ++i) {
        QString text;
        for (int w = 0, count = words(random); w < count; ++w) {
            text += vocabulary.at(zipf(random));
            if (w == count / 2)
                text += QStringLiteral("，");
        }
        r.segments.append({double(i * 6), text + QStringLiteral("。")});
    }
    return r;
}

/// A new recording as the program makes one: imported from a second of audio, then given
/// the lines of recording n as its transcript is saved. Returns its id.
inline QString addRecording(const QString &library, int n, const QStringList &vocabulary, std::mt19937 &random)
{
    const QString wav = QDir::temp().filePath(QStringLiteral("norva-bench-second.wav"));
    {
        WaveWriter writer(wav, 16000, 1);
        const std::vector<int16_t> silence(16000, 0);
        writer.write(silence.data(), qint64(silence.size()));
        writer.finish();
    }
    const Recording made = make(n, vocabulary, random);
    Recording added = RecordingStore::add(wav, library, made.title, made.date, made.time, made.source,
                                          QDateTime::currentDateTimeUtc());
    added.segments = made.segments;
    added.method = made.method;
    RecordingStore::save(added, library);
    QFile::remove(wav);
    return added.id;
}

/// Makes the library of n recordings in folder unless it is there already.
inline void makeLibrary(const QString &library, int n, const QStringList &vocabulary, std::mt19937 &random)
{
    const QString marker = library + QStringLiteral("/made-%1-v2").arg(n);
    if (QFile::exists(marker))
        return;
    QDir(library).removeRecursively();
    std::printf("making %d recordings of %d lines in %s …\n", n, linesEach, qPrintable(library));
    std::fflush(stdout);
    for (int i = 0; i < n; ++i) {
        const Recording r = make(i, vocabulary, random);
        QDir().mkpath(library + QLatin1Char('/') + r.id);
        RecordingStore::save(r, library);
    }
    QFile done(marker);
    done.open(QIODevice::WriteOnly);
}

} // namespace bench
