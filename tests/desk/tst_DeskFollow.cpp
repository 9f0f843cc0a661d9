// Desk and the other processes on its library: what they add, change or remove shows within
// a second; a save never writes over what they wrote since the window read it; and a job
// another process's queue holds is left to it.

#include "DeskFixture.h"

#include "desk/flows/TranscriptionQueue.h"
#include "library/base/ProcessStamp.h"

#include <QCoroTask>
#include <QProcess>
#include <QTest>

using namespace fixture;

namespace {

const QString day7 = QStringLiteral("2025-03-07");

struct World
{
    Install install;
    FakeDialogs dialogs;
    Players players;
    Desk desk{dialogs, factory(players), install.locations, install.preferences, install.clock};

    Recording stored(const QString &id) const { return *RecordingStore::read(install.library(), id); }
};

} // namespace

class tst_DeskFollow final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() { isolatePreferences(m_home); }

    // What the command line does (an import, `transcript --set`, a removal) goes through the
    // same store; the window shows each within a second.
    void showsWhatAnotherProcessChanged()
    {
        World world;
        Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        world.desk.changeDay(Day::parse(day7));
        QCOMPARE(world.desk.shownDay().today().size(), 2);

        world.install.put(QStringLiteral("c"), day7, QStringLiteral("10:00"));
        QTRY_COMPARE_WITH_TIMEOUT(world.desk.shownDay().today().size(), 3, 1000);

        a.segments = lines({{1, "合同明天发。"}});
        RecordingStore::save(a, world.install.library());
        QTRY_COMPARE_WITH_TIMEOUT(Recording::find(world.desk.shownDay().records(), QStringLiteral("a"))->segments, a.segments, 1000);

        RecordingStore::remove(b, world.install.library());
        QTRY_COMPARE_WITH_TIMEOUT(world.desk.shownDay().today().size(), 2, 1000);
        QVERIFY(!Recording::find(world.desk.shownDay().records(), QStringLiteral("b")));
    }

    // Changed elsewhere after the window read it: the window's save (from the editor or
    // not) and its removal are refused, the newer record stays and shows.
    void saveNeverWritesOverNewerWork_data()
    {
        QTest::addColumn<bool>("inEditor");
        QTest::addColumn<bool>("remove");
        QTest::newRow("editor save") << true << false;
        QTest::newRow("save") << false << false;
        QTest::newRow("removal") << true << true;
    }

    void saveNeverWritesOverNewerWork()
    {
        QFETCH(bool, inEditor);
        QFETCH(bool, remove);
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"), lines({{0, "旧的。"}}));
        QCoro::waitFor(world.desk.start());
        if (inEditor)
            world.desk.setEditing(a);

        Recording newer = a;
        newer.segments = lines({{0, "命令行写的。"}});
        RecordingStore::save(newer, world.install.library()); // norva transcript a --set …

        Recording renamed = a;
        renamed.title = QStringLiteral("改名");
        world.desk.update(remove ? a : renamed, remove);
        QVERIFY(world.desk.error().value_or(QString()).startsWith(QStringLiteral("这段录音刚在别处改过")));
        QCOMPARE(world.stored(QStringLiteral("a")), newer);
        QCOMPARE(*Recording::find(world.desk.shownDay().records(), QStringLiteral("a")), newer);
        if (inEditor)
            QCOMPARE(world.desk.editing(), newer);

        // Once it shows, the user's next save goes through.
        world.desk.setError(std::nullopt);
        Recording again = newer;
        again.title = QStringLiteral("改名");
        world.desk.update(again);
        QCOMPARE(world.desk.error(), std::nullopt);
        QCOMPARE(world.stored(QStringLiteral("a")).title, QStringLiteral("改名"));
        QCOMPARE(world.stored(QStringLiteral("a")).segments, newer.segments);
    }

    // A removal goes to the trash: 撤销 right after brings it back, the trash view restores
    // or empties (once confirmed).
    void removalCanBeUndone()
    {
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"), lines({{0, "旧的。"}}));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        world.desk.changeDay(Day::parse(day7));

        world.desk.update(a, true);
        QCOMPARE(world.desk.error(), std::nullopt);
        QCOMPARE(world.desk.shownDay().today().size(), 1);
        QCOMPARE(world.desk.removed(), a);
        world.desk.undoRemoval();
        QCOMPARE(world.desk.removed(), std::nullopt);
        QCOMPARE(world.desk.shownDay().today().size(), 2);
        QCOMPARE(world.stored(QStringLiteral("a")), a);

        world.desk.update(a, true);
        world.desk.update(b, true);
        QCOMPARE(world.desk.trashed().size(), 2);
        world.desk.restoreFromTrash(a);
        QCOMPARE(world.desk.shownDay().today().size(), 1);
        world.dialogs.consent = false;
        world.desk.emptyTrash();
        QCOMPARE(world.desk.trashed().size(), 1);
        world.dialogs.consent = true;
        world.desk.emptyTrash();
        QVERIFY(world.desk.trashed().isEmpty());
        QCOMPARE(world.desk.shownDay().today().size(), 1);
    }

    // A job whose owner runs is that process's: not queued here, not resumed, read-only
    // here; once its owner has gone, the next start resumes it.
    void jobOfARunningProcessIsLeftToIt()
    {
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        const QString owner = ProcessStamp::of(other.processId());
        QVERIFY(ProcessStamp::alive(owner));
        QVERIFY(!ProcessStamp::alive(QString()));

        World world;
        Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        a.job = TranscriptionJob{TranscriptionJob::State::running, QStringLiteral("whisper-small"),
                                 QStringLiteral("2025-03-07T09:00:00.000+08:00"), owner};
        RecordingStore::save(a, world.install.library());
        QCoro::waitFor(world.desk.start());
        QCOMPARE(world.desk.jobs().transcriptions(), QList<QueuedTranscription>()); // not resumed
        const std::optional<QueuedTranscription> held = world.desk.transcriptionOf(QStringLiteral("a"));
        QVERIFY(held && held->elsewhere);
        QCOMPARE(held->label(), QStringLiteral("命令行转写中"));

        Recording renamed = a;
        renamed.title = QStringLiteral("改名");
        world.desk.update(renamed);
        QCOMPARE(world.desk.error(), Desk::heldReason());
        QCOMPARE(world.stored(QStringLiteral("a")).title, a.title);
        world.desk.setError(std::nullopt);

        TranscriptionQueue queue(world.install.locations, {}, QStringLiteral("whisper-small"), world.install.clock);
        const QStringList refused = queue.enqueue({a});
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().contains(QStringLiteral("正在转写它")));
        QVERIFY(queue.jobs().isEmpty());
        QCOMPARE(world.stored(QStringLiteral("a")).job->owner, owner);

        other.kill();
        other.waitForFinished();
        QVERIFY(!ProcessStamp::alive(owner));
        queue.resume(RecordingStore::load(world.install.library()));
        QCOMPARE(queue.jobs().size(), 1);
        queue.stop();
    }
};

QTEST_GUILESS_MAIN(tst_DeskFollow)
#include "tst_DeskFollow.moc"
