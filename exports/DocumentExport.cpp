#include "exports/DocumentExport.h"

#include "library/base/AtomicFile.h"
#include "records/PlainText.h"
#include "records/RecordingError.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QSet>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextList>

namespace DocumentExport {

namespace {

struct Name
{
    Format format;
    const char *suffix;
};

constexpr Name names[] = {{Format::txt, "txt"}, {Format::md, "md"}, {Format::pdf, "pdf"}, {Format::odt, "odt"}};

// What the text says must not turn into Markdown of its own (a "*" in a quote, a "#").
QString escaped(const QString &text)
{
    static const QString special = QStringLiteral("\\`*_[]<>#|~");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (special.contains(c))
            result += QLatin1Char('\\');
        result += c;
    }
    return result;
}

// A document holds what was said, not what steers a terminal or turns a line round.
ReportText::Outline cleaned(ReportText::Outline outline)
{
    outline.title = PlainText::stripped(outline.title);
    outline.coverage = PlainText::stripped(outline.coverage);
    for (ReportText::Outline::Section &section : outline.sections) {
        section.heading = PlainText::stripped(section.heading);
        for (ReportText::Outline::Day &day : section.days) {
            day.heading = PlainText::stripped(day.heading);
            for (QString &quote : day.quotes)
                quote = PlainText::stripped(quote);
        }
    }
    return outline;
}

// Set explicitly: with LANG=C fontconfig would pick the Japanese face of the same family.
QFont documentFont(qreal points, bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(points);
    font.setBold(bold);
    // Shaped, the face swaps digits next to Chinese for alternates that no character maps
    // to, and the PDF's text would lose them; Chinese and Latin read the same unshaped.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void addBlock(QTextCursor &cursor, const QString &text, const QFont &font, qreal above, bool first = false,
              const QColor &colour = Qt::black)
{
    QTextBlockFormat block;
    block.setTopMargin(above);
    block.setBottomMargin(2);
    QTextCharFormat characters;
    characters.setFont(font);
    characters.setForeground(colour);
    if (first) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(characters);
    } else {
        cursor.insertBlock(block, characters);
    }
    cursor.insertText(text, characters);
}

void fill(QTextDocument &document, const ReportText::Outline &outline)
{
    document.setDefaultFont(documentFont(11));
    document.setMetaInformation(QTextDocument::DocumentTitle, outline.title);
    QTextCursor cursor(&document);
    addBlock(cursor, outline.title, documentFont(17, true), 0, true);
    addBlock(cursor, outline.coverage.trimmed(), documentFont(10), 4, false, QColor(0x59, 0x59, 0x59));
    for (const ReportText::Outline::Section &section : outline.sections) {
        addBlock(cursor, section.heading, documentFont(14, true), 16);
        for (const ReportText::Outline::Day &day : section.days) {
            if (!day.day.isEmpty())
                addBlock(cursor, day.heading, documentFont(11.5, true), 8);
            // A list of their own, so that Word and WPS show the bullets as bullets.
            QTextList *list = nullptr;
            for (const QString &quote : day.quotes) {
                addBlock(cursor, quote, documentFont(11), 3);
                if (list) {
                    list->add(cursor.block());
                } else {
                    QTextListFormat bullets;
                    bullets.setStyle(QTextListFormat::ListDisc);
                    bullets.setIndent(1);
                    list = cursor.createList(bullets);
                }
            }
        }
    }
}

// Qt writes each glyph's text as the lowest code point the font draws with it, so where a
// glyph serves several (日 and the radical ⽇, – and ‒) a reader copying or searching the
// page gets the wrong character. The document's own characters say which was meant; the
// codes are swapped in place, four hex digits for four, so no offset in the file moves.
void restoreText(QByteArray &pdf, const QString &text)
{
    const QRawFont font = QRawFont::fromFont(documentFont(11));
    QHash<quint32, char16_t> meant; // glyph -> character of the text
    QSet<char16_t> used;
    for (const QChar c : text) {
        used.insert(c.unicode());
        const QList<quint32> glyphs = font.glyphIndexesForString(QString(c));
        if (!glyphs.isEmpty() && glyphs.first() != 0)
            meant.insert(glyphs.first(), c.unicode());
    }
    static const QByteArray begin = "beginbfrange";
    static const QByteArray end = "endbfrange";
    for (qsizetype at = pdf.indexOf(begin); at >= 0; at = pdf.indexOf(begin, at)) {
        const qsizetype stop = pdf.indexOf(end, at);
        if (stop < 0)
            return;
        // Only the targets inside [ ] are characters; the codes before them are glyphs.
        bool inArray = false;
        for (qsizetype i = at; i + 5 < stop; ++i) {
            const char c = pdf[i];
            if (c == '[' || c == ']') {
                inArray = c == '[';
                continue;
            }
            if (!inArray || c != '<' || pdf[i + 5] != '>')
                continue;
            bool ok = false;
            const char16_t written = char16_t(pdf.mid(i + 1, 4).toUInt(&ok, 16));
            if (!ok || used.contains(written))
                continue;
            const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(written)));
            const auto found = glyphs.isEmpty() ? meant.constEnd() : meant.constFind(glyphs.first());
            if (found != meant.constEnd())
                pdf.replace(i + 1, 4, QByteArray::number(uint(*found), 16).rightJustified(4, '0').toUpper());
        }
        at = stop;
    }
}

QByteArray pdf(const ReportText::Outline &outline)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(outline.title);
        writer.setCreator(QStringLiteral("Norva"));
        writer.setResolution(300);
        // Printing a document without a page size of its own lays it out for the page at
        // the writer's resolution and adds margins of 2 cm.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        QTextDocument document;
        fill(document, outline);
        document.print(&writer);
    }
    if (bytes.isEmpty())
        throw RecordingError(QStringLiteral("无法生成 PDF 文件。"));
    restoreText(bytes, ReportText::plain(outline));
    return bytes;
}

QByteArray odt(const ReportText::Outline &outline)
{
    QTextDocument document;
    fill(document, outline);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "odf");
    if (!writer.write(&document))
        throw RecordingError(QStringLiteral("无法生成 ODT 文件。"));
    return bytes;
}

} // namespace

std::optional<Format> named(const QString &name)
{
    for (const Name &one : names) {
        if (name == QLatin1String(one.suffix))
            return one.format;
    }
    return std::nullopt;
}

Format ofFile(const QString &path)
{
    return named(QFileInfo(path).suffix().toLower()).value_or(Format::txt);
}

bool needsGui(Format format)
{
    return format == Format::pdf || format == Format::odt;
}

QString saveFilter()
{
    return QStringLiteral("纯文本 (*.txt);;PDF 文档 (*.pdf);;ODT 文档，Word 和 WPS 可打开 (*.odt);;Markdown (*.md)");
}

QString markdown(const ReportText::Outline &given)
{
    const ReportText::Outline outline = cleaned(given);
    QStringList lines{QStringLiteral("# ") + escaped(outline.title), QString(), escaped(outline.coverage.trimmed())};
    for (const ReportText::Outline::Section &section : outline.sections) {
        lines.append(QString());
        lines.append(QStringLiteral("## ") + escaped(section.heading));
        for (const ReportText::Outline::Day &day : section.days) {
            lines.append(QString());
            if (!day.day.isEmpty()) {
                lines.append(QStringLiteral("### ") + day.heading);
                lines.append(QString());
            }
            for (const QString &quote : day.quotes)
                lines.append(QStringLiteral("- ") + escaped(quote));
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QByteArray bytes(const ReportText::Outline &given, Format format)
{
    const ReportText::Outline outline = cleaned(given);
    switch (format) {
    case Format::txt:
        return ReportText::plain(outline).toUtf8();
    case Format::md:
        return markdown(outline).toUtf8();
    case Format::pdf:
        return pdf(outline);
    case Format::odt:
        return odt(outline);
    }
    return {};
}

void write(const ReportText::Outline &outline, Format format, const QString &path)
{
    AtomicFile::write(path, bytes(outline, format));
}

} // namespace DocumentExport
