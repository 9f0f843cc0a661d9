// SQLite as the search index uses it: what a failed call tells the user, and a batch of
// writes that fails half-way leaving nothing behind.

#include "library/base/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// Counts the rows of t over the connection it is given, so it also sees what that connection has
// written but not committed. step() must come before integer(0): it brings the result row, and
// count(*) yields one even for an empty table.
qint64 rows(sqlite3 *db)
{
    Sqlite::Statement count(db, QStringLiteral("SELECT count(*) FROM t"));
    count.step();
    return count.integer(0);
}

} // namespace

class tst_Sqlite final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Texts beginning 无法打开 belong to a failed open, those beginning 搜索索引出错 to a failed statement.
    void failuresAreToldInTheWindowsWords_data()
    {
        QTest::addColumn<QString>("file"); // in a folder that holds folder/, garbage and index.sqlite
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("a folder where the file should be")
            << QStringLiteral("folder") << false << QStringLiteral("SELECT 1")
            << QStringLiteral("无法打开搜索索引：这是一个目录。") << false;
        // garbage is a plain file, so the path cannot be walked past it.
        QTest::newRow("a path through a file")
            << QStringLiteral("garbage/index.sqlite") << false << QStringLiteral("SELECT 1")
            << QStringLiteral("无法打开搜索索引：路径中有一部分不是目录。") << false;
        QTest::newRow("not a database") << QStringLiteral("garbage") << false << QStringLiteral("PRAGMA journal_mode = WAL")
                                        << QStringLiteral("搜索索引出错：文件已损坏。") << true;
        // Table t exists by then, so the refusal concerns the write and not a missing table.
        QTest::newRow("a write on a read-only connection")
            << QStringLiteral("index.sqlite") << true << QStringLiteral("INSERT INTO t VALUES(1)")
            << QStringLiteral("搜索索引出错：没有写入权限。") << false;
        QTest::newRow("SQLite's own text for the rest")
            << QStringLiteral("index.sqlite") << false << QStringLiteral("SELEC 1")
            << QStringLiteral("搜索索引出错：near \"SELEC\": syntax error") << false;
    }

    void failuresAreToldInTheWindowsWords()
    {
        QFETCH(QString, file);
        QFETCH(bool, readOnly);
        QFETCH(QString, sql);
        QFETCH(QString, told);
        QFETCH(bool, damaged);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QFile garbage(dir.filePath(QStringLiteral("garbage")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The file needs content, because SQLite takes an empty file for a new, empty database.
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        {
            // This scope drops the preparing connection before the one under test is opened.
            Sqlite::Database db;
            Sqlite::open(db, dir.filePath(QStringLiteral("index.sqlite")), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            Sqlite::exec(db.get(), "CREATE TABLE t(x)");
        }

        try {
            Sqlite::Database db;
            Sqlite::open(db, dir.filePath(file), readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // Open, prepare and step share one try block, so a row may fail at whichever of them
            // it reaches.
            Sqlite::Statement(db.get(), sql).step();
            QFAIL("no failure");
        } catch (const Sqlite::Failure &failure) {
            QCOMPARE(QString::fromStdString(failure.what()), told);
            QCOMPARE(failure.damaged(), damaged);
        }
    }

    // Both counts use the writing connection, which would see an uncommitted row: a count of 1
    // therefore proves the rollback and not mere isolation.
    void aBatchLeftOpenIsRolledBack()
    {
        QTemporaryDir dir;
        Sqlite::Database db;
        Sqlite::open(db, dir.filePath(QStringLiteral("index.sqlite")), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        Sqlite::exec(db.get(), "CREATE TABLE t(x)");
        {
            Sqlite::Transaction transaction(db.get());
            transaction.begin();
            Sqlite::exec(db.get(), "INSERT INTO t VALUES(1)");
            transaction.commit();
            // One Transaction object carries two batches in turn, with begin() allowed again after
            // commit().
            transaction.begin();
            Sqlite::exec(db.get(), "INSERT INTO t VALUES(2)");
            // Leaves without a commit, as a failure on the way would.
        }
        QCOMPARE(rows(db.get()), 1);
        // Nothing is left open: the next batch begins.
        Sqlite::Transaction next(db.get());
        // SQLite refuses a BEGIN inside an open transaction, so this would fail if the earlier
        // batch were still pending.
        next.begin();
        Sqlite::exec(db.get(), "INSERT INTO t VALUES(3)");
        next.commit();
        // The values 1 and 3 remain, and 2 is gone.
        QCOMPARE(rows(db.get()), 2);
    }
};

QTEST_GUILESS_MAIN(tst_Sqlite)
#include "tst_Sqlite.moc"
