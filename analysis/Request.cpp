/*
 * Builds the engine's request and writes it as JSON. make() reduces recordings to Materials and
 * decides once, for the whole request, whether they carry dates. toJsonBytes() then walks the
 * result, and the append helpers all add to the one byte array it owns. Nothing checks the
 * structure afterwards, so the order of the calls is the syntax: a moved comma or bracket breaks
 * the output.
 */
#include "Request.h"

#include <algorithm>
#include <cmath>

namespace {

// QJsonObject sorts its keys, so the request is written by hand to keep the documented order.
void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    // Escaping byte by byte works on UTF-8 because the bytes of a multi-byte character are all
    // 0x80 or above and match none of these cases.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up would be negative, pass as
            // control characters and garble all non-ASCII text.
            if (static_cast<unsigned char>(c) < 0x20) {
                out.append("\\u00");
                out.append(hex[(c >> 4) & 0xf]);
                out.append(hex[c & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void appendKey(QByteArray &out, const char *key)
{
    // Keys are not escaped, so pass only plain literals.
    out.append('"').append(key).append("\":");
}

void appendMaterial(QByteArray &out, const Material &material, qsizetype index)
{
    out.append('{');
    appendKey(out, "id");
    appendString(out, material.id);
    out.append(',');
    if (material.date) {
        appendKey(out, "date");
        appendString(out, *material.date);
        out.append(',');
    }
    appendKey(out, "time");
    appendString(out, material.time);
    out.append(',');
    appendKey(out, "segments");
    out.append('[');
    for (qsizetype i = 0; i < material.segments.size(); ++i) {
        const Segment &segment = material.segments.at(i);
        // JSON has no NaN or infinity. The message counts from one: index 0 and i 2 name recording
        // 1, sentence 3.
        if (!std::isfinite(segment.start))
            throw EncodingError(QStringLiteral("分析请求无法生成：第 %1 段录音第 %2 句的开始时间不是有效的数字。")
                                    .arg(index + 1)
                                    .arg(i + 1)
                                    .toStdString());
        if (i > 0)
            out.append(',');
        out.append('{');
        appendKey(out, "start");
        // The shortest digits that read back as the same double, with a point as decimal sign
        // whatever the default locale.
        out.append(QString::number(segment.start, 'g', QLocale::FloatingPointShortest).toLatin1());
        out.append(',');
        appendKey(out, "text");
        appendString(out, segment.text);
        out.append('}');
    }
    out.append("]}");
}

} // namespace

Material Material::from(const Recording &recording)
{
    // The date stays unset here; make() fills it in when needed.
    return {recording.id, recording.time, recording.segments};
}

Request Request::make(const QString &action, const QList<Recording> &recordings,
                      const std::optional<QString> &question,
                      const std::optional<QString> &templateName, bool allowRemote)
{
    Request request{action, question, templateName, {}, allowRemote};
    request.records.reserve(recordings.size());
    // One differing date is enough to date every material. For an empty list the predicate never
    // runs, so first() is not reached.
    const bool days = std::ranges::any_of(recordings, [&](const Recording &r) { return r.date != recordings.first().date; });
    for (const Recording &recording : recordings) {
        request.records.append(Material::from(recording));
        if (days)
            request.records.last().date = recording.date;
    }
    return request;
}

QByteArray Request::toJsonBytes() const
{
    QByteArray out;
    // A UTF-16 unit takes at most three bytes in UTF-8, and 40 covers the syntax around a segment:
    // ten units count as 70 bytes. This is only an estimate; escapes can exceed it and the array
    // then grows.
    qsizetype size = 128;
    for (const Material &material : records)
        for (const Segment &segment : material.segments)
            size += segment.text.size() * 3 + 40;
    out.reserve(size);

    out.append('{');
    appendKey(out, "action");
    appendString(out, action);
    if (question) {
        out.append(',');
        appendKey(out, "question");
        appendString(out, *question);
    }
    if (templateName) {
        out.append(',');
        appendKey(out, "template");
        appendString(out, *templateName);
    }
    out.append(',');
    appendKey(out, "records");
    out.append('[');
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendMaterial(out, records.at(i), i);
    }
    out.append("],");
    appendKey(out, "allowRemote");
    out.append(allowRemote ? "true" : "false");
    out.append('}');
    return out;
}
