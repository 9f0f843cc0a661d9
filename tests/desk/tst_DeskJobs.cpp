// Desk: transcriptions as background jobs. The window stays usable while one runs, the
// recording it holds stays read-only, and a run that ends before the job is done leaves it
// written down for the next start, with no recogniser left behind.

#include "DeskFixture.h"

#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace fixture;
using support::alive;
using support::pidsIn;

namespace {

// Most recordings below are put on day7; day6 gives the first test a different day to switch to,
// holding a single recording.
const QString day6 = QStringLiteral("2025-03-06");
const QString day7 = QStringLiteral("2025-03-07");

// A recogniser that notes its process id, makes its model ready on first use (until the file
// "model" is in the storage root, its working folder), says it started, then waits for the
// gate file there before it hears one sentence.
const QByteArray gatedSpeech = R"(
import fs from 'node:fs';
fs.appendFileSync('pids.log', process.pid + '\n');
const wait = async (file) => {
  const deadline = Date.now() + 60000;
  while (!fs.existsSync(file) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
};
if (fs.existsSync('first-use')) {
  console.log(JSON.stringify({preparing: 0.25}));
  await wait('model');
}
console.log(JSON.stringify({progress: 0, duration: 2}));
await wait('gate');
console.log(JSON.stringify({progress: 1, duration: 2}));
console.log(JSON.stringify({start: 0.5, runs: [{text: '大家好。', start: 0.5, duration: 0.6}]}));
console.log(JSON.stringify({done: 2}));
)";

// Eight seconds with four sentences in it, each a run of its own value (see support::runsSpeech).
QByteArray fourSentences()
{
    // 8 × 16000 = 128000 zero samples at 16 kHz. The total matters: resumedJobHearsOnlyTheRest
    // compares it with the sample counts the recogniser logs.
    QList<qint16> samples(8 * 16000, 0);
    // Start and end of each sentence in seconds, in rising order and with silence between them.
    // The expected segments in resumedJobHearsOnlyTheRest repeat these figures, so change both
    // together.
    const std::pair<double, double> said[] = {{1.0, 1.5}, {2.5, 3.25}, {5.0, 5.75}, {6.5, 7.0}};
    // Seconds become sample indexes by × 16000: for n = 1, samples 40000 up to but not including
    // 52000 get the value 2000. The values run 1000, 2000, 3000, 4000, one for each sentence.
    for (int n = 0; n < 4; ++n)
        std::fill(samples.begin() + qsizetype(said[n].first * 16000), samples.begin() + qsizetype(said[n].second * 16000),
                  qint16(1000 * (n + 1)));
    return support::wav(samples);
}

// One installation on disk with a Desk opened on it. The desk is declared last because it is built
// from the other members: destruction runs in reverse order, so it goes before the dialogs and
// players it was given. A test plays the end of the process with desk.reset() and the next start
// with open(); the installation on disk stays the same across both.
struct World
{
    Install install;
    FakeDialogs dialogs;
    Players players;
    std::unique_ptr<Desk> desk;

    World() { open(); }

    /// A Desk on the installation, as a window start makes one, with the gated recogniser.
    void open()
    {
        // For a second opening, reset the desk first: make_unique builds the new Desk before the
        // assignment would destroy an old one, so two would briefly share the installation.
        desk = std::make_unique<Desk>(dialogs, factory(players), install.locations, install.preferences, install.clock);
        // Written at every opening, so a test that wants another script has to write its own after
        // open(), and again after a second open().
        write(install.locations.resources + QStringLiteral("/native-speech.mjs"), gatedSpeech);
        ServiceModel model;
        model.source = QUrl(QStringLiteral("https://example.invalid/speech.onnx"));
        model.path = QStringLiteral("models/speech.onnx");
        // Size and hash describe exactly the three bytes "abc" written below, so the speech model
        // counts as installed and nothing has to be fetched from the source address, whose
        // .invalid domain can't resolve.
        model.bytes = 3;
        model.sha256 = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
        write(model.file(install.locations.root), "abc");
        desk->models().setSpeechModel({model});
    }

    // Reads the record from disk, not from the Desk's memory, so it shows what a next start would
    // find. The result is dereferenced unchecked: the id must name a stored recording.
    Recording stored(const QString &id) const { return *RecordingStore::read(install.library(), id); }

    /// The recognisers started so far.
    QList<qint64> recognisers() const { return pidsIn(install.locations.root + QStringLiteral("/pids.log")); }

    // True once the job is marked running and a process id is in the log. The second half matters
    // to callers that take recognisers().first() next, which would fail on an empty list. The log
    // is shared by all jobs of this World, so after the first recogniser has started it is the
    // state that tells one job from another.
    bool running(const QString &id) const
    {
        const auto job = desk->transcriptionOf(id);
        return job && job->state == TranscriptionJob::State::running && !recognisers().isEmpty();
    }
};

} // namespace

// Each test builds its own World, so no desk or queue carries over from one to the next. The usual
// course is to prepare the disk, wait for start(), begin a job without waiting for it, check the
// state while the gate is shut, then open the gate and wait for the task. Functions ending in
// _data supply the rows for the test of the same name.
class tst_DeskJobs final : public QObject
{
    Q_OBJECT

private:
    // Belongs to the test object, so the folder lasts through all tests and is removed with the
    // object.
    QTemporaryDir m_home;

private Q_SLOTS:
    // Qt Test calls this once before the first test, so preferences are already isolated when the
    // first World is made.
    void initTestCase() { isolatePreferences(m_home); }

    // Every kind of job runs behind the window: while it runs, another recording is edited,
    // another day shown, the library searched, a line played and a quick question answered.
    void otherWorkGoesOnWhileAJobRuns_data()
    {
        // The row's text also selects the branches of the test, which compares it with the same
        // literals; "smart report" is what the final else stands for. A new kind of job needs its
        // own branches there.
        QTest::addColumn<QString>("job");
        for (const char *job : {"import", "transcription", "download", "smart report"})
            QTest::newRow(job) << QString::fromLatin1(job);
    }

    // Three stages: start the job and see that it is under way, do the other work while it is
    // held, then release it and check its result. The task stays pending in "running" through the
    // middle stage, while the waits there keep the event loop turning.
    void otherWorkGoesOnWhileAJobRuns()
    {
        QFETCH(QString, job);
        // As on a one-core machine, where the global pool has a single thread: a job that
        // runs for hours must not hold the thread that search, imports and saves need.
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        // With one thread, a job that kept it would starve the search further down, and its wait
        // would run out.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // A guard rather than a last line, because a failing QVERIFY or QCOMPARE returns from the
        // function at once, and the pool is shared by the whole process. Being declared before the
        // World, it restores the count after the World is gone.
        const auto restore = qScopeGuard([threads] { QThreadPool::globalInstance()->setMaxThreadCount(threads); });
        World world;
        // "a" has no lines and is the one to transcribe. "b" holds the one sentence that the
        // search and the question are about, and "c" is alone on the other day.
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"), lines({{0, "报价周五发。"}}));
        world.install.put(QStringLiteral("c"), day6, QStringLiteral("10:00"), lines({{0, "周四的会。"}}));
        Desk &desk = *world.desk;

        // The analysis model: four bytes, served by a server that answers only when told.
        const QByteArray body = "GGUF";
        // Listening without a port lets the system choose a free one, which serverPort() then puts
        // into the model's address.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> asking;
        // Connections are only collected here. Leaving them unanswered keeps the download in
        // progress for as long as the test needs.
        connect(&server, &QTcpServer::newConnection, &server, [&] { asking.append(server.nextPendingConnection()); });
        const auto answer = [&] {
            // The header announces 4 bytes, the length of "GGUF"; the two have to change together.
            // With no connection collected the loop does nothing, so answer() can be called in
            // every row.
            for (QTcpSocket *socket : std::as_const(asking))
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n" + body);
        };
        ServiceModel model;
        model.source = QUrl(QStringLiteral("http://127.0.0.1:%1/test.gguf").arg(server.serverPort()));
        model.path = QStringLiteral("models/test.gguf");
        model.bytes = body.size();
        model.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        desk.models().setAnalysisModel(model);
        // For the download row the file must be missing, or there would be nothing to fetch. The
        // other rows find it in place, with matching size and hash.
        if (job != QLatin1String("download"))
            write(model.file(world.install.locations.root), body);
        // The models are set and the recordings stored before this, so that start() finds them.
        QCoro::waitFor(desk.start());

        // Declared outside the branches so that the job begun in one of them is still held when it
        // is awaited at the end.
        QCoro::Task<> running;
        if (job == QLatin1String("import")) {
            desk.importSheet().setImports({world.install.dir.filePath(QStringLiteral("长会.wav"))});
            write(desk.importSheet().imports().first(), support::tone(20));
            running = desk.addFiles(QDateTime(QDate(2025, 3, 7), QTime(11, 0)), QStringLiteral("录音卡"), false);
            // Can be checked straight after the call: a QCoro task runs at once up to its first
            // suspension, so the busy text is set before control comes back here.
            QCOMPARE(desk.busy(), QStringLiteral("正在导入…"));
        } else if (job == QLatin1String("transcription")) {
            running = desk.transcribe(a);
            // Waits for the recogniser process itself, so the checks that follow meet a job really
            // at work and not merely queued.
            QTRY_VERIFY_WITH_TIMEOUT(world.running(QStringLiteral("a")), 20000);
            QCOMPARE(world.stored(QStringLiteral("a")).job->state, TranscriptionJob::State::running);
            // The 0% comes from the script's first progress line; it then waits at the gate, so
            // the figure can't move on while it is compared.
            QCOMPARE(desk.jobs().transcriptionText(), QStringLiteral("正在转写 1 / 1 · 0%"));
        } else if (job == QLatin1String("download")) {
            running = desk.models().downloadModel(LocalModel::Kind::analysis);
            // An open connection proves that the fetch is under way, and without an answer it
            // can't finish.
            QTRY_VERIFY_WITH_TIMEOUT(!asking.isEmpty(), 20000);
            QVERIFY(desk.models().fetching(LocalModel::Kind::analysis));
            QVERIFY(!desk.busy().isEmpty());
        } else {
            write(world.install.locations.root + QStringLiteral("/plan.json"), R"({"hold":"smart"})");
            running = desk.analyze(QStringLiteral("report"));
            QCOMPARE(desk.analysing(), QStringLiteral("正在整理日报…"));
        }

        // A changed copy, since b is const. Only the job's own recording is held; saving this one
        // must succeed while the job runs.
        Recording other = b;
        other.title = QStringLiteral("周会");
        desk.update(other);
        QCOMPARE(desk.error(), std::nullopt);
        QCOMPARE(world.stored(QStringLiteral("b")).title, QStringLiteral("周会"));
        desk.changeDay(Day::parse(day6));
        // Only "c" is on that day.
        QCOMPARE(desk.shownDay().today().size(), 1);
        desk.search().setSearchText(QStringLiteral("报价"));
        // The search answers later, through the event loop, hence the retry. The one hit is the
        // sentence in "b", though the day shown at this moment is the other one.
        QTRY_COMPARE_WITH_TIMEOUT(desk.search().searchStatus(), QStringLiteral("找到 1 句"), 20000);
        // Playing the hit has to bring the shown day back from day6 to day7 and select "b", which
        // the next checks confirm.
        desk.listen(desk.search().searchHits().first());
        QCOMPARE(Day::key(desk.shownDay().day()), day7);
        QCOMPARE(desk.shownDay().currentID(), QStringLiteral("b"));
        QVERIFY(desk.shownDay().selected().has_value());
        // With the smart option off this is the quick question, which has to be answered while the
        // job, in one row a smart report, is still held.
        desk.conversation().setUseSmart(false);
        desk.conversation().setQuestion(QStringLiteral("报价什么时候发？"));
        QCoro::waitFor(desk.analyze(QStringLiteral("ask")));
        QCOMPARE(desk.conversation().turns().size(), 1);
        QCOMPARE(desk.conversation().turns().last().question, QStringLiteral("报价什么时候发？"));

        if (job == QLatin1String("transcription")) {
            // The held recording is read-only, and says why.
            Recording renamed = a;
            // Tried on a copy, so that a.title stays the expected value for the check on disk
            // below.
            renamed.title = QStringLiteral("改名");
            desk.update(renamed);
            QCOMPARE(desk.error(), Desk::heldReason());
            QCOMPARE(world.stored(QStringLiteral("a")).title, a.title);
            // Cleared so that the next comparison can only be met by an error that setEditing sets
            // itself.
            desk.setError(std::nullopt);
            desk.setEditing(a);
            QCOMPARE(desk.editing(), std::nullopt);
            QCOMPARE(desk.error(), Desk::heldReason());
            desk.setError(std::nullopt);
            // Ready without any waiting means that the second request added no work of its own;
            // the first job goes on, as the next line checks.
            QVERIFY(desk.transcribe(a).isReady()); // asked again: already queued
            QVERIFY(world.running(QStringLiteral("a")));
        } else if (job == QLatin1String("download")) {
            // The model being fetched is left alone.
            desk.models().removeModel(LocalModel::Kind::analysis);
            // Only the beginning of the message is pinned, so the rest may be reworded without
            // touching the test.
            QVERIFY(desk.error().value_or(QString()).startsWith(QStringLiteral("这个模型正在下载或安装")));
            desk.setError(std::nullopt);
            QVERIFY(desk.models().fetching(LocalModel::Kind::analysis));
        } else if (job == QLatin1String("smart report")) {
            QCOMPARE(desk.analysing(), QStringLiteral("正在整理日报…"));
        }

        // Both releases are made in every row: the gate file lets a waiting script go on, and
        // answer() serves the connections collected so far. They must come before the wait below,
        // which would otherwise never end for a held job.
        world.install.openGate();
        answer();
        QCoro::waitFor(std::move(running));
        QCOMPARE(desk.error(), std::nullopt);
        QCOMPARE(desk.busy(), QString());
        QCOMPARE(desk.shownDay().currentID(), QStringLiteral("b")); // the finished job took nothing away
        if (job == QLatin1String("import")) {
            // "a", "b" and the newly imported recording; "c" belongs to the other day.
            QCOMPARE(desk.shownDay().today().size(), 3);
        } else if (job == QLatin1String("transcription")) {
            QCOMPARE(desk.jobs().transcriptions(), QList<QueuedTranscription>());
            const Recording done = world.stored(QStringLiteral("a"));
            // The script reports start 0.5 and duration 0.6, while a segment holds start and end:
            // 0.5 + 0.6 = 1.1.
            QCOMPARE(done.segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
            QCOMPARE(done.job, std::nullopt);
            // The result has to reach the list in memory as well as the disk, or the window would
            // go on showing the recording without text.
            QCOMPARE(Recording::find(desk.shownDay().records(), QStringLiteral("a"))->segments, done.segments);
        } else if (job == QLatin1String("download")) {
            QVERIFY(ServiceModel::installed(world.install.locations.root, model));
            QVERIFY(!desk.models().fetching(LocalModel::Kind::analysis));
        } else {
            QVERIFY(desk.reports().report() && desk.reports().report()->credit);
        }
    }

    // Passes through two separate waits of the script, first on the file "model" and then on the
    // gate, and checks the footer text at each.
    void firstUseSaysTheModelIsBeingMadeReady()
    {
        World world;
        // Only the file's presence counts. It makes the script report preparing 0.25, which the
        // footer shows as 25%, before it waits for "model".
        write(world.install.locations.root + QStringLiteral("/first-use"), "");
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        QCoro::waitFor(world.desk->start());
        QCoro::Task<> transcribing = world.desk->transcribe(a);
        QTRY_COMPARE_WITH_TIMEOUT(world.desk->jobs().transcriptionText(), QStringLiteral("首次使用，正在准备中文转写模型 · 25%"), 20000);
        QCOMPARE(world.desk->transcriptionOf(QStringLiteral("a"))->preparing, 0.25);
        // Ends the preparing stage. The gate is still shut, so the text settles at 0% and can be
        // waited for.
        write(world.install.locations.root + QStringLiteral("/model"), "");
        QTRY_COMPARE_WITH_TIMEOUT(world.desk->jobs().transcriptionText(), QStringLiteral("正在转写 1 / 1 · 0%"), 20000);
        world.install.openGate();
        QCoro::waitFor(std::move(transcribing));
        QCOMPARE(world.stored(QStringLiteral("a")).segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
    }

    // Covers the whole life of a replaced transcript: refused, replaced and kept, brought back,
    // and then the case in which no question is asked.
    void proofreadLinesAreReplacedOnlyWhenAskedAndComeBack()
    {
        World world;
        Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"), lines({{0, "刘锦丽你好。"}}));
        // This method is what marks the lines as proofread. It is saved to disk before start(), so
        // the Desk loads the recording with the mark already on it.
        a.method = QStringLiteral("已校对");
        RecordingStore::save(a, world.install.library());
        QCoro::waitFor(world.desk->start());
        // Opened in advance, since this test looks at results and not at a running job; every
        // transcription here runs straight through.
        world.install.openGate();

        // Declined: nothing queued, nothing changed.
        world.dialogs.consent = false;
        QCoro::waitFor(world.desk->transcribe(a));
        QCOMPARE(world.dialogs.questions.last().first(), QStringLiteral("这段录音的文字校对过，重新转写会替换它。"));
        QVERIFY(world.desk->jobs().transcriptions().isEmpty());
        // Compares the whole recording, so a job left written down would show up as well as a
        // changed line.
        QCOMPARE(world.stored(QStringLiteral("a")), a);

        world.dialogs.consent = true;
        QCoro::waitFor(world.desk->transcribe(a));
        Recording after = world.stored(QStringLiteral("a"));
        QCOMPARE(after.segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
        // The old lines are kept together with the method they had, which is what lets the restore
        // below bring back the mark as well as the text.
        QCOMPARE(after.replaced, (ReplacedTranscript{a.segments, QStringLiteral("已校对"), std::nullopt}));

        // One step back brings the proofread lines again; there is no second step.
        world.desk->restoreTranscript(QStringLiteral("a"));
        after = world.stored(QStringLiteral("a"));
        QCOMPARE(after.segments, a.segments);
        QCOMPARE(after.method, QStringLiteral("已校对"));
        QCOMPARE(after.replaced, std::nullopt);
        QVERIFY(!after.canRestore());

        // A transcript that was not proofread is replaced without a question, and kept too.
        const int asked = world.dialogs.asked();
        Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"), lines({{0, "导入的一句。"}}));
        // "b" was put on disk after the first start, so start() runs again before it is
        // transcribed.
        QCoro::waitFor(world.desk->start());
        QCoro::waitFor(world.desk->transcribe(b));
        QCOMPARE(world.dialogs.asked(), asked);
        QVERIFY(world.stored(QStringLiteral("b")).canRestore());
    }

    // One job is caught while running and one while waiting, because both states have to survive
    // the end of the process and be taken up again.
    void endedRunIsResumedAtTheNextStart()
    {
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk->start());
        QCoro::Task<> transcribing = world.desk->transcribePending();
        QTRY_VERIFY_WITH_TIMEOUT(world.running(QStringLiteral("a")), 20000);
        // Noted before the Desk goes, to check that this very process ends.
        const qint64 pid = world.recognisers().first();

        // The process ends in the middle: its recogniser goes with it, the jobs stay written down.
        world.desk.reset();
        // A process takes a moment to disappear, so this is polled rather than checked once.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 5000);
        // Still "running" on disk although nothing runs any more. The next start therefore has to
        // take up jobs in this state as well as queued ones.
        QCOMPARE(world.stored(QStringLiteral("a")).job->state, TranscriptionJob::State::running);
        QCOMPARE(world.stored(QStringLiteral("b")).job->state, TranscriptionJob::State::queued);
        QVERIFY(world.stored(QStringLiteral("a")).segments.isEmpty());

        world.open();
        // Opened before start(), so the resumed recognisers don't stop at the gate and the queue
        // can empty by itself.
        world.install.openGate();
        QCoro::waitFor(world.desk->start());
        QCOMPARE(world.desk->jobs().transcriptions().size(), 2); // a first: it was asked for first
        QCOMPARE(world.desk->jobs().transcriptions().first().id, QStringLiteral("a"));
        QTRY_VERIFY_WITH_TIMEOUT(world.desk->jobs().transcriptions().isEmpty(), 20000);
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
            QCOMPARE(world.stored(id).segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
            QCOMPARE(world.stored(id).job, std::nullopt);
        }
        // The log covers both openings, so this looks at the interrupted recogniser as well as at
        // those of the second start.
        for (const qint64 started : world.recognisers())
            QTRY_VERIFY_WITH_TIMEOUT(!alive(started), 5000);
    }

    // Quit halfway: the lines heard so far stay with the job, and the next start hears only
    // the rest, its progress going on from there, and joins the two as one run would have.
    void resumedJobHearsOnlyTheRest()
    {
        World world;
        // Replaces the gated script that the World has just written. This one logs how many
        // samples it hears, and its lines depend on the sample values.
        write(world.install.locations.resources + QStringLiteral("/native-speech.mjs"), support::runsSpeech());
        // Eight seconds long, to match the audio stored with it, and without lines. "b" gets the
        // same audio and is transcribed without interruption, to give the result that the joined
        // one has to equal.
        const Recording a = support::recording(QStringLiteral("a"), day7, QStringLiteral("08:00"), 8, {});
        const Recording b = support::recording(QStringLiteral("b"), day7, QStringLiteral("09:00"), 8, {});
        support::store(a, world.install.library(), fourSentences());
        support::store(b, world.install.library(), fourSentences());
        QCoro::waitFor(world.desk->start());
        QCoro::Task<> transcribing = world.desk->transcribe(a);

        // Written as they come: the two sentences before the gate, and how far that is.
        const QList<Segment> firstTwo{{1.0, QStringLiteral("第1句。"), 1.5}, {2.5, QStringLiteral("第2句。"), 3.25}};
        // Polled from disk. The job may not be written yet, so value_or supplies an empty one
        // instead of dereferencing nothing. 3.25 is the end of the second sentence, the point from
        // which the rest is heard later.
        QTRY_COMPARE_WITH_TIMEOUT(world.stored(QStringLiteral("a")).job.value_or(TranscriptionJob()).heard, 3.25, 20000);
        QCOMPARE(world.stored(QStringLiteral("a")).job->lines, firstTwo);
        QCOMPARE(world.stored(QStringLiteral("a")).job->state, TranscriptionJob::State::running);
        const qint64 pid = world.recognisers().first();
        world.desk.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 5000);
        QCOMPARE(world.stored(QStringLiteral("a")).job->lines, firstTwo);
        // The lines heard so far belong to the job. The recording's own segments stay empty until
        // the job is done, so half a transcript is never taken for a whole one.
        QVERIFY(world.stored(QStringLiteral("a")).segments.isEmpty());

        world.open();
        // Needed again because open() has put the gated script back.
        write(world.install.locations.resources + QStringLiteral("/native-speech.mjs"), support::runsSpeech());
        world.install.openGate();
        QList<double> shares;
        // Connected before start(), so that the first progress of the resumed job is seen too; a
        // job that began again from 0 would show itself there.
        connect(&world.desk->jobs(), &Jobs::transcriptionsChanged, this, [&] {
            if (const auto job = world.desk->transcriptionOf(QStringLiteral("a")); job && job->state == TranscriptionJob::State::running)
                shares.append(job->progress);
        });
        QCoro::waitFor(world.desk->start());
        QCoro::waitFor(world.desk->transcribe(world.stored(QStringLiteral("b")))); // the same audio in one run
        QTRY_VERIFY_WITH_TIMEOUT(world.desk->jobs().transcriptions().isEmpty(), 20000);

        // The joined result keeps times counted from the beginning of the recording: the third
        // sentence is at 5.0, not at 5.0 − 3.25 = 1.75 as counted from where the second run
        // begins.
        const QList<Segment> all = firstTwo + QList<Segment>{{5.0, QStringLiteral("第3句。"), 5.75}, {6.5, QStringLiteral("第4句。"), 7.0}};
        QCOMPARE(world.stored(QStringLiteral("a")).segments, all);
        QCOMPARE(world.stored(QStringLiteral("b")).segments, all);
        QCOMPARE(world.stored(QStringLiteral("a")).job, std::nullopt);
        // The first run heard all eight seconds, the resumed one what was left after 3.25 s.
        QFile log(world.install.locations.root + QStringLiteral("/heard.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList heard = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // In order: "a" in full, 8 × 16000 = 128000; "a" resumed after 3.25 s, 128000 − 52000 =
        // 76000; then "b" in full. The order also shows that the resumed job went before the new
        // one.
        QCOMPARE(heard.join(QLatin1Char(' ')), QStringLiteral("128000 76000 128000"));
        // Has to come before the next line, which dereferences min_element and needs at least one
        // entry.
        QVERIFY(!shares.isEmpty());
        // 3.25 of 8 seconds is 0.40625, the lowest share the resumed job may show; the tiny margin
        // allows for rounding. Only states marked running were collected.
        QVERIFY2(*std::ranges::min_element(shares) >= 3.25 / 8 - 1e-9, qPrintable(QString::number(*std::ranges::min_element(shares))));
        // No copy of the audio is made for the rest.
        QCOMPARE(QDir(world.install.locations.root).entryList({QStringLiteral("*rest*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    void cancelStopsTheRecogniserAndForgetsTheJob()
    {
        World world;
        // Gets a line of its own, so that it can be seen that a cancelled job leaves the earlier
        // transcript in place.
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"), lines({{0, "旧的。"}}));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk->start());
        QCoro::Task<> first = world.desk->transcribe(a);
        QCoro::Task<> second = world.desk->transcribe(b);
        QTRY_VERIFY_WITH_TIMEOUT(world.running(QStringLiteral("a")), 20000);
        const qint64 pid = world.recognisers().first();

        // The model the job uses stays as it is meanwhile.
        world.dialogs.consent = true;
        world.desk->models().removeModel(LocalModel::Kind::speech);
        QVERIFY(world.desk->error().value_or(QString()).startsWith(QStringLiteral("正在用中文转写模型转写录音")));
        QCOMPARE(world.desk->models().modelStatus(LocalModel::Kind::speech).state, LocalModel::State::installed);
        world.desk->setError(std::nullopt);

        // The waiting job goes first. Were "a" cancelled before it, "b" could start its own
        // recogniser, and the count of one at the end would no longer hold.
        world.desk->jobs().cancel(QStringLiteral("b")); // waiting: taken out at once
        QCOMPARE(world.stored(QStringLiteral("b")).job, std::nullopt);
        world.desk->jobs().cancel(QStringLiteral("a")); // running: its recogniser is stopped
        // A cancelled job still completes its task, so whoever waits for it is released; neither
        // wait here depends on the gate, which stays shut.
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        // Checked once, without polling: when the task of a cancelled job completes, its
        // recogniser must already be gone.
        QVERIFY(!alive(pid));
        QCOMPARE(world.desk->jobs().transcriptions(), QList<QueuedTranscription>());
        QCOMPARE(world.stored(QStringLiteral("a")).job, std::nullopt);
        QCOMPARE(world.stored(QStringLiteral("a")).segments, a.segments); // left as it was
        QCOMPARE(world.desk->error(), std::nullopt);
        // Only "a" ever had a process; "b" was taken out before its turn.
        QCOMPARE(world.recognisers().size(), 1);
    }

    // The footer counts the jobs of the batch that are still to be done or done: a cancelled
    // one is no longer among them. Cancelling them all asks first.
    void cancelledJobsLeaveTheCountAndAllAreCancelledOnlyWhenConfirmed()
    {
        World world;
        QList<Recording> recordings;
        for (const char *id : {"a", "b", "c"})
            recordings.append(world.install.put(QString::fromLatin1(id), day7, QStringLiteral("09:00")));
        QCoro::waitFor(world.desk->start());
        // Tasks can be moved but not copied, so they are kept in a std::vector and moved out one
        // by one at the end.
        std::vector<QCoro::Task<>> tasks;
        for (const Recording &recording : std::as_const(recordings))
            tasks.push_back(world.desk->transcribe(recording));
        QTRY_VERIFY_WITH_TIMEOUT(world.running(QStringLiteral("a")), 20000);
        QCOMPARE(world.desk->jobs().transcriptionText(), QStringLiteral("正在转写 1 / 3 · 0%"));

        world.desk->jobs().cancel(QStringLiteral("a"));
        // The log already has an entry from "a", so here it is the state of "b" that decides.
        QTRY_VERIFY_WITH_TIMEOUT(world.running(QStringLiteral("b")), 20000);
        // The total falls from 3 to 2 and "b" counts as the first again: the cancelled job is
        // neither done nor still to do.
        QTRY_COMPARE_WITH_TIMEOUT(world.desk->jobs().transcriptionText(), QStringLiteral("正在转写 1 / 2 · 0%"), 20000);

        world.dialogs.consent = false;
        world.desk->jobs().cancelAll();
        // Exactly one question so far, so cancelling the single job above asked nothing.
        QCOMPARE(world.dialogs.questions.size(), 1);
        // The question and the two button texts are compared; the explaining text between them, at
        // index 1, is left out.
        QCOMPARE(world.dialogs.questions.first().mid(0, 1), QStringList{QStringLiteral("取消全部 2 段录音的转写？")});
        QCOMPARE(world.dialogs.questions.first().mid(2),
                 (QStringList{QStringLiteral("全部取消"), QStringLiteral("继续转写")}));
        // Refusing must leave both the running and the waiting job in the queue.
        QCOMPARE(world.desk->jobs().transcriptions().size(), 2);

        world.dialogs.consent = true;
        world.desk->jobs().cancelAll();
        // Includes the task of "a", cancelled earlier; each must complete, or this loop would
        // hang.
        for (QCoro::Task<> &task : tasks)
            QCoro::waitFor(std::move(task));
        QCOMPARE(world.desk->jobs().transcriptions(), QList<QueuedTranscription>());
        for (const Recording &recording : std::as_const(recordings))
            QCOMPARE(world.stored(recording.id).job, std::nullopt);
        QCOMPARE(world.desk->error(), std::nullopt);
    }

    // A smart page is made first, then a transcription changes the day beneath it. The page must
    // be neither thrown away nor shown as current.
    void finishedJobKeepsTheSmartReportMarked()
    {
        World world;
        ServiceModel model;
        // The address isn't needed for a fetch: the four bytes written below match the size and
        // hash, so the model is in place.
        model.source = QUrl(QStringLiteral("http://127.0.0.1:9/test.gguf"));
        model.path = QStringLiteral("models/test.gguf");
        model.bytes = 4;
        model.sha256 = QString::fromLatin1(QCryptographicHash::hash("GGUF", QCryptographicHash::Sha256).toHex());
        write(model.file(world.install.locations.root), "GGUF");
        world.desk->models().setAnalysisModel(model);
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"), lines({{0, "报价周五发。"}}));
        Desk &desk = *world.desk;
        QCoro::waitFor(desk.start());
        QCoro::waitFor(desk.analyze(QStringLiteral("report")));
        QVERIFY(desk.reports().report() && desk.reports().report()->credit);
        // A copy, to compare with the page the Desk holds after the transcription.
        const ResultPage smart = *desk.reports().report();
        QVERIFY(!desk.reports().reportStale());

        QCoro::Task<> transcribing = desk.transcribe(a);
        world.install.openGate();
        QCoro::waitFor(std::move(transcribing));

        // The day's material changed under the smart page: it stays, marked, and can be made again.
        QCOMPARE(Recording::find(desk.shownDay().today(), QStringLiteral("a"))->segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
        QCOMPARE(desk.reports().report(), smart);
        QVERIFY(desk.reports().reportStale());
        // Making the report again takes in the new lines and clears the mark.
        QCoro::waitFor(desk.analyze(QStringLiteral("report")));
        QVERIFY(!desk.reports().reportStale());
    }

    void filesAnEndedImportHadNotTakenAreOffered()
    {
        World world;
        const QString kept = world.install.dir.filePath(QStringLiteral("recorder/周会.wav"));
        write(kept, support::tone(0.3));
        // Only the path is noted; no file is written there, so it stands for one that was deleted
        // since.
        const QString gone = world.install.dir.filePath(QStringLiteral("recorder/删了.wav"));
        // What a batch writes down as it goes, left by a process that ended midway.
        write(world.install.locations.pendingImport(),
              QJsonDocument(QJsonObject{{QStringLiteral("files"), QJsonArray{kept, gone}}}).toJson());

        QCoro::waitFor(world.desk->start());
        QCOMPARE(world.desk->importSheet().imports(), QStringList{kept}); // only what is still there
        QVERIFY(world.desk->importSheet().importSheet());
        QVERIFY(!QFileInfo::exists(world.install.locations.pendingImport())); // offered once

        // A batch that ends leaves no note behind.
        QCoro::waitFor(world.desk->addFiles(QDateTime(QDate(2025, 3, 7), QTime(9, 0)), QStringLiteral("录音卡")));
        // The one file that was still there has become a recording on the day given to addFiles.
        QCOMPARE(world.desk->shownDay().today().size(), 1);
        QVERIFY(!QFileInfo::exists(world.install.locations.pendingImport()));
    }

    // A pipe where the program keeps a file of its own would hold the start for ever.
    void startWaitsOnNoPipe_data()
    {
        // Paths relative to the storage root: one file the start reads by itself, and one it comes
        // upon among the recordings.
        QTest::addColumn<QString>("file");
        QTest::newRow("the note of an ended import") << QStringLiteral("import-pending.json");
        QTest::newRow("a record") << QStringLiteral("mine/b/record.json");
    }

    void startWaitsOnNoPipe()
    {
        QFETCH(QString, file);
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        const QString path = world.install.locations.root + QLatin1Char('/') + file;
        // The second row needs the folder mine/b; where the folder exists already, mkpath simply
        // succeeds.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // Opening a pipe for reading in the ordinary way blocks until some process opens it for
        // writing, and none does here. A start that opened it like a plain file would hang in the
        // wait below instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        QCoro::waitFor(world.desk->start());
        // "a" is still loaded: the pipe is passed over without giving up the rest of the library.
        QCOMPARE(world.desk->shownDay().today().size(), 1);
        QVERIFY(world.desk->importSheet().imports().isEmpty());
        QVERIFY(QFileInfo(path).exists()); // not ours to remove
    }

    // The gate stays shut until the end, so both hand-overs happen while the recogniser is at
    // work.
    void filesHandedOverDuringAJobAreOfferedAtOnce()
    {
        World world;
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        QCoro::waitFor(world.desk->start());
        QCoro::Task<> transcribing = world.desk->transcribe(a);
        QTRY_VERIFY_WITH_TIMEOUT(world.running(QStringLiteral("a")), 20000);

        world.desk->importSheet().offerFiles({QStringLiteral("/rec/旧备忘.mp3")});
        QVERIFY(world.desk->importSheet().importSheet());
        QCOMPARE(world.desk->importSheet().imports(), QStringList{QStringLiteral("/rec/旧备忘.mp3")});
        // A second hand-over joins the panel that is open; nothing chosen there is lost.
        world.desk->importSheet().offerFiles({QStringLiteral("/rec/周会.m4a"), QStringLiteral("/rec/旧备忘.mp3")});
        // The new file goes after the one already there, and the path handed over twice is listed
        // once.
        QCOMPARE(world.desk->importSheet().imports(), (QStringList{QStringLiteral("/rec/旧备忘.mp3"), QStringLiteral("/rec/周会.m4a")}));
        QVERIFY(world.desk->importSheet().importSheet());

        world.install.openGate();
        QCoro::waitFor(std::move(transcribing));
    }

    void quittingAsksWhileTranscriptionsWait_data()
    {
        QTest::addColumn<bool>("quit");
        // The value is both the answer the dialog gives and the result expected from
        // confirmQuit().
        QTest::newRow("退出") << true;
        QTest::newRow("取消") << false;
    }

    void quittingAsksWhileTranscriptionsWait()
    {
        QFETCH(bool, quit);
        World world;
        // Asked before any recording exists; the count of questions is checked as well, since a
        // true result alone wouldn't tell a silent yes from a confirmed one.
        QVERIFY(world.desk->confirmQuit()); // nothing runs: no question
        QCOMPARE(world.dialogs.asked(), 0);

        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        const Recording b = world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk->start());
        QCoro::Task<> transcribing = world.desk->transcribePending();
        QTRY_VERIFY_WITH_TIMEOUT(world.running(QStringLiteral("a")), 20000);
        // Has to be set before confirmQuit(), which gets its answer from the dialogs during the
        // call.
        world.dialogs.consent = quit;

        QCOMPARE(world.desk->confirmQuit(), quit);
        // In order: the question, the explanation, the button that quits and the button that
        // stays. The 2 counts the running job and the waiting one.
        QCOMPARE(world.dialogs.questions.last(), (QStringList{QStringLiteral("还有 2 段录音在转写。"),
                                                              QStringLiteral("退出后，下次启动时会继续。"),
                                                              QStringLiteral("退出"), QStringLiteral("取消")}));
        if (quit) {
            // Consent alone ends the recogniser, while the Desk still exists; this doesn't wait
            // for its destruction.
            QTRY_VERIFY_WITH_TIMEOUT(!alive(world.recognisers().first()), 2000);
            QVERIFY(world.stored(QStringLiteral("a")).job.has_value()); // for the next start
            QVERIFY(world.stored(QStringLiteral("b")).job.has_value());
            // The gate was never opened and the jobs are meant to stay unfinished, so the task
            // must not be waited for here.
            return;
        }
        QVERIFY(world.running(QStringLiteral("a"))); // went on
        world.install.openGate();
        QCoro::waitFor(std::move(transcribing));
        // "b" is the later of the two, so its text shows that the whole queue went on after the
        // refusal.
        QCOMPARE(world.stored(QStringLiteral("b")).segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
    }
};

// Runs the tests under a QCoreApplication: there is an event loop for the coroutines, sockets and
// processes, but no display is needed. The .moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_DeskJobs)
#include "tst_DeskJobs.moc"
