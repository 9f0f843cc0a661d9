// The trash: a removed recording moves there whole, comes back as it was, and goes for good
// only after its days, by the clock it is given; a link is never followed out.

#include "support/Fixtures.h"

#include "library/store/RecordingStore.h"
#include "library/store/Trash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace support;

// Each case works in a temporary root of its own, with the library in a subfolder and the root
// itself handed to the trash. Times are passed in, so nothing here waits or depends on today's
// date.
class tst_Trash final : public QObject
{
    Q_OBJECT

private:
    // Kept below the root, so that a load of the library does not look into the trash, which is
    // addressed through the root.
    static QString library(const QTemporaryDir &root) { return root.filePath(QStringLiteral("mine")); }

private Q_SLOTS:
    void removedComesBackAsItWas()
    {
        QTemporaryDir root;
        const Recording a = recording(QStringLiteral("a"), QStringLiteral("2025-03-07"), QStringLiteral("09:00"), 2,
                                      lines({{0, "报价周五发。"}}));
        store(a, library(root), tone(1));
        const QDateTime now(QDate(2025, 3, 8), QTime(10, 0));
        Trash::put(a, library(root), root.path(), now);
        // The folder must have left the library; a copy that stayed behind would load here.
        QVERIFY(RecordingStore::load(library(root)).isEmpty());
        const QList<Trash::Item> items = Trash::list(root.path());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().recording, a);
        // The moment has no milliseconds, so it also survives a note that keeps whole seconds.
        QCOMPARE(items.first().removed, now);

        Trash::restore(a, library(root), root.path());
        QCOMPARE(RecordingStore::load(library(root)), QList<Recording>{a});
        QVERIFY(QFileInfo::exists(library(root) + QStringLiteral("/a/audio.wav")));
        // The note with the removal time belongs to the trash alone and must not travel back into
        // the library.
        QVERIFY(!QFileInfo::exists(library(root) + QStringLiteral("/a/.removed")));
        QVERIFY(Trash::list(root.path()).isEmpty());

        // Restoring over a recording of the same id that came back otherwise is refused.
        Trash::put(a, library(root), root.path(), now);
        // Puts a new folder "a" where the trashed one would return. Restore has to throw and leave
        // both alone, so the item is still listed afterwards.
        store(a, library(root), tone(1));
        QVERIFY_THROWS_EXCEPTION(std::exception, Trash::restore(a, library(root), root.path()));
        QCOMPARE(Trash::list(root.path()).size(), 1);
    }

    // The note beside a removed recording, as the trash shows it; a moment that cannot have
    // come yet is not shown as if it had.
    void removalTimeAsListed_data()
    {
        QTest::addColumn<QByteArray>("note");
        QTest::addColumn<QString>("label");
        const QDateTime now(QDate(2026, 4, 2), QTime(10, 0));
        // Notes are written in UTC while labels are local time: 10:00 less 3600 seconds reads
        // 09:00 in whatever zone the test runs.
        QTest::newRow("an hour ago") << now.addSecs(-3600).toUTC().toString(Qt::ISODate).toUtf8() << "4月2日 周四 09:00";
        QTest::newRow("last year") << QDateTime(QDate(2025, 12, 31), QTime(23, 59)).toUTC().toString(Qt::ISODate).toUtf8()
                                   << "2025年12月31日 周三 23:59";
        // Thirty seconds ahead is taken as clock drift and shown to the minute, so 10:00:30 reads
        // 10:00. A whole day ahead, below, is not.
        QTest::newRow("a clock set back a little") << now.addSecs(30).toUTC().toString(Qt::ISODate).toUtf8()
                                                   << "4月2日 周四 10:00";
        QTest::newRow("dated 2099") << QByteArray("2099-01-01T00:00:00Z") << "时间不明";
        QTest::newRow("tomorrow") << now.addDays(1).toUTC().toString(Qt::ISODate).toUtf8() << "时间不明";
        QTest::newRow("no time") << QByteArray("gestern") << "时间不明";
        QTest::newRow("empty") << QByteArray() << "时间不明";
    }

    void removalTimeAsListed()
    {
        QFETCH(QByteArray, note);
        QFETCH(QString, label);
        QTemporaryDir root;
        const Recording a = recording(QStringLiteral("a"), QStringLiteral("2026-03-07"), QStringLiteral("09:00"), 2);
        store(a, library(root), tone(1));
        // Must be the same moment as in the data function, since the rows are computed from it.
        const QDateTime now(QDate(2026, 4, 2), QTime(10, 0));
        Trash::put(a, library(root), root.path(), now);
        // Overwrites the note that put() left, so the listing reads the row's bytes. Even an
        // unreadable or empty note must keep the recording in the list, only without a time.
        QVERIFY(write(Trash::folder(root.path()) + QStringLiteral("/a/.removed"), note));
        const QList<Trash::Item> items = Trash::list(root.path());
        QCOMPARE(items.size(), 1);
        QCOMPARE(Trash::removedLabel(items.first().removed, now), label);
    }

    void expiresAfterItsDays_data()
    {
        QTest::addColumn<int>("daysLater");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the next day") << 1 << true;
        // The last day still counts as kept: the limit is passed only at keptDays + 1.
        QTest::newRow("on the last day") << Trash::keptDays << true;
        QTest::newRow("a day after") << Trash::keptDays + 1 << false;
    }

    void expiresAfterItsDays()
    {
        QFETCH(int, daysLater);
        QFETCH(bool, kept);
        QTemporaryDir root;
        const Recording a = recording(QStringLiteral("a"), QStringLiteral("2025-03-07"), QStringLiteral("09:00"), 2);
        store(a, library(root), tone(1));
        const QDateTime removed(QDate(2025, 3, 8), QTime(10, 0));
        Trash::put(a, library(root), root.path(), removed);
        // expire() returns how many recordings it deleted, here none or the one.
        QCOMPARE(Trash::expire(root.path(), removed.addDays(daysLater)), kept ? 0 : 1);
        QCOMPARE(Trash::list(root.path()).size(), kept ? 1 : 0);
        // Looks at the disk as well, because a list that merely hid the old entry would pass the
        // check above.
        QCOMPARE(QFileInfo::exists(Trash::folder(root.path()) + QStringLiteral("/a")), kept);
    }

    void aLinkedFolderIsNotMoved()
    {
        QTemporaryDir root;
        QTemporaryDir outside;
        const Recording a = recording(QStringLiteral("a"), QStringLiteral("2025-03-07"), QStringLiteral("09:00"), 2);
        store(a, outside.path(), tone(1));
        // A file that is no part of the recording; its survival shows that nothing behind the link
        // was moved or deleted.
        write(outside.filePath(QStringLiteral("a/photo.jpg")), "jpeg");
        // The recording was stored outside, so the library folder does not exist yet and the link
        // would have nowhere to go.
        QDir().mkpath(library(root));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("a")), library(root) + QStringLiteral("/a")));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 Trash::put(a, library(root), root.path(), QDateTime(QDate(2025, 3, 8), QTime(10, 0))));
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("a/photo.jpg"))));
        QVERIFY(Trash::list(root.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_Trash)
#include "tst_Trash.moc"
