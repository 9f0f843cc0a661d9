// Desk: the local models. The consent alert's third way (the user's own files), a damaged
// analysis model told once, and the models dialog's download (from a mirror), install from
// files, remove and download address.

#include "DeskFixture.h"

#include "desk/flows/ModelFlow.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace fixture;

namespace {

// The day showDay() files its recording under.
const QString day7 = QStringLiteral("2025-03-07");
// Stands in for a whole model file. It is 16 bytes long, and the model's declared size and
// checksum are both taken from it, so this content and no other installs cleanly.
const QByteArray gguf = "GGUF model bytes";

// Lower-case hex, the form in which the test models declare their checksum.
QString digest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

/// Answers every request with the body and counts the paths asked for.
struct Hub
{
    // Accepted sockets are children of this server, so they are freed with it and a test has
    // nothing to close.
    QTcpServer server;
    QByteArray body;
    QStringList paths;

    // With no port given the system picks a free one, so several hubs or test runs can listen at
    // once; address() then reports which.
    explicit Hub(QByteArray answer)
        : body(std::move(answer))
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray request = socket->readAll();
                // The blank line ends the request headers. Until it is seen there is nothing to
                // answer.
                if (!request.contains("\r\n\r\n"))
                    return;
                // The second word of the request line: "GET /a/b HTTP/1.1" split at spaces gives
                // "/a/b" at index 1. Using value() yields an empty path instead of an assertion if
                // there is no second word.
                paths.append(QString::fromLatin1(request.split(' ').value(1)));
                // The length is computed from the body, so the client can tell a whole download
                // from a broken one; for the model content above it is 16.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the bytes still waiting have been written, so the answer is
                // not cut off.
                socket->disconnectFromHost();
            });
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
};

// The shared world with a model of its own: on the build's hub, of real content.
struct World : AnalysisWorld
{
    // Tests compare exact counts. Setting the model in the constructor does not raise it, so each
    // test starts from 0.
    QSignalSpy models{&desk.models(), &Models::modelsChanged};
    // Every busy text in order, the empty one at the end of the work included. When a waited
    // coroutine returns, busy() is already empty, so this list is the only trace of what was shown
    // on the way.
    QStringList busyTexts;
    ServiceModel model;

    World()
    {
        // On the build's hub, which this machine cannot reach: a download must use the mirror.
        model.source = QUrl(ModelHub::standard().toString() + QStringLiteral("/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf"));
        model.path = QStringLiteral("models/test.gguf");
        // Size and checksum are declared from the same bytes, so a test breaks just one of the two
        // by shortening the content or by changing a byte.
        model.bytes = gguf.size();
        model.sha256 = digest(gguf);
        desk.models().setAnalysisModel(model);
        QObject::connect(&desk, &Desk::busyChanged, &desk, [this] { busyTexts.append(desk.busy()); });
    }

    QString file() const { return model.file(install.locations.root); }

    /// A day with a transcript, shown, its excerpt report in.
    bool showDay()
    {
        // Put before start(), so the desk finds the recording when it first loads.
        install.put(QStringLiteral("a"), day7, QStringLiteral("09:30"), lines({{12, "周五之前把报价发给客户。"}}));
        QCoro::waitFor(desk.start());
        return waitSettled(1);
    }

    // What the engine was asked to do, oldest first. Tests look at the last entry or count one
    // kind; a request without an action would show up as an empty string.
    QStringList actions() const
    {
        QStringList list;
        for (const QJsonObject &request : install.requests())
            list.append(request.value(QStringLiteral("action")).toString());
        return list;
    }

    // The file lies outside the model's own path, so an install has to bring it there. Hand the
    // returned path to dialogs.existing to make it the user's pick.
    QString offered(const QByteArray &content) const
    {
        const QString path = install.dir.filePath(QStringLiteral("拿到的模型.gguf"));
        write(path, content);
        return path;
    }
};

// Flips one bit of the fourth byte: "GGUF" becomes "GGUf". The size stays 16, so only the checksum
// can tell the difference. The input needs at least four bytes.
QByteArray changedByte(QByteArray bytes)
{
    bytes[3] = char(bytes.at(3) ^ 0x20);
    return bytes;
}

} // namespace

// Lets the optional travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class tst_DeskModels final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other tests, so preferences are already redirected when
    // the first World is made.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        isolatePreferences(m_home);
    }

    // The high-accuracy model is asked for by its name, with the way back to the standard one.
    void accurateModelIsNamedWhenOffered()
    {
        World world;
        // A copy of the test model with only the path changed. Nothing is written to disk, so the
        // model counts as not there yet.
        ServiceModel file = world.model;
        file.path = QStringLiteral("models/whisper-large-v3-turbo/model.safetensors");
        const LocalModel accurate{LocalModel::Kind::accurateSpeech, {file}};
        const ModelFlow::Answer answer = ModelFlow::ask(world.dialogs, accurate, world.install.locations.root,
                                                        world.install.preferences);
        QVERIFY(!answer.fetch); // 稍后
        QCOMPARE(world.dialogs.questions.size(), 1);
        QCOMPARE(world.dialogs.questions.first().first(), QStringLiteral("下载中文转写模型 · 高精度？"));
        // Each recorded question is a list: the title at 0, the text at 1, and the buttons from 2
        // on.
        const QString text = world.dialogs.questions.first().at(1);
        QVERIFY2(text.contains(QStringLiteral("Whisper large-v3-turbo")) && text.contains(QStringLiteral("换回标准模型")),
                 qPrintable(text));
    }


    void consentOffersOwnFiles_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("picked"); // absent: the picker was cancelled
        QTest::addColumn<QString>("error");                    // empty: installed, then sent as smart
        QTest::newRow("a good file") << std::optional(gguf) << QString();
        // One byte less gives 15 where 16 are declared, so the message must name both numbers.
        QTest::newRow("a short file") << std::optional(gguf.chopped(1))
                                      << QStringLiteral("大小不符：应为 %1 字节，实为 %2 字节").arg(gguf.size()).arg(gguf.size() - 1);
        QTest::newRow("one byte changed") << std::optional(changedByte(gguf)) << QStringLiteral("的 SHA-256 校验不符");
        QTest::newRow("picker cancelled") << std::optional<QByteArray>() << QString();
    }

    // Every row takes the same road: the consent question, its second button, then the file
    // picker. What differs is what the picker returns, and so whether the model is installed and a
    // smart request follows.
    void consentOffersOwnFiles()
    {
        QFETCH(std::optional<QByteArray>, picked);
        QFETCH(QString, error);
        World world;
        QVERIFY(world.showDay());
        world.dialogs.choice = 1; // 选择文件…
        // Without a pick dialogs.existing keeps its default, which the fake picker reports as
        // cancelled.
        if (picked)
            world.dialogs.existing = world.offered(*picked);

        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));

        QCOMPARE(world.dialogs.questions.size(), 1);
        QCOMPARE(world.dialogs.questions.first().mid(2),
                 (QStringList{QStringLiteral("下载并继续"), QStringLiteral("选择文件…"), QStringLiteral("稍后")}));
        // One entry in every row: the picker opens once, and a refused file does not bring it up
        // again.
        QCOMPARE(world.dialogs.existingTitles, QStringList{QStringLiteral("选择本机分析模型文件（GGUF）")});
        QVERIFY(world.desk.busy().isEmpty());
        const bool installed = picked && error.isEmpty();
        QCOMPARE(ServiceModel::installed(world.install.locations.root, world.model), installed);
        // When nothing was installed, the last request is still the quick one from showDay(); in
        // other words, no smart request was sent.
        QCOMPARE(world.actions().last(), installed ? QStringLiteral("smart") : QStringLiteral("quick"));
        if (error.isEmpty()) {
            QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        } else {
            QVERIFY2(world.desk.error().value_or(QString()).contains(error), qPrintable(world.desk.error().value_or(QString())));
            // A refused file must not be left at the model's place, where a later run could take
            // it for an installed one.
            QVERIFY(!QFile::exists(world.file()));
        }
        // The text proves that the picked file was examined; a cancelled picker leaves nothing to
        // examine.
        if (picked)
            QVERIFY(world.busyTexts.contains(QStringLiteral("正在检查本机分析模型…")));
    }

    void damagedModelIsToldOnce()
    {
        World world;
        QVERIFY(world.showDay());
        write(world.file(), changedByte(gguf)); // the right size, so it counts as installed
        // The engine could not use the model and fell back to excerpts.
        world.install.plan({{QStringLiteral("smart"),
                             QJsonObject{{QStringLiteral("summary"), QStringLiteral("摘录")}, {QStringLiteral("fallback"), true},
                                         {QStringLiteral("notice"), QStringLiteral("本机模型暂时不能使用，先给出按关键词摘出的原话。")}}}});

        // The fallback answer is what makes the desk check the model file. The check finds the
        // wrong checksum, removes the file and sets the error, all before this wait returns.
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));

        const QString error = world.desk.error().value_or(QString());
        QVERIFY2(error.startsWith(QStringLiteral("本机分析模型已损坏：「") + world.file() + QStringLiteral("」的 SHA-256 校验不符")),
                 qPrintable(error));
        // The message has to name both ways to get the model back: the command and the models
        // dialog.
        QVERIFY2(error.contains(QStringLiteral("norva model install --llm --yes")) && error.contains(QStringLiteral("本机模型…")),
                 qPrintable(error));
        QVERIFY(!QFile::exists(world.file()));
        // Removing the damaged file is announced once, so views of the model state can refresh.
        QCOMPARE(world.models.count(), 1);
        // The excerpts the engine fell back to are still shown; the error comes on top of them and
        // does not replace them.
        QCOMPARE(world.desk.reports().report()->summary, QStringLiteral("摘录"));
        QVERIFY(world.desk.busy().isEmpty());

        // Not again in silence: the next smart report offers the model first.
        world.desk.setError(std::nullopt);
        // The file is gone by now, so this run meets a missing model and asks. The error was
        // cleared above, so the last check speaks for this run alone.
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCOMPARE(world.dialogs.questions.size(), 1);
        QCOMPARE(world.dialogs.questions.first().first(), QStringLiteral("下载本机分析模型？"));
        QVERIFY(!world.desk.error());
    }

    // A fallback with an undamaged model also triggers the check, but its good result is
    // remembered: the second fallback does not read the file again.
    void soundModelIsReadOnce()
    {
        World world;
        QVERIFY(world.showDay());
        write(world.file(), gguf);
        world.install.plan({{QStringLiteral("smart"),
                             QJsonObject{{QStringLiteral("summary"), QStringLiteral("摘录")}, {QStringLiteral("fallback"), true}}}});

        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));
        QCoro::waitFor(world.desk.analyze(QStringLiteral("report")));

        QVERIFY(!world.desk.error());
        // This is the text of the check after a fallback. The one for a file picked by the user is
        // worded differently, so the two cannot be mixed up here.
        QCOMPARE(world.busyTexts.count(QStringLiteral("正在检查本机模型…")), 1);
        // Both runs went out as smart requests, so the count of 1 above is not due to a run that
        // never happened.
        QCOMPARE(world.actions().count(QStringLiteral("smart")), 2);
        QVERIFY(QFile::exists(world.file()));
    }

    void downloadComesFromTheMirror()
    {
        World world;
        Hub mirror(gguf);
        world.desk.models().setModelHub(mirror.address());
        QVERIFY(!world.desk.error());
        QCOMPARE(world.desk.models().modelHub().toString(), mirror.address());
        // Changing the address is itself announced. The finished download adds the second signal
        // counted at the end.
        QCOMPARE(world.models.count(), 1);

        QCoro::waitFor(world.desk.models().downloadModel(LocalModel::Kind::analysis));

        QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        // Only the host is replaced: the path of the model's own source is asked for unchanged,
        // and just once.
        QCOMPARE(mirror.paths, QStringList{QStringLiteral("/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf")});
        QCOMPARE(world.desk.models().modelStatus(LocalModel::Kind::analysis).state, LocalModel::State::installed);
        QCOMPARE(world.busyTexts.last(), QString());
        QVERIFY(world.busyTexts.contains(QStringLiteral("本机分析模型已就绪 100%")));
        QCOMPARE(world.models.count(), 2);
    }

    // A refused address changes nothing: the standard hub stays in force and no change is
    // announced.
    void wrongAddressOnlySaysWhy()
    {
        World world;
        world.desk.models().setModelHub(QStringLiteral("ftp://hf-mirror.com"));
        QVERIFY(world.desk.error().value_or(QString()).startsWith(QStringLiteral("下载地址须以 https:// 开头")));
        QCOMPARE(world.desk.models().modelHub(), ModelHub::standard());
        QCOMPARE(world.models.count(), 0);
    }

    void installFromFilesAndRemove()
    {
        World world;
        // The speech model from a folder holding its two files.
        const QByteArray config = "{\"d_model\": 768}";
        // Together with the 16 bytes of the config this makes 316 bytes, the size the status must
        // report after the install.
        const QByteArray weights(300, 'w');
        QList<ServiceModel> speech;
        for (const auto &[name, content] : {std::pair{QStringLiteral("config.json"), config},
                                            std::pair{QStringLiteral("model.safetensors"), weights}}) {
            // Each file gets its own size and checksum. The source folder is "whisper" while the
            // target is "models/whisper-small", so the two sides share only the file names.
            ServiceModel file = world.model;
            file.path = QStringLiteral("models/whisper-small/") + name;
            file.bytes = content.size();
            file.sha256 = digest(content);
            speech.append(file);
            write(world.install.dir.filePath(QStringLiteral("whisper/") + name), content);
        }
        world.desk.models().setSpeechModel(speech);
        // For speech the pick is a folder, not a single file as for the analysis model.
        world.dialogs.existing = world.install.dir.filePath(QStringLiteral("whisper"));

        QCoro::waitFor(world.desk.models().installModelFrom(LocalModel::Kind::speech));

        QVERIFY2(!world.desk.error(), qPrintable(world.desk.error().value_or(QString())));
        QCOMPARE(world.dialogs.existingTitles, QStringList{QStringLiteral("选择中文转写模型所在的文件夹")});
        ModelStatus status = world.desk.models().modelStatus(LocalModel::Kind::speech);
        QCOMPARE(status.state, LocalModel::State::installed);
        QCOMPARE(status.onDisk, config.size() + weights.size());

        // First the refusal: the question is asked, yet the files must stay.
        world.dialogs.consent = false; // 取消
        world.desk.models().removeModel(LocalModel::Kind::speech);
        QCOMPARE(world.dialogs.questions.last().first(), QStringLiteral("移除中文转写模型 · 标准？"));
        QCOMPARE(world.desk.models().modelStatus(LocalModel::Kind::speech).state, LocalModel::State::installed);

        world.dialogs.consent = true; // 移除
        world.desk.models().removeModel(LocalModel::Kind::speech);
        status = world.desk.models().modelStatus(LocalModel::Kind::speech);
        QCOMPARE(status.state, LocalModel::State::missing);
        QCOMPARE(status.onDisk, 0);
        // One signal for the install and one for the removal; the refused removal adds none.
        QCOMPARE(world.models.count(), 2);
    }

private:
    // Holds the redirected preferences for the whole run and is deleted with the test object.
    QTemporaryDir m_home;
};

// Runs on a core application without a GUI: the event loop is there for the coroutines and
// sockets, but no display is needed.
QTEST_GUILESS_MAIN(tst_DeskModels)
#include "tst_DeskModels.moc"
