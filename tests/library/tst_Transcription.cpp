/*
 * Runs the speech recognition code against small Node scripts that stand in for the recogniser, in
 * a temporary installation built by Setup. The tests climb in layers: readLine() on single output
 * lines, detail::recognize() on a whole child process, then RecordingStore::transcribe(), which
 * turns the outcome into a changed and saved Recording. await() drives the coroutines on the
 * test's own event loop and passes their failures on as exceptions. The rest checks the priority
 * and lifetime of child processes and what speechAvailable() asks for.
 */
#include "library/base/NodeEnvironment.h"
#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"
#include "records/RecordingError.h"

#include <QDir>
#include <QMutex>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QEventLoop>

#include <optional>
#include <thread>

#include <csignal>
#include <unistd.h>

namespace {

// The fields of /proc/<pid>/stat after the command name (which may hold spaces): the
// state first, the nice value 17th. Empty when the process is gone.
QList<QByteArray> statOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // Searches for the last bracket because the name itself may contain one: "42 (a) b) S 1" gives
    // "S" and "1".
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// State is field 3 of the line and nice is field 19, so after the cut nice sits at index 16. The
// result is -1 when the process is gone.
int niceOf(qint64 pid)
{
    const QList<QByteArray> fields = statOf(pid);
    return fields.size() > 16 ? fields.at(16).toInt() : -1;
}

// Gone, or dead and not yet reaped by a parent that never waits.
bool ended(qint64 pid)
{
    // State Z is a zombie: it has finished but keeps its entry until its parent collects it.
    const QList<QByteArray> fields = statOf(pid);
    return fields.isEmpty() || fields.first() == "Z";
}

} // namespace

using namespace RecordingStore;

namespace {

// Serves both as the id in earlier() and as the folder name in Setup, and the two have to agree.
const QString recordingId = QStringLiteral("0123456789abcdef0123456789abcdef");

// Fake recognisers. Each writes result lines the way native-speech.mjs does; `mark` is
// called first so a test can tell whether the recogniser ran at all.
const char *const mark = "import fs from 'node:fs';\nfs.writeFileSync(process.cwd() + '/ran', '');\n";

// Builds one result line without a line break, which writes() adds. Every run gets both times
// here, so rows about untimed runs spell out their JSON by hand.
QByteArray line(double start, const QList<std::tuple<QString, double, double>> &runs)
{
    QJsonArray array;
    for (const auto &[text, runStart, duration] : runs)
        array.append(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("start"), runStart},
                                 {QStringLiteral("duration"), duration}});
    return QJsonDocument(QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("runs"), array}})
        .toJson(QJsonDocument::Compact);
}

// Turns lines into script statements. Qt serialises arrays and objects but no bare strings, so
// each line is wrapped in a one-element array and the brackets are cut off again. What remains is
// a quoted literal that JavaScript reads as it stands: {"done":12.5} becomes
// process.stdout.write("{\"done\":12.5}\n").
QByteArray writes(const QList<QByteArray> &lines)
{
    QByteArray script;
    for (const QByteArray &l : lines)
        script += "process.stdout.write(" + QJsonDocument(QJsonArray{QString::fromUtf8(l + '\n')}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ");\n";
    return script;
}

// The words end at 0.5 + 0.6 = 1.1 s and 3.0 + 0.9 = 3.9 s. Counting the mark's own run would have
// given 1.2 s for the first line.
const QByteArray helloLines = writes({
    line(0.5, {{QStringLiteral("大家好"), 0.5, 0.6}, {QStringLiteral("。"), 1.1, 0.1}}),
    line(3.0, {{QStringLiteral("开始吧"), 3.0, 0.9}}),
});
// Each line ends where its last timed word does; the glued mark does not move it.
const QList<Segment> helloSegments{{0.5, QStringLiteral("大家好。"), 1.1}, {3.0, QStringLiteral("开始吧"), 3.9}};

// The line that announces the end of the results. Output after it is ignored, and the process may
// be stopped if it lingers.
const QByteArray doneLine = writes({"{\"done\":12.5}"});
// A pending timer keeps Node's event loop alive, so a script ending in this does not exit by
// itself.
const QByteArray forever = "setInterval(() => {}, 1000);\n";

// Short bounds, so that a stuck recogniser costs the tests little.
RecordingStore::SpeechWatch quickWatch()
{
    // The silence bound must stay well above the 600 ms between the beats of the progress row in
    // recognize_data(), or that row would be stopped as silent.
    RecordingStore::SpeechWatch watch;
    watch.silenceMs = 1500;
    watch.lingerMs = 300;
    return watch;
}

// The expected reading of one output line, wrapped in a type of its own so that it can be a column
// of test data.
struct LineCase
{
    std::optional<RecordingStore::detail::SpeechLine> line; ///< none: the line is refused
};

// An empty list and none differ: a recogniser that prints nothing and exits normally gives an
// empty list, not a failure.
struct ProcessCase
{
    QByteArray script;
    std::optional<QList<Segment>> segments; ///< none: recognition fails
};

// One transcription: what is installed, whether the recogniser should be started at all, and which
// failure text the recording should carry afterwards.
struct TranscribeCase
{
    std::optional<QByteArray> script; ///< none: no recogniser installed
    bool modelInstalled = true;
    bool audio = true;
    bool recogniserRuns = true;
    std::optional<QString> failure; ///< none: the recognised transcript is stored
};

// A program folder with node, a resources folder for the fake recogniser, a storage root
// with a library holding one recording, and one small model file.
class Setup
{
public:
    Setup()
    {
        // The real node is linked into the temporary program folder, so the code finds it where an
        // installation would have it, and a test can take it away without touching the system's.
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QFAIL("node is not on PATH");
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("share"))));
        QVERIFY(QFile::link(node, m_dir.filePath(QStringLiteral("bin/node"))));
        // In order: the program folder, the resources and the storage root.
        locations = {m_dir.filePath(QStringLiteral("bin")), m_dir.filePath(QStringLiteral("share")),
                     m_dir.filePath(QStringLiteral("root"))};
        library = locations.library();
        // The declared size of 5 bytes matches the default of installModel(), so a default install
        // counts as complete.
        model = {ServiceModel{QUrl(QStringLiteral("https://example.invalid/speech.onnx")),
                              QStringLiteral("models/speech.onnx"), 5, QString(64, QLatin1Char('0'))}};
    }

    // The marker code goes first, so it has run before the script can throw, hang or exit. Its
    // import also gives the scripts fs.
    void installScript(const QByteArray &script)
    {
        write(locations.resources + QStringLiteral("/native-speech.mjs"), mark + script);
    }

    // Writes filler of the given size. A second call replaces the file, which lets a test go from
    // an incomplete model to a complete one.
    void installModel(qint64 bytes = 5)
    {
        QVERIFY(QDir().mkpath(locations.root + QStringLiteral("/models")));
        write(model.first().file(locations.root), QByteArray(bytes, 'm'));
    }

    // The recording's folder is not created here. Tests make it themselves, and some leave it out
    // on purpose.
    QString folder() const { return library + QLatin1Char('/') + recordingId; }
    QString audio() const { return folder() + QStringLiteral("/audio.wav"); }
    // The marker is written to the script's working directory, so this also depends on the
    // recogniser being started in the storage root.
    bool recogniserRan() const { return QFileInfo::exists(locations.root + QStringLiteral("/ran")); }

    // Creates or overwrites a file. Its folder has to exist already.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    Locations locations;
    QString library;
    QList<ServiceModel> model;

private:
    // Deletes the whole tree when the Setup goes out of scope, so the Setup has to outlive any
    // recogniser started in it.
    QTemporaryDir m_dir;
};

// Runs a task to its end on this thread's event loop; its failure is rethrown here.
template<typename T>
T await(QCoro::Task<T> task)
{
    // Held as an optional because nothing is known of T's default constructor, and because the
    // value arrives only if the task succeeds.
    std::optional<T> value;
    std::exception_ptr failure;
    bool finished = false;
    QEventLoop loop;
    // The coroutine uses its captures through the lambda object, so the lambda is kept in a
    // variable that lives until the loop has ended. A temporary would be gone at the first
    // suspension.
    auto body = [&]() -> QCoro::Task<> {
        try {
            value = co_await task;
        } catch (...) {
            // Catches the failure inside the coroutine, so that it can be thrown again in the
            // test's own call stack after the loop has stopped.
            failure = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    QCoro::Task<> running = body();
    // A task that never suspends is finished by now, and its quit() came before exec() and had no
    // effect. Entering the loop regardless would wait for the two-minute timer.
    if (!finished) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Checked first: past this point and the next check, value is known to be set.
    if (failure)
        std::rethrow_exception(failure);
    // A logic_error is not a runtime_error, so a test that expects the latter does not mistake a
    // timeout for the failure it wants.
    if (!finished)
        throw std::logic_error("the task did not finish within two minutes");
    return std::move(*value);
}

// A recording with a transcript, a method and an old failure already in place. That lets
// transcribe() show that success moves the transcript aside and clears the failure, and that
// failure leaves the transcript alone.
Recording earlier()
{
    Recording r;
    r.id = recordingId;
    r.title = QStringLiteral("周会");
    r.date = QStringLiteral("2025-03-07");
    r.time = QStringLiteral("09:30");
    r.source = QStringLiteral("录音卡");
    r.duration = 12.5;
    r.peaks = {3, 100, 40};
    r.segments = {{0, QStringLiteral("手动补录的一句")}};
    r.method = QStringLiteral("已校对");
    r.failure = QStringLiteral("上一次的失败");
    r.imported = QStringLiteral("2025-03-07T01:30:05Z");
    return r;
}

} // namespace

// The test data columns need these types known to Qt's meta-type system. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(ProcessCase)
Q_DECLARE_METATYPE(TranscribeCase)
Q_DECLARE_METATYPE(LineCase)

class tst_Transcription : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Line{} marks output that must be refused with an exception rather than skipped.
    void readLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<LineCase>("result");
        using Line = LineCase;

        // The range holds a start and a duration, not an end: 1.5 and 0.4, where a segment would
        // say 1.9.
        QTest::newRow("timed runs") << QByteArray("{\"start\":1.5,\"runs\":[{\"text\":\"你好\",\"start\":1.5,\"duration\":0.4}]}")
                                    << Line{SpeechResult{1.5, {{QStringLiteral("你好"), SpeechRange{1.5, 0.4}}}}};
        // A run without either time is valid, and the leading space of its text is kept. Trimming
        // is not this layer's work.
        QTest::newRow("untimed run, keys in any order, line break")
            << QByteArray("{\"runs\":[{\"text\":\" 好\"}],\"start\":2}\r\n")
            << Line{SpeechResult{2, {{QStringLiteral(" 好"), std::nullopt}}}};
        QTest::newRow("no runs") << QByteArray("{\"start\":0,\"runs\":[]}") << Line{SpeechResult{0, {}}};
        QTest::newRow("progress") << QByteArray("{\"progress\":26.2,\"duration\":133.4}")
                                  << Line{detail::SpeechProgress{26.2, 133.4}};
        QTest::newRow("end") << QByteArray("{\"done\":133.4}") << Line{detail::SpeechDone{133.4}};
        QTest::newRow("model being made ready") << QByteArray("{\"preparing\":0.42}") << Line{detail::SpeechPreparing{0.42}};
        QTest::newRow("preparing as text") << QByteArray("{\"preparing\":\"0.4\"}") << Line{};
        QTest::newRow("progress without duration") << QByteArray("{\"progress\":1}") << Line{};
        QTest::newRow("end as text") << QByteArray("{\"done\":\"yes\"}") << Line{};
        QTest::newRow("not json") << QByteArray("Loading model…") << Line{};
        QTest::newRow("cut short") << QByteArray("{\"start\":0,\"runs\":[{\"text\":\"你") << Line{};
        QTest::newRow("array") << QByteArray("[]") << Line{};
        QTest::newRow("no start") << QByteArray("{\"runs\":[]}") << Line{};
        QTest::newRow("start as text") << QByteArray("{\"start\":\"0\",\"runs\":[]}") << Line{};
        QTest::newRow("runs not a list") << QByteArray("{\"start\":0,\"runs\":{}}") << Line{};
        QTest::newRow("run not an object") << QByteArray("{\"start\":0,\"runs\":[\"你好\"]}") << Line{};
        QTest::newRow("run without text") << QByteArray("{\"start\":0,\"runs\":[{\"start\":0,\"duration\":1}]}")
                                          << Line{};
        // Times come as a pair or not at all, since half a pair gives no range.
        QTest::newRow("start without duration") << QByteArray("{\"start\":0,\"runs\":[{\"text\":\"好\",\"start\":0}]}")
                                                << Line{};
        // A null is not the same as a missing key, so this is refused instead of read as untimed.
        QTest::newRow("duration null") << QByteArray("{\"start\":0,\"runs\":[{\"text\":\"好\",\"start\":0,\"duration\":null}]}")
                                       << Line{};
    }

    void readLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(LineCase, result);
        // The alternative the line is read as is compared too: a progress line does not equal an
        // end line with the same number.
        if (result.line)
            QVERIFY(detail::readLine(line) == *result.line);
        else
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, detail::readLine(line));
    }

    // Scripts that exit by themselves with code 0 need no end line for their results to count.
    // Those that stay alive do.
    void recognize_data()
    {
        QTest::addColumn<ProcessCase>("data");

        QTest::newRow("results become lines") << ProcessCase{helloLines, helloSegments};
        // The line arrives in two writes 200 ms apart, so the reader has to hold the first half
        // until the line break comes.
        QTest::newRow("a line written in pieces")
            << ProcessCase{"process.stdout.write('{\"start\":1,\"runs\":[{\"text\":\"你');\n"
                           "setTimeout(() => process.stdout.write('好\",\"start\":1,\"duration\":0.5}]}\\n'), 200);\n",
                           QList<Segment>{{1, QStringLiteral("你好"), 1.5}}};
        // The remainder must be read when the output closes. The untimed line gets no end, while
        // 再见 ends at 4 + 1 = 5 s.
        QTest::newRow("last line without a line break, blank lines between")
            << ProcessCase{"process.stdout.write('\\n{\"start\":1,\"runs\":[{\"text\":\"你好\"}]}\\n\\n');\n"
                           "process.stdout.write('{\"start\":4,\"runs\":[{\"text\":\"再见\",\"start\":4,\"duration\":1}]}');\n",
                           QList<Segment>{{1, QStringLiteral("你好")}, {4, QStringLiteral("再见"), 5.0}}};
        // A megabyte is more than a pipe holds by default on Linux, so a child whose stderr was
        // piped and left unread would block here.
        QTest::newRow("chatter on stderr is ignored")
            << ProcessCase{"process.stderr.write('x'.repeat(1 << 20));\n" + helloLines, helloSegments};
        QTest::newRow("no output is no lines") << ProcessCase{"", QList<Segment>{}};
        // Setting exitCode lets Node finish its output first. The results are complete, and the
        // exit code alone spoils them.
        QTest::newRow("non-zero exit after results") << ProcessCase{helloLines + "process.exitCode = 3;\n", std::nullopt};
        QTest::newRow("killed by a signal")
            << ProcessCase{helloLines + "process.kill(process.pid, 'SIGKILL');\n", std::nullopt};
        QTest::newRow("recogniser that throws") << ProcessCase{"throw new Error('no model');\n", std::nullopt};
        QTest::newRow("garbage output") << ProcessCase{"console.log('Loading model…');\n" + helloLines, std::nullopt};
        // The process would never exit, so the bad line itself has to end the recognition.
        QTest::newRow("garbage from a recogniser that keeps running")
            << ProcessCase{helloLines + "console.log('oops');\nsetInterval(() => {}, 1000);\n", std::nullopt};
        // Nine megabytes without a line break: no complete line ever comes, and no exit either, so
        // waiting for one of them would not end.
        QTest::newRow("endless line from a recogniser that keeps running")
            << ProcessCase{"process.stdout.write('[' + 'x'.repeat(9 << 20));\n" + forever, std::nullopt};
        // The watchdog: each of these ends within the short bounds of quickWatch().
        QTest::newRow("end line, then it never exits") << ProcessCase{helloLines + doneLine + forever, helloSegments};
        // The same words before the end line would fail the run, as the garbage row shows.
        QTest::newRow("nothing counts after the end line")
            << ProcessCase{helloLines + doneLine + "console.log('oops');\n", helloSegments};
        QTest::newRow("silent mid-way") << ProcessCase{helloLines + forever, std::nullopt};
        QTest::newRow("never prints") << ProcessCase{forever, std::nullopt};
        // Four beats at 600 ms take 2.4 s, past the silence bound of 1.5 s, yet no single gap
        // reaches it. The bound therefore runs anew from each line. The last beat stops the timer
        // and prints the results.
        QTest::newRow("progress lines keep it alive past the silence bound")
            << ProcessCase{"let n = 0;\nconst beat = setInterval(() => {\n"
                           "  process.stdout.write(JSON.stringify({progress: n, duration: 4}) + '\\n');\n"
                           "  if (++n === 4) { clearInterval(beat);\n" + helloLines + doneLine + "  }\n}, 600);\n",
                           helloSegments};
    }

    void recognize()
    {
        QFETCH(ProcessCase, data);
        Setup setup;
        setup.installScript(data.script);
        QVERIFY(QDir().mkpath(setup.folder()));
        // Four bytes will do because the fake recognisers do not read the audio, but the file has
        // to exist.
        Setup::write(setup.audio(), "RIFF");

        QElapsedTimer clock;
        clock.start();
        if (data.segments) {
            QCOMPARE(await(detail::recognize(setup.audio(), setup.locations, quickWatch())), *data.segments);
        } else {
            // The message is left open here; transcribe() below pins what the user is told.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     await(detail::recognize(setup.audio(), setup.locations, quickWatch())));
        }
        // Holds for the failing rows too, so their failure comes from the recogniser and not from
        // a broken setup.
        QVERIFY(setup.recogniserRan());
        // Well above the bounds of quickWatch() and far below the limit in await(), so a watchdog
        // that did not fire shows up here.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    }

    // Pins the arguments, working directory, environment and input the recogniser is started with,
    // by having the script report them back.
    void recognizeGivesTheRecogniserItsContract()
    {
        Setup setup;
        // The recogniser reports what it was given as the text of one result.
        setup.installScript(
            "const seen = {argv: process.argv.slice(1), cwd: process.cwd(), env: process.env,\n"
            "              stdin: fs.readFileSync(0).length};\n"
            "console.log(JSON.stringify({start: 0, runs: [{text: JSON.stringify(seen), start: 0, duration: 1}]}));\n");
        QVERIFY(QDir().mkpath(setup.folder()));
        Setup::write(setup.audio(), "RIFF");
        // The path of the models folder is passed on although the folder does not exist yet.
        QVERIFY(!QFileInfo::exists(setup.locations.root + QStringLiteral("/models")));

        const QList<Segment> segments = await(detail::recognize(setup.audio(), setup.locations));
        QCOMPARE(segments.size(), 1);
        // The text of the one segment is itself JSON, so it is parsed a second time.
        const QJsonObject seen = QJsonDocument::fromJson(segments.first().text.toUtf8()).object();
        const QString root = setup.locations.root;
        // slice(1) dropped node's own path, leaving the script, the audio and the models folder.
        QCOMPARE(seen.value(QStringLiteral("argv")).toArray(),
                 (QJsonArray{setup.locations.resources + QStringLiteral("/native-speech.mjs"), setup.audio(),
                             root + QStringLiteral("/models")}));
        // Both sides are resolved because process.cwd() reports the real path, while the temporary
        // folder may lie behind a symbolic link.
        QCOMPARE(QFileInfo(seen.value(QStringLiteral("cwd")).toString()).canonicalFilePath(),
                 QFileInfo(root).canonicalFilePath());
        // The whole environment is compared, so a variable leaking in from the test's own process
        // fails this, as would one added without a change here.
        QCOMPARE(seen.value(QStringLiteral("env")).toObject(),
                 (QJsonObject{{QStringLiteral("HOME"), root}, {QStringLiteral("TMPDIR"), root},
                              {QStringLiteral("NODE_NO_WARNINGS"), QStringLiteral("1")},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                              {QStringLiteral("DSH_TELEMETRY_DISABLED"), QStringLiteral("1")}}));
        // The script reads its input to the end, which would hang if the input were left open. The
        // default of -1 tells a missing field from an empty input.
        QCOMPARE(seen.value(QStringLiteral("stdin")).toInt(-1), 0);

        // The model chosen and the user's words go with it when there are any.
        RecordingStore::SpeechWatch watch;
        watch.model = QStringLiteral("whisper-large-v3-turbo");
        watch.words = QStringList{QStringLiteral("刘锦丽"), QStringLiteral("科锐达")};
        const QList<Segment> chosen = await(detail::recognize(setup.audio(), setup.locations, watch));
        const QJsonObject told = QJsonDocument::fromJson(chosen.first().text.toUtf8()).object();
        // The model's name follows the other arguments and is absent when none is chosen, as the
        // exact list above shows.
        QCOMPARE(told.value(QStringLiteral("argv")).toArray().last().toString(), watch.model);
        // The words travel in one variable, one to a line.
        QCOMPARE(told.value(QStringLiteral("env")).toObject().value(QStringLiteral("NORVA_SPEECH_WORDS")).toString(),
                 QStringLiteral("刘锦丽\n科锐达"));
    }

    void recognizeLeavesTheMainThreadFree()
    {
        Setup setup;
        setup.installScript("setTimeout(() => {}, 500);\n");
        QVERIFY(QDir().mkpath(setup.folder()));
        Setup::write(setup.audio(), "RIFF");

        int ticks = 0;
        QTimer timer;
        // The timer lives on this thread and ticks only while its event loop runs.
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(20);
        // The script prints nothing, so an empty list is a success.
        QVERIFY(await(detail::recognize(setup.audio(), setup.locations)).isEmpty());
        // Half a second of recognition; a blocked event loop would not have ticked at all.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    // Progress comes as a share of the whole: 0 of 8 is 0, 2 of 8 is 0.25, and 9 of 8 is held at
    // 1. Neither the result line nor the end line adds a share of its own.
    void recognizeReportsProgress()
    {
        Setup setup;
        setup.installScript(writes({"{\"progress\":0,\"duration\":8}", line(1, {{QStringLiteral("你好"), 1, 0.5}}),
                                    "{\"progress\":2,\"duration\":8}", "{\"progress\":9,\"duration\":8}"})
                            + doneLine);
        QVERIFY(QDir().mkpath(setup.folder()));
        Setup::write(setup.audio(), "RIFF");

        // The callback may be called from another thread than the one that reads the list below,
        // so both sides lock.
        QMutex guard;
        QList<double> shares;
        RecordingStore::SpeechWatch watch = quickWatch();
        watch.progress = [&](double share) {
            QMutexLocker locked(&guard);
            shares.append(share);
        };
        QCOMPARE(await(detail::recognize(setup.audio(), setup.locations, watch)),
                 (QList<Segment>{{1, QStringLiteral("你好"), 1.5}}));
        QMutexLocker locked(&guard);
        QCOMPARE(shares, (QList<double>{0, 0.25, 1}));
    }

    // Neither the recording's folder nor the audio exists here. The check comes before the start
    // of the process, so the marker is missing too.
    void recognizeFailsWithoutAudio()
    {
        Setup setup;
        setup.installScript(helloLines);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 await(detail::recognize(setup.audio(), setup.locations)));
        QVERIFY(!setup.recogniserRan());
    }

    void transcribe_data()
    {
        QTest::addColumn<TranscribeCase>("data");

        QTest::newRow("recognised lines replace the transcript") << TranscribeCase{helloLines, true, true, true, std::nullopt};
        // The audio is absent as well, yet the failure speaks of the missing recogniser:
        // availability is looked at before the audio.
        QTest::newRow("no model: audio untouched")
            << TranscribeCase{helloLines, false, false, false, SpeechFailure::unavailable()};
        QTest::newRow("no recogniser script")
            << TranscribeCase{std::nullopt, true, true, false, SpeechFailure::unavailable()};
        QTest::newRow("nothing recognised keeps the transcript")
            << TranscribeCase{"", true, true, true, SpeechFailure::nothingHeard()};
        // One line has no runs and the other nothing but a space. Both come through recognition
        // without an error, and neither counts as something heard.
        QTest::newRow("only silence keeps the transcript")
            << TranscribeCase{writes({line(0, {}), line(2, {{QStringLiteral(" "), 2, 1}})}), true, true, true,
                              SpeechFailure::nothingHeard()};
        QTest::newRow("recogniser crash keeps the transcript")
            << TranscribeCase{helloLines + "process.exit(1);\n", true, true, true, SpeechFailure::failed()};
        QTest::newRow("garbage output keeps the transcript")
            << TranscribeCase{"console.log('oops');\n", true, true, true, SpeechFailure::failed()};
        // Everything is installed, so the missing file is the reason given, and the recogniser is
        // not started for it.
        QTest::newRow("missing audio keeps the transcript and says so")
            << TranscribeCase{helloLines, true, false, false, SpeechFailure::audioMissing()};
        QTest::newRow("a recogniser that never prints keeps the transcript")
            << TranscribeCase{forever, true, true, true, SpeechFailure::failed()};
        // The results printed before the silence are dropped, because a transcript cut short must
        // not replace a whole one.
        QTest::newRow("one silent after its results keeps the transcript")
            << TranscribeCase{helloLines + forever, true, true, true, SpeechFailure::failed()};
        // The script exits with 1 as a crash does, but its refused line supplies the text, which
        // takes the place of the general failure message.
        QTest::newRow("a recogniser that refuses to start says why")
            << TranscribeCase{"console.log(JSON.stringify({refused: '内存不足：需要约 1.9 GB。'}));\nprocess.exitCode = 1;\n",
                              true, true, true, QStringLiteral("内存不足：需要约 1.9 GB。")};
    }

    void transcribe()
    {
        QFETCH(TranscribeCase, data);
        Setup setup;
        if (data.script)
            setup.installScript(*data.script);
        if (data.modelInstalled)
            setup.installModel();
        QVERIFY(QDir().mkpath(setup.folder()));
        if (data.audio)
            Setup::write(setup.audio(), "RIFF");
        const Recording before = earlier();
        // Stored beforehand, so the comparison with load() below shows what transcribe() wrote to
        // disk.
        RecordingStore::save(before, setup.library);

        // Failures of recognition do not throw here. They come back as text in the recording, and
        // the call throws when saving fails.
        const Recording after =
            await(RecordingStore::transcribe(before, setup.library, setup.locations, setup.model, quickWatch()));

        // Starts from the earlier recording, so a field that changes without being named here
        // fails the comparison.
        Recording expected = before;
        if (data.failure) {
            expected.failure = data.failure;
        } else {
            expected.segments = helloSegments;
            expected.method = QStringLiteral("本机转写");
            expected.speechModel = QStringLiteral("models"); // the folder the test's one model file lies in
            // The old transcript is kept beside the new one together with its method and model, so
            // it is not lost.
            expected.replaced = ReplacedTranscript{before.segments, before.method, before.speechModel};
            expected.failure.reset();
        }
        QCOMPARE(after, expected);
        // The stored recording must equal the returned one, on success and on failure alike.
        QCOMPARE(RecordingStore::load(setup.library), QList<Recording>{expected});
        QCOMPARE(setup.recogniserRan(), data.recogniserRuns);
    }

    // A child started for background work runs at a lower priority and ends when what
    // started it ends, even without a word from it (the parent killed).
    void backgroundChildEndsWithItsStarter()
    {
        // Written by the starter thread and read only after join(), so it needs no lock.
        qint64 pid = 0;
        std::thread starter([&pid] {
            auto process = new QProcess; // never destroyed: nothing stops the child but its starter's end
            process->setProgram(QStringLiteral("/bin/sleep"));
            process->setArguments({QStringLiteral("60")});
            endWithParent(*process, ChildPriority::background);
            process->start();
            if (process->waitForStarted())
                pid = process->processId();
        });
        // The test process lives on; the end of the starting thread stands for the end of the
        // parent.
        starter.join();
        QVERIFY(pid > 0);
        // The sleep would last 60 s, so an end within 5 s is not its own doing. A zombie counts as
        // ended, since nobody collects this child.
        QTRY_VERIFY_WITH_TIMEOUT(ended(pid), 5000);
    }

    void backgroundChildIsNiced()
    {
        QProcess process;
        process.setProgram(QStringLiteral("/bin/sleep"));
        process.setArguments({QStringLiteral("5")});
        endWithParent(process, ChildPriority::background);
        process.start();
        // Returns once the program itself runs, by which time what is set up between fork and exec
        // is in place.
        QVERIFY(process.waitForStarted());
        QCOMPARE(niceOf(process.processId()), 10);
        // Its own process group, so a signal to ours does not reach it halfway.
        QCOMPARE(::getpgid(pid_t(process.processId())), pid_t(process.processId()));
        process.kill();
        process.waitForFinished();
    }

    // Adds the parts one by one and then takes one away, asking again each time. No recording is
    // needed for the answer.
    void speechAvailableNeedsEveryPart()
    {
        Setup setup;
        setup.installScript(helloLines);
        QVERIFY(!speechAvailable(setup.locations, setup.model));
        // One byte short of the declared size, as a download cut off would be.
        setup.installModel(4);
        QVERIFY(!speechAvailable(setup.locations, setup.model));
        setup.installModel(5);
        QVERIFY(speechAvailable(setup.locations, setup.model));
        // No model chosen, no recognition.
        QVERIFY(!speechAvailable(setup.locations, {}));
        // Removes the link in the temporary folder, not the node it points to.
        QVERIFY(QFile::remove(setup.locations.executableFolder + QStringLiteral("/node")));
        QVERIFY(!speechAvailable(setup.locations, setup.model));
    }

    // Both ways through transcribe() end in a save: one after an attempt at recognition, the other
    // straight after finding no model.
    void saveFailureFailsTheCall_data()
    {
        QTest::addColumn<bool>("available");
        QTest::newRow("after recognition") << true;
        QTest::newRow("when unavailable") << false;
    }

    // A failure that cannot be stored must reach the caller, or it would be lost without a word.
    void saveFailureFailsTheCall()
    {
        QFETCH(bool, available);
        Setup setup;
        setup.installScript(helloLines);
        if (available)
            setup.installModel();
        // No recording folder: nothing to recognise and nowhere to save.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 await(RecordingStore::transcribe(earlier(), setup.library, setup.locations, setup.model)));
        // Saving must not create the folder, which would bring back a recording that is no longer
        // there.
        QVERIFY(!QFileInfo::exists(setup.folder()));
    }
};

// Supplies a main() with a core application, which gives await() and the timers the event loop
// they need without a display.
QTEST_GUILESS_MAIN(tst_Transcription)
#include "tst_Transcription.moc"
