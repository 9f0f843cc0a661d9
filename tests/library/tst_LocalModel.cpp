// The models as the user sees them: their state and size on disk, installing from the
// user's own files with every check, removing them, finding a damaged one, and the hub
// address kept in the preferences.

#include "library/base/Leftovers.h"
#include "library/models/LocalModel.h"
#include "library/base/Locations.h"
#include "support/Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fills the array by a fixed rule, so each run gets the same content and no fixture has to be
// stored. Byte i is (i * 7 + seed) % 251: with seed 1 the array starts 1, 8, 15. Another seed
// shifts the values, so the files differ in content as well as in length.
QByteArray body(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) % 251);
    return bytes;
}

// Takes size and SHA-256 from the content itself, so a model demands exactly the bytes of the
// constants below and a test breaks the match by altering the copy it offers. The path is relative
// to the root; file(root) turns it into a place on disk.
ServiceModel fileOf(const QString &path, const QByteArray &content)
{
    ServiceModel file;
    file.source = QUrl(QStringLiteral("https://huggingface.co/x/resolve/1/") + QFileInfo(path).fileName());
    file.path = path;
    file.bytes = content.size();
    file.sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    return file;
}

// Small stand-ins for the two models, with their real layout under the root.
const QByteArray gguf = body(3000, 1);
// The order is relied on: tests take files.first() for config.json and files.last() for the
// weights. The sizes are too: 40 + 500 + 2000 = 2540 bytes is the total in the rows of
// stateAndSizeOnDisk, so a changed size has to be changed there as well.
const QList<std::pair<QString, QByteArray>> speechFiles = {
    {QStringLiteral("config.json"), body(40, 2)},
    {QStringLiteral("vocab.json"), body(500, 3)},
    {QStringLiteral("model.safetensors"), body(2000, 4)},
};

LocalModel analysis()
{
    return {LocalModel::Kind::analysis, {fileOf(QStringLiteral("models/Qwen3-0.6B-Q8_0.gguf"), gguf)}};
}

LocalModel speech()
{
    LocalModel model{LocalModel::Kind::speech, {}};
    for (const auto &[name, content] : speechFiles)
        model.files.append(fileOf(QStringLiteral("models/whisper-small/") + name, content));
    return model;
}

// A file that cannot be opened reads as empty, the same as an empty one. Comparing the result with
// content that is not empty therefore also proves that the file exists.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden copies left anywhere under the root.
QStringList staged(const QString &root)
{
    // The Hidden flag is needed, as entryList leaves dot files out without it. The two folders are
    // listed one by one, not recursively, and a folder that does not exist adds nothing.
    QStringList found;
    for (const QString &folder : {root + QStringLiteral("/models"), root + QStringLiteral("/models/whisper-small")})
        found += QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    return found;
}

// What the user offers: "good", "short", "flipped" (one byte changed), "without" (a
// speech folder missing its vocabulary), for the model of the row.
QString offer(const QString &base, LocalModel::Kind kind, const QString &how)
{
    // Both kinds share this folder. A test that offers both has the analysis file lying beside the
    // three speech files, and the speech install has to cope with it.
    const QString folder = base + QStringLiteral("/offered");
    QDir().mkpath(folder);
    // Works on a copy, so the constants stay whole for the next row. "good" and "without" pass
    // through unchanged.
    const auto damaged = [&how](QByteArray bytes) {
        // The two faults call for different checks. "short" turns 3000 bytes into 2999, which the
        // size shows. "flipped" keeps the size and toggles the lowest bit of the middle byte: in
        // the analysis file byte 1500 goes from 210 to 211, which the digest alone can show.
        if (how == QLatin1String("short"))
            bytes.chop(1);
        else if (how == QLatin1String("flipped"))
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x01);
        return bytes;
    };
    // The kind decides what is handed back: the path of a single file for analysis, the folder
    // itself for speech.
    if (kind == LocalModel::Kind::analysis) {
        const QString file = folder + QStringLiteral("/下载的模型.gguf"); // any name will do
        support::write(file, damaged(gguf));
        return file;
    }
    for (const auto &[name, content] : speechFiles) {
        if (how == QLatin1String("without") && name == QLatin1String("vocab.json"))
            continue;
        // The largest file carries the fault.
        support::write(folder + QLatin1Char('/') + name, name == QLatin1String("model.safetensors") ? damaged(content) : content);
    }
    return folder;
}

} // namespace

Q_DECLARE_METATYPE(LocalModel::Kind)
Q_DECLARE_METATYPE(LocalModel::State)

class tst_LocalModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other tests and runs none of them if it fails, so no test gets
    // to the preferences before they have been isolated.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        support::isolatePreferences(m_home);
    }

    // The sizes follow from the constants above: 3000 - 1 = 2999 for the short file, 40 + 2000 =
    // 2040 without the vocabulary, and 2540 + 7 with a file the model does not list. That last row
    // shows that an unlisted file counts towards the size on disk but does not change the state.
    void stateAndSizeOnDisk_data()
    {
        QTest::addColumn<bool>("speechModel");
        QTest::addColumn<QStringList>("present"); // files written, "name:short" one byte short
        QTest::addColumn<LocalModel::State>("state");
        QTest::addColumn<qint64>("onDisk");
        QTest::newRow("analysis: nothing") << false << QStringList{} << LocalModel::State::missing << qint64(0);
        QTest::newRow("analysis: one byte short")
            << false << QStringList{QStringLiteral("Qwen3-0.6B-Q8_0.gguf:short")} << LocalModel::State::incomplete
            << qint64(2999);
        QTest::newRow("analysis: in place") << false << QStringList{QStringLiteral("Qwen3-0.6B-Q8_0.gguf")}
                                            << LocalModel::State::installed << qint64(3000);
        QTest::newRow("speech: nothing") << true << QStringList{} << LocalModel::State::missing << qint64(0);
        QTest::newRow("speech: two of three files")
            << true << QStringList{QStringLiteral("config.json"), QStringLiteral("model.safetensors")}
            << LocalModel::State::incomplete << qint64(2040);
        QTest::newRow("speech: all three and what the recogniser made")
            << true
            << QStringList{QStringLiteral("config.json"), QStringLiteral("vocab.json"), QStringLiteral("model.safetensors"),
                           QStringLiteral("ggml-model-q8_0.bin")}
            << LocalModel::State::installed << qint64(2540 + 7);
    }

    void stateAndSizeOnDisk()
    {
        QFETCH(bool, speechModel);
        QFETCH(QStringList, present);
        QFETCH(LocalModel::State, state);
        QFETCH(qint64, onDisk);
        QTemporaryDir root;
        const LocalModel model = speechModel ? speech() : analysis();
        const QString folder = root.path() + (speechModel ? QStringLiteral("/models/whisper-small/") : QStringLiteral("/models/"));
        for (const QString &entry : present) {
            const QString name = entry.section(QLatin1Char(':'), 0, 0);
            // Seven bytes are what a name gets that matches no file of the model, which is where
            // the + 7 of the last row comes from.
            QByteArray content = QByteArray(7, 'b');
            // A listed file gets its right length but a filling of 'x', so its digest is wrong.
            // The rows still expect "installed", which pins down that state() goes by size and
            // leaves the content to damage().
            for (const ServiceModel &file : model.files) {
                if (file.path.endsWith(name))
                    content = QByteArray(int(file.bytes), 'x');
            }
            if (entry.endsWith(QLatin1String(":short")))
                content.chop(1);
            QVERIFY(support::write(folder + name, content));
        }
        QCOMPARE(model.state(root.path()), state);
        QCOMPARE(model.onDisk(root.path()), onDisk);
    }

    // The refusal is a fragment looked for in the message, not the whole text, as the message also
    // holds names and paths that change from run to run.
    void installFrom_data()
    {
        QTest::addColumn<LocalModel::Kind>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("refusal"); // empty: installed
        QTest::newRow("analysis: a good file") << LocalModel::Kind::analysis << QStringLiteral("good") << QString();
        QTest::newRow("analysis: a short file")
            << LocalModel::Kind::analysis << QStringLiteral("short") << QStringLiteral("大小不符：应为 3000 字节，实为 2999 字节");
        QTest::newRow("analysis: one byte changed")
            << LocalModel::Kind::analysis << QStringLiteral("flipped") << QStringLiteral("的 SHA-256 校验不符");
        QTest::newRow("speech: a good folder") << LocalModel::Kind::speech << QStringLiteral("good") << QString();
        QTest::newRow("speech: a folder missing one file")
            << LocalModel::Kind::speech << QStringLiteral("without") << QStringLiteral("」里没有 vocab.json");
        QTest::newRow("speech: one byte changed in the weights")
            << LocalModel::Kind::speech << QStringLiteral("flipped") << QStringLiteral("model.safetensors」的 SHA-256 校验不符");
    }

    // One body serves both outcomes, chosen by whether the row names a refusal. The root and the
    // offered files are separate folders under the same temporary base, so what the install writes
    // cannot be confused with what it was given.
    void installFrom()
    {
        QFETCH(LocalModel::Kind, kind);
        QFETCH(QString, how);
        QFETCH(QString, refusal);
        QTemporaryDir base;
        const QString root = base.path() + QStringLiteral("/root");
        const LocalModel model = kind == LocalModel::Kind::analysis ? analysis() : speech();
        // An earlier, wrong file in place must survive a refused install.
        const QString earlier = model.files.last().file(root);
        // This goes where the last file of the model belongs: the single analysis file, or the
        // speech weights. Its three bytes have the wrong size, so the model starts out incomplete,
        // and a good install has to replace the file to reach "installed".
        QVERIFY(support::write(earlier, "old"));
        const QString from = offer(base.path(), kind, how);

        QString message;
        try {
            model.installFrom(root, from);
        } catch (const std::exception &failure) {
            message = errorText(failure);
        }
        if (refusal.isEmpty()) {
            // Comparing the text, rather than checking that nothing was thrown, prints the reason
            // when a good install is refused.
            QCOMPARE(message, QString());
            QCOMPARE(model.state(root), LocalModel::State::installed);
            QCOMPARE(read(model.files.first().file(root)),
                     kind == LocalModel::Kind::analysis ? gguf : speechFiles.first().second);
            QVERIFY(QFile::exists(from)); // copied, not taken away from the user
        } else {
            QVERIFY2(message.contains(refusal), qPrintable(message));
            QVERIFY2(message.contains(model.name()), qPrintable(message));
            // The old bytes show that the refusal came before anything was moved over them, and
            // the state shows that the model was not completed by other means.
            QCOMPARE(read(earlier), QByteArray("old"));
            QCOMPARE(model.state(root), LocalModel::State::incomplete);
        }
        // Holds for both outcomes: a finished install has renamed or removed its hidden copies,
        // and a refused one has to clear away those it had begun.
        QCOMPARE(staged(root), QStringList());
    }

    // Offers the good analysis file where a folder is wanted. The message has to list the files
    // the folder must hold, and the check at the end shows that the refusal came before a models
    // folder was made under the root.
    void speechNeedsAFolder()
    {
        QTemporaryDir base;
        const QString file = offer(base.path(), LocalModel::Kind::analysis, QStringLiteral("good"));
        try {
            speech().installFrom(base.path() + QStringLiteral("/root"), file);
            QFAIL("a single file was taken for the speech model");
        } catch (const RecordingError &failure) {
            QCOMPARE(failure.message(),
                     QStringLiteral("请选择中文转写模型 · 标准所在的文件夹，其中须有 config.json、vocab.json、model.safetensors。"));
        }
        QVERIFY(!QFile::exists(base.path() + QStringLiteral("/root/models")));
    }

    // A folder where the weights go: nothing is moved in, and the reason is the true one.
    void aFolderInTheWayChangesNothing()
    {
        QTemporaryDir base;
        const QString root = base.path() + QStringLiteral("/root");
        const LocalModel model = speech();
        // The weights are the last of the three files. An install that moved files in one after
        // another and met the obstacle at the end would already have placed config.json and
        // vocab.json, which the loop below would find.
        const QString weights = model.files.last().file(root);
        QVERIFY(QDir().mkpath(weights));
        QString message;
        try {
            model.installFrom(root, offer(base.path(), LocalModel::Kind::speech, QStringLiteral("good")));
        } catch (const std::exception &failure) {
            message = errorText(failure);
        }
        // The path and the word for a folder must both be there, so that the user learns what to
        // move away. The next check rules out a message that blames disk space.
        QVERIFY2(message.contains(weights) && message.contains(QStringLiteral("文件夹")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("磁盘空间")), qPrintable(message));
        // isFile() is the right question here: the folder made above does exist at the path of the
        // weights, so exists() would be true for it.
        for (const ServiceModel &file : model.files)
            QVERIFY2(!QFileInfo(file.file(root)).isFile(), qPrintable(file.path));
        QCOMPARE(staged(root), QStringList());
    }

    // A copy killed on its way in leaves its temporary of a process that is no more, which
    // the next start removes: the model is then not installed, not incomplete.
    void aKilledInstallIsNotInstalled()
    {
        QTemporaryDir base;
        const Locations where{base.filePath(QStringLiteral("bin")), base.filePath(QStringLiteral("share")), base.path()};
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted(10000));
        // The number has to be read between start and finish, because processId() gives 0 once the
        // process has ended. Waiting for the finish afterwards makes sure that it belongs to no
        // running child when the clean-up looks.
        const QString gone = QString::number(ended.processId());
        QVERIFY(ended.waitForFinished(10000));
        const QString folder = where.root + QStringLiteral("/models/whisper-small");
        // The process number in the name is what ties the copy to its owner. Nothing else lies in
        // the folder, so once the copy is gone the model has to count as missing with 0 bytes on
        // disk, although 800,000 were there before.
        QVERIFY(support::write(folder + QStringLiteral("/.download-") + gone + QStringLiteral("-0a1b.download"),
                               QByteArray(800 * 1000, 'w')));

        Leftovers::removeAbandoned(where);
        const ModelStatus status = speech().status(where.root);
        QCOMPARE(status.state, LocalModel::State::missing);
        QCOMPARE(LocalModel::text(status.state), QStringLiteral("未安装"));
        QCOMPARE(status.onDisk, 0);
    }

    // The speech folder lies inside the models folder, next to the analysis file, so removing one
    // model must not reach up and take the other. Both are installed first, then removed one at a
    // time with the state checked in between.
    void removeTakesOnlyItsOwn()
    {
        QTemporaryDir base;
        const QString root = base.path();
        analysis().installFrom(root, offer(base.path(), LocalModel::Kind::analysis, QStringLiteral("good")));
        speech().installFrom(root, offer(base.path(), LocalModel::Kind::speech, QStringLiteral("good")));
        // This file is not in the model's list, yet it has to go too: the check further down wants
        // the whole whisper-small folder gone, which a file left behind would prevent.
        QVERIFY(support::write(root + QStringLiteral("/models/whisper-small/ggml-model-q8_0.bin"), "converted"));

        speech().remove(root);
        QCOMPARE(speech().state(root), LocalModel::State::missing);
        QCOMPARE(speech().onDisk(root), 0);
        QVERIFY(!QFile::exists(root + QStringLiteral("/models/whisper-small")));
        QCOMPARE(analysis().state(root), LocalModel::State::installed);

        analysis().remove(root);
        QCOMPARE(analysis().state(root), LocalModel::State::missing);
        analysis().remove(root); // nothing there is nothing to do
    }

    // Tells the two checks apart. state() stays "installed" as long as the sizes fit, while
    // damage() reads the content and gives either nullopt for a sound model or a text naming the
    // file at fault.
    void damageIsTheDigest()
    {
        QTemporaryDir base;
        const QString root = base.path();
        const LocalModel model = speech();
        model.installFrom(root, offer(base.path(), LocalModel::Kind::speech, QStringLiteral("good")));
        QCOMPARE(model.damage(root), std::nullopt);

        const QString weights = model.files.last().file(root);
        QByteArray bytes = read(weights);
        // Changes one bit and leaves the length at 2000. With seed 4 byte 10 is (70 + 4) % 251 =
        // 74, and the toggled bit of 64 makes it 10.
        bytes[10] = char(bytes.at(10) ^ 0x40);
        QVERIFY(support::write(weights, bytes));
        QCOMPARE(model.state(root), LocalModel::State::installed); // the size is still right
        const std::optional<QString> damage = model.damage(root);
        QVERIFY(damage.has_value());
        QVERIFY2(damage->contains(weights) && damage->contains(QStringLiteral("SHA-256 校验不符")), qPrintable(*damage));
    }

    // A row fills either hub, for an address that is accepted, or message, for one that is
    // refused. Blanks around the text are dropped before it is judged, so two blanks count as
    // nothing typed. Plain http passes for the loopback address and is refused for another host.
    void hubAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("hub"); // empty: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("a bare host means https") << QStringLiteral(" hf-mirror.com ") << QStringLiteral("https://hf-mirror.com") << QString();
        QTest::newRow("a path of its own, slash dropped")
            << QStringLiteral("https://m.example.cn/hf/") << QStringLiteral("https://m.example.cn/hf") << QString();
        QTest::newRow("http to this machine") << QStringLiteral("http://127.0.0.1:8080") << QStringLiteral("http://127.0.0.1:8080")
                                              << QString();
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://hf-mirror.com") << QString()
                                              << QStringLiteral("下载地址须以 https:// 开头");
        QTest::newRow("another scheme") << QStringLiteral("ftp://hf-mirror.com") << QString()
                                        << QStringLiteral("下载地址须以 https:// 开头");
        QTest::newRow("a query") << QStringLiteral("https://hf-mirror.com/?a=1") << QString() << QStringLiteral("不带 ?、#");
        QTest::newRow("nothing") << QStringLiteral("  ") << QString() << QStringLiteral("请填写下载地址");
    }

    void hubAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(QString, hub);
        QFETCH(QString, message);
        QString got;
        QString failure;
        try {
            got = ModelHub::parse(typed).toString();
        } catch (const RecordingError &error) {
            failure = error.message();
        }
        // After a refusal got is still empty, which matches the empty hub of such a row. For an
        // accepted address the text has to match in full, so an unexpected refusal fails here as
        // well.
        QCOMPARE(got, hub);
        if (!message.isEmpty())
            QVERIFY2(failure.contains(message), qPrintable(failure));
    }

    // Follows one choice through its life: the default, a mirror set and stored, its effect on the
    // address of a file, and the return to the default. The steps build on each other, since each
    // one works on the preferences the previous step left.
    void hubIsKeptInThePreferences()
    {
        support::TemporaryPreferences kept;
        Preferences &preferences = kept.preferences;
        // The build's own host, without the path it pins.
        QCOMPARE(ModelHub::standard().host(), ServiceModel::release().host());
        QCOMPARE(ModelHub::standard().path(), QString());
        QCOMPARE(ModelHub::current(preferences), ModelHub::standard());

        ModelHub::set(preferences, ModelHub::parse(QStringLiteral("hf-mirror.com")));
        QCOMPARE(ModelHub::current(preferences).toString(), QStringLiteral("https://hf-mirror.com"));
        QCOMPARE(kept.settings.value(QStringLiteral("modelHub")).toString(),
                 QStringLiteral("https://hf-mirror.com"));

        // Files on the build's hub come from the mirror now; a file from anywhere else does not move.
        ServiceModel onHub = analysis().files.first();
        // The address made by fileOf() is replaced by the release's own, so that this file surely
        // lies on the build's hub.
        onHub.source = ServiceModel::release().source;
        // The mirror's address takes the place of the hub's, while the path of the file is carried
        // over unchanged.
        QCOMPARE(ModelHub::apply(onHub, preferences).source.toString(),
                 QStringLiteral("https://hf-mirror.com") + ServiceModel::release().source.path());
        ServiceModel elsewhere = onHub;
        elsewhere.source = QUrl(QStringLiteral("http://127.0.0.1:9/m.gguf"));
        QCOMPARE(ModelHub::apply(elsewhere, preferences), elsewhere);

        // Setting the standard address again leaves no choice behind.
        ModelHub::set(preferences, ModelHub::standard());
        QCOMPARE(ModelHub::current(preferences), ModelHub::standard());
        // The default is kept as the absence of the key, not as a stored copy of the address. With
        // no key, current() gives the standard hub and apply() hands the file back as it was.
        QVERIFY(!kept.settings.contains(QStringLiteral("modelHub")));
        QCOMPARE(ModelHub::apply(onHub, preferences), onHub);
    }

private:
    // A member, so that the folder lasts as long as the test object: the isolated preferences
    // depend on it in each test, and it is deleted with the object.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(tst_LocalModel)
#include "tst_LocalModel.moc"
