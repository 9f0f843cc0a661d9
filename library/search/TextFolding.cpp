/*
 * Reduces text to one comparable form and finds a query's words in it. fold() is the base: words()
 * splits its result, while matches() folds the text piece by piece, searches that for each word
 * and translates the hits back to positions in the text as stored. The functions share no mutable
 * state, so they can be called in any order.
 */
#include "TextFolding.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace TextFolding {

namespace {

// Characters that folding leaves alone: ideographs and the punctuation of Chinese text
// (full-width ，：；？！（） among it), which would otherwise turn into ASCII.
bool keptAsIs(char16_t c)
{
    // The ideographic space U+3000 lies just outside these ranges, so folding turns it into a
    // plain space that words() can split at.
    return (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x3001 && c <= 0x303f)
        || (c >= 0x2010 && c <= 0x2027) || c == 0xff01 || c == 0xff08 || c == 0xff09 || c == 0xff0c || c == 0xff1a
        || c == 0xff1b || c == 0xff1f;
}

} // namespace

QString fold(const QString &text)
{
    QString folded;
    folded.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t c = text.at(i).unicode();
        if (c == 0) {
            // SQLite's text functions end at a NUL; a space keeps the place of the character.
            folded.append(QLatin1Char(' '));
            ++i;
        } else if (c < 0x80) {
            folded.append(QChar(c >= u'A' && c <= u'Z' ? c + 0x20 : c));
            ++i;
        } else if (keptAsIs(c)) {
            folded.append(QChar(c));
            ++i;
        } else {
            // The whole run is normalised in one call, so surrogate halves stay together and a
            // half-width ｶ followed by ﾞ composes into ガ.
            qsizetype end = i + 1;
            while (end < size && text.at(end).unicode() >= 0x80 && !keptAsIs(text.at(end).unicode()))
                ++end;
            folded.append(text.mid(i, end - i).normalized(QString::NormalizationForm_KC).toCaseFolded());
            i = end;
        }
    }
    return folded;
}

qsizetype length(const QString &text)
{
    return text.size() - std::ranges::count_if(text, [](QChar c) { return c.isLowSurrogate(); });
}

QStringList words(const QString &query)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Folded before splitting, because the pattern alone would not match a full-width space.
    return fold(query).split(spaces, Qt::SkipEmptyParts);
}

QList<std::pair<qsizetype, qsizetype>> matches(const QString &text, const QString &query)
{
    // Folded one character (or surrogate pair) at a time, remembering where each came from.
    QString folded;
    QList<qsizetype> origin;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = fold(text.mid(i, width));
        folded += piece;
        origin.insert(origin.size(), piece.size(), i);
        i += width;
    }
    // A match reaching the end of the folded text looks up the entry one past its last unit, which
    // is this one.
    origin.append(text.size());

    std::vector<bool> marked(size_t(text.size()) + 1, false);
    const QStringList queryWords = words(query);
    for (const QString &word : queryWords) {
        // words() drops empty parts, so each step moves forward; an empty word would never end
        // this loop.
        for (qsizetype at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + word.size())) {
            const qsizetype end = origin.at(at + word.size());
            // One character can fold to several: ㎏ gives "kg", both with origin 0. A match on "k"
            // then has end 0, and the + 1 still marks the character.
            for (qsizetype i = origin.at(at); i < std::max(end, origin.at(at) + 1); ++i)
                marked[size_t(i)] = true;
        }
    }
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!marked[size_t(i)])
            continue;
        // Touching or overlapping hits merge: the query "ab cd" on "abcd" gives the single range
        // (0, 4).
        if (!ranges.isEmpty() && ranges.last().first + ranges.last().second == i)
            ++ranges.last().second;
        else
            ranges.append({i, 1});
    }
    return ranges;
}

} // namespace TextFolding
