/*
 * Finds characters that control a display and either removes them or spells them out. Both public
 * functions scan the text first and return it as it is when nothing is found; otherwise rebuilt()
 * goes through it again by code point.
 */
#include "PlainText.h"

#include <QList>
#include <QStringView>

namespace {

template<typename Each>
QString rebuilt(const QString &text, Each each)
{
    QString result;
    result.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (PlainText::steers(c))
            each(result, c);
        else
            result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

} // namespace

namespace PlainText {

bool steers(char32_t c)
{
    if (c == U'\n' || c == U'\t')
        return false;
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString stripped(const QString &text)
{
    for (const QChar c : text) {
        // Testing single UTF-16 units misses nothing: surrogates fall in none of the ranges of
        // steers().
        if (steers(c.unicode()))
            return rebuilt(text, [](QString &, char32_t) {});
    }
    return text;
}

QString escaped(const QString &text)
{
    for (const QChar c : text) {
        if (steers(c.unicode()))
            return rebuilt(text, [](QString &result, char32_t c) {
                result += c < 0x100 ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                                    : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            });
    }
    return text;
}

} // namespace PlainText
