// The search index over a small library: what a query finds, and how the index follows
// the records and survives its own damage.

#include "library/store/RecordingStore.h"
#include "library/search/SearchIndex.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <sys/stat.h>

namespace {

// Makes a record with fixed values for what the tests do not vary. The source matters to searches,
// since title and source are indexed together as one line at second 0, such as "客户电话 · 录音卡".
Recording recording(const QString &id, const QString &date, const QString &time, const QString &title,
                    QList<Segment> segments)
{
    Recording r;
    r.id = id;
    r.title = title;
    r.date = date;
    r.time = time;
    r.source = QStringLiteral("录音卡");
    r.duration = 600;
    r.segments = std::move(segments);
    r.method = QStringLiteral("本机转写");
    return r;
}

// Three recordings over two days.
void fill(const QString &library)
{
    // The NUL is added as a QChar so that it is part of the string and does not end it.
    Recording controls = recording(QStringLiteral("d4"), QStringLiteral("2025-03-09"), QStringLiteral("16:00"), QStringLiteral("财务"),
                                   {{4, QStringLiteral("上月的发票") + QChar(0) + QStringLiteral("和收据\x1b\x07都已寄出。")}});
    // A different source from the other three, so that a search for 录音卡 has exactly three title
    // lines to find.
    controls.source = QStringLiteral("手机");
    const QList<Recording> all{
        recording(QStringLiteral("a1"), QStringLiteral("2025-03-07"), QStringLiteral("09:30"), QStringLiteral("项目例会"),
                  {{1, QStringLiteral("今天先过一下报价单的进度。")}, {8, QStringLiteral("客户希望周五前收到报价。")}}),
        recording(QStringLiteral("b2"), QStringLiteral("2025-03-07"), QStringLiteral("14:00"), QStringLiteral("客户电话"),
                  {{2, QStringLiteral("合同第三条需要再确认。")}, {5, QStringLiteral("ＡＰＩ 文档下周发过去。")}}),
        recording(QStringLiteral("c3"), QStringLiteral("2025-03-10"), QStringLiteral("10:00"), QStringLiteral("周会"),
                  {{3, QStringLiteral("报价单已经发给客户了。")}, {9, QStringLiteral("好。")},
                   {12, QStringLiteral("收到😀👍谢谢，𠮷野家见。")}}),
        // Control characters, a NUL among them, are text like any other.
        controls,
    };
    // Each record lives in a folder named by its id, which is made before saving.
    for (const Recording &r : all) {
        QDir().mkpath(library + QLatin1Char('/') + r.id);
        RecordingStore::save(r, library);
    }
}

// Enough other lines that damage falls inside full pages; one of them holds "zebra".
void fillMore(const QString &library)
{
    // Gives 300 records of six lines, so 验收标准 occurs in 1800 lines, a count the damage test relies
    // on. The numbers in the text make the lines differ from each other, and the 2024 date sorts
    // them after the small library's records.
    for (int i = 0; i < 300; ++i) {
        QList<Segment> lines;
        for (int j = 0; j < 6; ++j)
            lines.append({double(j), QStringLiteral("第%1段第%2句：预算、排期和验收标准都已经对齐，第%3号。").arg(i).arg(j).arg(i * 7 + j)});
        // One line in one record, f150 at second 9, so that losing a single entry of the index can
        // be noticed.
        if (i == 150)
            lines.append({9, QStringLiteral("zebra crossing")});
        const Recording other = recording(QStringLiteral("f%1").arg(i), QStringLiteral("2024-01-01"), QStringLiteral("08:00"),
                                          QStringLiteral("旧会"), lines);
        QDir().mkpath(library + QLatin1Char('/') + other.id);
        RecordingStore::save(other, library);
    }
}

// Overwrites 1 000 bytes inside every leaf page of one table of a closed index file; true
// when there was a page to damage.
bool damageLeaves(const QString &file, const char *table)
{
    // The page numbers are gathered through SQLite itself and the bytes then changed behind its
    // back. The inner block ends the statements and the connection before the file is written.
    QList<qint64> pages;
    qint64 pageSize = 0;
    {
        Sqlite::Database db;
        Sqlite::open(db, file, SQLITE_OPEN_READONLY);
        Sqlite::Statement size(db.get(), QStringLiteral("PRAGMA page_size"));
        if (size.step())
            pageSize = size.integer(0);
        // dbstat lists the pages of each table and index by number. Leaf pages hold the entries;
        // the inner pages above them are left alone.
        Sqlite::Statement leaves(db.get(), QStringLiteral("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf'"));
        leaves.bind(1, QString::fromLatin1(table));
        while (leaves.step())
            pages.append(leaves.integer(0));
    }
    QFile bytes(file);
    // Pages under 2048 bytes are refused because 1000 bytes in the middle would reach nearly to
    // their headers. ReadWrite opens the file without emptying it.
    if (pages.isEmpty() || pageSize < 2048 || !bytes.open(QIODevice::ReadWrite))
        return false;
    for (const qint64 page : pages) {
        // SQLite numbers pages from 1. With 4096-byte pages, page 3 starts at 8192 and the damage
        // runs from 9740 up to 10740, so the page header at the front survives and the page still
        // looks like one.
        bytes.seek((page - 1) * pageSize + pageSize / 2 - 500);
        bytes.write(QByteArray(1000, 'Z'));
    }
    return true;
}

// Twenty whole pages past the first overwritten with noise, the same ones every run.
bool damagePagesAtRandom(const QString &file)
{
    QFile bytes(file);
    const qint64 pageSize = 4096;
    // Below 40 pages the noise would hit too large a share of the file, so the helper reports that
    // it did nothing.
    if (!bytes.open(QIODevice::ReadWrite) || bytes.size() < 40 * pageSize)
        return false;
    // A fixed seed gives the same bytes and the same pages for a file of the same size, so a
    // failure can be repeated.
    QRandomGenerator noise(46);
    const qint64 pages = bytes.size() / pageSize;
    for (int i = 0; i < 20; ++i) {
        QByteArray page(pageSize, Qt::Uninitialized);
        for (char &c : page)
            c = char(noise.bounded(256));
        // bounded(pages - 1) gives 0 to pages - 2, so the index runs from 1 to the last page and
        // spares page 0, which holds the database header. With 40 pages that is 1 to 39. A page
        // can be drawn more than once.
        bytes.seek((1 + noise.bounded(pages - 1)) * pageSize);
        bytes.write(page);
    }
    return true;
}

// What SQLite's full check and the trigram index's own say of the file.
bool passesTheChecks(const QString &file)
{
    Sqlite::Database db;
    // Opened for writing because FTS5 takes its commands, the integrity check among them, as
    // INSERT statements.
    Sqlite::open(db, file, SQLITE_OPEN_READWRITE);
    Sqlite::Statement check(db.get(), QStringLiteral("PRAGMA integrity_check"));
    // A sound database answers with the single row "ok"; otherwise the rows describe problems.
    if (!check.step() || check.text(0) != QStringLiteral("ok"))
        return false;
    // Ends the pending read before the next statement runs on the same connection.
    check.reset();
    // The FTS5 check returns no row: it succeeds quietly or fails with an error, which arrives
    // here as an exception.
    try {
        Sqlite::exec(db.get(), "INSERT INTO trigrams(trigrams) VALUES('integrity-check')");
    } catch (const Sqlite::Failure &) {
        return false;
    }
    return true;
}

// Tells a file that was kept from one replaced under the same name, which would normally have
// another inode. Gives -1 when the file cannot be examined.
qint64 inodeOf(const QString &file)
{
    struct stat info;
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? qint64(info.st_ino) : -1;
}

// Gives an empty array when the file cannot be opened.
QByteArray contentsOf(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The small library, indexed.
struct Indexed
{
    // Members are initialised in the order they are declared, so the folder exists before the
    // paths are built from it. The comma expression fills the library before the index is
    // constructed.
    Indexed()
        : library(dir.filePath(QStringLiteral("mine")))
        , index((fill(library), dir.filePath(QStringLiteral("search.sqlite"))))
    {
        index.update(library);
    }
    // Must stay the first member: the others are built from its path, and since members are
    // destroyed in reverse, the index goes before the folder is deleted.
    QTemporaryDir dir;
    QString library;
    SearchIndex index;
};

// Turns hits into "id start text" strings in the order they came, so one comparison covers content
// and order. An empty optional throws in value() and so fails the test.
QStringList found(const std::optional<SearchResults> &results)
{
    QStringList out;
    // The text is inserted last, so a percent sign followed by a digit in it is not taken for a
    // place marker.
    for (const SearchHit &hit : results.value().hits)
        out.append(QStringLiteral("%1 %2 %3").arg(hit.id).arg(hit.start).arg(hit.text));
    return out;
}

} // namespace

class tst_SearchIndex final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("in the middle of a line, newest day first")
            << QStringLiteral("报价单")
            << QStringList{QStringLiteral("c3 3 报价单已经发给客户了。"), QStringLiteral("a1 1 今天先过一下报价单的进度。")};
        // Both words have to be in the same line: a1's first line has 报价 but not 客户, so it is not
        // expected.
        QTest::newRow("two words, both in the line") << QStringLiteral("报价 客户")
                                                      << QStringList{QStringLiteral("c3 3 报价单已经发给客户了。"),
                                                                     QStringLiteral("a1 8 客户希望周五前收到报价。")};
        // Shorter than the three characters of a trigram, so it cannot be looked up in the index
        // as it stands.
        QTest::newRow("two characters") << QStringLiteral("合同") << QStringList{QStringLiteral("b2 2 合同第三条需要再确认。")};
        QTest::newRow("one character") << QStringLiteral("好") << QStringList{QStringLiteral("c3 9 好。")};
        // A title hit is reported at second 0, with the source after the title.
        QTest::newRow("a title and its source") << QStringLiteral("客户电话")
                                                << QStringList{QStringLiteral("b2 0 客户电话 · 录音卡")};
        // Case and width are ignored in comparing, but the hit shows the text as it was stored.
        QTest::newRow("half-width finds full-width, any case") << QStringLiteral("api 文档")
                                                               << QStringList{QStringLiteral("b2 5 ＡＰＩ 文档下周发过去。")};
        // Characters outside the basic plane are one character each, not two.
        const QStringList outside{QStringLiteral("c3 12 收到😀👍谢谢，𠮷野家见。")};
        // Each emoji takes two UTF-16 units, so this query is four units long but two characters.
        // Counting units would treat it as long enough for a trigram.
        QTest::newRow("two emoji") << QStringLiteral("😀👍") << outside;
        QTest::newRow("an emoji and an ideograph") << QStringLiteral("👍谢") << outside;
        QTest::newRow("two characters, one outside the basic plane") << QStringLiteral("𠮷野") << outside;
        QTest::newRow("one emoji") << QStringLiteral("😀") << outside;
        QTest::newRow("three characters, one outside the basic plane") << QStringLiteral("𠮷野家") << outside;
        const QStringList controls{QStringLiteral("d4 4 上月的发票") + QChar(0) + QStringLiteral("和收据\x1b\x07都已寄出。")};
        QTest::newRow("before a NUL") << QStringLiteral("发票") << controls;
        QTest::newRow("after a NUL and between escapes") << QStringLiteral("收据") << controls;
        // The NUL stands between 发票 and 和, so they are not neighbours and must not be joined in
        // matching.
        QTest::newRow("across a NUL") << QStringLiteral("发票和") << QStringList{};
        QTest::newRow("no match") << QStringLiteral("年假") << QStringList{};
        // Quotes and OR mean something in FTS5's query language; here they must be looked for as
        // plain text, and no line has them.
        QTest::newRow("quotes are text") << QStringLiteral("\"报价\" OR") << QStringList{};
        // A blank query gives a result with no hits, neither an empty optional nor the whole
        // library.
        QTest::newRow("blank") << QStringLiteral("   ") << QStringList{};
    }

    void queries()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // Each row gets a library and an index of its own, so no row depends on another.
        Indexed fixture;
        SearchIndex &index = fixture.index;
        QCOMPARE(found(index.search(query)), expected);
    }

    void matchesAreFoundInTheStoredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("marked"); // the matched parts in brackets
        // 报价 and 单 touch in the first three characters and must come back as one range; two ranges
        // would show as [报价][单].
        QTest::newRow("two words, each every time") << QStringLiteral("报价单和报价") << QStringLiteral("报价 单")
                                                    << QStringLiteral("[报价单]和[报价]");
        QTest::newRow("full-width found by half-width") << QStringLiteral("ＡＰＩ 文档") << QStringLiteral("api")
                                                        << QStringLiteral("[ＡＰＩ] 文档");
        // Positions count UTF-16 units, as QString does: 好 is one and 👍 two, so the match starts
        // at 3.
        QTest::newRow("after a character outside the basic plane")
            << QStringLiteral("好👍Ok") << QStringLiteral("ok") << QStringLiteral("好👍[Ok]");
        QTest::newRow("at the end of a clause") << QStringLiteral("我们再确认一下。") << QStringLiteral("确认")
                                                << QStringLiteral("我们再[确认]一下。");
        QTest::newRow("nothing") << QStringLiteral("合同") << QStringLiteral("报价") << QStringLiteral("合同");
    }

    void matchesAreFoundInTheStoredText()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, marked);
        QString shown = text;
        const auto ranges = SearchIndex::matches(text, query);
        // Goes from the last range to the first, closing bracket before opening one, so that no
        // insertion shifts a position still to be used. For ranges (0, 3) and (4, 2) the
        // insertions are at 6, 4, 3 and 0.
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it) {
            shown.insert(it->first + it->second, QLatin1Char(']'));
            shown.insert(it->first, QLatin1Char('['));
        }
        QCOMPARE(shown, marked);
    }

    // Every place a word can be in a line, in lines of every length up to past the sixteen
    // bytes the text is searched by at a time, among characters that share its bytes.
    void aWordIsFoundWhereverItIsInALine_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("decoys"); // what fills the lines around it
        QTest::addColumn<QString>("also");   // a second word of the query, if any
        QTest::newRow("one byte") << QStringLiteral("k") << QStringLiteral("oklko") << QString();
        QTest::newRow("two bytes") << QStringLiteral("ok") << QStringLiteral("kook ko") << QString();
        // In UTF-8, 价 is E4 BB B7, while 份 is E4 BB BD and 介 is E4 BB 8B: two of three bytes
        // agree, so a search that compares too few bytes would report them.
        QTest::newRow("one ideograph") << QStringLiteral("价") << QStringLiteral("报单份介") << QString();
        QTest::newRow("two ideographs") << QStringLiteral("报价") << QStringLiteral("价报单报") << QString();
        QTest::newRow("three ideographs") << QStringLiteral("报价单") << QStringLiteral("单报价价单报") << QString();
        // The three emoji share the bytes F0 9F, and 😁 and 😃 differ from 😀 only in the fourth.
        QTest::newRow("outside the basic plane") << QStringLiteral("😀") << QStringLiteral("😁👍😃") << QString();
        // Nine ideographs are 27 bytes, and the filler repeats the first eight before it breaks
        // off, so a match has to be compared to its very end.
        QTest::newRow("longer than sixteen bytes") << QStringLiteral("报价单已经发给客户")
                                                    << QStringLiteral("报价单已经发给客报价单已经发给户") << QString();
        // The second word is looked for only in the lines of the first, up to their ends.
        QTest::newRow("a second word anywhere in the line") << QStringLiteral("报价单") << QStringLiteral("单报价价单份")
                                                             << QStringLiteral("份");
    }

    void aWordIsFoundWhereverItIsInALine()
    {
        QFETCH(QString, word);
        QFETCH(QString, decoys);
        QFETCH(QString, also);
        // Split into code points, so that filler from an emoji row never holds half a surrogate
        // pair.
        const QList<uint> decoy = decoys.toUcs4();
        // Gives count filler characters, going round the decoys from position from: with 报单份介,
        // fill(2, 3) is 份介报. Inside this test the name hides the function that fills a library.
        const auto fill = [&](int from, int count) {
            QString text;
            for (int i = 0; i < count; ++i)
                text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&decoy.at((from + i) % decoy.size())), 1);
            return text;
        };
        QList<Segment> segments;
        for (int length = 0; length <= 40; ++length) {
            // A line of filler alone, the empty line included. The running number serves as the
            // start time, so equal texts can still be told apart and the order is known.
            segments.append({double(segments.size()), fill(length, length)});
            // Puts the word at the start, after one character, in the middle, before the last
            // character and at the end. For short lines some of these coincide, which just adds
            // the same text again.
            for (const int at : {0, 1, length / 2, length - 1, length}) {
                // Drops places outside the line: at length 0 these are 1 and -1.
                if (at >= 0 && at <= length)
                    segments.append({double(segments.size()), fill(at, at) + word + fill(length, length - at)});
            }
        }
        QStringList expected;
        for (const Segment &segment : std::as_const(segments)) {
            // The expectation comes from a plain QString search because some fillers contain the
            // word themselves, such as "ok" in "kook ko". An empty second word is contained in
            // every string, so it rules nothing out.
            if (segment.text.contains(word) && segment.text.contains(also))
                expected.append(QStringLiteral("e5 %1 %2").arg(segment.start).arg(segment.text));
        }
        // Guards against a test that passes because both sides are nearly empty.
        QVERIFY(expected.size() > 100);

        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        Recording r = recording(QStringLiteral("e5"), QStringLiteral("2025-03-07"), QStringLiteral("09:30"), QStringLiteral("测试"), segments);
        // With this source and title, the title line holds none of the searched words and adds no
        // hit.
        r.source = QStringLiteral("手机");
        QDir().mkpath(library + QStringLiteral("/e5"));
        RecordingStore::save(r, library);
        SearchIndex index(dir.filePath(QStringLiteral("search.sqlite")));
        index.update(library);
        QCOMPARE(found(index.search(also.isEmpty() ? word : word + QLatin1Char(' ') + also)), expected);
    }

    // A build of many records does not merge the trigram index on the way (it is merged into
    // one at the end); once done, small updates merge it as it grows again.
    void aBuildLeavesTheIndexMergingAsItGrows()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        for (int i = 0; i < 1000; ++i) {
            // Padded to four digits, so the ids run from r0000 to r0999.
            const QString id = QStringLiteral("r%1").arg(i, 4, 10, QLatin1Char('0'));
            QDir().mkpath(library + QLatin1Char('/') + id);
            RecordingStore::save(recording(id, QStringLiteral("2025-03-07"), QStringLiteral("09:30"), QStringLiteral("会议"),
                                           {{1, QStringLiteral("第%1个报价单。").arg(i)}}),
                                 library);
        }
        const QString file = dir.filePath(QStringLiteral("search.sqlite"));
        // Reads the setting from the table where FTS5 keeps its configuration, over a separate
        // read-only connection, as the search class is not asked for it here.
        const auto automerge = [&] {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt *row = nullptr;
            sqlite3_prepare_v2(db, "SELECT v FROM trigrams_config WHERE k = 'automerge'", -1, &row, nullptr);
            // No stored row means the setting is at FTS5's default, which is 4.
            const int value = sqlite3_step(row) == SQLITE_ROW ? sqlite3_column_int(row, 0) : 4;
            sqlite3_finalize(row);
            sqlite3_close(db);
            return value;
        };
        SearchIndex index(file);
        index.update(library);
        // 第999个 is in the last record alone, so one hit shows that the build got to the end.
        QCOMPARE(index.search(QStringLiteral("第999个")).value().hits.size(), 1);
        QCOMPARE(automerge(), 4);
    }

    void daysBoundTheSearch()
    {
        Indexed fixture;
        SearchIndex &index = fixture.index;
        // The first bound is the earliest day. Starting at 8 March leaves out a1 from the 7th and
        // keeps c3 from the 10th.
        QCOMPARE(found(index.search(QStringLiteral("报价"), QStringLiteral("2025-03-08"))),
                 QStringList{QStringLiteral("c3 3 报价单已经发给客户了。")});
        // The second bound is the latest day and includes it: both of a1's lines are from 7 March
        // itself.
        QCOMPARE(found(index.search(QStringLiteral("报价"), std::nullopt, QStringLiteral("2025-03-07"))).size(), 2);
    }

    void aPageOfHitsIsTheNewest()
    {
        Indexed fixture;
        SearchIndex &index = fixture.index;
        // The index counts every match (two characters through the trigrams they begin,
        // one at the end of a line too); the scan for one character stops after the page.
        const SearchResults indexed = index.search(QStringLiteral("报价单 的"), std::nullopt, std::nullopt, 5).value();
        // Of the lines with 报价单, only a1's also has 的, so the count must be taken after both words
        // are applied.
        QCOMPARE(indexed.found, 1);
        const SearchResults counted = index.search(QStringLiteral("客户"), std::nullopt, std::nullopt, 1).value();
        QCOMPARE(found(counted), QStringList{QStringLiteral("c3 3 报价单已经发给客户了。")});
        // The count goes past the page of one hit: c3's line, a1's second line and b2's title. The
        // flag checked next stays off even though two hits are not shown, because the count is
        // complete.
        QCOMPARE(counted.found, 3);
        QVERIFY(!counted.more);
        const SearchResults ending = index.search(QStringLiteral("录音卡"), std::nullopt, std::nullopt, 1).value();
        QCOMPARE(ending.found, 3);
        // The last two characters of a line begin no trigram; they occur just at the end of 录音卡,
        // so looking up trigrams that start with 音卡 would find nothing.
        QCOMPARE(index.search(QStringLiteral("音卡")).value().found, 3); // the last two of the title lines
        const SearchResults rare = index.search(QStringLiteral("价"), std::nullopt, std::nullopt, 2).value();
        QCOMPARE(found(rare), (QStringList{QStringLiteral("c3 3 报价单已经发给客户了。"),
                                          QStringLiteral("a1 1 今天先过一下报价单的进度。")}));
        // The scan reached the end of the library here, so the count is exact although the page
        // holds two.
        QCOMPARE(rare.found, 3);
        QVERIFY(!rare.more);

        // A word that begins hundreds of trigrams is scanned for, newest first, for a page;
        // every hit of a common two-character word still comes through the index.
        QString common;
        // 400 different characters after 的是 make 400 different trigrams that begin with 的, enough
        // to make looking them all up a poor choice.
        for (char16_t c = 0x4e00; c < 0x4e00 + 400; ++c)
            common += QStringLiteral("的是") + QChar(c);
        // Reuses the id d4, so this record takes the place of the one with control characters and,
        // dated 11 March, becomes the newest.
        const Recording later = recording(QStringLiteral("d4"), QStringLiteral("2025-03-11"), QStringLiteral("08:00"),
                                          QStringLiteral("晨会"),
                                          {{1, common}, {2, QStringLiteral("好的。")}, {3, QStringLiteral("是的是。")}});
        QDir().mkpath(fixture.library + QStringLiteral("/d4"));
        RecordingStore::save(later, fixture.library);
        index.update(fixture.library);
        const SearchResults scanned = index.search(QStringLiteral("的"), std::nullopt, std::nullopt, 2).value();
        QCOMPARE(found(scanned), (QStringList{QStringLiteral("d4 1 ") + common, QStringLiteral("d4 2 好的。")}));
        // The page is full after d4's first two lines, while d4's third and a1's first still hold
        // 的, so the result has to say that there is more.
        QVERIFY(scanned.more);
        const SearchResults page = index.search(QStringLiteral("的是"), std::nullopt, std::nullopt, 1).value();
        QCOMPARE(found(page), QStringList{QStringLiteral("d4 1 ") + common});
        // Unlike the 客户 search above, this one stops at its page and must admit it; d4's third
        // line also matches.
        QVERIFY(page.more);
        const SearchResults every = index.search(QStringLiteral("的是")).value();
        QCOMPARE(found(every), (QStringList{QStringLiteral("d4 1 ") + common, QStringLiteral("d4 3 是的是。")}));
        // With the default page size both lines fit, so nothing is left to announce.
        QVERIFY(!every.more);
        const SearchResults trigram = index.search(QStringLiteral("报价单"), std::nullopt, std::nullopt, 1).value();
        QCOMPARE(trigram.found, 2);
        QCOMPARE(trigram.hits.size(), 1);
        QVERIFY(!trigram.more);
    }

    void followsEditsAndRemovals()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        fill(library);
        const QString file = dir.filePath(QStringLiteral("search.sqlite"));
        {
            // The block closes the first index, so the changes below happen while none is open and
            // the second one must find them from the files.
            SearchIndex index(file);
            index.update(library);
        }
        // Edited after indexing (the size changes with it), and one recording removed.
        Recording a = RecordingStore::load(library).first();
        // Pins down the order in which records are loaded, which the edit below depends on.
        QCOMPARE(a.id, QStringLiteral("a1"));
        a.segments[0].text = QStringLiteral("今天先过一下采购清单。");
        RecordingStore::save(a, library);
        // Deleted directly on the disk and not through the store, so the update has to notice that
        // the folder is missing.
        QVERIFY(QDir(library + QStringLiteral("/c3")).removeRecursively());

        SearchIndex index(file);
        index.update(library);
        // Both former hits must be gone: a1's line was rewritten and c3's record removed.
        QCOMPARE(found(index.search(QStringLiteral("报价单"))), QStringList{});
        QCOMPARE(found(index.search(QStringLiteral("采购"))), QStringList{QStringLiteral("a1 1 今天先过一下采购清单。")});
        // This was c3's title, so title lines have to go along with the spoken ones.
        QCOMPARE(found(index.search(QStringLiteral("周会"))), QStringList{});
    }

    // A save by the program is followed through the journal of changes; a record another
    // program rewrote in place, which changes no folder, only by a look at every record.
    void followsTheJournalOfChanges()
    {
        Indexed fixture;
        SearchIndex &index = fixture.index;
        Recording b = RecordingStore::load(fixture.library).at(1);
        QCOMPARE(b.id, QStringLiteral("b2"));
        b.segments[0].text = QStringLiteral("合同第四条需要再确认。");
        RecordingStore::save(b, fixture.library);
        index.update(fixture.library);
        QCOMPARE(found(index.search(QStringLiteral("第四条"))), QStringList{QStringLiteral("b2 2 合同第四条需要再确认。")});

        // 四 and 五 both take three bytes in UTF-8, so the rewritten record is as long as before and
        // its size gives nothing away.
        b.segments[0].text = QStringLiteral("合同第五条需要再确认。");
        // Opening for writing empties and refills the existing file, so no entry in the folder is
        // added, removed or renamed.
        QFile record(fixture.library + QStringLiteral("/b2/record.json"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(b.toJsonBytes());
        record.close();
        index.update(fixture.library);
        // An ordinary update is expected to miss this change; that is the price of not looking at
        // every record.
        QCOMPARE(found(index.search(QStringLiteral("第五条"))), QStringList{});
        // The last argument asks for the look at every record, which finds the rewritten one.
        index.update(fixture.library, nullptr, true);
        QCOMPARE(found(index.search(QStringLiteral("第五条"))), QStringList{QStringLiteral("b2 2 合同第五条需要再确认。")});
        QCOMPARE(found(index.search(QStringLiteral("第四条"))), QStringList{});
    }

    // Damage is found by SQLite's codes and by the index and the lines beside it disagreeing,
    // when a search or an update meets it (as `norva search` does), or by the checks a window
    // runs once (`verify`): 1 000 bytes overwritten inside pages can also answer with fewer
    // hits and no error, which only the checks find. Then only what is damaged is made again.
    void aDamagedIndexIsMended_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("checked"); // verify() first, as a window does
        QTest::newRow("not a database") << QStringLiteral("file") << false;
        // Without verify, the update or the search itself has to notice the loss.
        QTest::newRow("trigram index lost, lines kept") << QStringLiteral("trigrams") << false;
        // For this row and the next, the damage value is also the name of the table whose leaf
        // pages are overwritten.
        QTest::newRow("trigram pages") << QStringLiteral("trigrams_data") << true;
        QTest::newRow("line pages") << QStringLiteral("lines") << true;
        QTest::newRow("twenty pages at random") << QStringLiteral("random") << false;
    }

    void aDamagedIndexIsMended()
    {
        QFETCH(QString, damage);
        QFETCH(bool, checked);
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        fill(library);
        fillMore(library);
        const QString file = dir.filePath(QStringLiteral("search.sqlite"));
        // Written before any index exists, so the constructor meets a file that SQLite cannot read
        // as a database.
        if (damage == QLatin1String("file")) {
            QFile damaged(file);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray(4096, 'x'));
        } else {
            {
                // Closed again before the damage, so that the bytes are changed in a file nobody
                // holds open.
                SearchIndex index(file);
                index.update(library);
            }
            if (damage == QLatin1String("trigrams")) {
                Sqlite::Database db;
                Sqlite::open(db, file, SQLITE_OPEN_READWRITE);
                // FTS5's delete-all empties the full-text index and leaves the table of lines as
                // it is, so the two disagree while the file itself is well formed.
                Sqlite::exec(db.get(), "INSERT INTO trigrams(trigrams) VALUES('delete-all')");
            } else if (damage == QLatin1String("random")) {
                QVERIFY(damagePagesAtRandom(file));
            } else {
                QVERIFY(damageLeaves(file, damage.toLatin1().constData()));
            }
        }

        // Each in a run of its own, and twice: mended once, not every time.
        for (int run = 0; run < 2; ++run) {
            // A new object for each run, so the second sees what the first left in the file and
            // nothing kept in memory.
            SearchIndex index(file);
            index.update(library);
            // verify returns true when it had something to mend: expected in run 0, and no longer
            // in run 1.
            if (checked)
                QCOMPARE(index.verify(), run == 0);
            // An index that lost its trigrams answered this with nothing, and no error.
            QCOMPARE(found(index.search(QStringLiteral("zebra"))), QStringList{QStringLiteral("f150 9 zebra crossing")});
            QCOMPARE(found(index.search(QStringLiteral("报价单"))),
                     (QStringList{QStringLiteral("c3 3 报价单已经发给客户了。"), QStringLiteral("a1 1 今天先过一下报价单的进度。")}));
            QCOMPARE(found(index.search(QStringLiteral("合同"))), QStringList{QStringLiteral("b2 2 合同第三条需要再确认。")});
            // 300 records times six lines. A rebuild that dropped or doubled lines would miss this
            // number even if the single hits above were right.
            QCOMPARE(index.search(QStringLiteral("验收标准")).value().found, 1800);
            QCOMPARE(found(index.search(QStringLiteral("年假"))), QStringList{});
        }
        // Mended means sound, not only answering right.
        QVERIFY(passesTheChecks(file));
    }

    // A full disk keeps the file as it is (no rebuild when room returns) and says why.
    void aFullDiskKeepsTheIndex()
    {
        support::SmallDisk disk(1024 * 1024);
        if (!disk.mounted())
            QSKIP("mounting a small disk needs root");
        // The records stay on the ordinary disk, so just the index file is affected when the small
        // one fills up.
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        fill(library);
        const QString file = disk.path(QStringLiteral("search.sqlite"));
        {
            SearchIndex index(file);
            index.update(library);
        }
        const qint64 inode = inodeOf(file);
        const QByteArray before = contentsOf(file);
        QVERIFY(disk.fill(0));

        // Either outcome is allowed with no room left: the index opens and answers, or it throws
        // with a message that the disk is full (磁盘已满). An exception with another message fails the
        // test.
        try {
            SearchIndex index(file);
            index.update(library);
            QCOMPARE(found(index.search(QStringLiteral("合同"))), QStringList{QStringLiteral("b2 2 合同第三条需要再确认。")});
        } catch (const std::exception &failure) {
            QVERIFY2(QString::fromUtf8(failure.what()).contains(QStringLiteral("磁盘已满")), failure.what());
        }
        // The same inode shows that the file was not replaced, and the same bytes that it was not
        // partly written.
        QCOMPARE(inodeOf(file), inode);
        QCOMPARE(contentsOf(file), before);

        // Removing the filler gives the space back.
        QVERIFY(QFile::remove(disk.path(QStringLiteral("filler"))));
        SearchIndex index(file);
        index.update(library);
        QCOMPARE(found(index.search(QStringLiteral("合同"))), QStringList{QStringLiteral("b2 2 合同第三条需要再确认。")});
        // Still the same file once there is room, so it was carried on with and not built anew.
        QCOMPARE(inodeOf(file), inode);
    }

    // A read-only disk answers from the file as it is and says that updates wait, and why.
    void aReadOnlyDiskAnswersFromTheIndex()
    {
        support::SmallDisk disk(1024 * 1024);
        if (!disk.mounted())
            QSKIP("mounting a small disk needs root");
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        fill(library);
        const QString file = disk.path(QStringLiteral("search.sqlite"));
        {
            SearchIndex index(file);
            index.update(library);
            // Nothing is waiting while the index can be written; this is the state the read-only
            // results are compared with.
            QVERIFY(!index.search(QStringLiteral("合同")).value().waiting);
        }
        // An edit the index has not seen yet.
        Recording b = RecordingStore::load(library).at(1);
        QCOMPARE(b.id, QStringLiteral("b2"));
        b.segments[0].text = QStringLiteral("合同第四条需要再确认。");
        // The library is on a disk that stays writable, so the record changes while the index
        // cannot follow.
        RecordingStore::save(b, library);
        QVERIFY(disk.setReadOnly(true));

        {
            SearchIndex index(file);
            // Must not throw although it cannot store anything: the reason is handed on with the
            // search results.
            index.update(library);
            const SearchResults results = index.search(QStringLiteral("合同")).value();
            // Still the old wording, 第三条, since the edit has not reached the index.
            QCOMPARE(found(results), QStringList{QStringLiteral("b2 2 合同第三条需要再确认。")});
            QVERIFY(results.waiting);
            QVERIFY2(results.waiting->contains(QStringLiteral("只读")), qPrintable(*results.waiting));
        }
        // With no file to answer from, construction has to fail, and the message must name the
        // read-only disk (只读).
        try {
            SearchIndex index(disk.path(QStringLiteral("other.sqlite")));
            QFAIL("an index was made on a read-only disk");
        } catch (const std::exception &failure) {
            QVERIFY2(QString::fromUtf8(failure.what()).contains(QStringLiteral("只读")), failure.what());
        }

        QVERIFY(disk.setReadOnly(false));
        // Opened after the disk is writable again; the update then takes in the waiting edit and
        // the notice disappears.
        SearchIndex index(file);
        index.update(library);
        const SearchResults results = index.search(QStringLiteral("合同")).value();
        QCOMPARE(found(results), QStringList{QStringLiteral("b2 2 合同第四条需要再确认。")});
        QVERIFY(!results.waiting);
    }
};

QTEST_GUILESS_MAIN(tst_SearchIndex)
#include "tst_SearchIndex.moc"
