// Desk: choosing files, import batches and transcription batches with their progress texts
// and error lines, through the real import code and recogniser runner.

#include "DeskFixture.h"

#include "library/speech/Transcription.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace fixture;

namespace {

// The same date that at0905() returns, so recordings put into the library for this day and files
// imported at that time land on one day.
const QString day7 = QStringLiteral("2025-03-07");
const QString emptyMessage = QStringLiteral("录音为空，请换一个文件。");
const QString typeMessage = QStringLiteral("请选择 M4A、MP3、WAV、AAC、FLAC、AIFF 或 CAF 录音。");
const QString unavailable = QStringLiteral("本机中文转写不可用，请导入转写或手动补录。");

// A recogniser that hears one sentence in any audio, saying how far it got before and after.
const QByteArray speechScript = R"(
console.log(JSON.stringify({progress: 0, duration: 2}));
console.log(JSON.stringify({start: 0.5, runs: [{text: '大家好。', start: 0.5, duration: 0.6}]}));
console.log(JSON.stringify({progress: 1, duration: 2}));
console.log(JSON.stringify({done: 2}));
)";

// Members are built in the order written, and Desk takes the dialogs, players and install in its
// constructor, so desk has to stay below them.
struct World
{
    Install install;
    FakeDialogs dialogs;
    Players players;
    Desk desk{dialogs, factory(players), install.locations, install.preferences, install.clock};
    QStringList busyTexts;
    QStringList jobTexts; ///< each new text of the background transcriptions
    QList<qsizetype> shownWhileTranscribing; ///< how many recordings the day showed at each of them

    World()
    {
        // Records the text at each signal without dropping repeats, so comparing the whole list
        // also checks how often busyChanged fired.
        QObject::connect(&desk, &Desk::busyChanged, &desk, [this] { busyTexts.append(desk.busy()); });
        QObject::connect(&desk.jobs(), &Jobs::transcriptionsChanged, &desk, [this] {
            // The signal can fire while the text stays the same; only a change is recorded, so the
            // expected lists don't depend on how many signals carried one text.
            if (!jobTexts.isEmpty() && jobTexts.last() == desk.jobs().transcriptionText())
                return;
            jobTexts.append(desk.jobs().transcriptionText());
            // Appended together with jobTexts, so both lists have the same length and an index in
            // one belongs to the same moment in the other.
            shownWhileTranscribing.append(desk.shownDay().today().size());
        });
    }

    /// An audio file to import, outside the library.
    QString source(const QString &name, const QByteArray &bytes) const
    {
        const QString path = install.dir.filePath(QStringLiteral("recorder/") + name);
        write(path, bytes);
        return path;
    }

    /// Makes recognition available with a fake recogniser and a one-file "model", installed
    /// unless `source` says where it is still to be downloaded from.
    void installRecogniser(const std::optional<QUrl> &source = std::nullopt, bool withScript = true)
    {
        // Without the script the model file alone is not enough: speechAvailable() is false and
        // each transcription ends with the `unavailable` text.
        if (withScript)
            write(install.locations.resources + QStringLiteral("/native-speech.mjs"), speechScript);
        ServiceModel model;
        // The reserved "invalid" domain cannot resolve, so a test that is meant to find the model
        // installed cannot download it by accident.
        model.source = source.value_or(QUrl(QStringLiteral("https://example.invalid/speech.onnx")));
        model.path = QStringLiteral("models/speech.onnx");
        // Size and checksum both describe the three bytes "abc". The file written below and the
        // body the test server sends must stay the same three bytes, or the model no longer
        // matches its description.
        model.bytes = 3;
        model.sha256 = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
        // Passing a source therefore does two things: it sets where the model is fetched from, and
        // it leaves the file absent so that there is something to fetch.
        if (!source)
            write(model.file(install.locations.root), "abc");
        desk.models().setSpeechModel({model});
        // Checks the setup itself: recognition is available only with both the model file and the
        // script. A failed QCOMPARE returns from this helper only, so the test is marked as failed
        // but its remaining lines still run.
        QCOMPARE(RecordingStore::speechAvailable(install.locations, {model}), !source && withScript);
    }

    /// The speech model is there, nothing offers it, yet recognition cannot run.
    void breakRecogniser() { installRecogniser(std::nullopt, false); }

    // Keeps the order in which the day lists its recordings; a caller that cannot rely on that
    // order has to sort.
    QStringList titles() const
    {
        QStringList list;
        for (const Recording &r : desk.shownDay().today())
            list.append(r.title);
        return list;
    }
};

// The 42 seconds are there on purpose: a recording keeps hours and minutes only, so 09:05:42 must
// come out as "09:05".
QDateTime at0905() { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 42)); }

// Each arg() fills the lowest numbered place left, and the last percent sign is plain text:
// progress(1, 2, 50) gives "正在转写 1 / 2 · 50%".
QString progress(int i, int n, int percent = 0) { return QStringLiteral("正在转写 %1 / %2 · %3%").arg(i).arg(n).arg(percent); }

// The texts one recording shows with speechScript: its position, then the recogniser's progress.
QStringList heard(int i, int n)
{
    // The script reports 0 and then 1 of 2 seconds, which makes 0% and 50%. Its first report
    // repeats the starting text, so it adds no entry, and no 100% text is expected after its last
    // line.
    return {progress(i, n), progress(i, n, 50)};
}

} // namespace

// Each test function, and each data row, builds its own World, so library, errors and recorded
// texts start afresh; only m_home is shared between them.
class tst_DeskImport final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

private Q_SLOTS:
    // Qt Test calls this once before the first test function, so the preferences are isolated
    // before any Desk is built. The folder lasts as long as the test object.
    void initTestCase() { isolatePreferences(m_home); }
    
    void chooseFiles_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::newRow("cancelled") << QStringList{};
        QTest::newRow("two files") << QStringList{QStringLiteral("/recorder/周会.m4a"), QStringLiteral("/recorder/电话.mp3")};
    }

    void chooseFiles()
    {
        QFETCH(QStringList, chosen);
        World world;
        // A file already waits, which lets the two rows tell the outcomes apart: a cancelled
        // choice keeps it, a real choice replaces it instead of adding to it.
        world.desk.importSheet().setImports({QStringLiteral("/dropped/earlier.wav")});
        world.dialogs.files = chosen;

        world.desk.importSheet().chooseFiles();

        QCOMPARE(world.dialogs.confirmTexts, QStringList{QStringLiteral("添加录音")});
        QCOMPARE(world.desk.importSheet().imports(), chosen.isEmpty() ? QStringList{QStringLiteral("/dropped/earlier.wav")} : chosen);
        // The sheet opens only for a real choice. The cancelled row also shows that setImports()
        // by itself does not open it.
        QCOMPARE(world.desk.importSheet().importSheet(), !chosen.isEmpty());
    }

    void importSharesDateTimeAndSource()
    {
        World world;
        world.desk.importSheet().setImports({world.source(QStringLiteral("周会.wav"), tone(0.5)),
                               world.source(QStringLiteral("客户.电话.wav"), tone(0.4, 44100))});

        // waitFor() runs an event loop until the task has ended, so the checks below see the
        // finished import.
        QCoro::waitFor(world.desk.addFiles(at0905(), QStringLiteral("安克录音豆")));

        QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        QVERIFY(world.desk.importSheet().imports().isEmpty());
        QCOMPARE(world.busyTexts, (QStringList{QStringLiteral("正在导入…"), QString()}));
        QCOMPARE(Day::key(world.desk.shownDay().day()), day7);
        // Imported in the same second, so the store's order between them is not ours to check.
        QStringList titles = world.titles();
        titles.sort();
        // Sorting goes by character code, which puts 周 (U+5468) before 客 (U+5BA2). The second
        // title also shows that only the last suffix is cut: "客户.电话.wav" keeps its inner dot.
        QCOMPARE(titles, (QStringList{QStringLiteral("周会"), QStringLiteral("客户.电话")}));
        for (const Recording &r : world.desk.shownDay().today()) {
            QCOMPARE(r.time, QStringLiteral("09:05"));
            QCOMPARE(r.date, day7);
            QCOMPARE(r.source, QStringLiteral("安克录音豆"));
        }
        // The last imported recording is selected, with its own working copy opened.
        QCOMPARE(world.desk.shownDay().selected()->title, QStringLiteral("客户.电话"));
        QCOMPARE(world.players.opened.last(), world.install.audio(world.desk.shownDay().currentID()));
    }

    void batchWithFailures_data()
    {
        QTest::addColumn<QStringList>("names"); // "good" files get a tone, others their own bytes
        QTest::addColumn<QStringList>("errorLines");
        // The good file is imported and then fails to transcribe, so one batch yields both kinds
        // of error line: the import's with the file name first, then the transcription's with the
        // title.
        QTest::newRow("the second file fails")
            << QStringList{QStringLiteral("周会.wav"), QStringLiteral("录音 1.wav")}
            << QStringList{QStringLiteral("录音 1.wav  ") + emptyMessage, QStringLiteral("周会 · ") + unavailable};
        // Nothing gets imported here, so no transcription is tried and the `unavailable` text must
        // not appear.
        QTest::newRow("every file fails")
            << QStringList{QStringLiteral("笔记.txt"), QStringLiteral("录音 1.wav")}
            << QStringList{QStringLiteral("笔记.txt  ") + typeMessage, QStringLiteral("录音 1.wav  ") + emptyMessage};
    }

    void batchWithFailures()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, errorLines);
        World world;
        // With recognition broken, any attempt to transcribe leaves an error line, which shows
        // exactly which files were handed on.
        world.breakRecogniser();
        QStringList files;
        // The name decides the content: names starting with 周会 get a tone, all others a WAV
        // without samples. 笔记.txt thus holds the same bytes as 录音 1.wav yet is refused for its
        // type, not for being empty.
        for (const QString &name : names)
            files.append(world.source(name, name.startsWith(QStringLiteral("周会")) ? tone(0.5) : wav({})));
        world.desk.importSheet().setImports(files);
        // Created after setImports() and just before addFiles(), so it counts only the reloads
        // caused by the import.
        QSignalSpy records(&world.desk.shownDay(), &ShownDay::recordsChanged);
        const QDateTime before = world.desk.shownDay().day();

        // Transcription is asked for, but only what was imported gets transcribed.
        QCoro::waitFor(world.desk.addFiles(at0905(), QStringLiteral("录音卡"), true));

        QCOMPARE(world.desk.error(), errorLines.join(QLatin1Char('\n')));
        QVERIFY(world.desk.busy().isEmpty());
        const bool someImported = names.first().startsWith(QStringLiteral("周会"));
        if (someImported) {
            QCOMPARE(world.titles(), QStringList{QStringLiteral("周会")});
            QCOMPARE(world.desk.shownDay().currentID(), world.desk.shownDay().today().first().id);
            // Only the import holds the window; the transcription runs behind it.
            QCOMPARE(world.busyTexts, (QStringList{QStringLiteral("正在导入…"), QString()}));
            // The total counts what was imported, not what was chosen: two files were picked, one
            // got in, so the text reads 1 / 1. There is no 50% entry because the recogniser never
            // ran.
            QCOMPARE(world.jobTexts, (QStringList{progress(1, 1), QString()}));
        } else {
            QCOMPARE(records.count(), 0); // no reload
            QCOMPARE(world.desk.shownDay().day(), before);
            QCOMPARE(world.busyTexts, (QStringList{QStringLiteral("正在导入…"), QString()}));
        }
        // Nothing half-imported is left in the library.
        QCOMPARE(QDir(world.install.library()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), someImported ? 1 : 0);
    }

    void importThenTranscribeWithoutRecogniser()
    {
        World world;
        world.breakRecogniser();
        // All three come from the same tone(0.3) call, and each still becomes a recording of its
        // own.
        world.desk.importSheet().setImports({world.source(QStringLiteral("一.wav"), tone(0.3)), world.source(QStringLiteral("二.wav"), tone(0.3)),
                               world.source(QStringLiteral("三.wav"), tone(0.3))});
        QSignalSpy records(&world.desk.shownDay(), &ShownDay::recordsChanged);

        QCoro::waitFor(world.desk.addFiles(at0905(), QStringLiteral("录音卡"), true));

        QCOMPARE(world.busyTexts, (QStringList{QStringLiteral("正在导入…"), QString()}));
        QCOMPARE(world.jobTexts, (QStringList{progress(1, 3), progress(2, 3), progress(3, 3), QString()}));
        // One failure does not stop the batch: each recording is tried in turn and adds its own
        // line, in import order.
        QCOMPARE(world.desk.error(), (QStringList{QStringLiteral("一 · ") + unavailable, QStringLiteral("二 · ") + unavailable,
                                                  QStringLiteral("三 · ") + unavailable}
                                          .join(QLatin1Char('\n'))));
        QCOMPARE(records.count(), 4); // the new recordings show before transcription, and again after each
        QCOMPARE(world.titles().size(), 3);
        // The last imported recording is still selected after the three transcriptions and their
        // reloads.
        QCOMPARE(world.desk.shownDay().selected()->title, QStringLiteral("三"));
        for (const Recording &r : world.desk.shownDay().today())
            QCOMPARE(r.failure, unavailable);
    }

    void importThenTranscribeWithRecogniser()
    {
        World world;
        world.installRecogniser();
        world.desk.importSheet().setImports({world.source(QStringLiteral("一.wav"), tone(1)), world.source(QStringLiteral("二.wav"), tone(1))});

        QCoro::waitFor(world.desk.addFiles(at0905(), QStringLiteral("录音卡"), true));

        QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        QCOMPARE(world.busyTexts, (QStringList{QStringLiteral("正在导入…"), QString()}));
        // Written out, this is 1 / 2 at 0% and 50%, 2 / 2 at 0% and 50%, then the empty text: five
        // entries, matching the five counts checked next.
        QCOMPARE(world.jobTexts, heard(1, 2) + heard(2, 2) + QStringList{QString()});
        // Both recordings were listed from the first transcription on.
        QCOMPARE(world.shownWhileTranscribing, (QList<qsizetype>{2, 2, 2, 2, 2}));
        for (const Recording &r : world.desk.shownDay().today()) {
            // The third value is where the sentence ends: the script's run starts at 0.5 and lasts
            // 0.6, which gives 1.1.
            QCOMPARE(r.segments, (QList<Segment>{{0.5, QStringLiteral("大家好。"), 1.1}}));
            QCOMPARE(r.method, QStringLiteral("本机转写"));
        }
        QCOMPARE(world.desk.shownDay().pendingCount(), 0);
    }

    // A missing speech model is offered once per request; declining, or a failed download,
    // leaves the recordings to be transcribed later.
    void missingSpeechModelIsOffered_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("serverUp");
        // The server stays up in this row, so finding no request later proves that declining
        // stopped the download, not that the server was out of reach.
        QTest::newRow("declined") << false << true;
        QTest::newRow("download fails") << true << false;
        QTest::newRow("downloaded") << true << true;
    }

    void missingSpeechModelIsOffered()
    {
        QFETCH(bool, consent);
        QFETCH(bool, serverUp);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Read before the server may be closed below, because a closed QTcpServer reports port 0
        // and the model's source would then be wrong.
        const quint16 port = server.serverPort();
        int requests = 0;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            ++requests;
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // The body has to be the "abc" that installRecogniser() describes by size and
                // checksum, and Content-Length has to match its three bytes.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
                // disconnectFromHost() waits until the pending bytes are written before it closes,
                // so the answer is not cut short.
                socket->disconnectFromHost();
            });
        });
        // Closing after the port was taken leaves a well-formed source with nobody listening, so
        // the download fails at connecting.
        if (!serverUp)
            server.close();

        World world;
        world.installRecogniser(QUrl(QStringLiteral("http://127.0.0.1:%1/speech.onnx").arg(port)));
        world.dialogs.consent = consent;
        world.desk.importSheet().setImports({world.source(QStringLiteral("一.wav"), tone(1)), world.source(QStringLiteral("二.wav"), tone(1))});

        QCoro::waitFor(world.desk.addFiles(at0905(), QStringLiteral("录音卡"), true));

        // Two recordings need the model, but the question is put once for the whole request.
        QCOMPARE(world.dialogs.questions.size(), 1);
        // The host comes from the model's source, and three bytes are shown as about 1 MB, not as
        // 0.
        QCOMPARE(world.dialogs.questions.first(),
                 (QStringList{QStringLiteral("下载中文转写模型？"),
                              QStringLiteral("首次使用需从 127.0.0.1 下载约 1 MB。下载后可在本机转写中文录音，录音与文字都留在这台电脑上。"),
                              QStringLiteral("下载并继续"), QStringLiteral("选择文件…"), QStringLiteral("稍后")}));
        QCOMPARE(world.busyTexts.last(), QString());
        if (consent && serverUp) {
            QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
            QCOMPARE(requests, 1);
            // Looks for this one text only, so other busy texts of the download may come before or
            // after it unchecked.
            QVERIFY(world.busyTexts.contains(QStringLiteral("中文转写模型 · 标准已就绪 100%")));
            // While the model downloads nothing is transcribed yet, and the footer says so.
            QCOMPARE(world.jobTexts, QStringList{QStringLiteral("模型下载完成后转写 2 段录音")} + heard(1, 2) + heard(2, 2)
                                         + QStringList{QString()});
            for (const Recording &r : world.desk.shownDay().today())
                QCOMPARE(r.method, QStringLiteral("本机转写"));
            return;
        }
        if (consent) {
            QCOMPARE(world.desk.error(), QStringLiteral("模型下载中断，请检查网络后重试。"));
            // Reads the library from disk instead of the window. The error belongs to the
            // download, so no recording may carry a failure or a leftover job, which would keep it
            // from simply waiting.
            for (const Recording &r : RecordingStore::load(world.install.library())) {
                QCOMPARE(r.failure, std::nullopt);
                QCOMPARE(r.job, std::nullopt);
            }
            return;
        }
        // Later, the user said: no failure and no alert, the recordings wait to be transcribed.
        QCOMPARE(requests, 0);
        QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        QVERIFY(world.desk.jobs().transcriptions().isEmpty());
        QCOMPARE(world.desk.shownDay().today().size(), 2);
        for (const Recording &r : RecordingStore::load(world.install.library())) {
            QCOMPARE(r.failure, std::nullopt);
            QCOMPARE(r.job, std::nullopt);
            QVERIFY(r.segments.isEmpty());
        }
    }

    void importChecksFollowTheWaitingFiles()
    {
        World world;
        const QString first = world.source(QStringLiteral("20251207_093012.wav"), tone(0.2));
        // The two names carry different dates, so a result shown for the wrong file would differ
        // in its time as well as in its path.
        const QString second = world.source(QStringLiteral("REC_2025-12-08-10-00-00.wav"), tone(0.3));
        // Replaced before the first check is back: only the second one's shows.
        world.desk.importSheet().setImports({first});
        world.desk.importSheet().setImports({second});
        // Setting the files does not wait for their check; the result arrives through the event
        // loop, which this macro keeps running while it retries.
        QTRY_COMPARE(world.desk.importSheet().importChecks().size(), 1);
        const ImportCandidate checked = world.desk.importSheet().importChecks().first();
        QCOMPARE(checked.file, second);
        // The time is read from the name, 2025-12-08-10-00-00 giving 8 December 2025 at 10:00, and
        // is marked as coming from there.
        QCOMPARE(checked.time, (RecordingTime::Found{QDateTime(QDate(2025, 12, 8), QTime(10, 0)), RecordingTime::fileName}));
        QCOMPARE(checked.existing, std::nullopt);
        // The first check has ended too, and changed nothing.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        QCOMPARE(world.desk.importSheet().importChecks().size(), 1);
        QCOMPARE(world.desk.importSheet().importChecks().first().file, second);

        world.desk.importSheet().setImports({});
        // No wait here: emptying the list must drop the old checks at once.
        QCOMPARE(world.desk.importSheet().importChecks(), QList<ImportCandidate>());
    }

    void installedSpeechModelIsNotOffered()
    {
        World world;
        world.installRecogniser();
        const Recording waiting = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        QCoro::waitFor(world.desk.start());
        // The same kind of request that raises the question when the model is missing; with the
        // file in place it goes straight to work.
        QCoro::waitFor(world.desk.transcribe(waiting));
        QVERIFY(world.dialogs.questions.isEmpty());
    }

    void transcribeGoesOnWhileImporting()
    {
        World world;
        world.installRecogniser();
        const Recording waiting = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        QCoro::waitFor(world.desk.start());
        world.desk.importSheet().setImports({world.source(QStringLiteral("周会.wav"), tone(0.3))});

        // The task runs inside the call until it first has to wait, so the busy text is already
        // set on the next line, before any event loop has run.
        QCoro::Task<> importing = world.desk.addFiles(at0905(), QStringLiteral("录音卡"));
        QCOMPARE(world.desk.busy(), QStringLiteral("正在导入…"));
        // Started before the import is awaited, so the two overlap; the busy window must not hold
        // the transcription back.
        QCoro::Task<> transcribing = world.desk.transcribe(waiting);
        // This wait drives both tasks, since they share the event loop; the transcription may
        // already be over when its own wait begins.
        QCoro::waitFor(std::move(importing));
        QCoro::waitFor(std::move(transcribing));

        QCOMPARE(world.busyTexts, (QStringList{QStringLiteral("正在导入…"), QString()}));
        QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        const QList<Recording> stored = RecordingStore::load(world.install.library());
        // Both wrote to the same library, so finding two recordings, with the text present in "a",
        // shows that neither lost the other's work.
        QCOMPARE(stored.size(), 2);
        QVERIFY(!Recording::find(stored, QStringLiteral("a"))->segments.isEmpty());
    }

    void transcribeOneReportsItsFailure()
    {
        World world;
        world.breakRecogniser();
        const Recording a = world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"), lines({{0, "旧的一行。"}}));
        world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"));
        QCoro::waitFor(world.desk.start());
        // Drops whatever start() reported, so the check below speaks of transcribe() alone.
        world.busyTexts.clear();

        QCoro::waitFor(world.desk.transcribe(a));

        QVERIFY(world.busyTexts.isEmpty()); // nothing waits for it
        // Recording b has no text either, yet the count is 1 / 1: transcribe() takes the one it
        // was given and leaves other pending ones alone.
        QCOMPARE(world.jobTexts, (QStringList{progress(1, 1), QString()}));
        QCOMPARE(world.desk.error(), QStringLiteral("录音a · ") + unavailable);
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("a"));
        QCOMPARE(world.desk.shownDay().selected()->segments, a.segments); // the old transcript stays
        QCOMPARE(world.desk.shownDay().selected()->failure, unavailable);
    }

    void transcribePendingWithNothingPendingDoesNothing()
    {
        World world;
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"), lines({{0, "有了。"}}));
        QCoro::waitFor(world.desk.start());
        world.busyTexts.clear();

        // isReady() is asked without running an event loop, so it holds only if the call finished
        // on the spot, with nothing queued to wait for.
        QVERIFY(world.desk.transcribePending().isReady());
        QVERIFY(world.busyTexts.isEmpty());
    }

    void transcribePendingKeepsTheSelection()
    {
        World world;
        world.installRecogniser();
        world.install.put(QStringLiteral("a"), day7, QStringLiteral("08:00"));
        world.install.put(QStringLiteral("b"), day7, QStringLiteral("09:00"), lines({{0, "有了。"}}));
        const Recording c = world.install.put(QStringLiteral("c"), day7, QStringLiteral("10:00"));
        QCoro::waitFor(world.desk.start());
        // Selects the last pending recording, so a selection that followed the work would show:
        // "a" is transcribed as well.
        world.desk.select(c);
        // Pending means without text: "a" and "c" count, "b" already has its line. This is also
        // why the progress below runs to 2 and not to 3.
        QCOMPARE(world.desk.shownDay().pendingCount(), 2);
        world.busyTexts.clear();

        QCoro::waitFor(world.desk.transcribePending());

        QVERIFY(world.busyTexts.isEmpty());
        QCOMPARE(world.jobTexts, heard(1, 2) + heard(2, 2) + QStringList{QString()});
        QCOMPARE(world.desk.shownDay().currentID(), QStringLiteral("c"));
        QCOMPARE(world.desk.shownDay().pendingCount(), 0);
        // By time "b" is the middle one of the three, so index 1 finds it; its old line must come
        // through the batch unchanged.
        QCOMPARE(world.desk.shownDay().today().at(1).segments, lines({{0, "有了。"}}));
        QVERIFY(!world.desk.error());
    }
};

// Makes a QCoreApplication: coroutines, sockets and timers get their event loop, but no window can
// open, hence the fake dialogs. The moc include that follows is needed because the Q_OBJECT class
// is declared in a .cpp.
QTEST_GUILESS_MAIN(tst_DeskImport)
#include "tst_DeskImport.moc"
