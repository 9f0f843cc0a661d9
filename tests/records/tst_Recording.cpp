/*
 * Checks how a Recording survives the trip through JSON, how Day turns moments and text into local
 * calendar days, weeks and labels, and how lengths in seconds are shown. Most tests start from the
 * one Recording that sample() builds, change a single thing and compare the result with a fresh
 * sample. Qt Test runs a slot named with _data first and then its partner once for each row, so
 * the QFETCH names and types must match the columns. Decoding has two outcomes here: a broken
 * required key throws DecodingError, while an unreadable optional one is dropped and leaves a
 * note.
 */
#include "records/Recording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// Holds no state between tests: what a slot needs it builds itself or fetches from its row, so
// slots can run alone or in another order.
class tst_Recording : public QObject
{
    Q_OBJECT

private:
    // Fills only the fields that are written every time and leaves the optionals unset. Several
    // tests lean on its exact shape: nine JSON keys, two segments without an end, and a second
    // segment that starts at 15.25. Change those and the counts and ends expected below change
    // too.
    static Recording sample()
    {
        Recording r;
        r.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        r.title = QStringLiteral("周会");
        r.date = QStringLiteral("2025-03-07");
        r.time = QStringLiteral("09:30");
        r.source = QStringLiteral("录音卡");
        r.duration = 75.25;
        r.peaks = {0, 41, 100};
        // The line break inside the second text shows that it is escaped in the JSON rather than
        // written raw.
        r.segments = {{0, QStringLiteral("大家好")}, {15.25, QStringLiteral("我们下午三点开会\n第二行")}};
        r.method = QStringLiteral("本机转写");
        return r;
    }

private Q_SLOTS:
    // An unset optional must leave no key behind, not even a null one. The nine keys are exactly
    // the nine fields that sample() sets, so a new key that is always written makes this count
    // fail.
    void absentOptionalsAreLeftOutAndReadBack()
    {
        const Recording r = sample();
        const QJsonObject object = QJsonDocument::fromJson(r.toJsonBytes()).object();
        QVERIFY(!object.contains(QStringLiteral("failure")));
        QVERIFY(!object.contains(QStringLiteral("imported")));
        QCOMPARE(object.keys().size(), 9);
        QCOMPARE(Recording::fromJsonBytes(r.toJsonBytes()), r);
        // The bytes hold no raw line feed although a segment's text has one: the JSON is written
        // compactly and the break inside the text is escaped.
        QVERIFY(!r.toJsonBytes().contains('\n'));
    }

    // Sets the optionals, sends the record through bytes and compares the whole. Some fields are
    // then compared again by themselves, so that a fault in operator== that skipped them could not
    // hide a loss.
    void presentOptionalsRoundTrip()
    {
        Recording r = sample();
        r.failure = QStringLiteral("识别失败。");
        r.imported = QStringLiteral("2025-03-07T01:30:05Z");
        r.job = TranscriptionJob{TranscriptionJob::State::running, QStringLiteral("whisper-small"),
                                 QStringLiteral("2025-03-07T09:31:00+08:00")};
        // The heard position must lie beyond the lines kept with it. Here the last one starts at
        // 700, before 912.5; decoding forgets both when a line starts later than what was heard.
        r.job->heard = 912.5;
        r.job->lines = {{3.2, QStringLiteral("先说报价。"), 5.0}, {700, QStringLiteral("好。")}};
        r.speechModel = QStringLiteral("whisper-small");
        r.replaced = ReplacedTranscript{{{1.5, QStringLiteral("刘锦丽你好。")}}, QStringLiteral("已校对"), std::nullopt};
        // This is 2^53 + 1. Passing it through a double would give 9007199254740992, so the round
        // trip holds only if the value stays an integer all the way.
        r.originalBytes = 9007199254740993; // beyond a double's exact integers
        r.originalSha256 = QString(64, QLatin1Char('a'));
        r.timeSource = QStringLiteral("filename");
        r.capturing = QStringLiteral("boot:42:1234");
        // Only the second segment gets an end, after its start at 15.25. The first stays without
        // one, so the checks below see both cases in one array.
        r.segments[1].end = 17.5;
        const Recording back = Recording::fromJsonBytes(r.toJsonBytes());
        QCOMPARE(back, r);
        QCOMPARE(back.segments[1].end, 17.5);
        QVERIFY(!back.segments[0].end);
        // Looks at the written JSON itself, since reading back could not tell a missing end from
        // one written as null.
        const QJsonArray lines = QJsonDocument::fromJson(r.toJsonBytes()).object().value(QStringLiteral("segments")).toArray();
        QVERIFY(!lines.at(0).toObject().contains(QStringLiteral("end")));
        QCOMPARE(back.failure, r.failure);
        QCOMPARE(back.originalBytes, r.originalBytes);
        QCOMPARE(back.replaced, r.replaced);
        QVERIFY(qHash(back) != qHash(sample()));
    }

    // Each row makes one change to the sample's JSON and says whether the record still decodes and
    // which key, if any, is dropped with a note. An empty leftOut means that no note is expected
    // at all.
    void decoding_data()
    {
        QTest::addColumn<QString>("change"); // a key to drop, or key=json to replace
        QTest::addColumn<bool>("decodes");
        // An optional key that cannot be read is left out with a note; the rest reads.
        QTest::addColumn<QString>("leftOut");
        // Null counts as absent for an optional key, so nothing is lost and no note is due. A null
        // in a required key, such as title below, fails the record instead.
        QTest::newRow("failure null is absent") << "failure=null" << true << "";
        QTest::newRow("imported null is absent") << "imported=null" << true << "";
        QTest::newRow("unknown key ignored") << "extra={\"a\":1}" << true << "";
        QTest::newRow("integral peak written as 2.0") << "peaks=[2.0,3]" << true << "";
        // A change without an equals sign removes the key. These keys are required, so the record
        // as a whole is refused.
        QTest::newRow("no method") << "method" << false << "";
        QTest::newRow("no id") << "id" << false << "";
        QTest::newRow("no segments") << "segments" << false << "";
        QTest::newRow("null title") << "title=null" << false << "";
        // A list is refused for one bad element: the 1 in front of 2.5 does not save the peaks,
        // and with them the record fails.
        QTest::newRow("fraction in peaks") << "peaks=[1,2.5]" << false << "";
        QTest::newRow("text in peaks") << "peaks=[\"1\"]" << false << "";
        QTest::newRow("duration as text") << "duration=\"75\"" << false << "";
        QTest::newRow("segment without text") << "segments=[{\"start\":1}]" << false << "";
        QTest::newRow("segment start as text") << "segments=[{\"start\":\"1\",\"text\":\"a\"}]" << false << "";
        QTest::newRow("segment not an object") << "segments=[1]" << false << "";
        // From here on optional keys have the wrong type. The record still reads, and the note
        // must name the dropped key.
        QTest::newRow("failure as number") << "failure=3" << true << "failure";
        QTest::newRow("job null is absent") << "job=null" << true << "";
        // A job is kept or dropped as a whole. An unknown state, an owner of the wrong type or a
        // missing model costs the entire job, and the note names job.
        QTest::newRow("job of an unknown state") << "job={\"state\":\"done\",\"model\":\"m\",\"queued\":\"t\"}" << true << "job";
        QTest::newRow("job paused") << "job={\"state\":\"paused\"}" << true << "job";
        QTest::newRow("job as text") << "job=\"garbage\"" << true << "job";
        QTest::newRow("job of a foreign owner") << "job={\"state\":\"queued\",\"model\":\"m\",\"queued\":\"t\",\"owner\":7}" << true << "job";
        QTest::newRow("job without its model") << "job={\"state\":\"queued\",\"queued\":\"t\"}" << true << "job";
        // What a run heard that cannot be trusted is forgotten, not the job: it starts again.
        QTest::newRow("job heard as text") << "job={\"state\":\"running\",\"model\":\"m\",\"queued\":\"t\",\"heard\":\"9\",\"lines\":[]}"
                                           << true << "";
        // The line starts at 12 although only 9 seconds were heard, so the two contradict each
        // other. The job stays, with heard back at 0 and no lines, and without a note.
        QTest::newRow("job lines after what was heard")
            << "job={\"state\":\"running\",\"model\":\"m\",\"queued\":\"t\",\"heard\":9,\"lines\":[{\"start\":12,\"text\":\"a\"}]}" << true << "";
        QTest::newRow("job lines not a list") << "job={\"state\":\"running\",\"model\":\"m\",\"queued\":\"t\",\"heard\":9,\"lines\":3}"
                                              << true << "";
        QTest::newRow("original size with a fraction") << "originalBytes=1.5" << true << "originalBytes";
        // The replaced transcript needs both its segments and its method; with one missing or of
        // the wrong type the whole key is dropped.
        QTest::newRow("replaced lines without their method") << "replaced={\"segments\":[]}" << true << "replaced";
        QTest::newRow("replaced lines not a list") << "replaced={\"segments\":1,\"method\":\"已校对\"}" << true << "replaced";
        QTest::newRow("time source as a list") << "timeSource=[]" << true << "timeSource";
        QTest::newRow("recording process as a number") << "capturing=7" << true << "capturing";
    }

    // Applies the row's change to the sample's JSON, serialises it and decodes the bytes, so the
    // reading goes through the same entry point as a stored record.
    void decoding()
    {
        QFETCH(QString, change);
        QFETCH(bool, decodes);
        QFETCH(QString, leftOut);
        QJsonObject object = sample().toJson();
        // Only the first equals sign splits the change, so the JSON after it may contain more of
        // them.
        const qsizetype equals = change.indexOf(QLatin1Char('='));
        if (equals < 0) {
            object.remove(change);
        } else {
            // The value is wrapped in an array because a JSON document here has an array or an
            // object at its top. For "failure=3" the text becomes "[3]", and its element 0 is the
            // number to insert.
            const QByteArray wrapped = "[" + change.mid(equals + 1).toUtf8() + "]";
            object.insert(change.left(equals), QJsonDocument::fromJson(wrapped).array().at(0));
        }
        const QByteArray bytes = QJsonDocument(object).toJson();
        if (decodes) {
            const Recording r = Recording::fromJsonBytes(bytes);
            // No row gives these two a readable value: they are absent, null or, for failure as a
            // number, dropped.
            QVERIFY(!r.failure && !r.imported);
            QCOMPARE(r.title, sample().title);
            QCOMPARE(r.segments, sample().segments);
            // A job survives only in the rows that spoil what it heard, and there it must have
            // gone back to the start: position 0 and no lines.
            if (r.job)
                QCOMPARE((std::pair(r.job->heard, r.job->lines)), (std::pair(0.0, QList<Segment>())));
            if (leftOut.isEmpty()) {
                QCOMPARE(r.notes, QStringList());
            } else {
                // One bad key gives exactly one note, with the key's name in Chinese quotation
                // marks.
                QCOMPARE(r.notes.size(), 1);
                QVERIFY2(r.notes.first().contains(QStringLiteral("“%1”").arg(leftOut)), qPrintable(r.notes.first()));
                // The dropped value is not carried along, so writing the record again leaves the
                // key out.
                QVERIFY(!r.toJson().contains(leftOut));
            }
        } else {
            QVERIFY_THROWS_EXCEPTION(DecodingError, Recording::fromJsonBytes(bytes));
        }
    }

    // A line's end is optional: kept when it reads, absent when null, and dropped with a note
    // when no line could end there; one of the wrong type fails the record as a start would.
    void segmentEnds()
    {
        // Swaps only the segments in the sample's JSON, so a failure in this test can come from
        // nothing but the lines given.
        const auto withLines = [](const QByteArray &lines) {
            QJsonObject object = sample().toJson();
            object.insert(QStringLiteral("segments"), QJsonDocument::fromJson(lines).array());
            return QJsonDocument(object).toJson();
        };
        const Recording kept = Recording::fromJsonBytes(withLines(R"([{"start":1,"text":"a","end":2.5}])"));
        QCOMPARE(kept.segments.first().end, 2.5);
        QCOMPARE(kept.notes, QStringList());
        QCOMPARE(Recording::fromJsonBytes(withLines(R"([{"start":1,"text":"a","end":null}])")).segments.first().end, std::nullopt);
        // The end at 2 lies before the start at 3. The line itself must stay, losing only its end,
        // and the single note must mention the end time.
        const Recording backwards = Recording::fromJsonBytes(withLines(R"([{"start":3,"text":"a","end":2}])"));
        QCOMPARE(backwards.segments.size(), 1);
        QCOMPARE(backwards.segments.first().end, std::nullopt);
        QCOMPARE(backwards.notes.size(), 1);
        QVERIFY(backwards.notes.first().contains(QStringLiteral("结束时间")));
        QVERIFY_THROWS_EXCEPTION(DecodingError, Recording::fromJsonBytes(withLines(R"([{"start":1,"text":"a","end":"2"}])")));
    }

    // Two ways of not being a record: JSON cut off in the middle, and valid JSON whose top is an
    // array instead of an object.
    void notJsonFailsToDecode()
    {
        QVERIFY_THROWS_EXCEPTION(DecodingError, Recording::fromJsonBytes("{\"id\":"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, Recording::fromJsonBytes("[]"));
    }

    // Changes one field at a time and goes back to a fresh copy in between, so no difference can
    // cover for another. Unequal hashes are asserted only for the end and the import time;
    // equality is what the other changes check.
    void equalityAndHashCoverEveryField()
    {
        const Recording a = sample();
        Recording b = a;
        QCOMPARE(qHash(a), qHash(b));
        b.segments[1].text = QStringLiteral("别的话");
        QVERIFY(a != b);
        b = a;
        b.segments[1].end = 20;
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
        b = a;
        b.imported = QStringLiteral("2025-03-07T01:30:05Z");
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
        b = a;
        // Assigning a null QString still gives the optional a value, while a holds none. A
        // comparison that looked only at the text would take the two for equal.
        b.failure = QString();
        QVERIFY(a != b); // an empty failure is not an absent one
        b = a;
        b.peaks.append(0);
        QVERIFY(a != b);
    }

    // A key is the local calendar day, with the year padded to four digits. One second before
    // midnight still belongs to the old day and midnight itself to the new one.
    void dayKeys()
    {
        const QDateTime lateEvening(QDate(2025, 3, 7), QTime(23, 59, 59));
        QCOMPARE(Day::key(lateEvening), QStringLiteral("2025-03-07"));
        QCOMPARE(Day::key(QDateTime(QDate(2025, 3, 8), QTime(0, 0))), QStringLiteral("2025-03-08"));
        QCOMPARE(Day::key(QDateTime(QDate(987, 1, 2), QTime(12, 0))), QStringLiteral("0987-01-02"));
        // The same moment given in UTC must be turned back into local time first. At five hours
        // behind UTC, 23:59:59 is already 04:59:59 of the next day there, and its date would be
        // wrong.
        QCOMPARE(Day::key(lateEvening.toUTC()), QStringLiteral("2025-03-07"));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::newRow("key") << "2025-03-07" << QDate(2025, 3, 7);
        QTest::newRow("unpadded") << "2025-3-7" << QDate(2025, 3, 7);
        // The first three numbers make the day: the signs are accepted and the fourth piece, 99,
        // is ignored.
        QTest::newRow("plus signs and extra numbers") << "+2025-+03-07-99" << QDate(2025, 3, 7);
        // Pieces that are not numbers are passed over, the empty one between the two hyphens
        // included, which leaves 2025, 03 and 07.
        QTest::newRow("junk pieces skipped") << "x-2025--03-y-07" << QDate(2025, 3, 7);
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
    }

    // The result is midnight at the start of the day in local time, not in UTC, which is what
    // Day::key expects to get the same day back.
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        const QDateTime moment = Day::parse(text);
        QCOMPARE(moment.date(), day);
        QCOMPARE(moment.time(), QTime(0, 0));
        QCOMPARE(moment.timeSpec(), Qt::LocalTime);
    }

    // Text with too few numbers, days that do not exist and a year too large for an integer. Only
    // a valid moment is asked for; which one it is stays open here.
    void parseNeverFails_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text : {"", "abc", "2025", "2025-13-45", "2025-02-30", "0-0-0", "99999999999999999999-1-1"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }

    void parseNeverFails()
    {
        QFETCH(QString, text);
        QVERIFY(Day::parse(text).isValid());
    }

    // Walks the 731 days of 2023 and 2024, so a leap day and, where the local zone has them, the
    // days on which clocks change are covered.
    void keyOfParseIsIdentityOverYears()
    {
        for (QDate d(2023, 1, 1); d < QDate(2025, 1, 1); d = d.addDays(1)) {
            const QString key = d.toString(QStringLiteral("yyyy-MM-dd"));
            QCOMPARE(Day::key(Day::parse(key)), key);
        }
    }

    void offsets()
    {
        const QDateTime jan31 = Day::parse(QStringLiteral("2025-01-31"));
        // February has no 31st, so a month added to 31 January must stay within February and not
        // run over into March.
        QCOMPARE(Day::offset(jan31, 1, Day::Unit::Month).date().month(), 2);
        // Without a unit the offset counts days. The two rows around 1 March differ only in the
        // leap year: back to the 28th in 2025 and to the 29th in 2024.
        QCOMPARE(Day::key(Day::offset(Day::parse(QStringLiteral("2025-03-01")), -1)), QStringLiteral("2025-02-28"));
        QCOMPARE(Day::key(Day::offset(Day::parse(QStringLiteral("2024-03-01")), -1)), QStringLiteral("2024-02-29"));
        QCOMPARE(Day::key(Day::offset(Day::parse(QStringLiteral("2024-12-31")), 1)), QStringLiteral("2025-01-01"));
        QCOMPARE(Day::key(Day::offset(Day::parse(QStringLiteral("2025-01-15")), -1, Day::Unit::Month)), QStringLiteral("2024-12-15"));
    }

    // Weeks run from Monday to Sunday. The label drops the year when both ends fall in today's
    // year, and drops the second month when it equals the first.
    void weeks_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("monday");
        QTest::addColumn<QString>("sunday");
        QTest::addColumn<QString>("weekday");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("label");
        QTest::newRow("a Monday starts its week") << "2025-03-03" << "2025-03-03" << "2025-03-09" << "周一" << "2025-06-01" << "3月3日 – 9日";
        QTest::newRow("a Sunday ends its week") << "2025-03-09" << "2025-03-03" << "2025-03-09" << "周日" << "2025-03-09" << "3月3日 – 9日";
        QTest::newRow("mid-week, another year") << "2025-03-05" << "2025-03-03" << "2025-03-09" << "周三" << "2027-01-02" << "2025年3月3日 – 9日";
        QTest::newRow("across a month end") << "2025-02-27" << "2025-02-24" << "2025-03-02" << "周四" << "2025-01-01" << "2月24日 – 3月2日";
        QTest::newRow("across a leap day") << "2024-03-01" << "2024-02-26" << "2024-03-03" << "周五" << "2024-02-29" << "2月26日 – 3月3日";
        // Today lies in 2026 but the Monday in 2025, so the years must appear, and on both sides
        // because they differ.
        QTest::newRow("across a year end") << "2026-01-01" << "2025-12-29" << "2026-01-04" << "周四" << "2026-01-01"
                                           << "2025年12月29日 – 2026年1月4日";
        // Both ends are in 2023, so the year is written once, at the front. One day earlier, in
        // 2023, it would not be needed.
        QTest::newRow("a year end on a Sunday, seen the next day") << "2023-12-31" << "2023-12-25" << "2023-12-31" << "周日"
                                                                   << "2024-01-01" << "2023年12月25日 – 31日";
    }

    void weeks()
    {
        QFETCH(QString, day);
        QFETCH(QString, monday);
        QFETCH(QString, sunday);
        QFETCH(QString, weekday);
        QFETCH(QString, today);
        QFETCH(QString, label);
        const QStringList keys = Day::week(day);
        QCOMPARE(keys.size(), 7);
        QCOMPARE(keys.first(), monday);
        QCOMPARE(keys.last(), sunday);
        QVERIFY(keys.contains(day));
        // Parses each key, moves it on by one day and compares it with the next, so a gap, a
        // repeat or a wrong order between the two fixed ends is found.
        for (qsizetype i = 1; i < keys.size(); ++i)
            QCOMPARE(Day::key(Day::offset(Day::parse(keys.at(i - 1)), 1)), keys.at(i));
        QCOMPARE(Day::weekday(day), weekday);
        QCOMPARE(Day::weekLabel(day, QDate::fromString(today, Qt::ISODate)), label);
    }

    // The week that contains today has a name of its own; other weeks, before or after, fall back
    // to the label with dates.
    void weekNames_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("name");
        QTest::newRow("today's own week") << "2026-04-02" << "2026-04-02" << "本周";
        QTest::newRow("its Monday, seen on its Sunday") << "2026-03-30" << "2026-04-05" << "本周";
        QTest::newRow("last Sunday, seen on Monday") << "2026-04-05" << "2026-04-06" << "3月30日 – 4月5日";
        QTest::newRow("next week") << "2026-04-06" << "2026-04-05" << "4月6日 – 12日";
        // The Monday is in 2025 and today in 2026, yet both are in one week. Comparing years would
        // miss that.
        QTest::newRow("a week over the year end, seen in it") << "2025-12-29" << "2026-01-01" << "本周";
        QTest::newRow("the same week a year later") << "2026-04-02" << "2027-04-01" << "2026年3月30日 – 4月5日";
    }

    void weekNames()
    {
        QFETCH(QString, day);
        QFETCH(QString, today);
        QFETCH(QString, name);
        QCOMPARE(Day::weekName(day, QDate::fromString(today, Qt::ISODate)), name);
    }

    // The year appears as soon as it differs from today's, whether it is past or still ahead.
    // Nearness does not count: 31 December seen one day later already carries its year.
    void dayLabels_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("label");
        QTest::newRow("this year") << "2026-04-02" << "2026-11-30" << "4月2日 周四";
        QTest::newRow("last year") << "2026-04-02" << "2027-01-02" << "2026年4月2日 周四";
        QTest::newRow("a year ahead") << "2027-04-02" << "2026-04-02" << "2027年4月2日 周五";
        QTest::newRow("the last day of a year, seen on it") << "2027-12-31" << "2027-12-31" << "12月31日 周五";
        QTest::newRow("the same day, seen a day later") << "2027-12-31" << "2028-01-01" << "2027年12月31日 周五";
        QTest::newRow("a leap day") << "2028-02-29" << "2028-03-01" << "2月29日 周二";
        // Text that names no real day comes back unchanged instead of being moved to some valid
        // date.
        QTest::newRow("no day") << "2025-13-40" << "2025-01-01" << "2025-13-40";
    }

    // The one rule every view and document names a day by.
    void dayLabels()
    {
        QFETCH(QString, day);
        QFETCH(QString, today);
        QFETCH(QString, label);
        QCOMPARE(Day::label(day, QDate::fromString(today, Qt::ISODate)), label);
    }

    // Seconds are cut off, not rounded: 59.99 stays 00:59, so a label does not claim a second that
    // has not been completed. The hour field appears from 3600 on and is not padded.
    void durationLabels_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("just under a minute") << 59.99 << "00:59";
        QTest::newRow("a minute") << 60.0 << "01:00";
        QTest::newRow("fraction dropped") << 75.9 << "01:15";
        QTest::newRow("last second of the hour") << 3599.5 << "59:59";
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        // 3725 is 3600 + 2 * 60 + 5, hence 1:02:05; minutes and seconds keep two digits after an
        // hour.
        QTest::newRow("hours minutes seconds") << 3725.0 << "1:02:05";
        QTest::newRow("ten hours unpadded") << 36000.0 << "10:00:00";
    }

    void durationLabels()
    {
        QFETCH(double, seconds);
        QFETCH(QString, label);
        QCOMPARE(durationLabel(seconds), label);
    }
};

// A core application without a display is enough for these tests. The moc file is included at the
// end because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Recording)
#include "tst_Recording.moc"
