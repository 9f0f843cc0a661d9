/*
 * Pins down the JSON that Request::toJsonBytes() writes for a set of recordings: its key order,
 * which keys are left out, when dates appear, how text is escaped and how numbers survive. Data
 * functions build requests through Request::make from recordings made by the two helpers, and the
 * tests encode them and compare the bytes or read them back. The encoding is a pure conversion
 * here, with no process, file or event loop involved.
 */
#include "analysis/Request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

// Lets QTest keep a Request in a data column and QFETCH take it out again. The macro has to stand
// at global scope, before the first use of the type as a column.
Q_DECLARE_METATYPE(Request)

class tst_Request : public QObject
{
    Q_OBJECT

private:
    // Fills the title, source, duration, peaks, method and import time as well, although none of
    // them may reach the JSON. The date is fixed, so recordings made here count as one day unless
    // a test changes it.
    static Recording recording(const QString &id, const QString &time, QList<Segment> segments)
    {
        Recording r;
        r.id = id;
        r.title = QStringLiteral("不该发出去的标题");
        r.date = QStringLiteral("2025-03-07");
        r.time = time;
        r.source = QStringLiteral("录音卡");
        r.duration = 90;
        r.peaks = {1, 2, 3};
        r.segments = std::move(segments);
        r.method = QStringLiteral("本机转写");
        r.imported = QStringLiteral("2025-03-07T01:30:05Z");
        return r;
    }

    static Recording morning()
    {
        return recording(QStringLiteral("00112233445566778899aabbccddeeff"), QStringLiteral("09:30"),
                         {{0, QStringLiteral("早上好，我们先过一下进度。")},
                          {12.5, QStringLiteral("周五之前把报价发给客户。")}});
    }

private Q_SLOTS:
    void encodesInTheDocumentedShape_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("json");

        // The part shared by several rows, without a comma on either side. A whole number is
        // written as 0 and not 0.0.
        const QByteArray records = QStringLiteral(
            "\"records\":[{\"id\":\"00112233445566778899aabbccddeeff\",\"time\":\"09:30\","
            "\"segments\":[{\"start\":0,\"text\":\"早上好，我们先过一下进度。\"},"
            "{\"start\":12.5,\"text\":\"周五之前把报价发给客户。\"}]}]").toUtf8();

        // A missing question or template leaves its key out altogether; it is not written as null.
        QTest::newRow("report has no question key")
            << Request::make(QStringLiteral("smart"), {morning()}, std::nullopt, QStringLiteral("每日回顾"), false)
            << QByteArray("{\"action\":\"smart\",\"template\":\"每日回顾\"," + records + ",\"allowRemote\":false}");
        QTest::newRow("question has no template key")
            << Request::make(QStringLiteral("quick"), {morning()}, QStringLiteral("有哪些需要跟进的事？"), std::nullopt, true)
            << QByteArray("{\"action\":\"quick\",\"question\":\"有哪些需要跟进的事？\"," + records + ",\"allowRemote\":true}");
        QTest::newRow("no recordings still writes records")
            << Request::make(QStringLiteral("quick"), {}, std::nullopt, QStringLiteral("沟通复盘"), false)
            << QByteArray("{\"action\":\"quick\",\"template\":\"沟通复盘\",\"records\":[],\"allowRemote\":false}");
        QTest::newRow("recording without transcript")
            << Request::make(QStringLiteral("quick"), {recording(QStringLiteral("a"), QStringLiteral("23:59"), {})},
                             std::nullopt, QStringLiteral("承诺与待办"), false)
            << QByteArray("{\"action\":\"quick\",\"template\":\"承诺与待办\",\"records\":[{\"id\":\"a\",\"time\":\"23:59\",\"segments\":[]}],\"allowRemote\":false}");
        Recording tuesday = recording(QStringLiteral("c"), QStringLiteral("09:30"), {{2, QStringLiteral("好")}});
        // Two different dates in one request make both recordings carry a "date" between id and
        // time. They also stay in the order given, the 7th before the 4th.
        tuesday.date = QStringLiteral("2025-03-04");
        QTest::newRow("recordings of several days carry their dates")
            << Request::make(QStringLiteral("quick"), {morning(), tuesday}, std::nullopt, QStringLiteral("每日回顾"), false)
            << QByteArray("{\"action\":\"quick\",\"template\":\"每日回顾\",\"records\":["
                          "{\"id\":\"00112233445566778899aabbccddeeff\",\"date\":\"2025-03-07\",\"time\":\"09:30\","
                          "\"segments\":[{\"start\":0,\"text\":\"早上好，我们先过一下进度。\"},"
                          "{\"start\":12.5,\"text\":\"周五之前把报价发给客户。\"}]},"
                          "{\"id\":\"c\",\"date\":\"2025-03-04\",\"time\":\"09:30\",\"segments\":[{\"start\":2,\"text\":\"好\"}]}],"
                          "\"allowRemote\":false}");
        // Two recordings but one date: the number of days decides, not the number of recordings.
        // chopped(1) takes the closing bracket off the shared part so that the second recording
        // can be added to the list.
        QTest::newRow("recordings of one day carry none")
            << Request::make(QStringLiteral("quick"),
                             {morning(), recording(QStringLiteral("d"), QStringLiteral("14:00"), {})},
                             std::nullopt, QStringLiteral("每日回顾"), false)
            << QByteArray("{\"action\":\"quick\",\"template\":\"每日回顾\"," + records.chopped(1)
                          + ",{\"id\":\"d\",\"time\":\"14:00\",\"segments\":[]}],\"allowRemote\":false}");
        QTest::newRow("quotes, backslashes and control characters are escaped")
            << Request::make(QStringLiteral("quick"),
                             {recording(QStringLiteral("b"), QStringLiteral("10:00"),
                                        {{1.25, QStringLiteral("他说\"好\"\\\n\t\x01")}})},
                             QStringLiteral("路径/a"), std::nullopt, false)
            << QByteArray("{\"action\":\"quick\",\"question\":\"路径/a\",\"records\":[{\"id\":\"b\",\"time\":\"10:00\","
                          "\"segments\":[{\"start\":1.25,\"text\":\"他说\\\"好\\\"\\\\\\n\\t\\u0001\"}]}],\"allowRemote\":false}");
    }

    void encodesInTheDocumentedShape()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, json);
        const QByteArray written = request.toJsonBytes();
        // Compared as strings so that a mismatch is printed with readable Chinese text.
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(json));
        QJsonParseError error;
        // Guards the expected literals as well: a typing slip copied into both sides would still
        // have to be valid JSON.
        QJsonDocument::fromJson(written, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    void onlyIdTimeAndSegmentsAreSent()
    {
        const Request request = Request::make(QStringLiteral("quick"), {morning()}, std::nullopt,
                                              QStringLiteral("每日回顾"), false);
        const QJsonObject material =
            QJsonDocument::fromJson(request.toJsonBytes()).object().value(QStringLiteral("records")).toArray().at(0).toObject();
        // QJsonObject lists its keys alphabetically, so this order differs from the written one.
        // With a single recording there is no date either.
        QCOMPARE(material.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("segments"), QStringLiteral("time")}));
    }

    // The values strain the number format: a fraction that no decimal ends, a start just below
    // eight hours (28,800 seconds), and the smallest and largest positive finite doubles.
    void numbersReadBackToTheSameValues_data()
    {
        QTest::addColumn<double>("start");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("a third") << 1.0 / 3.0;
        QTest::newRow("long day") << 28799.96;
        QTest::newRow("tiny") << 5e-324;
        QTest::newRow("huge") << 1.7976931348623157e308;
    }

    void numbersReadBackToTheSameValues()
    {
        QFETCH(double, start);
        const Request request = Request::make(QStringLiteral("quick"),
                                              {recording(QStringLiteral("c"), QStringLiteral("08:00"), {{start, QStringLiteral("嗯")}})},
                                              std::nullopt, QStringLiteral("每日回顾"), false);
        const QJsonValue read = QJsonDocument::fromJson(request.toJsonBytes())
                                    .object().value(QStringLiteral("records")).toArray().at(0)
                                    .toObject().value(QStringLiteral("segments")).toArray().at(0)
                                    .toObject().value(QStringLiteral("start"));
        QVERIFY(read.isDouble());
        QCOMPARE(read.toDouble(), start);
    }

    // JSON has no notation for these values, so encoding must fail rather than write something
    // else in their place.
    void nonFiniteStartFails_data()
    {
        QTest::addColumn<double>("start");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }

    void nonFiniteStartFails()
    {
        QFETCH(double, start);
        // Request::make takes the bad value without complaint; the error belongs to toJsonBytes().
        // The value sits in the second segment of the second recording, so checking only the first
        // entries would miss it.
        const Request request = Request::make(
            QStringLiteral("quick"),
            {morning(), recording(QStringLiteral("d"), QStringLiteral("11:00"), {{3, QStringLiteral("好")}, {start, QStringLiteral("坏")}})},
            std::nullopt, QStringLiteral("每日回顾"), false);
        QVERIFY_THROWS_EXCEPTION(EncodingError, request.toJsonBytes());
    }
};

// No application object is created, which is enough because nothing here needs an event loop.
QTEST_APPLESS_MAIN(tst_Request)
#include "tst_Request.moc"
