/*
 * Checks that one small report comes out with the same content in every format tested. A fixed set
 * of recordings and quotes is laid out as an outline, for a day or for a week. Plain text and
 * Markdown are compared with literal strings, then PDF and ODT are written to a temporary folder,
 * read back through outside command-line tools and compared with the plain text. The plain
 * rendering is thus the yardstick for the documents, so its own literal test matters to the
 * others. The remaining tests cover control characters, fonts, the choice of format and a failed
 * write.
 */
#include "exports/DocumentExport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

Recording recording(const char *id, const char *title, const char *date, const char *time)
{
    Recording r;
    r.id = QString::fromUtf8(id);
    r.title = QString::fromUtf8(title);
    r.date = QString::fromUtf8(date);
    r.time = QString::fromUtf8(time);
    // Longer than the latest quote's position, 3725.4, so that quote falls inside its recording.
    r.duration = 4000;
    r.segments = {{0, QStringLiteral("开始。")}};
    return r;
}

// A week with quotes on Monday and Wednesday, one of them an hour into its recording, and
// a quote whose recording is gone.
struct Week
{
    QList<Recording> span{recording("a", "项目例会", "2025-03-03", "09:30"),
                          recording("b", "客户电话 *加急*", "2025-03-05", "14:05")};
    // The quotes stand out of day order, b (Wednesday) before a (Monday), so a week that merely
    // kept their order would fail. Positions lose their fraction instead of being rounded: 12.9
    // shows as 00:12, and 3725.4 is 1 h 2 min 5 s, shown as 1:02:05. The id "gone" matches nothing
    // in span, and its quote is missing from the expected texts. The second section is empty, yet
    // its heading must still appear.
    ResultPage page = [] {
        ResultPage page;
        page.groups = QList<SectionResult>{
            {QStringLiteral("要点"),
             {{QStringLiteral("b"), 12.9, QStringLiteral("下周一再约一次电话。"), std::nullopt},
              {QStringLiteral("a"), 3725.4, QStringLiteral("周五之前把报价发给客户。"), std::nullopt},
              {QStringLiteral("gone"), 1, QStringLiteral("没有了的录音。"), std::nullopt}}},
            {QStringLiteral("待确认"), {}}};
        return page;
    }();

    ReportText::Outline outline(bool week) const
    {
        // Both dates are fixed, so the expected texts can be literal. 2025-03-05 is a Wednesday,
        // which gives the week from Monday the 3rd to Sunday the 9th, and 2025-03-07 falls in that
        // same week, matching the 本周 in the header.
        return ReportText::outline(page, span, QStringLiteral("2025-03-05"), QStringLiteral("每日回顾"), week,
                                   QDate(2025, 3, 7));
    }
};

// Gives back what the program printed. A failure is returned as text too, so it turns up in the
// caller's comparison as a readable difference.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // False when the program can't be started or is still running after 30 seconds; the "failed: "
    // text may then have nothing after it.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The paragraphs of an ODT's content.xml, in order.
QStringList odtParagraphs(const QString &path)
{
    // With -p, unzip prints the entry to standard output, so nothing is unpacked to disk. If it
    // fails, the "failed: " text is not XML and ends up as the parser error returned below.
    QXmlStreamReader xml(run(QStringLiteral(NORVA_UNZIP), {QStringLiteral("-p"), path, QStringLiteral("content.xml")}));
    QStringList paragraphs;
    // Counts open paragraphs and headings. Only the outermost one starts a new entry; text of one
    // nested inside it joins that entry.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && (xml.qualifiedName() == QLatin1String("text:p")
                                     || xml.qualifiedName() == QLatin1String("text:h"))) {
            if (depth++ == 0)
                paragraphs.append(QString());
        } else if (xml.isEndElement() && (xml.qualifiedName() == QLatin1String("text:p")
                                          || xml.qualifiedName() == QLatin1String("text:h"))) {
            --depth;
        } else if (xml.isStartElement() && xml.qualifiedName() == QLatin1String("text:s")) {
            // ODF collapses runs of spaces, so extra ones are stored as text:s with a count.
            // Without text:c the conversion gives 0, which stands for one space; text:c="3" gives
            // three.
            const int count = xml.attributes().value(QStringLiteral("text:c")).toInt();
            paragraphs.last() += QString(qMax(1, count), QLatin1Char(' '));
        } else if (xml.isCharacters() && depth > 0) {
            // Characters outside a paragraph, such as white space between elements, are left out.
            paragraphs.last() += xml.text();
        }
    }
    // A parse error replaces whatever was collected, so a half-read document can't pass for a
    // short one.
    return xml.hasError() ? QStringList{xml.errorString()} : paragraphs;
}

// The lines a reader sees, the blank ones left out.
QStringList nonBlank(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Trimming comes first, so that lines of mere white space become empty and are removed below.
    // This also clears the form feed that pdftotext puts after a page.
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row.
class tst_DocumentExport final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weekGroupsQuotesUnderTheirDays();
    void markdownReadsAsTheReport();
    void documentsHoldTheTextOfThePlainReport_data();
    void documentsHoldTheTextOfThePlainReport();
    void documentsDropWhatSteersTheTerminal_data();
    void documentsDropWhatSteersTheTerminal();
    void pdfEmbedsTheChineseFont();
    void formatFollowsTheNameUnlessNamed();
    void unwritablePlaceThrowsAndLeavesNothing();
};

void tst_DocumentExport::weekGroupsQuotesUnderTheirDays()
{
    const Week week;
    QCOMPARE(ReportText::plain(week.outline(true)),
             QStringLiteral("2025-03-03 – 2025-03-09   每周回顾 · Norva\n"
                            "本周 · 2 段录音  本地摘录\n"
                            "\n"
                            "要点\n"
                            "3月3日 周一\n"
                            "• 周五之前把报价发给客户。 〔09:30 项目例会 / 1:02:05〕\n"
                            "3月5日 周三\n"
                            "• 下周一再约一次电话。 〔14:05 客户电话 *加急* / 00:12〕\n"
                            "\n"
                            "待确认"));
}

// Beyond the plain text, this pins the heading levels, the blank line between blocks and the
// newline at the end.
void tst_DocumentExport::markdownReadsAsTheReport()
{
    const Week week;
    // A "*" said in a title stays a star instead of turning the rest into italics.
    QCOMPARE(DocumentExport::markdown(week.outline(true)),
             QStringLiteral("# 2025-03-03 – 2025-03-09   每周回顾 · Norva\n"
                            "\n"
                            "本周 · 2 段录音  本地摘录\n"
                            "\n"
                            "## 要点\n"
                            "\n"
                            "### 3月3日 周一\n"
                            "\n"
                            "- 周五之前把报价发给客户。 〔09:30 项目例会 / 1:02:05〕\n"
                            "\n"
                            "### 3月5日 周三\n"
                            "\n"
                            "- 下周一再约一次电话。 〔14:05 客户电话 \\*加急\\* / 00:12〕\n"
                            "\n"
                            "## 待确认\n"));
}

void tst_DocumentExport::documentsHoldTheTextOfThePlainReport_data()
{
    // Markdown has no row here, since its marks and escapes would not match the plain text; it has
    // a literal test of its own.
    QTest::addColumn<DocumentExport::Format>("format");
    QTest::addColumn<bool>("week");
    QTest::newRow("pdf, a day") << DocumentExport::Format::pdf << false;
    QTest::newRow("pdf, a week") << DocumentExport::Format::pdf << true;
    QTest::newRow("odt, a day") << DocumentExport::Format::odt << false;
    QTest::newRow("odt, a week") << DocumentExport::Format::odt << true;
    QTest::newRow("txt, a week") << DocumentExport::Format::txt << true;
}

void tst_DocumentExport::documentsHoldTheTextOfThePlainReport()
{
    QFETCH(DocumentExport::Format, format);
    QFETCH(bool, week);
    const ReportText::Outline outline = Week().outline(week);
    QTemporaryDir folder;
    // The name has no suffix, from which ofFile() would choose txt, so a PDF or ODT here shows
    // that write() obeys the format it is given.
    const QString path = folder.filePath(QStringLiteral("日报"));
    DocumentExport::write(outline, format, path);

    QStringList read;
    switch (format) {
    case DocumentExport::Format::pdf:
        read = nonBlank(run(QStringLiteral(NORVA_PDFTOTEXT), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                                               QStringLiteral("-")}));
        break;
    case DocumentExport::Format::odt:
        read = nonBlank(odtParagraphs(path).join(QLatin1Char('\n')));
        break;
    default: {
        // Plain text must match exactly, blank lines and double spaces included, so it returns
        // before the looser comparison below. A newline added at the end would show as one more
        // empty entry.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        read = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(read, ReportText::plain(outline).split(QLatin1Char('\n')));
        return;
    }
    }
    // A page ends in its number.
    if (format == DocumentExport::Format::pdf)
        QCOMPARE(read.takeLast(), QStringLiteral("1"));
    // Every line of the plain report, in order; the documents drop only blank lines, the
    // bullets, which they draw as a list's, and the two spaces before the mode, which a
    // page shows as one.
    QStringList expected = nonBlank(ReportText::plain(outline));
    // Bullets are taken off the expected side only, so one that came out of a document as text
    // would fail the comparison.
    for (QString &line : expected) {
        if (line.startsWith(QStringLiteral("• ")))
            line.remove(0, 2);
        line = line.simplified();
    }
    // Only spacing within a line is evened out. Line breaks still count: a report line wrapped
    // onto two lines of the page would fail.
    for (QString &line : read)
        line = line.simplified();
    QCOMPARE(read, expected);
}

void tst_DocumentExport::documentsDropWhatSteersTheTerminal_data()
{
    QTest::addColumn<DocumentExport::Format>("format");
    QTest::newRow("md") << DocumentExport::Format::md;
    QTest::newRow("txt") << DocumentExport::Format::txt;
}

// A title and a quote as a hostile source could give them: the words stay, the controls go.
void tst_DocumentExport::documentsDropWhatSteersTheTerminal()
{
    QFETCH(DocumentExport::Format, format);
    Week week;
    // Recording b and the first quote, which belongs to it, so both altered strings reach the
    // output. The title holds a terminal's set-title sequence (ESC ] 0 ; to BEL), DEL and the
    // one-character form of ESC [; the quote gets two marks that change the direction of text.
    week.span[1].title = QStringLiteral("客户\x1b]0;pwned\x07电话\x7f\u009b");
    (*week.page.groups)[0].items[0].text = QStringLiteral("下周一\u202E再约\u2066一次电话。");
    const QString text = QString::fromUtf8(DocumentExport::bytes(week.outline(true), format));
    QVERIFY2(text.contains(QStringLiteral("0;pwned电话")), qPrintable(text)); // "]" is escaped in Markdown
    QVERIFY2(text.contains(QStringLiteral("下周一再约一次电话。")), qPrintable(text));
    // Each character is looked for by itself, and a failure prints its code in hexadecimal.
    for (const QChar c : {QChar(0x1b), QChar(0x07), QChar(0x7f), QChar(0x9b), QChar(0x202e), QChar(0x2066)})
        QVERIFY2(!text.contains(c), qPrintable(QString::number(c.unicode(), 16)));
}

void tst_DocumentExport::pdfEmbedsTheChineseFont()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.pdf"));
    DocumentExport::write(Week().outline(false), DocumentExport::Format::pdf, path);
    // name type encoding emb sub uni object ID: one row per font after two header lines.
    const QStringList rows = run(QStringLiteral(NORVA_PDFFONTS), {path}).split(QLatin1Char('\n')).mid(2);
    // Stays false if no row names the font, so an empty list or a failed run of the tool can't
    // pass, although the loop then checks nothing.
    bool embedded = false;
    for (const QString &row : rows) {
        // A font's type may contain spaces, as in "CID TrueType", so columns are counted from the
        // end. The object ID is two numbers, which makes the last five fields emb, sub, uni,
        // number and generation: emb is at size - 5, uni at size - 3.
        const QStringList fields = row.simplified().split(QLatin1Char(' '));
        if (fields.size() < 8)
            continue;
        // Every font is embedded and maps its glyphs to text (emb and uni).
        QVERIFY2(fields.at(fields.size() - 5) == QLatin1String("yes"), qPrintable(row));
        QVERIFY2(fields.at(fields.size() - 3) == QLatin1String("yes"), qPrintable(row));
        // One row with this name is enough; other fonts may stand beside it.
        embedded = embedded || fields.first().startsWith(QStringLiteral("NotoSansCJKsc"));
    }
    QVERIFY2(embedded, qPrintable(rows.join(QLatin1Char('\n'))));
}

// ofFile() ignores the case of the suffix and falls back to txt when it is missing or unknown.
// named() has no fallback: an unknown format gives nullopt, so the caller can tell.
void tst_DocumentExport::formatFollowsTheNameUnlessNamed()
{
    QCOMPARE(DocumentExport::ofFile(QStringLiteral("/tmp/日报.PDF")), DocumentExport::Format::pdf);
    QCOMPARE(DocumentExport::ofFile(QStringLiteral("日报.odt")), DocumentExport::Format::odt);
    QCOMPARE(DocumentExport::ofFile(QStringLiteral("日报.md")), DocumentExport::Format::md);
    QCOMPARE(DocumentExport::ofFile(QStringLiteral("日报")), DocumentExport::Format::txt);
    QCOMPARE(DocumentExport::ofFile(QStringLiteral("日报.docx")), DocumentExport::Format::txt);
    QCOMPARE(DocumentExport::named(QStringLiteral("odt")), DocumentExport::Format::odt);
    QCOMPARE(DocumentExport::named(QStringLiteral("docx")), std::nullopt);
}

void tst_DocumentExport::unwritablePlaceThrowsAndLeavesNothing()
{
    QTemporaryDir folder;
    // The parent folder does not exist, which makes the write fail whatever the user's rights, as
    // long as write() does not create folders itself.
    const QString path = folder.filePath(QStringLiteral("no such folder/日报.pdf"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             DocumentExport::write(Week().outline(false), DocumentExport::Format::pdf, path));
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(tst_DocumentExport)
#include "tst_DocumentExport.moc"
