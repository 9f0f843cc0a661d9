/*
 * Drives Agent::run with small Node scripts as fake engines and checks what comes back: a page,
 * the fixed failure text or a more specific error. FakeEngine lays out a temporary installation
 * whose locations go to the runner, and await() turns the coroutine into a plain Outcome by
 * running a local event loop. A script that has something to report puts it in the page's summary
 * or items, or leaves a file on disk for the test to look for. The last test runs the built engine
 * on a real conversation instead of a script.
 */
#include "analysis/Agent.h"
#include "analysis/Request.h"
#include "records/RecordingError.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <limits>
#include <system_error>

namespace {

// Every fake engine starts by reading its whole input, as the real one must.
const QByteArray readInput = R"(
const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const input = Buffer.concat(chunks);
)";

/// A folder laid out like an installation: bin/node, share/native-agent.mjs and a storage root.
struct FakeEngine
{
    // Deletes the whole tree when the FakeEngine goes out of scope, so the object has to outlive
    // the run that uses its locations.
    QTemporaryDir dir;
    Locations locations;

    // With linkNode false the bin folder stays empty, which lets a test put something else, or
    // nothing, where node should be.
    explicit FakeEngine(const QByteArray &script, bool linkNode = true)
    {
        // The storage root lies two levels down and is deliberately not created here. Tests can
        // then tell from its presence whether a run got as far as making it, or put a file at
        // "storage" to make that impossible.
        locations = {dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("share")),
                     dir.filePath(QStringLiteral("storage/Norva服务版"))};
        QDir().mkpath(locations.executableFolder);
        QDir().mkpath(locations.resources);
        if (linkNode)
            QFile::link(QStringLiteral(NORVA_NODE), locations.executableFolder + QStringLiteral("/node"));
        // The file is closed, and so flushed, when the constructor returns; the script is complete
        // on disk before a run can start.
        QFile file(locations.resources + QStringLiteral("/native-agent.mjs"));
        if (file.open(QIODevice::WriteOnly))
            file.write(script);
    }

    /// A file beside the storage root the engine can leave behind to show it ran.
    QString marker() const { return dir.filePath(QStringLiteral("ran")); }
};

// What a run led to, as plain data. After a success page is set and error is empty; after an
// exception page is empty and error holds its text.
struct Outcome
{
    // Set once the task has returned or thrown. Still false after await() means the time limit ran
    // out first.
    bool finished = false;
    std::optional<ResultPage> page;
    QString error;
    bool resumedOnMainThread = false;
};

// Runs a task to its end from ordinary test code. Exceptions are turned into text here, so a test
// compares strings instead of catching.
Outcome await(QCoro::Task<ResultPage> task)
{
    Outcome outcome;
    QEventLoop loop;
    auto body = [&]() -> QCoro::Task<> {
        try {
            outcome.page = co_await task;
        } catch (const std::exception &error) {
            outcome.error = errorText(error);
        }
        // Read straight after the co_await, so it tells which thread the coroutine was resumed on.
        outcome.resumedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        outcome.finished = true;
        loop.quit();
    };
    // A QCoro task starts running as soon as it is called, so the body may already be done when
    // this line returns. Its quit() then had no running loop to stop, and without the check below
    // exec() would sit until the timer fired.
    QCoro::Task<> running = body();
    if (!outcome.finished) {
        // Two minutes turn a hang into an unfinished Outcome. The loop is the timer's context
        // object, so a timer still pending is dropped together with the loop.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return outcome;
}

Recording recording(const QString &id, QList<Segment> segments)
{
    Recording r;
    r.id = id;
    r.title = QStringLiteral("周会");
    r.date = QStringLiteral("2025-03-07");
    r.time = QStringLiteral("09:30");
    r.segments = std::move(segments);
    return r;
}

QList<Recording> oneRecording()
{
    return {recording(QStringLiteral("00112233445566778899aabbccddeeff"),
                      {{0, QStringLiteral("早上好，我们先过一下进度。")}, {12.5, QStringLiteral("周五之前把报价发给客户。")}})};
}

// Asks for a report: a template name and no question, with remote use not allowed. Tests that need
// a question call Agent::run themselves.
Outcome runReport(const FakeEngine &engine, const QList<Recording> &records = oneRecording())
{
    return await(Agent::run(QStringLiteral("quick"), records, std::nullopt, QStringLiteral("每日回顾"), false,
                            engine.locations));
}

// Several megabytes of transcript: far more than a pipe holds.
QList<Recording> largeDay()
{
    QList<Recording> records;
    for (int r = 0; r < 8; ++r) {
        QList<Segment> segments;
        // 8 recordings of 8000 segments make 64,000 sentences. Each has 20 Chinese characters of 3
        // bytes plus its number, so the text alone passes 3.8 MB before any JSON syntax is added.
        for (int i = 0; i < 8000; ++i)
            segments.append({i * 1.5, QStringLiteral("第%1句：我们讨论了接下来一周的排期和分工。").arg(i)});
        records.append(recording(QStringLiteral("r%1").arg(r), segments));
    }
    return records;
}

} // namespace

class tst_Agent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this first and then runs the test of the same name once per row. The rows cover
    // both halves of success: a good page does not excuse a bad exit status, and status 0 does not
    // excuse bad output.
    void engineFailuresGiveTheFixedMessage_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("status 0, no output") << readInput;
        // Setting exitCode instead of calling exit() lets the write finish, so the page arrives
        // whole and the status alone makes this a failure.
        QTest::newRow("valid page, status 1") << readInput + R"(process.stdout.write('{"summary":"好"}'); process.exitCode = 1;)";
        QTest::newRow("status 3") << readInput + "process.exit(3);";
        QTest::newRow("not JSON") << readInput + R"(process.stdout.write("分析完成");)";
        QTest::newRow("a JSON array") << readInput + R"(process.stdout.write("[]");)";
        // "{}" on its own is an accepted page, as pagesComeBackAsWritten shows, so this row fails
        // only if the output is parsed as a whole and not up to the first complete object.
        QTest::newRow("two pages") << readInput + R"(process.stdout.write("{}{}");)";
        QTest::newRow("not a valid page") << readInput + R"(process.stdout.write('{"fallback":"yes"}');)";
        QTest::newRow("quote without start") << readInput + R"(process.stdout.write('{"items":[{"id":"a","text":"好"}]}');)";
        // The kill sits in the write's callback, after the page has been handed over, so it is the
        // death by signal that decides this row and not missing output.
        QTest::newRow("killed after a valid page")
            << readInput + R"(process.stdout.write('{"summary":"好"}', () => process.kill(process.pid, "SIGKILL"));)";
        // Node gives up on this script before reading its input, yet the outcome must still be the
        // fixed message and not a complaint about the write.
        QTest::newRow("a script that does not parse") << QByteArray("this is not javascript(");
    }

    void engineFailuresGiveTheFixedMessage()
    {
        QFETCH(QByteArray, script);
        const FakeEngine engine(script);
        const Outcome outcome = runReport(engine);
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.page);
        // The wording is pinned as a literal as well as through failureMessage(), so changing the
        // text in one place makes this test fail.
        QCOMPARE(outcome.error, QStringLiteral("分析服务未能完成，请重新打开Norva。"));
        QCOMPARE(outcome.error, Agent::failureMessage());
    }

    void pagesComeBackAsWritten_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("empty page") << readInput + "process.stdout.write('{}');" << QByteArray("{}");
        QTest::newRow("an error page is a success here")
            << readInput + R"(process.stdout.write('{"error":"模型文件损坏，请重新下载。"}');)"
            << QStringLiteral(R"({"error":"模型文件损坏，请重新下载。"})").toUtf8();
        // 12 bytes repeated 50,000 times is 600 kB on stderr, more than a pipe usually holds, so
        // an engine whose stderr was piped but not drained would stall. The unknown "debug" key
        // must make no difference to the page.
        QTest::newRow("stderr is discarded")
            << readInput + R"(console.error("诊断信息".repeat(50000)); process.stdout.write('{"summary":"好","debug":1}');)"
            << QByteArray(R"({"summary":"好"})");
        // The split falls inside a key with 50 ms between the halves, so output has to be gathered
        // up to its end before it is parsed.
        QTest::newRow("written in pieces with a trailing newline")
            << readInput + R"(process.stdout.write('{"summ'); setTimeout(() => process.stdout.write('ary":"好"}\n'), 50);)"
            << QByteArray(R"({"summary":"好"})");
    }

    void pagesComeBackAsWritten()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, page);
        const FakeEngine engine(script);
        const Outcome outcome = runReport(engine);
        QVERIFY2(outcome.page, qPrintable(outcome.error));
        // The expected bytes are parsed too, so pages are compared by value and spacing or unknown
        // keys do not count.
        QCOMPARE(*outcome.page, ResultPage::fromJsonBytes(page));
        QVERIFY(outcome.resumedOnMainThread);
    }

    void engineSeesExactlyFiveVariablesAndTwoArguments()
    {
        // Set in the test's own environment, which a child process inherits by default. The
        // comparison of the whole env object below would show it.
        qputenv("NORVA_SHOULD_NOT_LEAK", "1");
        const FakeEngine engine(readInput + R"(
process.stdout.write(JSON.stringify({ summary: JSON.stringify({
  env: process.env, argv: process.argv.slice(1), cwd: process.cwd(), input: input.toString("utf8") }) }));
)");
        const Outcome outcome = await(Agent::run(QStringLiteral("quick"), {}, QStringLiteral("谁负责？"), std::nullopt,
                                                 false, engine.locations));
        // Removed before the first check that can leave the function, so a failure here does not
        // carry the variable into later tests.
        qunsetenv("NORVA_SHOULD_NOT_LEAK");
        QVERIFY2(outcome.page, qPrintable(outcome.error));
        // The script's findings are JSON inside the summary string of a JSON page, hence this
        // second parse.
        const QJsonObject seen = QJsonDocument::fromJson(outcome.page->summary->toUtf8()).object();
        const QString root = engine.locations.root;

        const QJsonObject expectedEnvironment{
            {QStringLiteral("HOME"), root},
            {QStringLiteral("TMPDIR"), root},
            {QStringLiteral("NODE_NO_WARNINGS"), QStringLiteral("1")},
            {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QStringLiteral("DSH_TELEMETRY_DISABLED"), QStringLiteral("1")},
        };
        QCOMPARE(seen.value(QStringLiteral("env")).toObject(), expectedEnvironment);
        // The script drops argv[0], the node binary, which leaves the script's path and the
        // storage root.
        QCOMPARE(seen.value(QStringLiteral("argv")).toArray(),
                 (QJsonArray{engine.locations.resources + QStringLiteral("/native-agent.mjs"), root}));
        QCOMPARE(seen.value(QStringLiteral("cwd")).toString(), root);
        // FakeEngine did not create this folder, so its existence shows that the run did.
        QVERIFY(QFileInfo(root).isDir());
        // Exactly the encoded request: nothing added, no recordings still written as [].
        const QString input = seen.value(QStringLiteral("input")).toString();
        QCOMPARE(input, QStringLiteral(R"({"action":"quick","question":"谁负责？","records":[],"allowRemote":false})"));
    }

    void largeRequestIsWrittenWholeAndLargeAnswerReadWhole()
    {
        // Answers with about a megabyte, also more than a pipe holds, after reading everything.
        const FakeEngine engine(readInput + R"(
const request = JSON.parse(input);
const items = request.records.flatMap((r) => r.segments.slice(0, 1500).map((s) => ({ id: r.id, start: s.start, text: s.text })));
process.stdout.write(JSON.stringify({ summary: String(input.length), items }));
)");
        const QList<Recording> day = largeDay();
        // Built from the same arguments as runReport() uses, so its size is the number of bytes
        // the engine should receive. The script reports the length of a Buffer, which also counts
        // bytes, not characters.
        const QByteArray request = Request::make(QStringLiteral("quick"), day, std::nullopt,
                                                 QStringLiteral("每日回顾"), false).toJsonBytes();
        QVERIFY(request.size() > 4 * 1024 * 1024);
        const Outcome outcome = runReport(engine, day);
        QVERIFY2(outcome.page, qPrintable(outcome.error));
        QCOMPARE(outcome.page->summary, QString::number(request.size()));
        QCOMPARE(outcome.page->items->size(), 8 * 1500);
        // The script returns the first 1500 segments of each recording, so the last of the 12,000
        // items is index 1499 of the last recording.
        QCOMPARE(outcome.page->items->last().text, day.last().segments.at(1499).text);
    }

    void mainThreadStaysFreeWhileTheEngineRuns()
    {
        // The engine waits for a file that only the main thread's event loop creates;
        // a runner that blocked the main thread would leave it waiting until it gives up.
        const FakeEngine engine(readInput + R"(
import { existsSync } from "node:fs";
const go = process.argv[3] ?? process.env.HOME + "/go";
const deadline = Date.now() + 30000;
while (!existsSync(go)) {
  if (Date.now() > deadline) process.exit(1);
  await new Promise((resolve) => setTimeout(resolve, 10));
}
process.stdout.write('{"summary":"走"}');
)");
        // The engine gets no third argument, so the script's argv[3] is undefined and it falls
        // back to HOME, the storage root, plus "/go".
        const QString go = engine.locations.root + QStringLiteral("/go");
        bool created = false;
        // Fires only while await() is running its loop. The root folder must exist by then or the
        // open fails, which is why created is checked before the outcome.
        QTimer::singleShot(100, [&] {
            QFile file(go);
            created = file.open(QIODevice::WriteOnly);
        });
        const Outcome outcome = runReport(engine);
        QVERIFY(created);
        QVERIFY2(outcome.page, qPrintable(outcome.error));
        QCOMPARE(outcome.page->summary, QStringLiteral("走"));
        QVERIFY(outcome.resumedOnMainThread);
    }

    void twoCallsAtOnceRunTwoEngines()
    {
        const FakeEngine engine(readInput + R"(
await new Promise((resolve) => setTimeout(resolve, 200));
process.stdout.write(JSON.stringify({ summary: JSON.parse(input).template ?? JSON.parse(input).question }));
)");
        // Both tasks are started before either is awaited, and the 200 ms pause makes the engines
        // overlap. One request has only a template and the other only a question, so answers that
        // were mixed up would show.
        QCoro::Task<ResultPage> first = Agent::run(QStringLiteral("quick"), oneRecording(), std::nullopt,
                                                   QStringLiteral("承诺与待办"), false, engine.locations);
        QCoro::Task<ResultPage> second = Agent::run(QStringLiteral("quick"), oneRecording(), QStringLiteral("报价呢？"),
                                                    std::nullopt, false, engine.locations);
        const Outcome a = await(std::move(first));
        const Outcome b = await(std::move(second));
        QVERIFY2(a.page && b.page, qPrintable(a.error + b.error));
        QCOMPARE(a.page->summary, QStringLiteral("承诺与待办"));
        QCOMPARE(b.page->summary, QStringLiteral("报价呢？"));
    }

    void unencodableRequestStartsNothing()
    {
        // HOME is the storage root, so two levels up is the temporary folder itself and the file
        // written there is marker().
        const FakeEngine engine("import { writeFileSync } from 'node:fs'; writeFileSync(process.env.HOME + '/../../ran', '');"
                                "process.stdout.write('{}');");
        const QList<Recording> records{
            recording(QStringLiteral("a"), {{0, QStringLiteral("好")}, {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("坏")}})};
        QString expected;
        try {
            // Encodes the same request directly to learn the expected text. Had it not thrown,
            // expected would stay empty and the check below would stop the test.
            Request::make(QStringLiteral("quick"), records, std::nullopt, QStringLiteral("每日回顾"), false).toJsonBytes();
        } catch (const EncodingError &error) {
            expected = errorText(error);
        }
        QVERIFY(!expected.isEmpty());
        const Outcome outcome = runReport(engine, records);
        QVERIFY(!outcome.page);
        QCOMPARE(outcome.error, expected);
        // The missing root shows that the encoding failed before a folder was made, not merely
        // before the engine was launched.
        QVERIFY(!QFileInfo::exists(engine.locations.root));
        QVERIFY(!QFileInfo::exists(engine.marker()));
    }

    void storageRootThatCannotBeMadeStartsNothing()
    {
        // Storage is unusable in this test, so the script would leave its trace beside itself, as
        // native-agent.mjs.ran.
        FakeEngine engine("import { writeFileSync } from 'node:fs'; writeFileSync(process.argv[1] + '.ran', '');"
                          "process.stdout.write('{}');");
        QFile blocker(engine.dir.filePath(QStringLiteral("storage")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the root's parent folder should be
        blocker.close();
        const Outcome outcome = runReport(engine);
        QVERIFY(!outcome.page);
        QVERIFY(outcome.error != Agent::failureMessage());
        // The system supplies the expected wording, so the check does not depend on one platform's
        // phrasing.
        QVERIFY2(outcome.error.contains(QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message())),
                 qPrintable(outcome.error));
        QVERIFY(!QFileInfo::exists(engine.locations.resources + QStringLiteral("/native-agent.mjs.ran")));
    }

    void launchFailureKeepsThePlatformsDescription_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no node beside the executable") << QStringLiteral("missing");
        QTest::newRow("node is not executable") << QStringLiteral("plain file");
        QTest::newRow("node is a folder") << QStringLiteral("folder");
    }

    void launchFailureKeepsThePlatformsDescription()
    {
        QFETCH(QString, kind);
        FakeEngine engine("process.stdout.write('{}');", false);
        const QString node = engine.locations.executableFolder + QStringLiteral("/node");
        // The content would run as a shell script and print a valid page, but QFile creates files
        // without execute permission, so the permission alone prevents the launch.
        if (kind == QStringLiteral("plain file")) {
            QFile file(node);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho {}\n");
        } else if (kind == QStringLiteral("folder")) {
            QVERIFY(QDir().mkpath(node));
        }
        const Outcome outcome = runReport(engine);
        QVERIFY(!outcome.page);

        // A second process fails on the same path to give the reference text. It needs no
        // arguments, as the launch fails before they could matter.
        QProcess same; // started the same way: explicit environment, so execve
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        same.setProcessEnvironment(environment);
        same.start(node, {});
        QVERIFY(!same.waitForStarted());
        QCOMPARE(outcome.error, same.errorString());
        QVERIFY(outcome.error != Agent::failureMessage());
    }

    void engineThatStopsReadingFailsTheWrite()
    {
        // Closes its input at once and lingers, so the rest of a large request has nowhere to go.
        const FakeEngine engine(R"(
process.stdin.destroy();
setTimeout(() => process.stdout.write("{}"), 1000);
)");
        // Megabytes are needed here: a small request could fit into the pipe's buffer and seem
        // written although nobody reads it.
        const Outcome outcome = runReport(engine, largeDay());
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.page);
        QVERIFY(!outcome.error.isEmpty());
        // The script would end by printing a valid page with status 0, so the failed write has to
        // win over that page, and with its own description.
        QVERIFY2(outcome.error != Agent::failureMessage(), qPrintable(outcome.error));
        qInfo("write failure reads: %s", qPrintable(outcome.error));
    }

    void realEngineAnswersFromTheBuild()
    {
        QTemporaryDir storage;
        // A fresh folder as storage root keeps the real engine away from the user's own data.
        const Locations real{QStringLiteral(NORVA_BIN), QStringLiteral(NORVA_RESOURCES),
                             storage.filePath(QStringLiteral("Norva服务版"))};
        const QList<Recording> records{recording(
            QStringLiteral("00112233445566778899aabbccddeeff"),
            {{0, QStringLiteral("早上好，我们先过一下进度。")},
             {12.5, QStringLiteral("我来负责，周五之前把报价发给客户。")},
             {30, QStringLiteral("那就这么定了，采用方案乙。")},
             {41, QStringLiteral("上线时间还要再确认一下？")}})};

        const Outcome report = await(Agent::run(QStringLiteral("quick"), records, std::nullopt,
                                                QStringLiteral("承诺与待办"), false, real));
        QVERIFY2(report.page, qPrintable(report.error));
        QVERIFY(!report.page->credit);
        QCOMPARE(report.page->mode(), QStringLiteral("本地摘录"));
        QVERIFY(report.page->groups && !report.page->groups->isEmpty());
        QCOMPARE(report.page->groups->first().heading, QStringLiteral("明确的承诺"));
        // A quote must point back to its source exactly: the recording's id, the segment's start
        // and its text unchanged.
        QCOMPARE(report.page->groups->first().items.first(),
                 (Quote{records.first().id, 12.5, QStringLiteral("我来负责，周五之前把报价发给客户。"), std::nullopt}));

        const Outcome answer = await(Agent::run(QStringLiteral("smart"), records, QStringLiteral("报价谁来发？"),
                                                std::nullopt, false, real));
        QVERIFY2(answer.page, qPrintable(answer.error));
        // The "smart" question, asked without remote use, has to be marked as a fallback and still
        // quote the segment at 12.5, the one that says who sends the offer.
        QCOMPARE(answer.page->fallback, true);
        QVERIFY(answer.page->items && !answer.page->items->isEmpty());
        QCOMPARE(answer.page->items->first().start, 12.5);
    }
};

// Creates a QCoreApplication without a GUI; the event loop, QProcess and the main thread
// comparison in await() depend on it.
QTEST_GUILESS_MAIN(tst_Agent)
#include "tst_Agent.moc"
