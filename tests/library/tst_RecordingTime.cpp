/*
 * Checks where a recording's date and time come from, and in what order: a time inside the audio
 * container wins over one in the file name, and the file's modification time comes last. The name
 * cases pass bare strings to the parser, while the file cases have ffmpeg make a short real file
 * and compare both the moment and the source reported for it. Expected values are local times, so
 * the time zone set in initTestCase must be in place before the data functions run, which is the
 * order Qt Test keeps.
 */
#include "support/Fixtures.h"

#include "library/audio/RecordingTime.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using support::ffmpeg;

namespace {

// Builds a moment in the process's local zone, so the instant it stands for depends on TZ. Seconds
// left out count as 0, which is also what the parser must assume for names without them.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Sets the file's modification time as `touch -d` does.
QString touch(const QString &file, const QString &when)
{
    QProcess process;
    // touch reports errors on standard error; merging the channels lets readAll below return that
    // message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("touch"), {QStringLiteral("-d"), when, file});
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAll());
    // An empty string means success, which is what fileTimes tests for.
    return {};
}

} // namespace

class tst_RecordingTime final : public QObject
{
    Q_OBJECT

private:
    // Shared by the file tests and removed with the test object, so each test file needs a name of
    // its own.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // A zone east of UTC, so that a UTC time read as local would land hours off.
        qputenv("TZ", "Asia/Shanghai");
        QVERIFY(m_dir.isValid());
    }

    void nameTimes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("expected"); // invalid: no time in the name
        const QDateTime morning = local(2025, 12, 7, 9, 30, 12);
        QTest::newRow("phone") << QStringLiteral("20251207_093012.wav") << morning;
        QTest::newRow("recorder with dashes") << QStringLiteral("REC_2025-12-07-09-30-12.m4a") << morning;
        QTest::newRow("Chinese phone") << QStringLiteral("录音 2025-12-07 09.30.12.m4a") << morning;
        QTest::newRow("digits run together") << QStringLiteral("录音20251207093012.mp3") << morning;
        QTest::newRow("prefix and dash") << QStringLiteral("Recording_20251207-093012.m4a") << morning;
        QTest::newRow("colons and T") << QStringLiteral("会议 2025-12-07T09:30:12.flac") << morning;
        QTest::newRow("no seconds") << QStringLiteral("2025-12-07 09-30 周会.m4a") << local(2025, 12, 7, 9, 30);
        QTest::newRow("short year") << QStringLiteral("251207_0930.mp3") << local(2025, 12, 7, 9, 30);
        QTest::newRow("short year with seconds") << QStringLiteral("251207_093012.WAV") << morning;
        // From here on the names must give no time: a date alone is not enough, and digits that
        // form no real date or hour are refused, not wrapped round into the next year or day.
        QTest::newRow("date without a time") << QStringLiteral("2025-12-07 周会.m4a") << QDateTime();
        QTest::newRow("a counter") << QStringLiteral("REC001.wav") << QDateTime();
        QTest::newRow("impossible month") << QStringLiteral("20251307_093012.wav") << QDateTime();
        QTest::newRow("impossible hour") << QStringLiteral("20251207_253012.wav") << QDateTime();
        // Sixteen digits that hold 20251207093012 between a leading 1 and a trailing 3; a run of
        // digits may not be cut down to the part that fits.
        QTest::newRow("longer number") << QStringLiteral("1202512070930123.wav") << QDateTime();
        QTest::newRow("no digits") << QStringLiteral("周会.m4a") << QDateTime();
    }

    void nameTimes()
    {
        QFETCH(QString, name);
        QFETCH(QDateTime, expected);
        // The parser gets a whole path, as it would in use, and no file is made there, so the
        // answer can come from the text alone.
        const std::optional<QDateTime> found = RecordingTime::fromName(QStringLiteral("/recorder/") + name);
        // Must return here: an empty result is the pass, and the dereference further down needs a
        // value.
        if (!expected.isValid()) {
            QVERIFY2(!found, qPrintable(found ? found->toString(Qt::ISODate) : QString()));
            return;
        }
        QVERIFY(found);
        QCOMPARE(*found, expected);
    }

    void fileTimes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("metadata"); // ffmpeg output options
        QTest::addColumn<QString>("modified");     // for touch -d
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<QString>("source");
        const QString c = RecordingTime::container;
        const QStringList none;
        // 01:30 UTC is 09:30 in Shanghai.
        QTest::newRow("m4a, UTC") << QStringLiteral("a.m4a")
                                  << QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=2025-12-07T01:30:12Z")}
                                  << QString() << local(2025, 12, 7, 9, 30, 12) << c;
        // 23:10 UTC plus eight hours is 07:10 on the next day, so the date has to move along with
        // the hour.
        QTest::newRow("m4a, UTC, the day before") << QStringLiteral("b.m4a")
                                  << QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=2025-12-06T23:10:00Z")}
                                  << QString() << local(2025, 12, 7, 7, 10) << c;
        QTest::newRow("mp3, UTC") << QStringLiteral("c.mp3")
                                  << QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=2025-12-08T06:00:00Z")}
                                  << QString() << local(2025, 12, 8, 14, 0) << c;
        // No zone is given, so the time is taken as local and 16:45 stays 16:45.
        QTest::newRow("flac, local") << QStringLiteral("d.flac")
                                     << QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=2025-12-09 16:45:00")}
                                     << QString() << local(2025, 12, 9, 16, 45) << c;
        // 16:45 at +09:00 is 07:45 UTC, which is 15:45 in Shanghai.
        QTest::newRow("flac, with an offset") << QStringLiteral("e.flac")
                                     << QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=2025-12-09T16:45:00+09:00")}
                                     << QString() << local(2025, 12, 9, 15, 45) << c;
        // Broadcast WAV keeps date and time in two separate fields without a zone; they have to be
        // joined and read as local. ffmpeg writes that chunk when write_bext is on.
        QTest::newRow("wav, broadcast date and time") << QStringLiteral("f.wav")
            << QStringList{QStringLiteral("-write_bext"), QStringLiteral("1"), QStringLiteral("-metadata"),
                           QStringLiteral("origination_date=2025-12-10"), QStringLiteral("-metadata"),
                           QStringLiteral("origination_time=08:05:00")}
            << QString() << local(2025, 12, 10, 8, 5) << c;
        // The name says 1 December 08:00 and must lose to the metadata.
        QTest::newRow("container beats name") << QStringLiteral("20251201_080000.m4a")
                                  << QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=2025-12-07T01:30:12Z")}
                                  << QString() << local(2025, 12, 7, 9, 30, 12) << c;
        // The start of the Unix epoch counts as no time at all. The modification date differs from
        // the name's, so a wrong fallback would show.
        QTest::newRow("clock never set: the name") << QStringLiteral("20251211_101500.m4a")
                                  << QStringList{QStringLiteral("-metadata"), QStringLiteral("creation_time=1970-01-01T00:00:00Z")}
                                  << QStringLiteral("2025-12-01 12:00") << local(2025, 12, 11, 10, 15) << RecordingTime::fileName;
        QTest::newRow("nothing inside: the name") << QStringLiteral("REC_2025-12-12-17-20-05.wav") << none
                                  << QStringLiteral("2025-12-01 12:00") << local(2025, 12, 12, 17, 20, 5) << RecordingTime::fileName;
        // No metadata and no digits in the name leave the modification time as the last source.
        QTest::newRow("nothing at all: modified") << QStringLiteral("周会.wav") << none
                                  << QStringLiteral("2025-12-13 11:22:33") << local(2025, 12, 13, 11, 22, 33) << RecordingTime::modified;
        QTest::newRow("mp3 without tags: modified") << QStringLiteral("电话.mp3") << none
                                  << QStringLiteral("2025-12-14 07:00:00") << local(2025, 12, 14, 7, 0) << RecordingTime::modified;
    }

    void fileTimes()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, metadata);
        QFETCH(QString, modified);
        QFETCH(QDateTime, expected);
        QFETCH(QString, source);
        const QString file = m_dir.filePath(name);
        // The metadata options stand between the input and the output file because ffmpeg applies
        // options to the file that follows them. The input is a generated 0.3 second tone, so no
        // sample audio is needed.
        const QString problem = ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                   QStringLiteral("sine=d=0.3")}
                                       + metadata + QStringList{file});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Has to follow the ffmpeg run, as writing the file sets its modification time anew.
        if (!modified.isEmpty())
            QVERIFY(touch(file, modified).isEmpty());

        const RecordingTime::Found found = RecordingTime::of(file);
        // Compared before the moment, so that a failure names the source that was wrongly chosen.
        QCOMPARE(found.source, source);
        QCOMPARE(found.moment, expected);
    }

    void unreadableFileFallsBackToItsName()
    {
        const QString file = m_dir.filePath(QStringLiteral("20251215_090000.m4a"));
        // The extension promises audio but the content is plain text: reading the container must
        // give an empty result, and the lookup must carry on to the name.
        support::write(file, "not audio");
        QVERIFY(!RecordingTime::fromContainer(file));
        QCOMPARE(RecordingTime::of(file), (RecordingTime::Found{local(2025, 12, 15, 9, 0), RecordingTime::fileName}));
    }
};

QTEST_GUILESS_MAIN(tst_RecordingTime)
#include "tst_RecordingTime.moc"
