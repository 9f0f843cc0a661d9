#include "TextFile.h"

#include "records/RecordingError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <uchardet.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace {

QString notText(const QString &name)
{
    return QStringLiteral("「%1」不是文字文件，请选择 TXT、SRT 或 VTT 文件。").arg(name);
}

QString notUtf8(const QString &name)
{
    return QStringLiteral("「%1」不是 UTF-8 编码的文字，请另存为 UTF-8 后再试。").arg(name);
}

// Qt's UTF-16 and UTF-32 decoders report no error: they pass lone surrogates through, turn
// a cut-off last unit into U+FFFD and fold code points beyond U+10FFFF. A text that is valid
// and encodes back to the same bytes was read exactly.
std::optional<QString> unicode(QByteArrayView body, QStringConverter::Encoding encoding)
{
    const auto flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder(encoding, flags);
    QString text = decoder.decode(body);
    QStringEncoder encoder(encoding, flags);
    if (decoder.hasError() || !text.isValidUtf16() || QByteArray(encoder.encode(text)) != body)
        return std::nullopt;
    return text;
}

// Stateless, so that a character cut off at the end is an error rather than dropped.
std::optional<QString> decodedAs(QStringDecoder &&decoder, QByteArrayView bytes)
{
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Big5 and GB18030 share their byte ranges: nearly every Big5 text decodes without an error
// as GB18030, into nonsense ("道德經" as "笵紈竒"). uchardet tells them apart by how often
// each language uses its characters, which takes more than a cue or two of text.
QString charsetOf(const QByteArray &bytes)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                                  uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char *charset = uchardet_get_charset(detector.get());
    return charset ? QString::fromLatin1(charset).toUpper() : QString();
}

// The share of a text's two-byte characters that are common ones in an encoding: for GB,
// GB2312's punctuation and hanzi rows; for Big5, its punctuation and its first level of
// hanzi. Chinese in the other encoding lands far outside them (Big5 puts its most used
// characters, and "，。", at lead bytes where GB2312 has kana or nothing).
double commonShare(const QByteArray &bytes, bool big5)
{
    int characters = 0;
    int common = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = uchar(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const uchar trail = i + 1 < bytes.size() ? uchar(bytes[i + 1]) : 0;
        ++characters;
        if (!big5 && trail >= 0x30 && trail <= 0x39) {
            // GB18030's four-byte form, which no Big5 text holds (its trail bytes are no digits).
            ++common;
            i += 4;
            continue;
        }
        const bool fullTrail = trail >= 0xA1 && trail <= 0xFE;
        if (big5)
            common += lead >= 0xA1 && lead <= 0xC6 && ((trail >= 0x40 && trail <= 0x7E) || fullTrail);
        else
            common += ((lead >= 0xA1 && lead <= 0xA3) || (lead >= 0xB0 && lead <= 0xF7)) && fullTrail;
        i += 2;
    }
    return characters == 0 ? 1.0 : double(common) / characters;
}

// Below this share of common characters a text is not taken to be in that encoding.
constexpr double commonEnough = 0.9;

QString decoded(const QByteArray &bytes, const QString &name)
{
    struct Mark
    {
        QByteArrayView bom;
        QStringConverter::Encoding encoding;
    };
    // UTF-32 LE first: its mark begins with the UTF-16 LE one.
    static const Mark marks[] = {
        {QByteArrayView("\xFF\xFE\x00\x00", 4), QStringConverter::Utf32LE},
        {QByteArrayView("\x00\x00\xFE\xFF", 4), QStringConverter::Utf32BE},
        {QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE},
        {QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE},
    };
    for (const Mark &mark : marks) {
        if (!bytes.startsWith(mark.bom))
            continue;
        const std::optional<QString> text = unicode(QByteArrayView(bytes).sliced(mark.bom.size()), mark.encoding);
        if (!text)
            throw RecordingError(notUtf8(name));
        if (text->contains(QChar(0)))
            throw RecordingError(notText(name));
        return *text;
    }

    if (bytes.contains('\0'))
        throw RecordingError(notText(name));
    const auto stateless = QStringConverter::Flag::Stateless;
    if (auto text = decodedAs(QStringDecoder(QStringConverter::Utf8, stateless), bytes))
        return *text;
    // Chinese subtitles and notes are often saved in a legacy encoding; Qt reads them
    // through ICU, and without ICU the names are unknown and the text is refused as before.
    // What uchardet names is taken; a text too short for it is placed by its characters,
    // GB first as programs on a zh_CN desktop read it, and refused when it is neither.
    const QString charset = charsetOf(bytes);
    const bool gbNamed = charset == QLatin1String("GB18030") || charset == QLatin1String("GB2312") || charset == QLatin1String("GBK");
    const auto big5 = [&] { return decodedAs(QStringDecoder("Big5", stateless), bytes); };
    const auto gb = [&] { return decodedAs(QStringDecoder("GB18030", stateless), bytes); };
    if (charset == QLatin1String("BIG5")) {
        if (auto text = big5())
            return *text;
    }
    if (auto text = gb(); text && (gbNamed || commonShare(bytes, false) >= commonEnough))
        return *text;
    if (!gbNamed && commonShare(bytes, true) >= commonEnough) {
        if (auto text = big5())
            return *text;
    }
    throw RecordingError(notUtf8(name));
}

} // namespace

namespace TextFile {

QString read(QIODevice &device, const QString &name)
{
    QByteArray bytes;
    while (bytes.size() <= maxBytes) {
        const QByteArray chunk = device.read(std::min<qint64>(1 << 20, maxBytes + 1 - bytes.size()));
        if (chunk.isEmpty()) {
            // Nothing more now: the end, unless a pipe still has more on the way.
            if (device.atEnd() || !device.waitForReadyRead(-1))
                break;
            continue;
        }
        bytes += chunk;
    }
    if (bytes.size() > maxBytes)
        throw RecordingError(QStringLiteral("「%1」超过 16 MB，不像是转写文字。").arg(name));
    return decoded(bytes, name);
}

QString read(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw RecordingError(QStringLiteral("「%1」是一个目录，请选择 TXT、SRT 或 VTT 文件。").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RecordingError(QStringLiteral("无法读取「%1」，请检查文件是否存在、是否有读取权限。").arg(path));
    return read(file, path);
}

} // namespace TextFile
