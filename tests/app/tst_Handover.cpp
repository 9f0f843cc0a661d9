// A later start hands its files to the window that runs already, over a local socket.

#include "app/Handover.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

class tst_Handover final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QTest::newRow("none: just show the window") << QStringList{};
    }

    void filesReachTheRunningWindow()
    {
        QFETCH(QStringList, files);
        QTemporaryDir root;
        Handover running(root.path());
        QVERIFY(running.listen());
        QSignalSpy received(&running, &Handover::received);

        // The later start blocks on its socket, so it runs off this thread's event loop.
        const Handover later(root.path());
        QFuture<bool> sent = QtConcurrent::run([&later, files] { return later.sendToRunning(files); });
        QVERIFY(received.wait(5000));
        QCOMPARE(received.first().first().toStringList(), files);
        sent.waitForFinished();
        QVERIFY(sent.result());

        // Another library has a window of its own.
        QTemporaryDir other;
        QVERIFY(!Handover(other.path()).sendToRunning(files));
    }
};

QTEST_GUILESS_MAIN(tst_Handover)
#include "tst_Handover.moc"
