// The built program as several processes on one library, copied into an installation whose
// recogniser waits for a gate file: killed (kill -9) in the middle of a transcription, its
// recogniser ends with it and the next run finishes the job; while a window transcribes, the
// command line leaves that job to it.

#include "support/Fixtures.h"

#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace support;

namespace {

// Notes its process id and where it was told to go on from, then hears one sentence half a
// second after that once the gate file is there.
const QByteArray gatedSpeech = R"(
import fs from 'node:fs';
fs.appendFileSync('pids.log', process.pid + '\n');
const from = Number(process.env.NORVA_SPEECH_FROM || 0);
fs.appendFileSync('from.log', from + '\n');
console.log(JSON.stringify({progress: from, duration: from + 2}));
const deadline = Date.now() + 60000;
while (!fs.existsSync('gate') && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
console.log(JSON.stringify({progress: from + 1, duration: from + 2}));
console.log(JSON.stringify({start: from + 0.5, runs: [{text: '大家好。', start: from + 0.5, duration: 0.6}]}));
console.log(JSON.stringify({done: from + 2}));
)";

} // namespace

class tst_Processes final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_base;
    Locations m_where;

    QString library() const { return m_where.library(); }
    Recording stored(const QString &id = QStringLiteral("a")) const { return *RecordingStore::read(library(), id); }

    QList<qint64> recognisers() const { return pidsIn(m_where.root + QStringLiteral("/pids.log")); }

    void start(QProcess &process, const QStringList &arguments, bool window, bool keepErrors = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_base.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_base.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_base.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (window)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        process.start(m_where.executableFolder + QStringLiteral("/norva"), arguments);
        QVERIFY(process.waitForStarted(10000));
    }

    bool windowHoldsTheLibrary() const
    {
        const int lock = ::open(QFile::encodeName(m_where.root + QStringLiteral("/window.lock")).constData(), O_RDWR);
        if (lock < 0)
            return false;
        const bool held = ::flock(lock, LOCK_EX | LOCK_NB) != 0;
        ::close(lock);
        return held;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // bin/norva beside bin/node, share/norva with the recogniser, as an install lays them out.
        m_where = installAt(m_base.path(), QByteArray());
        m_where.resources = m_base.filePath(QStringLiteral("share/norva"));
        QDir().mkpath(m_base.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_base.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QFile::copy(QStringLiteral(NORVA_EXECUTABLE), m_where.executableFolder + QStringLiteral("/norva")));
        write(m_where.resources + QStringLiteral("/native-speech.mjs"), gatedSpeech);
        // The speech model's files as the program expects them: only their sizes are read here.
        for (const ServiceModel &file : RecordingStore::speechModelFiles()) {
            QFile model(file.file(m_where.root));
            QDir().mkpath(QFileInfo(model).absolutePath());
            QVERIFY(model.open(QIODevice::WriteOnly));
            QVERIFY(model.resize(file.bytes));
        }
    }

    void killedWindowLeavesTheJobForTheNextRun()
    {
        // A job written down by an earlier run: the window resumes it as it starts.
        Recording a = recording(QStringLiteral("a"), QStringLiteral("2025-03-07"), QStringLiteral("09:00"), 2);
        a.job = TranscriptionJob{TranscriptionJob::State::queued, QStringLiteral("whisper-small"),
                                 QStringLiteral("2025-03-07T09:10:00.000+08:00")};
        store(a, library(), tone(2));

        QProcess window;
        start(window, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(!recognisers().isEmpty(), 30000);
        const qint64 recogniser = recognisers().first();
        QTRY_COMPARE_WITH_TIMEOUT(stored().job->state, TranscriptionJob::State::running, 10000);

        window.kill(); // SIGKILL: nothing of the program runs after it
        QVERIFY(window.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(recogniser), 5000); // no orphan
        QCOMPARE(stored().job->state, TranscriptionJob::State::running);
        QVERIFY(stored().segments.isEmpty());

        // The next run, headless here, finishes it.
        write(m_where.root + QStringLiteral("/gate"), "open");
        QProcess pending;
        start(pending, {QStringLiteral("transcribe"), QStringLiteral("--pending")}, false);
        QVERIFY(pending.waitForFinished(60000));
        QCOMPARE(pending.exitCode(), 0);
        QCOMPARE(stored().segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
        QCOMPARE(stored().job, std::nullopt);
        for (const qint64 pid : recognisers())
            QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 5000);
    }

    void killedResumeGoesOnFromWhereItWas()
    {
        QFile::remove(m_where.root + QStringLiteral("/gate"));
        QFile::remove(m_where.root + QStringLiteral("/pids.log"));
        QFile::remove(m_where.root + QStringLiteral("/from.log"));
        // A job an earlier run got one second into.
        Recording d = recording(QStringLiteral("d"), QStringLiteral("2025-03-07"), QStringLiteral("11:00"), 3);
        d.job = TranscriptionJob{TranscriptionJob::State::running, QStringLiteral("whisper-small"),
                                 QStringLiteral("2025-03-07T11:10:00.000+08:00"), QStringLiteral("dead:1:1"), 1.0,
                                 {{0.2, QStringLiteral("早上好。"), 0.8}}};
        store(d, library(), tone(3));
        const QStringList before = QDir(m_where.root).entryList(QDir::Files | QDir::Hidden);

        QProcess resuming;
        start(resuming, {QStringLiteral("transcribe"), QStringLiteral("--pending")}, false);
        QTRY_VERIFY_WITH_TIMEOUT(!recognisers().isEmpty(), 30000);
        resuming.kill(); // SIGKILL: no clean-up of its own runs
        QVERIFY(resuming.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(recognisers().first()), 5000);

        // The next run goes on from the same second, and nothing was left in the storage root
        // but what the test's recogniser wrote.
        write(m_where.root + QStringLiteral("/gate"), "open");
        QProcess pending;
        start(pending, {QStringLiteral("transcribe"), QStringLiteral("--pending")}, false);
        QVERIFY(pending.waitForFinished(60000));
        QCOMPARE(pending.exitCode(), 0);
        QCOMPARE(stored(QStringLiteral("d")).segments,
                 (QList<Segment>{{0.2, QStringLiteral("早上好。"), 0.8}, {1.5, QStringLiteral("大家好。"), 2.1}}));
        QFile told(m_where.root + QStringLiteral("/from.log"));
        QVERIFY(told.open(QIODevice::ReadOnly));
        QCOMPARE(told.readAll(), QByteArray("1\n1\n"));
        QStringList added = QDir(m_where.root).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : before + QStringList{QStringLiteral("gate"), QStringLiteral("pids.log"), QStringLiteral("from.log")})
            added.removeAll(name);
        QCOMPARE(added, QStringList());
    }

    void secondStartHandsItsFilesToTheWindow()
    {
        QProcess window;
        start(window, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(windowHoldsTheLibrary(), 30000);

        const QString file = m_base.filePath(QStringLiteral("旧备忘.wav"));
        write(file, tone(1));
        QProcess second;
        start(second, {file}, true);
        QVERIFY(second.waitForFinished(10000)); // no second window: it handed over and ended
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(window.state(), QProcess::Running);
        window.kill();
        QVERIFY(window.waitForFinished(5000));
    }

    void commandLineLeavesTheWindowsJobToIt()
    {
        QFile::remove(m_where.root + QStringLiteral("/gate"));
        QFile::remove(m_where.root + QStringLiteral("/pids.log"));
        // Left by an earlier run: the window takes both over, and runs one while the other waits.
        for (const QString &id : {QStringLiteral("b"), QStringLiteral("c")}) {
            Recording left = recording(id, QStringLiteral("2025-03-07"), QStringLiteral("10:00"), 2);
            left.job = TranscriptionJob{TranscriptionJob::State::queued, QStringLiteral("whisper-small"),
                                        QStringLiteral("2025-03-07T10:10:00.000+08:00"), QStringLiteral("dead:1:1")};
            store(left, library(), tone(2));
        }
        QProcess window;
        start(window, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(!recognisers().isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("b")).job->state, TranscriptionJob::State::running, 10000);

        for (const QStringList &arguments : {QStringList{QStringLiteral("transcribe"), QStringLiteral("b")},
                                             QStringList{QStringLiteral("transcribe"), QStringLiteral("c")},
                                             QStringList{QStringLiteral("transcribe"), QStringLiteral("--pending")},
                                             QStringList{QStringLiteral("model"), QStringLiteral("remove"), QStringLiteral("--speech")}}) {
            QProcess command;
            start(command, arguments, false, true);
            QVERIFY(command.waitForFinished(30000));
            const QString told = QString::fromUtf8(command.readAllStandardError());
            if (arguments.contains(QStringLiteral("--pending"))) {
                QCOMPARE(command.exitCode(), 0);
                QVERIFY2(told.contains(QStringLiteral("有 2 段录音正在由另一个 Norva")), qPrintable(told));
            } else if (arguments.first() == QLatin1String("model")) {
                // The model the job reads stays until it is done.
                QCOMPARE(command.exitCode(), 1);
                QVERIFY2(told.contains(QStringLiteral("转写完成或停止后才能移除")), qPrintable(told));
                for (const ServiceModel &file : RecordingStore::speechModelFiles())
                    QVERIFY(QFileInfo::exists(file.file(m_where.root)));
            } else {
                QCOMPARE(command.exitCode(), 1);
                QVERIFY2(told.contains(QStringLiteral("正在转写它")), qPrintable(told));
            }
        }
        QCOMPARE(recognisers().size(), 1); // no second recogniser on the same file

        write(m_where.root + QStringLiteral("/gate"), "open");
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("c")).segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}), 30000);
        QCOMPARE(stored(QStringLiteral("b")).segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
        QCOMPARE(recognisers().size(), 2); // one for each, both the window's
        window.kill();
        QVERIFY(window.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(tst_Processes)
#include "tst_Processes.moc"
