/*
 * Reads a whole text from a device or path into memory and accepts it only within the size limit,
 * without NUL bytes and as valid UTF-8.
 */
#include "TextFile.h"

#include "records/RecordingError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace TextFile {

QString read(QIODevice &device, const QString &name)
{
    QByteArray bytes;
    while (bytes.size() <= maxBytes) {
        // Asks for at most one byte beyond the limit: with exactly maxBytes read, the next request
        // is for 1 byte, and only if it arrives is the text too long.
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
    // NUL is valid UTF-8, so the decoder below would let it through.
    if (bytes.contains('\0'))
        throw RecordingError(QStringLiteral("「%1」不是文字文件，请选择 TXT、SRT 或 VTT 文件。").arg(name));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding happens on conversion to QString; with auto it would be put off and hasError()
    // asked too early.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw RecordingError(QStringLiteral("「%1」不是 UTF-8 编码的文字，请另存为 UTF-8 后再试。").arg(name));
    return text;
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
