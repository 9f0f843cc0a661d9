// One window per library: a later start finds the library's lock held and hands its files
// to the window that runs, over a socket in the user's private runtime folder that nobody
// else can reach and no client can jam.

#include "app/Handover.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The later start blocks on its socket, so it runs off the event loop the window listens on.
QFuture<bool> sendLater(const QString &root, const QStringList &files)
{
    return QtConcurrent::run([root, files] { return Handover(root).sendToRunning(files); });
}

} // namespace

class tst_Handover final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void nobodyRunningTakesNothing()
    {
        QTemporaryDir root;
        const Handover later(root.path());
        QVERIFY(!later.sendToRunning({QStringLiteral("/tmp/a.wav")}));
    }

    void filesReachTheRunningWindow_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("two files, one with a space and Chinese")
            << QStringList{QStringLiteral("/录音/周会 1.m4a"), QStringLiteral("/tmp/b.wav")};
        QTest::newRow("a name with a line feed") << QStringList{QStringLiteral("/录音/上午\n下午.wav")};
        QTest::newRow("none: just show the window") << QStringList{};
    }

    void filesReachTheRunningWindow()
    {
        QFETCH(QStringList, files);
        QTemporaryDir root;
        Handover running(root.path());
        QVERIFY(running.claim());
        QVERIFY(running.listen());
        QVERIFY(running.socketPath().startsWith(m_runtime.path() + QLatin1Char('/')));
        QSignalSpy received(&running, &Handover::received);

        QFuture<bool> sent = sendLater(root.path(), files);
        QVERIFY(received.wait(5000));
        QCOMPARE(received.first().first().toStringList(), files);
        QTRY_VERIFY_WITH_TIMEOUT(sent.isFinished(), 5000);
        QVERIFY(sent.result());

        // Another library has a window of its own.
        QTemporaryDir other;
        QVERIFY(!Handover(other.path()).sendToRunning(files));
    }

    void oneWindowPerLibrary()
    {
        QTemporaryDir root;
        auto first = std::make_unique<Handover>(root.path());
        QVERIFY(first->claim());
        Handover second(root.path());
        QVERIFY(!second.claim());
        QCOMPARE(second.problem(), QString()); // held, so a start hands its files over
        // Held but not answering: the later start has nobody to give its files to.
        QVERIFY(!second.sendToRunning({QStringLiteral("/tmp/a.wav")}));
        first.reset(); // the window has gone, and its lock with it
        QVERIFY(second.claim());
    }

    // A lock that cannot be taken for any reason but another window's is no lock: every
    // start would write to the library at once. Nothing is made where a link leads.
    void aLockNobodyCanTakeIsRefused_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("a pipe") << QStringLiteral("pipe");
        QTest::newRow("a link to a missing file outside the root") << QStringLiteral("link");
        QTest::newRow("a read-only root") << QStringLiteral("read-only");
        QTest::newRow("a root that cannot be made") << QStringLiteral("no root");
    }

    void aLockNobodyCanTakeIsRefused()
    {
        QFETCH(QString, lock);
        QTemporaryDir base;
        QString where = base.path();
        if (lock == QLatin1String("no root")) {
            QFile file(base.filePath(QStringLiteral("a file")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            where = file.fileName() + QStringLiteral("/root");
        }
        QTemporaryDir outside;
        const QString path = where + QStringLiteral("/window.lock");
        const QString target = outside.filePath(QStringLiteral("made-here"));
        if (lock == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (lock == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (lock == QLatin1String("link")) {
            QVERIFY(QFile::link(target, path));
        } else if (lock == QLatin1String("read-only")) {
            if (::getuid() == 0)
                QSKIP("root writes into a read-only folder");
            QVERIFY(QFile::setPermissions(where, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        Handover first(where);
        Handover second(where);
        QVERIFY(!first.claim());
        QVERIFY(!second.claim());
        QVERIFY2(first.problem().contains(path), qPrintable(first.problem()));
        QVERIFY(!first.listen());
        QVERIFY(!QFileInfo::exists(target));
        QFile::setPermissions(where, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Clients that misbehave never stop the window from taking a later start's files.
    void hostileClientsDoNotJamTheListener_data()
    {
        QTest::addColumn<QString>("client");
        QTest::newRow("oversize message") << QStringLiteral("oversize");
        QTest::newRow("many held connections") << QStringLiteral("many");
        QTest::newRow("stalled client") << QStringLiteral("stalled");
    }

    void hostileClientsDoNotJamTheListener()
    {
        QFETCH(QString, client);
        QTemporaryDir root;
        Handover running(root.path());
        QVERIFY(running.claim());
        QVERIFY(running.listen());
        QSignalSpy received(&running, &Handover::received);

        std::vector<std::unique_ptr<QLocalSocket>> hostile;
        const int count = client == QLatin1String("many") ? 300 : 1;
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(running.socketPath());
            hostile.push_back(std::move(socket));
        }
        if (client == QLatin1String("oversize"))
            hostile.front()->write(QByteArray(Handover::maxMessage + 4096, 'x'));
        else if (client == QLatin1String("stalled"))
            hostile.front()->write("/tmp/half"); // and never the end mark
        QTest::qWait(200);

        QFuture<bool> sent = sendLater(root.path(), {QStringLiteral("/tmp/ok.wav")});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 8000);
        QCOMPARE(received.first().first().toStringList(), QStringList{QStringLiteral("/tmp/ok.wav")});
        sent.waitForFinished();
        QVERIFY(sent.result());
        // The hostile ones were let go, and the listener goes on.
        QTRY_VERIFY_WITH_TIMEOUT(hostile.front()->state() == QLocalSocket::UnconnectedState,
                                 Handover::connectionTime + 2000);
        QTest::qWait(Handover::connectionTime + 200);
        QCOMPARE(received.size(), 1);
        QFuture<bool> again = sendLater(root.path(), {QStringLiteral("/tmp/again.wav")});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 8000);
        again.waitForFinished();
        QVERIFY(again.result());
    }

    void nobodyElsesSocketIsSpokenTo()
    {
        QTemporaryDir root;
        // A socket another user bound first where earlier versions met: never used.
        const QString old = QStringLiteral("norva-%1-%2").arg(::getuid()).arg(QString::fromLatin1(
            QCryptographicHash::hash(root.path().toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
        QLocalServer decoy;
        QLocalServer::removeServer(old);
        QVERIFY(decoy.listen(old));
        QVERIFY(!Handover(root.path()).sendToRunning({QStringLiteral("/tmp/客户报价.wav")}));
        QVERIFY(!decoy.hasPendingConnections());
        QVERIFY(!decoy.waitForNewConnection(100));

        // A runtime folder others may enter is not used; the user's own one is made instead.
        QTemporaryDir open;
        QVERIFY(QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
        const QString folder = Handover::privateFolder();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QVERIFY(!folder.isEmpty());
        QVERIFY(folder != open.path());
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(info.st_mode & 077, 0u);

        // A socket there that another user owns is not spoken to either (needs root to make).
        if (::getuid() == 0) {
            Handover running(root.path());
            QVERIFY(running.claim());
            QVERIFY(running.listen());
            QCOMPARE(::lchown(QFile::encodeName(running.socketPath()).constData(), 65534, 65534), 0);
            QSignalSpy received(&running, &Handover::received);
            QFuture<bool> sent = sendLater(root.path(), {QStringLiteral("/tmp/a.wav")});
            sent.waitForFinished();
            QVERIFY(!sent.result());
            QCOMPARE(received.size(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Handover)
#include "tst_Handover.moc"
