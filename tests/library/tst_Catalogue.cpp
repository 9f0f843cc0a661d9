// The catalogue: finds days and their records without reading the others, follows whoever
// writes the records, and is made again from them when its file is lost, damaged or older.

#include "support/Fixtures.h"

#include "library/store/Catalogue.h"
#include "library/store/RecordingStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace support;

namespace {

struct Library
{
    QTemporaryDir root;
    QString library() const { return root.filePath(QStringLiteral("mine")); }
    QString file() const { return root.filePath(QStringLiteral("catalogue.sqlite")); }

    Recording a = recording(QStringLiteral("a"), QStringLiteral("2025-03-05"), QStringLiteral("14:00"), 2);
    Recording b = recording(QStringLiteral("b"), QStringLiteral("2025-03-05"), QStringLiteral("09:00"), 3,
                            lines({{0, "报价周五发。"}}));
    Recording c = recording(QStringLiteral("c"), QStringLiteral("2025-03-07"), QStringLiteral("10:00"), 4);

    Library()
    {
        for (const Recording &r : {a, b, c})
            store(r, library(), QByteArray());
        write(library() + QStringLiteral("/d/record.json"), "{\"id\": \"d\", ");
    }
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_Catalogue final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // After one look at every record, a refresh reads what the writers noted in the library's
    // journal and looks at no other record while the notes explain every change of the
    // library folder; else it looks at every one. A record edited in place by another
    // program (b, before each case) changes no folder: only a look at every record finds it.
    void followsTheJournalOfChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("refreshed");
        const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c"), e = QStringLiteral("e");
        QTest::newRow("nothing") << QString() << QStringList();
        QTest::newRow("a save") << QStringLiteral("save") << QStringList{a};
        QTest::newRow("a removal") << QStringLiteral("remove") << QStringList{c};
        QTest::newRow("two saves") << QStringLiteral("save save") << QStringList{a};
        QTest::newRow("another program adds a recording") << QStringLiteral("add") << QStringList{b, e};
        QTest::newRow("another program removes one between two saves") << QStringLiteral("save rmdir save")
                                                                        << QStringList{a, b, c};
        QTest::newRow("another program touches the folder after a save") << QStringLiteral("save touch")
                                                                          << QStringList{a, b};
        QTest::newRow("the journal started again") << QStringLiteral("forget save") << QStringList{a, b};
    }

    void followsTheJournalOfChanges()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, refreshed);
        Library world;
        Catalogue catalogue(world.file(), world.library());
        catalogue.refresh();
        Recording edited = world.b;
        edited.title = QStringLiteral("改过的标题");
        QVERIFY(write(world.library() + QStringLiteral("/b/record.json"), edited.toJsonBytes()));

        Recording a = world.a;
        for (const QString &step : change.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("save")) {
                a.duration += 1;
                RecordingStore::save(a, world.library());
            } else if (step == QLatin1String("remove")) {
                RecordingStore::remove(world.c, world.library());
            } else if (step == QLatin1String("add")) {
                QVERIFY(write(world.library() + QStringLiteral("/e/record.json"),
                              recording(QStringLiteral("e"), QStringLiteral("2025-03-09"), QStringLiteral("08:00"), 1).toJsonBytes()));
            } else if (step == QLatin1String("rmdir")) {
                QVERIFY(QDir(world.library() + QStringLiteral("/c")).removeRecursively());
            } else if (step == QLatin1String("touch")) {
                // A file made and gone again, timed a second on so that no clock tick hides it.
                const QByteArray folder = QFile::encodeName(world.library());
                QVERIFY(write(world.library() + QStringLiteral("/note.txt"), "x"));
                QVERIFY(QFile::remove(world.library() + QStringLiteral("/note.txt")));
                struct stat info;
                QCOMPARE(::stat(folder.constData(), &info), 0);
                const struct timespec times[2]{info.st_atim, {info.st_mtim.tv_sec + 1, info.st_mtim.tv_nsec}};
                QCOMPARE(utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
            } else if (step == QLatin1String("forget")) {
                QVERIFY(QFile::remove(world.library() + QStringLiteral("/.norva-changes")));
            }
        }
        QCOMPARE(sorted(catalogue.refresh()), refreshed);
        // What the journal could not tell, a look at every record finds.
        catalogue.lookAtEveryRecordNext();
        QCOMPARE(catalogue.refresh(), refreshed.contains(QStringLiteral("b")) ? QStringList() : QStringList{QStringLiteral("b")});
        QCOMPARE(catalogue.refresh(), QStringList());
    }

    // A record another program rewrites in place, or saves by rename inside its own folder,
    // changes no folder the journal follows: the days shown are checked by their records' own
    // stamps. Here b leaves 2025-03-05 for 2025-03-07 under a new title.
    void aChangeTheJournalMissesIsFoundOnTheDaysChecked_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("rewritten in place") << true;
        QTest::newRow("saved by rename inside its folder") << false;
    }

    void aChangeTheJournalMissesIsFoundOnTheDaysChecked()
    {
        QFETCH(bool, inPlace);
        Library world;
        Catalogue catalogue(world.file(), world.library());
        catalogue.refresh();
        const QString record = world.library() + QStringLiteral("/b/record.json");
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(record).constData(), &before), 0);
        Recording moved = world.b;
        moved.title = QStringLiteral("另一个程序改过");
        moved.date = QStringLiteral("2025-03-07");
        if (inPlace) {
            QVERIFY(write(record, moved.toJsonBytes()));
        } else {
            QVERIFY(write(record + QStringLiteral(".new"), moved.toJsonBytes()));
            QCOMPARE(std::rename(QFile::encodeName(record + QStringLiteral(".new")).constData(), QFile::encodeName(record).constData()), 0);
        }
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(record).constData(), &after), 0);
        QCOMPARE(after.st_ino == before.st_ino, inPlace);
        QCOMPARE(catalogue.refresh(), QStringList());

        // A day without b finds nothing; b's day finds it, and the days follow.
        QCOMPARE(catalogue.check(QStringLiteral("2025-03-06"), QStringLiteral("2025-03-07")), QStringList());
        QCOMPARE(catalogue.check(QStringLiteral("2025-03-05"), QStringLiteral("2025-03-05")), QStringList{QStringLiteral("b")});
        QCOMPARE(catalogue.days(), (QList<CatalogueDay>{{QStringLiteral("2025-03-05"), 1, 0}, {QStringLiteral("2025-03-07"), 2, 1}}));
        QStringList titles;
        for (const Recording &r : catalogue.read(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07")))
            titles.append(r.title);
        QCOMPARE(titles, (QStringList{moved.title, world.c.title}));
        // Reading a day checks it first: b back on its old day, as a command that lists it sees.
        // (Its size changes too: two writes within one tick of the file clock share a time.)
        moved.date = world.b.date;
        moved.title += QStringLiteral("又");
        QVERIFY(write(record, moved.toJsonBytes()));
        QCOMPARE(catalogue.read(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07")).size(), 1);
        QCOMPARE(catalogue.days(), (QList<CatalogueDay>{{QStringLiteral("2025-03-05"), 2, 1}, {QStringLiteral("2025-03-07"), 1, 0}}));
        // The check keeps the journal's mark: the next refresh still follows the journal alone.
        QCOMPARE(catalogue.check(QStringLiteral("2025-03-05"), QStringLiteral("2025-03-07")), QStringList());
        Recording a = world.a;
        a.duration += 1;
        RecordingStore::save(a, world.library());
        QCOMPARE(catalogue.refresh(), QStringList{QStringLiteral("a")});
    }

    // A month grid asks for its own days, and the month menu for the months; 2025-03-05 has two
    // recordings (one with lines), 2025-03-07 one, 2026-01-02 one.
    void daysOfARangeAndMonths_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("days"); // key:recordings:transcribed
        QTest::newRow("a month") << QStringLiteral("2025-03-01") << QStringLiteral("2025-03-31")
                                 << QStringList{QStringLiteral("2025-03-05:2:1"), QStringLiteral("2025-03-07:1:0")};
        QTest::newRow("both bounds are in") << QStringLiteral("2025-03-05") << QStringLiteral("2025-03-07")
                                            << QStringList{QStringLiteral("2025-03-05:2:1"), QStringLiteral("2025-03-07:1:0")};
        QTest::newRow("a grid across a year's end") << QStringLiteral("2025-12-29") << QStringLiteral("2026-02-08")
                                                    << QStringList{QStringLiteral("2026-01-02:1:0")};
        QTest::newRow("a day between") << QStringLiteral("2025-03-06") << QStringLiteral("2025-03-06") << QStringList();
        QTest::newRow("the bounds the wrong way round") << QStringLiteral("2025-03-31") << QStringLiteral("2025-03-01")
                                                         << QStringList();
    }

    void daysOfARangeAndMonths()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, days);
        Library world;
        store(recording(QStringLiteral("e"), QStringLiteral("2026-01-02"), QStringLiteral("08:00"), 1), world.library(), QByteArray());
        Catalogue catalogue(world.file(), world.library());
        catalogue.refresh();
        const auto texts = [](const QList<CatalogueDay> &list) {
            QStringList out;
            for (const CatalogueDay &day : list)
                out.append(QStringLiteral("%1:%2:%3").arg(day.key).arg(day.recordings).arg(day.transcribed));
            return out;
        };
        QCOMPARE(texts(catalogue.days(from, to)), days);
        QCOMPARE(texts(catalogue.months()), (QStringList{QStringLiteral("2025-03:3:1"), QStringLiteral("2026-01:1:0")}));
    }

    void findsDaysAndFollowsTheRecords()
    {
        Library world;
        Catalogue catalogue(world.file(), world.library());
        QCOMPARE(catalogue.inMemory(), std::nullopt);
        QCOMPARE(sorted(catalogue.refresh()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
        QCOMPARE(catalogue.days(), (QList<CatalogueDay>{{QStringLiteral("2025-03-05"), 2, 1}, {QStringLiteral("2025-03-07"), 1, 0}}));
        QCOMPARE(catalogue.lastDay(), QStringLiteral("2025-03-07"));
        QVERIFY(catalogue.hasDay(QStringLiteral("2025-03-05")) && !catalogue.hasDay(QStringLiteral("2025-03-06")));
        QStringList skipped;
        QCOMPARE(catalogue.read(QStringLiteral("2025-03-05"), QStringLiteral("2025-03-05")), (QList<Recording>{world.b, world.a}));
        QCOMPARE(catalogue.read(QStringLiteral("2025-03-03"), QStringLiteral("2025-03-09"), &skipped),
                 RecordingStore::load(world.library()));
        QCOMPARE(skipped, QStringList());
        QCOMPARE(catalogue.skipped().size(), 1);
        QVERIFY(catalogue.skipped().first().contains(QStringLiteral("d")));

        // Nothing is read again while nothing changed, in this process or the next.
        QCOMPARE(catalogue.refresh(), QStringList());
        QCOMPARE(Catalogue(world.file(), world.library()).refresh(), QStringList());

        // Another program moves one to another day, removes one, adds one, gives one a job.
        Recording moved = world.a;
        moved.date = QStringLiteral("2025-03-07");
        RecordingStore::save(moved, world.library());
        QVERIFY(QDir(world.library() + QStringLiteral("/c")).removeRecursively());
        Recording later = recording(QStringLiteral("e"), QStringLiteral("2026-01-02"), QStringLiteral("08:00"), 1);
        later.job = TranscriptionJob{};
        store(later, world.library(), QByteArray());
        QCOMPARE(sorted(catalogue.refresh()), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("e")}));
        QCOMPARE(catalogue.days(),
                 (QList<CatalogueDay>{{QStringLiteral("2025-03-05"), 1, 1}, {QStringLiteral("2025-03-07"), 1, 0}, {QStringLiteral("2026-01-02"), 1, 0}}));
        QCOMPARE(catalogue.lastDay(), QStringLiteral("2026-01-02"));
        QCOMPARE(catalogue.read(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07")), QList<Recording>{moved});
        QCOMPARE(catalogue.withJobs(), QList<Recording>{later});
        QCOMPARE(catalogue.stamps(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07")).keys(), QStringList{QStringLiteral("a")});

        // A record that changed after the last look is read as it is now, and left out of a
        // day it no longer belongs to.
        moved.date = QStringLiteral("2025-03-06");
        RecordingStore::save(moved, world.library());
        QCOMPARE(catalogue.read(QStringLiteral("2025-03-07"), QStringLiteral("2025-03-07")), QList<Recording>());
    }

    void madeAgainFromTheRecords_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("damaged") << QByteArray() << QByteArray("SQLite format 3\0garbage garbage garbage", 40);
        QTest::newRow("older format") << QByteArray("UPDATE meta SET value = 0 WHERE key = 'format'") << QByteArray();
        QTest::newRow("rows lost") << QByteArray("DELETE FROM records") << QByteArray();
    }

    void madeAgainFromTheRecords()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, bytes);
        Library world;
        Catalogue(world.file(), world.library()).refresh();
        if (!sql.isEmpty()) {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(world.file()).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            QFile::remove(world.file() + QStringLiteral("-wal"));
            QVERIFY(write(world.file(), bytes));
        }
        Catalogue catalogue(world.file(), world.library());
        catalogue.refresh();
        QCOMPARE(catalogue.inMemory(), std::nullopt);
        QCOMPARE(catalogue.read(QStringLiteral("2025-01-01"), QStringLiteral("2025-12-31")), RecordingStore::load(world.library()));
        QCOMPARE(catalogue.days().size(), 2);
    }

    // Where no file can be made or read without waiting, the catalogue still answers, from
    // memory, and what lies in its place is left alone.
    void withoutAFileItLivesInMemory_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("a file where its folder should be") << QStringLiteral("file");
        QTest::newRow("a pipe in its place") << QStringLiteral("pipe");
        QTest::newRow("a folder in its place") << QStringLiteral("folder");
    }

    void withoutAFileItLivesInMemory()
    {
        QFETCH(QString, blocker);
        Library world;
        QString file = world.root.filePath(QStringLiteral("catalogue.sqlite"));
        if (blocker == QLatin1String("file")) {
            QVERIFY(write(world.root.filePath(QStringLiteral("blocked")), "a file, not a folder"));
            file = world.root.filePath(QStringLiteral("blocked/catalogue.sqlite"));
        } else if (blocker == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(file));
        }
        Catalogue catalogue(file, world.library());
        QVERIFY(catalogue.inMemory().has_value());
        if (blocker != QLatin1String("file"))
            QVERIFY(QFileInfo::exists(file) && !QFileInfo(file).isFile());
        QCOMPARE(catalogue.refresh().size(), 4);
        QCOMPARE(catalogue.lastDay(), QStringLiteral("2025-03-07"));
    }
};

QTEST_GUILESS_MAIN(tst_Catalogue)
#include "tst_Catalogue.moc"
