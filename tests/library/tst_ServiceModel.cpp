/*
 * Runs ServiceModel's download against a small HTTP server inside the test program, and checks
 * what lands on disk, which progress texts appear and how a failure is reported. A test registers
 * an Answer under a path, makes a model whose size and digest come from a chosen body, and drives
 * prepare() into an Outcome. Serving other bytes than the model asks for is how most faults are
 * staged. The server works from the test's own event loop, so a test has to keep that loop turning
 * until the outcome is done.
 */
#include "library/models/ServiceModel.h"
#include "support/Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>


using Kind = ServiceModel::Failure::Kind;

namespace {

/// What the test server answers for one path.
struct Answer
{
    // Rows fill these fields by position, so a new field belongs at the end: {200, good, {},
    // false, {}, 0, 50} leaves endlessMs at 0 and sets trickleMs to 50.
    int status = 200;
    QByteArray body;
    QList<qsizetype> pieces; ///< sizes sent one after another, a short pause between; the rest last
    bool cut = false;        ///< close the connection after half the body
    QByteArray location;     ///< Location header for a redirect
    int endlessMs = 0;       ///< no length, and a 4 KiB piece of the body every endlessMs, for ever
    int trickleMs = 0;       ///< one byte of the body every trickleMs
};

/// A small HTTP/1.1 server on this machine: one answer per path, 404 otherwise.
class Server final : public QObject
{
public:
    QHash<QByteArray, Answer> answers;
    // Counts complete request heads, including those answered with 404, so a test can show that
    // nothing was asked for or that a redirect was not followed.
    int requests = 0;
    int holdBefore = -1; ///< index of a piece that waits for release()
    qint64 sent = 0;     ///< body bytes the drip answers sent

    bool listen(const QHostAddress &address = QHostAddress::LocalHost)
    {
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it gives null.
            while (QTcpSocket *socket = m_tcp.nextPendingConnection())
                serve(socket);
        });
        // No port is given, so the system picks a free one. port() and url() are meaningful only
        // after this.
        return m_tcp.listen(address);
    }

    quint16 port() const { return m_tcp.serverPort(); }

    QUrl url(const QByteArray &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(QString::fromLatin1(path)));
    }

    /// Sends the held piece and whatever follows it.
    void release()
    {
        // Cleared before the held piece goes out, otherwise send() would hold the same index
        // again. If the piece has not come up yet, clearing this also means that it will not be
        // held at all.
        holdBefore = -1;
        if (m_held)
            std::exchange(m_held, {})();
    }

private:
    void serve(QTcpSocket *socket)
    {
        // Shared between calls of the readyRead handler, because a request may arrive in several
        // parts.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // The blank line ends the request head. Until it is there, what has come so far is
            // kept and nothing is answered.
            if (!request->contains("\r\n\r\n"))
                return;
            ++requests;
            // The head begins like "GET /m HTTP/1.1", so the second word is the path. value()
            // gives an empty path if there is no second word, and that ends in the 404.
            const QByteArray path = request->split(' ').value(1);
            request->clear();
            answer(socket, answers.value(path, Answer{404, "not here", {}, false, {}}));
        });
    }

    void answer(QTcpSocket *socket, const Answer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Test\r\n";
        // Without a length the client can't know how much will come, so it has to stop by itself
        // once it has more than the model's size.
        if (!answer.endlessMs)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        head += "Connection: close\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        socket->write(head + "\r\n");

        QList<QByteArray> pieces;
        qsizetype at = 0;
        // For a body of 1000 bytes and the sizes {5, 7} the pieces are bytes 0–4, 5–11 and 12–999.
        // With no sizes the whole body is the one piece.
        for (qsizetype size : answer.pieces) {
            pieces.append(answer.body.mid(at, size));
            at += size;
        }
        pieces.append(answer.body.mid(at));
        // The length already sent still names the whole body, so 500 of 1000 bytes followed by a
        // close looks like a broken connection to the client.
        if (answer.cut)
            pieces = {answer.body.left(answer.body.size() / 2)};
        if (answer.endlessMs || answer.trickleMs)
            drip(socket, answer, 0);
        else
            send(socket, pieces, 0, answer.cut);
    }

    // Pieces of the body until the client goes: endlessly, or a byte at a time.
    void drip(QPointer<QTcpSocket> socket, const Answer &answer, qsizetype at)
    {
        // The pointer turns null when the socket deletes itself after disconnecting. This check is
        // what ends the chain of timers once the client has gone.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        const qsizetype size = answer.endlessMs ? 4096 : 1;
        // The offset wraps round, so the body repeats; it must not be empty, as its size is the
        // divisor. mid() stops at the body's end: 1000 bytes give a first piece of 1000, and the
        // next, at 4096 % 1000 = 96, gives 904.
        QByteArray piece = answer.body.mid(at % answer.body.size(), size);
        socket->write(piece);
        sent += piece.size();
        // The answer is captured by value, since the reference passed in need not live until the
        // timer fires.
        QTimer::singleShot(answer.endlessMs ? answer.endlessMs : answer.trickleMs, this,
                           [this, socket, answer, at, size] { drip(socket, answer, at + size); });
    }

    void send(QPointer<QTcpSocket> socket, QList<QByteArray> pieces, int index, bool cut)
    {
        if (!socket)
            return;
        // Stores the rest of the sending as a function and starts no timer, so the connection
        // stays open and silent until release() calls it.
        if (index == holdBefore && !m_held) {
            m_held = [this, socket, pieces, index, cut] { send(socket, pieces, index, cut); };
            return;
        }
        if (index == pieces.size()) {
            socket->disconnectFromHost(); // after what was written has gone out
            return;
        }
        socket->write(pieces.at(index));
        socket->flush();
        // The pause makes it likely that the client reads the pieces one by one, but does not
        // guarantee it. A test that depends on it must hold a piece instead.
        QTimer::singleShot(60, this, [this, socket, pieces, index, cut] { send(socket, pieces, index + 1, cut); });
    }

    QTcpServer m_tcp;
    // The continuation of a held send(), empty when nothing waits. It keeps only a QPointer to the
    // socket, so a client that leaves meanwhile turns the release into a no-op.
    std::function<void()> m_held;
};

/// How one prepare ended.
struct Outcome
{
    bool done = false;
    QString failure; ///< the kind's name, empty on success
    QString message;
    QString other; ///< any error that is not a Failure
};

// There is no default case. A kind added without a case here would give an empty name, which an
// Outcome reads as success.
QString name(Kind kind)
{
    switch (kind) {
    case Kind::network:
        return QStringLiteral("network");
    case Kind::invalid:
        return QStringLiteral("invalid");
    case Kind::storage:
        return QStringLiteral("storage");
    case Kind::refused:
        return QStringLiteral("refused");
    }
    return {};
}

// Takes over the task and turns whatever it throws into fields, so that tests can compare instead
// of catch. The outcome is held by reference and must outlive the coroutine.
QCoro::Task<> drive(QCoro::Task<> task, Outcome &outcome)
{
    try {
        co_await std::move(task);
    } catch (const ServiceModel::Failure &failure) {
        // Failures are caught ahead of other exceptions, so the handler below sees only errors
        // that prepare() should not let out.
        outcome.failure = name(failure.kind());
        outcome.message = failure.message();
    } catch (const std::exception &error) {
        outcome.other = errorText(error);
    }
    // Set last and on both paths, since the waiting tests read the other fields as soon as this is
    // true.
    outcome.done = true;
}

QByteArray goodBody(qsizetype size = 1000)
{
    QByteArray body(size, Qt::Uninitialized);
    // Gives 3, 10, 17 and so on, repeating only after 251 bytes, so a piece that is lost or
    // written at the wrong place changes the digest. The same size always gives the same body.
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char((i * 7 + 3) % 251);
    return body;
}

// The path is left at its default, so tests with more than one file must set it themselves or both
// would go to the same place.
ServiceModel modelFor(const QUrl &source, const QByteArray &body)
{
    ServiceModel model;
    model.source = source;
    model.bytes = body.size();
    model.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    return model;
}

bool writeFile(const QString &name, const QByteArray &content)
{
    // The result is not looked at: if the folder can't be made, open() fails and the caller gets
    // false.
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    // A missing file and an empty one both give an empty array, so a comparison says something
    // only against content that is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden download names left anywhere under the root.
QStringList leftovers(const QString &root)
{
    QStringList found;
    for (const QString &folder : {root, root + QStringLiteral("/models")}) {
        // The names start with a dot, so they are listed only with QDir::Hidden. Folders are asked
        // for too, in case a download name was made as one.
        const QStringList names = QDir(folder).entryList({QStringLiteral(".*.download")},
                                                        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        found += names;
    }
    return found;
}

// Download texts must climb from 0 and never pass 99.
bool percentagesSound(const QStringList &texts)
{
    const QString prefix = QStringLiteral("正在下载本机模型 ");
    // Starts below 0 so that a first 0% counts as a rise. Texts without the prefix are passed
    // over, and a list with no download text at all is not sound.
    int last = -1;
    for (const QString &text : texts) {
        if (!text.startsWith(prefix))
            continue;
        bool ok = false;
        const int percent = text.mid(prefix.size()).chopped(1).toInt(&ok);
        // Each number must be greater than the one before: 0, 1, 99 passes, while 0, 1, 1 or a
        // start at 1 fails.
        if (!ok || !text.endsWith(QLatin1Char('%')) || percent <= last || percent > 99 || (last < 0 && percent != 0))
            return false;
        last = percent;
    }
    return last >= 0;
}

// What is on disk before the download begins. failures() and installsGoodBody() each act on the
// values their own rows use.
enum class Setup { earlierFile, modelsIsFile, destinationIsFolder, noRoot, fullDisk };

} // namespace

// QFETCH and addColumn carry these types through QVariant-like storage, which needs them known as
// metatypes. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Setup)

class tst_ServiceModel : public QObject
{
    Q_OBJECT

private:
    Outcome run(const QString &root, const ServiceModel &model, QStringList &texts)
    {
        Outcome outcome;
        // A quick pace, so that a stalled server fails the test in a second, not a minute.
        const DownloadPace pace{500, 256};
        QCoro::Task<> task = drive(
            ServiceModel::prepare(root, model, [&texts](const QString &text) { texts << text; }, pace), outcome);
        // Waiting here turns the event loop that the server answers from. A download that never
        // ends is reported through other, which the callers compare with an empty string.
        if (!QTest::qWaitFor([&outcome] { return outcome.done; }, 30'000))
            outcome.other = QStringLiteral("prepare did not finish");
        return outcome;
    }

private Q_SLOTS:
    void meter_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QList<qint64>>("totals");
        QTest::addColumn<QStringList>("texts");
        // One text per total, and an empty one means there is nothing new to show. 5 of 1000 bytes
        // is still 0%, 12 is 1%, the second 12 repeats it, and 1000 is held at 99%.
        QTest::newRow("5, 12, 12, 1000 of 1000")
            << qint64(1000) << QList<qint64>{5, 12, 12, 1000}
            << QStringList{{}, QStringLiteral("正在下载本机模型 1%"), {}, QStringLiteral("正在下载本机模型 99%")};
        QTest::newRow("more than expected stays at 99")
            << qint64(1000) << QList<qint64>{500, 999, 1000, 1001, 50'000}
            << QStringList{QStringLiteral("正在下载本机模型 50%"), QStringLiteral("正在下载本机模型 99%"), {}, {}, {}};
        // One hundredth of the size is 6,394,466.88 bytes, so 6,394,466 is still 0% and one byte
        // more is 1%. Exactly half gives 50%.
        QTest::newRow("whole percentages of the real size")
            << qint64(639'446'688) << QList<qint64>{6'394'466, 6'394'467, 319'723'344, 639'446'688}
            << QStringList{{}, QStringLiteral("正在下载本机模型 1%"), QStringLiteral("正在下载本机模型 50%"),
                           QStringLiteral("正在下载本机模型 99%")};
    }

    void meterOverAShare()
    {
        // The second file of 900 bytes after 100 of a 1000-byte install.
        ServiceModel::Meter meter(900, 100, 1000);
        // The 100 bytes already installed are 10% of 1000. written(0) is then no news, and 400
        // more bytes make 500 of 1000, which is 50%.
        QCOMPARE(meter.start(), 10);
        QCOMPARE(meter.written(0), QString());
        QCOMPARE(meter.written(400), QStringLiteral("正在下载本机模型 50%"));
        QCOMPARE(meter.written(900), QStringLiteral("正在下载本机模型 99%"));
    }

    void meter()
    {
        QFETCH(qint64, bytes);
        QFETCH(QList<qint64>, totals);
        QFETCH(QStringList, texts);
        // One meter serves the whole row, because it remembers the last percentage shown and the
        // empty texts depend on that.
        ServiceModel::Meter meter(bytes);
        QStringList got;
        for (qint64 total : totals)
            got << meter.written(total);
        QCOMPARE(got, texts);
    }

    void installed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("installed");
        QTest::newRow("nothing there") << "none" << false;
        QTest::newRow("one byte short") << "short" << false;
        QTest::newRow("one byte more") << "long" << false;
        QTest::newRow("a folder in its place") << "folder" << false;
        QTest::newRow("a link to nowhere") << "dangling" << false;
        QTest::newRow("right size, any content") << "right" << true;
    }

    void installed()
    {
        QFETCH(QString, kind);
        QFETCH(bool, installed);
        QTemporaryDir root;
        // The model's source is never contacted here, as installed() is asked only about what is
        // on disk.
        ServiceModel model = modelFor(QUrl(QStringLiteral("https://example.invalid/m")), goodBody(64));
        const QString file = model.file(root.path());
        QCOMPARE(file, root.path() + QStringLiteral("/models/Qwen3-0.6B-Q8_0.gguf"));
        if (kind == QLatin1String("short"))
            QVERIFY(writeFile(file, QByteArray(63, 'x')));
        else if (kind == QLatin1String("long"))
            QVERIFY(writeFile(file, QByteArray(65, 'x')));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(file));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/models"))
                    && QFile::link(root.path() + QStringLiteral("/gone"), file));
        else if (kind == QLatin1String("right"))
            QVERIFY(writeFile(file, QByteArray(64, 'x')));
        QCOMPARE(ServiceModel::installed(root.path(), model), installed);
    }

    void installedModelReturnsAtOnce()
    {
        Server server;
        QVERIFY(server.listen());
        server.answers.insert("/m", Answer{200, goodBody(), {}, false, {}});
        QTemporaryDir root;
        const ServiceModel model = modelFor(server.url("/m"), goodBody());
        const QByteArray other(1000, 'z'); // right size, wrong digest: not looked at here
        QVERIFY(writeFile(model.file(root.path()), other));

        QStringList texts;
        QCoro::Task<> task = ServiceModel::prepare(root.path(), model, [&texts](const QString &t) { texts << t; });
        // Asked before the event loop has had a turn, so prepare() must finish without suspending
        // when the file is already there.
        QVERIFY(task.isReady());
        QVERIFY(texts.isEmpty());
        QCOMPARE(server.requests, 0);
        QCOMPARE(readFile(model.file(root.path())), other);
    }

    void installsGoodBody_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QList<qsizetype>>("pieces");
        QTest::newRow("into a root that does not exist yet") << Setup::noRoot << QList<qsizetype>{};
        QTest::newRow("over an earlier file of another size") << Setup::earlierFile << QList<qsizetype>{100, 300, 1};
    }

    void installsGoodBody()
    {
        QFETCH(Setup, setup);
        QFETCH(QList<qsizetype>, pieces);
        Server server;
        QVERIFY(server.listen());
        const QByteArray body = goodBody();
        server.answers.insert("/m", Answer{200, body, pieces, false, {}});
        QTemporaryDir temporary;
        const QString root = setup == Setup::noRoot ? temporary.path() + QStringLiteral("/a/b") : temporary.path();
        const ServiceModel model = modelFor(server.url("/m"), body);
        // Three bytes instead of 1000, so the file does not count as installed and the download
        // has to replace it.
        if (setup == Setup::earlierFile)
            QVERIFY(writeFile(model.file(root), "old"));

        QStringList texts;
        const Outcome outcome = run(root, model, texts);
        QVERIFY(outcome.done);
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(outcome.other, QString());
        QCOMPARE(readFile(model.file(root)), body);
        QVERIFY(ServiceModel::installed(root, model));
        QVERIFY(percentagesSound(texts));
        // The check and the final text come after the last percentage, in this order. 100% is said
        // only once the file is in place.
        QCOMPARE(texts.mid(texts.size() - 2),
                 (QStringList{QStringLiteral("正在检查本机模型…"), QStringLiteral("本机模型已就绪 100%")}));
        QCOMPARE(leftovers(root), QStringList());
        QCOMPARE(server.requests, 1);
    }

    void progressSequence()
    {
        // Written totals of 5, 12 and 1000 bytes; the last piece waits until 1% has been shown
        // so the client cannot see 12 and 1000 at once.
        Server server;
        QVERIFY(server.listen());
        const QByteArray body = goodBody();
        server.answers.insert("/m", Answer{200, body, {5, 7}, false, {}});
        // The third piece, index 2, is bytes 12–999. Until it is released the client can get no
        // further than 12 bytes, which is 1%.
        server.holdBefore = 2;
        QTemporaryDir root;
        const ServiceModel model = modelFor(server.url("/m"), body);

        QStringList texts;
        Outcome outcome;
        QCoro::Task<> task = drive(ServiceModel::prepare(root.path(), model, [&](const QString &text) {
            texts << text;
            // Called from within the download's own progress report. It works whether the server
            // has reached the held piece or not, since release() also lifts a hold still to come.
            if (text == QStringLiteral("正在下载本机模型 1%"))
                server.release();
        }), outcome);
        QTRY_VERIFY2_WITH_TIMEOUT(outcome.done, qPrintable(texts.join(QLatin1Char('|'))), 30'000);
        QCOMPARE(outcome.failure, QString());
        // The five bytes of the first piece are still 0% and add no text, so the list is the same
        // whether the client reads 5 and 12 apart or together.
        QCOMPARE(texts, (QStringList{QStringLiteral("正在下载本机模型 0%"), QStringLiteral("正在下载本机模型 1%"),
                                     QStringLiteral("正在下载本机模型 99%"), QStringLiteral("正在检查本机模型…"),
                                     QStringLiteral("本机模型已就绪 100%")}));
        QCOMPARE(leftovers(root.path()), QStringList());
    }

    void severalFilesShowOneProgress()
    {
        // A small file first and a large one after, as the speech model's config and weights:
        // the percentage is of both, never starts again at 0 %, and 100 % is said once, at the end.
        Server server;
        QVERIFY(server.listen());
        const QByteArray small = goodBody(10);
        const QByteArray large = goodBody(990);
        server.answers.insert("/small", Answer{200, small, {}, false, {}});
        server.answers.insert("/large", Answer{200, large, {495, 495}, false, {}});
        QTemporaryDir root;
        ServiceModel first = modelFor(server.url("/small"), small);
        // Both models would otherwise share the default path, and the second would overwrite the
        // first.
        first.path = QStringLiteral("models/two/config.json");
        ServiceModel second = modelFor(server.url("/large"), large);
        second.path = QStringLiteral("models/two/model.safetensors");

        QStringList texts;
        Outcome outcome;
        QCoro::Task<> task = drive(ServiceModel::prepareAll(root.path(), {first, second},
                                                            [&texts](const QString &text) { texts << text; }),
                                   outcome);
        QTRY_VERIFY2_WITH_TIMEOUT(outcome.done, qPrintable(texts.join(QLatin1Char('|'))), 30'000);
        QCOMPARE(outcome.failure, QString());
        QVERIFY(ServiceModel::installed(root.path(), first) && ServiceModel::installed(root.path(), second));
        QCOMPARE(texts.count(QStringLiteral("正在下载本机模型 0%")), 1);
        QCOMPARE(texts.count(QStringLiteral("本机模型已就绪 100%")), 1);
        QCOMPARE(texts.last(), QStringLiteral("本机模型已就绪 100%"));
        // The small file alone is 1 % of the whole.
        QVERIFY2(texts.contains(QStringLiteral("正在下载本机模型 1%")), qPrintable(texts.join(QLatin1Char('|'))));
        int last = -1;
        for (const QString &text : texts) {
            if (!text.startsWith(QStringLiteral("正在下载本机模型 ")))
                continue;
            // The prefix is eight characters and a space, so the number begins at index 9 and
            // chopped(1) takes off the percent sign.
            const int percent = text.mid(9).chopped(1).toInt();
            // Equal neighbours are allowed, unlike in percentagesSound(), as the second file may
            // begin at the percentage where the first one stopped.
            QVERIFY2(percent >= last, qPrintable(texts.join(QLatin1Char('|'))));
            last = percent;
        }
    }

    void failures_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("checked"); // whether verification began

        const QByteArray good = goodBody();
        QByteArray changed = good;
        // Flips one bit and keeps the length, so only the digest can tell this body from the right
        // one.
        changed[500] = char(changed[500] ^ 1);
        // The body would pass every check, which leaves the status as the only ground for refusal.
        QTest::newRow("404 whose body is the right file")
            << Answer{404, good, {}, false, {}} << Setup::earlierFile << Kind::refused << false;
        QTest::newRow("403, as a hub answers for a file it does not serve")
            << Answer{403, "forbidden", {}, false, {}} << Setup::earlierFile << Kind::refused << false;
        QTest::newRow("206 whose body is the right file")
            << Answer{206, good, {}, false, {}} << Setup::earlierFile << Kind::network << false;
        // The status is judged before anything is written, so the folder is never tried.
        QTest::newRow("404 where the models folder cannot be made")
            << Answer{404, good, {}, false, {}} << Setup::modelsIsFile << Kind::refused << false;
        QTest::newRow("500 with an empty body")
            << Answer{500, {}, {}, false, {}} << Setup::earlierFile << Kind::refused << false;
        QTest::newRow("connection cut half-way")
            << Answer{200, good, {}, true, {}} << Setup::earlierFile << Kind::network << false;
        // /good serves the right body, so following the redirect would succeed and the row would
        // fail.
        QTest::newRow("redirect to plain http")
            << Answer{302, {}, {}, false, "/good"} << Setup::earlierFile << Kind::network << false;
        // The length sent is that of the short body, 999, so the transfer itself is complete and
        // the shortage is found only by the check.
        QTest::newRow("one byte short")
            << Answer{200, good.chopped(1), {}, false, {}} << Setup::earlierFile << Kind::invalid << true;
        QTest::newRow("one byte changed")
            << Answer{200, changed, {}, false, {}} << Setup::earlierFile << Kind::invalid << true;
        // More than the model is refused as it arrives, before anything is checked.
        QTest::newRow("one byte too many")
            << Answer{200, good + 'x', {400}, false, {}} << Setup::earlierFile << Kind::invalid << false;
        QTest::newRow("no length and no end")
            << Answer{200, good, {}, false, {}, 2} << Setup::earlierFile << Kind::invalid << false;
        // At one byte every 50 ms the 1000 bytes would take 50 s, longer than run() waits. The
        // download's own pace limit has to end it first.
        QTest::newRow("a byte now and then")
            << Answer{200, good, {}, false, {}, 0, 50} << Setup::earlierFile << Kind::network << false;
        QTest::newRow("empty 200")
            << Answer{200, {}, {}, false, {}} << Setup::earlierFile << Kind::invalid << true;
        // Nowhere to put the first byte, so the download stops before it is checked.
        QTest::newRow("models folder cannot be made")
            << Answer{200, good, {}, false, {}} << Setup::modelsIsFile << Kind::storage << false;
        // The folder is in the way only when the checked file is moved to its place, so here the
        // checking text does appear.
        QTest::newRow("a folder where the file goes")
            << Answer{200, good, {}, false, {}} << Setup::destinationIsFolder << Kind::storage << true;
        QTest::newRow("a full disk")
            << Answer{200, goodBody(40'000), {}, false, {}} << Setup::fullDisk << Kind::storage << false;
    }

    void failures()
    {
        QFETCH(Answer, answer);
        QFETCH(Setup, setup);
        QFETCH(Kind, kind);
        QFETCH(bool, checked);
        Server server;
        QVERIFY(server.listen());
        server.answers.insert("/m", answer);
        server.answers.insert("/good", Answer{200, goodBody(), {}, false, {}});
        QTemporaryDir root;
        // For the full disk the model asks for exactly the body served, so that lack of room is
        // the only thing that can go wrong.
        const ServiceModel model = modelFor(server.url("/m"), setup == Setup::fullDisk ? answer.body : goodBody());
        const QString file = model.file(root.path());
        // Where the model goes, on a disk with no room left; the earlier file stays on it.
        std::optional<support::SmallDisk> disk;
        if (setup == Setup::fullDisk) {
            disk.emplace();
            if (!disk->mounted())
                QSKIP("cannot mount a tmpfs here (needs root)");
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            // Puts the models folder on the small disk while the root stays where it is. This
            // needs the folder to exist, hence the mkpath() before it.
            QVERIFY(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), disk->path(QString()),
                                                                QFileInfo(file).absolutePath()}) == 0);
            // Written before the disk is filled, as there would be no room for it afterwards.
            QVERIFY(writeFile(file, "earlier model"));
            QVERIFY(disk->fill(0));
        }
        // Declared after root and disk, so it runs before either is destroyed: the folder is
        // unmounted first, and then the disk and the temporary folder can go.
        const auto unbind = qScopeGuard([&] {
            if (disk)
                QProcess::execute(QStringLiteral("umount"), {QFileInfo(file).absolutePath()});
        });
        switch (setup) {
        case Setup::earlierFile:
            QVERIFY(writeFile(file, "earlier model"));
            break;
        case Setup::modelsIsFile:
            QVERIFY(writeFile(root.path() + QStringLiteral("/models"), "in the way"));
            break;
        case Setup::destinationIsFolder:
            QVERIFY(QDir().mkpath(file));
            break;
        // Nothing to do here: the full disk was prepared above, and no row of this table uses
        // noRoot.
        case Setup::noRoot:
        case Setup::fullDisk:
            break;
        }

        QStringList texts;
        const Outcome outcome = run(root.path(), model, texts);
        QVERIFY(outcome.done);
        QCOMPARE(outcome.other, QString());
        QCOMPARE(outcome.failure, name(kind));
        QCOMPARE(outcome.message, ServiceModel::Failure::text(kind));
        // This also requires a 0% text in each row, even where the server refuses and no byte is
        // written.
        QVERIFY2(percentagesSound(texts), qPrintable(texts.join(QLatin1Char('|'))));
        QCOMPARE(texts.contains(QStringLiteral("正在检查本机模型…")), checked);
        QVERIFY(!texts.contains(QStringLiteral("本机模型已就绪 100%")));
        QCOMPARE(leftovers(root.path()), QStringList());
        // A failed download must leave the file that was there before as it was, down to its
        // content.
        if (setup == Setup::earlierFile || setup == Setup::fullDisk)
            QCOMPARE(readFile(file), QByteArray("earlier model"));
        if (setup == Setup::destinationIsFolder)
            QVERIFY(QFileInfo(file).isDir());
        QCOMPARE(server.requests, 1); // a refused redirect is never followed
        QVERIFY2(server.sent < 64 * 1024, qPrintable(QString::number(server.sent))); // stopped, not left to run
    }

    void messages()
    {
        // The texts are spelled out here because failures() compares with Failure::text() and
        // would not notice a changed wording.
        QCOMPARE(ServiceModel::Failure(Kind::network).message(), QStringLiteral("模型下载中断，请检查网络后重试。"));
        QCOMPARE(ServiceModel::Failure(Kind::invalid).message(), QStringLiteral("下载的模型不完整，请重试。"));
        // A hub that answers, and refuses, is no network fault.
        QCOMPARE(ServiceModel::Failure(Kind::refused).message(),
                 QStringLiteral("下载地址拒绝提供模型文件。请在“文件 › 本机模型…”里换一个下载地址（镜像），或从本地文件安装。"));
        QCOMPARE(ServiceModel::Failure(Kind::storage).message(),
                 QStringLiteral("无法保存模型，请检查可用磁盘空间后重试。"));
        QCOMPARE(errorText(ServiceModel::Failure(Kind::storage)), ServiceModel::Failure::text(Kind::storage));
    }

    void mirrorAddress_data()
    {
        QTest::addColumn<QString>("hub");
        QTest::addColumn<QString>("expected");
        const QString pinned = QStringLiteral("https://huggingface.co/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf");
        QTest::newRow("a host") << QStringLiteral("https://hf-mirror.com")
                                << QStringLiteral("https://hf-mirror.com/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf");
        // The hub's own path, /hf/, goes in front of the pinned one, and its closing slash must
        // not lead to a double slash.
        QTest::newRow("a port and a path of its own")
            << QStringLiteral("https://models.example.cn:8443/hf/")
            << QStringLiteral("https://models.example.cn:8443/hf/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf");
        QTest::newRow("the pinned host itself") << QStringLiteral("https://huggingface.co") << pinned;
    }

    void mirrorAddress()
    {
        QFETCH(QString, hub);
        QFETCH(QString, expected);
        ServiceModel model = modelFor(
            QUrl(QStringLiteral("https://huggingface.co/Qwen/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q8_0.gguf")),
            goodBody());
        const ServiceModel moved = model.from(QUrl(hub));
        QCOMPARE(moved.source.toString(), expected);
        // Only where it comes from changes; what the file must be does not.
        model.source = moved.source;
        // With the source made equal, any difference left would be in the size, the digest or the
        // path.
        QCOMPARE(moved, model);
    }

    void downloadsFromMirrorAtPinnedPath()
    {
        Server server;
        QVERIFY(server.listen());
        const QByteArray body = goodBody();
        server.answers.insert("/openai/whisper-small/resolve/973afd2/vocab.json", Answer{200, body, {}, false, {}});
        QTemporaryDir root;
        // The build's address names a host this machine cannot reach; the mirror serves the same path.
        const ServiceModel pinned = modelFor(
            QUrl(QStringLiteral("https://huggingface.invalid/openai/whisper-small/resolve/973afd2/vocab.json")), body);
        // url("") is the server's address without a path, so the path requested must come from the
        // pinned address.
        const ServiceModel model = pinned.from(server.url(""));
        QCOMPARE(model.host(), QStringLiteral("127.0.0.1"));

        QStringList texts;
        const Outcome outcome = run(root.path(), model, texts);
        QVERIFY(outcome.done);
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(outcome.other, QString());
        QCOMPARE(server.requests, 1);
        QCOMPARE(readFile(model.file(root.path())), body);
    }

    void plainHttpOnlyOnLoopback()
    {
        QHostAddress outside;
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            // Takes the first IPv4 address that belongs to this machine but is not loopback, so
            // the test needs no other host.
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
                outside = address;
                break;
            }
        }
        if (outside.isNull())
            QSKIP("this machine has no address besides loopback");
        Server server;
        // Listening on every IPv4 address makes the server reachable from the outside address too.
        // The count of 0 requests below then shows that the client itself declined.
        QVERIFY(server.listen(QHostAddress::AnyIPv4));
        server.answers.insert("/m", Answer{200, goodBody(), {}, false, {}});
        QTemporaryDir root;
        const ServiceModel model = modelFor(server.url("/m", outside.toString()), goodBody());

        QStringList texts;
        const Outcome outcome = run(root.path(), model, texts);
        QVERIFY(outcome.done);
        QCOMPARE(outcome.failure, name(Kind::network));
        QCOMPARE(server.requests, 0);
        QVERIFY(!QFile::exists(model.file(root.path())));
    }
};

// Creates a QCoreApplication, whose event loop the sockets and timers need, and does without a
// display.
QTEST_GUILESS_MAIN(tst_ServiceModel)
#include "tst_ServiceModel.moc"
