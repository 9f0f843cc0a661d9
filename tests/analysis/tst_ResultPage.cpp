/*
 * Checks how an analysis result is read from JSON, how it names its mode, and how quotes and turns
 * behave as values. A method ending in _data fills a table, and Qt Test runs the method of the
 * same base name once for each row. Rows for decodes, rejects and mode go through
 * ResultPage::fromJsonBytes, and the outcome is a page to compare, a ResultDecodingError or a mode
 * name. The tests share no state, so they can run alone or in any order.
 */
#include "analysis/ResultPage.h"
#include "analysis/Turn.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

// Registers ResultPage with Qt's meta-type system, through which QTest::addColumn and QFETCH store
// and fetch the "page" column of decodes.
Q_DECLARE_METATYPE(ResultPage)

class tst_ResultPage : public QObject
{
    Q_OBJECT

private:
    static const QString id() { return QStringLiteral("00112233445566778899aabbccddeeff"); }

    // Builds a quote with the fixed id, so that two calls differ only in what the test passes.
    // Leaving the label out gives no label at all. Passing QString() gives a label that is present
    // but empty, and the comparison test depends on that difference.
    static Quote quote(double start, const QString &text, std::optional<QString> label = std::nullopt)
    {
        return {id(), start, text, label};
    }

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ResultPage>("page");

        QTest::newRow("empty object is the empty page") << QByteArray("{}") << ResultPage{};
        QTest::newRow("white space around the object") << QByteArray(" \n{}\n") << ResultPage{};

        ResultPage nulls;
        // A null top-level field must decode to the same page as a missing key, so the expected
        // value is an untouched ResultPage.
        QTest::newRow("null everywhere is absent")
            << QByteArray(R"({"summary":null,"items":null,"groups":null,"parts":null,"notice":null,)"
                          R"("credit":null,"error":null,"fallback":null,"inputTokens":null,"outputTokens":null})")
            << nulls;

        ResultPage error;
        error.error = QStringLiteral("模型文件损坏，请重新下载。");
        QTest::newRow("error alone") << QStringLiteral(R"({"error":"模型文件损坏，请重新下载。"})").toUtf8() << error;

        ResultPage report;
        report.groups = QList<SectionResult>{{QStringLiteral("待办"), {quote(12.5, QStringLiteral("周五之前把报价发给客户。"))}}};
        // Zeros and false are real values here. The decoded credit and fallback have to be present
        // and must not collapse into "absent", as a null would.
        report.credit = Credit{0, 0, false};
        report.fallback = false;
        QTest::newRow("daily report with credit")
            << QStringLiteral(R"({"groups":[{"heading":"待办","items":[{"id":"00112233445566778899aabbccddeeff","start":12.5,)"
                              R"("text":"周五之前把报价发给客户。"}]}],"credit":{"remaining":0,"limit":0,"remote":false},"fallback":false})").toUtf8()
            << report;

        ResultPage everything;
        everything.summary = QStringLiteral("两件事要跟进。");
        everything.items = QList<Quote>{quote(3, QStringLiteral("我来跟进"), QStringLiteral("承诺")), quote(4, QStringLiteral("下周交"))};
        // A section may have an empty list of items. Leaving the key out is an error instead, as
        // "section without items" in rejects_data shows.
        everything.groups = QList<SectionResult>{{QStringLiteral("其他记录"), {}}};
        everything.parts = QList<AnswerPart>{{QStringLiteral("谁负责？"), QStringLiteral("小王。"), {quote(3, QStringLiteral("我来跟进"))}}};
        everything.notice = QStringLiteral("只用了摘录。");
        everything.credit = Credit{7, 20, true};
        everything.fallback = true;
        // This is 2 to the power 53, the end of the range in which a double holds every whole
        // number exactly, so the count must come through unchanged. The other count is written 0.0
        // in the JSON and has to be accepted as the whole number 0, while 1.5 is rejected below.
        everything.inputTokens = 9007199254740992;
        everything.outputTokens = 0;
        QTest::newRow("every field, unknown keys ignored")
            << QStringLiteral(R"({"summary":"两件事要跟进。","debug":{"x":[1,2]},)"
                              R"("items":[{"id":"00112233445566778899aabbccddeeff","start":3,"text":"我来跟进","label":"承诺","extra":1},)"
                              R"({"id":"00112233445566778899aabbccddeeff","start":4,"text":"下周交","label":null}],)"
                              R"("groups":[{"heading":"其他记录","items":[]}],)"
                              R"("parts":[{"question":"谁负责？","summary":"小王。","items":[{"id":"00112233445566778899aabbccddeeff","start":3,"text":"我来跟进"}]}],)"
                              R"("notice":"只用了摘录。","credit":{"remaining":7,"limit":20,"remote":true},)"
                              R"("fallback":true,"inputTokens":9007199254740992,"outputTokens":0.0})").toUtf8()
            << everything;
    }

    // Compares whole pages, so a field that is filled by mistake fails the row just as a missing
    // one does.
    void decodes()
    {
        QFETCH(QByteArray, json);
        QFETCH(ResultPage, page);
        QCOMPARE(ResultPage::fromJsonBytes(json), page);
    }

    // Rows run from input that is not one complete JSON object, through top-level fields of the
    // wrong type, to faults inside quotes, sections, parts and credit. An error deep inside must
    // fail the whole page and not just drop the entry.
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("not json") << QByteArray("分析完成");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("a string") << QByteArray("\"{}\"");
        QTest::newRow("two objects") << QByteArray("{}{}");
        QTest::newRow("cut short") << QByteArray("{\"summary\":\"好");
        QTest::newRow("fractional inputTokens") << QByteArray(R"({"inputTokens":1.5})");
        QTest::newRow("string outputTokens") << QByteArray(R"({"outputTokens":"12"})");
        QTest::newRow("string fallback") << QByteArray(R"({"fallback":"true"})");
        QTest::newRow("number summary") << QByteArray(R"({"summary":3})");
        QTest::newRow("object items") << QByteArray(R"({"items":{}})");
        QTest::newRow("quote without id") << QByteArray(R"({"items":[{"start":1,"text":"a"}]})");
        QTest::newRow("quote without start") << QByteArray(R"({"items":[{"id":"a","text":"a"}]})");
        QTest::newRow("quote without text") << QByteArray(R"({"items":[{"id":"a","start":1}]})");
        QTest::newRow("quote start as text") << QByteArray(R"({"items":[{"id":"a","start":"1","text":"a"}]})");
        // Null stands for "absent" only where a field is optional. A quote needs its text, so null
        // is refused here, while a null label is accepted in decodes_data.
        QTest::newRow("quote with null text") << QByteArray(R"({"items":[{"id":"a","start":1,"text":null}]})");
        QTest::newRow("quote label a number") << QByteArray(R"({"items":[{"id":"a","start":1,"text":"a","label":2}]})");
        QTest::newRow("quote not an object") << QByteArray(R"({"items":["a"]})");
        QTest::newRow("section without heading") << QByteArray(R"({"groups":[{"items":[]}]})");
        QTest::newRow("section without items") << QByteArray(R"({"groups":[{"heading":"要点"}]})");
        QTest::newRow("bad quote inside a section") << QByteArray(R"({"groups":[{"heading":"要点","items":[{"id":"a"}]}]})");
        QTest::newRow("part without question") << QByteArray(R"({"parts":[{"summary":"a","items":[]}]})");
        QTest::newRow("part without summary") << QByteArray(R"({"parts":[{"question":"a","items":[]}]})");
        QTest::newRow("part without items") << QByteArray(R"({"parts":[{"question":"a","summary":"b"}]})");
        QTest::newRow("credit without remote") << QByteArray(R"({"credit":{"remaining":1,"limit":2}})");
        QTest::newRow("credit without limit") << QByteArray(R"({"credit":{"remaining":1,"remote":false}})");
        QTest::newRow("credit without remaining") << QByteArray(R"({"credit":{"limit":1,"remote":false}})");
        QTest::newRow("credit with fractional limit") << QByteArray(R"({"credit":{"remaining":1,"limit":2.5,"remote":false}})");
        QTest::newRow("credit as a boolean") << QByteArray(R"({"credit":true})");
    }

    // The row passes only when a ResultDecodingError is thrown. A returned page or an unrelated
    // exception fails it.
    void rejects()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(ResultDecodingError, ResultPage::fromJsonBytes(json));
    }

    // The rows fix the order of the choice. A true fallback gives the excerpt name even beside a
    // remote credit, otherwise the credit's remote flag picks cloud or local analysis, and without
    // a credit the name is the excerpt again. A credit of 0 out of 0 still counts as a credit.
    void mode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("mode");
        QTest::newRow("empty page") << QByteArray("{}") << QStringLiteral("本地摘录");
        QTest::newRow("fallback without credit") << QByteArray(R"({"fallback":true})") << QStringLiteral("本地摘录");
        QTest::newRow("fallback beats a remote credit")
            << QByteArray(R"({"fallback":true,"credit":{"remaining":1,"limit":2,"remote":true}})") << QStringLiteral("本地摘录");
        QTest::newRow("local credit")
            << QByteArray(R"({"fallback":false,"credit":{"remaining":0,"limit":0,"remote":false}})") << QStringLiteral("本机智能分析");
        QTest::newRow("remote credit")
            << QByteArray(R"({"credit":{"remaining":0,"limit":0,"remote":true}})") << QStringLiteral("云端分析");
        QTest::newRow("null credit") << QByteArray(R"({"credit":null})") << QStringLiteral("本地摘录");
    }

    void mode()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, mode);
        QCOMPARE(ResultPage::fromJsonBytes(json).mode(), mode);
    }

    // A null label is read as no label, and writing the quote leaves the key out instead of
    // writing null. Reading the written object back must give an equal quote, and a label that is
    // set must be written.
    void quoteWithoutLabelIsWrittenWithoutTheKey()
    {
        const ResultPage page = ResultPage::fromJsonBytes(R"({"items":[{"id":"a","start":2.5,"text":"好","label":null}]})");
        const QJsonObject written = page.items->at(0).toJson();
        QVERIFY(!written.contains(QStringLiteral("label")));
        QCOMPARE(Quote::fromJson(written), page.items->at(0));
        QCOMPARE(quote(1, QStringLiteral("好"), QStringLiteral("承诺")).toJson().value(QStringLiteral("label")).toString(),
                 QStringLiteral("承诺"));
    }

    void quotesCompareAndHashByAllFourFields()
    {
        const Quote base = quote(1, QStringLiteral("好"));
        // Each entry differs from base in one field, in the order id, start, text, label. The last
        // has an empty label where base has none.
        const QList<Quote> others{
            {QStringLiteral("other"), 1, QStringLiteral("好"), std::nullopt},
            quote(1.5, QStringLiteral("好")),
            quote(1, QStringLiteral("不好")),
            quote(1, QStringLiteral("好"), QString()),
        };
        QSet<Quote> set{base};
        for (const Quote &other : others) {
            QVERIFY(other != base);
            QVERIFY(!set.contains(other));
        }
        // This quote is built separately but equals base. The lookup would miss it if equal quotes
        // could hash differently.
        QVERIFY(set.contains(quote(1, QStringLiteral("好"))));
    }

    // Two turns made from identical input must still get different ids, so the id cannot be
    // derived from the question or the result.
    void newTurnHasAFreshIdAndIsNotStale()
    {
        ResultPage page;
        page.summary = QStringLiteral("有两件。");
        const Turn first = Turn::create(QStringLiteral("要跟进什么？"), QString(), page);
        const Turn second = Turn::create(QStringLiteral("要跟进什么？"), QString(), page);
        QVERIFY(!first.id.isNull());
        QVERIFY(first.id != second.id);
        QVERIFY(!first.stale);
        QCOMPARE(first.question, QStringLiteral("要跟进什么？"));
        QCOMPARE(first.scope, QString());
        QCOMPARE(first.result, page);
    }
};

// Runs the tests without creating an application object, as none of them needs an event loop.
QTEST_APPLESS_MAIN(tst_ResultPage)
#include "tst_ResultPage.moc"
