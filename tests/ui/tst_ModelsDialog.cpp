// The models dialog over a Desk whose models are small files in a temporary store: the
// state and size each row shows, which buttons it offers, and what its buttons do.

#include "support/Fixtures.h"
#include "ui/MainWindow.h"
#include "ui/ModelsDialog.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using Kind = LocalModel::Kind;
using State = LocalModel::State;

// The size and SHA-256 are computed from the content itself, so a store file holding exactly these
// bytes counts as installed, while a shorter one does not. The path serves both as the tail of the
// download address and as the place under the store root.
ServiceModel fileOf(const QString &path, const QByteArray &content)
{
    ServiceModel file;
    file.source = QUrl(QStringLiteral("https://huggingface.co/x/resolve/1/") + path);
    file.path = path;
    file.bytes = content.size();
    file.sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    return file;
}

// The figures in the tables follow from these lengths in decimal megabytes: 2,500,000 bytes read
// 2.5 MB, and the speech model's 1,000 + 3,000,000 = 3,001,000 bytes read 3.0 MB. Changing a
// length here means changing the expected texts too.
const QByteArray gguf(2'500'000, 'g');
const QByteArray config(1'000, 'c');
const QByteArray weights(3'000'000, 'w');

// A Desk over a store of its own; the engine is never asked here.
struct Store
{
    support::Install install{"process.stdout.write('{}');"};
    support::FakeDialogs dialogs;
    // Declared last because its initialiser uses the two members above. Members are built in
    // declaration order and destroyed in reverse, so the Desk goes first.
    Desk desk{dialogs, support::silentPlayers(1), install.locations, install.preferences, install.clock};

    // Replaces the analysis and standard speech models before a test builds its dialog. The
    // accurate speech model is not replaced here, which is why its test looks at the end of the
    // size text alone.
    Store()
    {
        desk.models().setAnalysisModel(fileOf(QStringLiteral("models/test.gguf"), gguf));
        desk.models().setSpeechModel({fileOf(QStringLiteral("models/whisper-small/config.json"), config),
                             fileOf(QStringLiteral("models/whisper-small/model.safetensors"), weights)});
    }

    // Writes straight to the disk without telling Models, so call it before the dialog is built.
    // The path is relative to the store root, in the same form as the paths given to fileOf.
    void put(const QString &path, const QByteArray &content) const
    {
        support::write(install.locations.root + QLatin1Char('/') + path, content);
    }
};

} // namespace

// Each test makes its own Store, so files and words from one do not reach the next. The Store is
// declared before the window or dialog, which is therefore destroyed while the Desk it works on
// still exists.
class tst_ModelsDialog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the tests. A failed check here stops the whole run, so no test
    // goes on without the temporary home.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        support::isolatePreferences(m_home);
    }

    void fileMenuOpensIt()
    {
        Store store;
        MainWindow window(store.desk);
        QCOMPARE(window.modelsAction()->text(), QStringLiteral("本机模型…"));
        // Triggering the action stands for choosing the menu entry. The dialog is then found as a
        // child of the window, so this test also relies on the window being its parent.
        window.modelsAction()->trigger();
        const QList<ModelsDialog *> open = window.findChildren<ModelsDialog *>();
        QCOMPARE(open.size(), 1);
        QVERIFY(open.first()->isVisible());
        window.modelsAction()->trigger(); // the open one comes forward, no second one
        QCOMPARE(window.findChildren<ModelsDialog *>().size(), 1);
        open.first()->close();
    }

    void rowsShowTheStore_data()
    {
        QTest::addColumn<QStringList>("present"); // files put in the store, "!" before one of the wrong size
        QTest::addColumn<QStringList>("states");  // analysis, speech
        QTest::addColumn<QStringList>("sizes");
        // Six flags in one list: the three buttons of the analysis row, then the three of the
        // speech row.
        QTest::addColumn<QList<bool>>("enabled"); // per row: download, from files, remove
        QTest::newRow("nothing installed")
            << QStringList{} << QStringList{QStringLiteral("未安装"), QStringLiteral("未安装")}
            << QStringList{QStringLiteral("占用 0.0 MB · 完整约 2.5 MB"), QStringLiteral("占用 0.0 MB · 完整约 3.0 MB · 转写时占内存约 0.8 GB")}
            << QList<bool>{true, true, false, true, true, false};
        // The config file alone is 1,000 of 3,001,000 bytes, which rounds to 0.0 MB. The state and
        // the remove button must still show that something is there, so neither can be judged from
        // the rounded figure.
        QTest::newRow("analysis installed, speech half there")
            << QStringList{QStringLiteral("models/test.gguf"), QStringLiteral("models/whisper-small/config.json")}
            << QStringList{QStringLiteral("已安装"), QStringLiteral("文件不完整")}
            << QStringList{QStringLiteral("占用 2.5 MB · 完整约 2.5 MB"), QStringLiteral("占用 0.0 MB · 完整约 3.0 MB · 转写时占内存约 0.8 GB")}
            << QList<bool>{false, false, true, true, true, true};
        // The "!" file is cut to 1,000,000 bytes, hence 1.0 of 2.5 MB. A partial model offers all
        // three buttons: it can be completed by download or from files, or removed.
        QTest::newRow("a short analysis file, speech installed")
            << QStringList{QStringLiteral("!models/test.gguf"), QStringLiteral("models/whisper-small/config.json"),
                           QStringLiteral("models/whisper-small/model.safetensors")}
            << QStringList{QStringLiteral("文件不完整"), QStringLiteral("已安装")}
            << QStringList{QStringLiteral("占用 1.0 MB · 完整约 2.5 MB"), QStringLiteral("占用 3.0 MB · 完整约 3.0 MB · 转写时占内存约 0.8 GB")}
            << QList<bool>{true, true, true, false, false, true};
        // The recogniser's converted file (1 MB here) beside the kept source files counts
        // in both figures.
        QTest::newRow("speech installed and converted")
            << QStringList{QStringLiteral("models/whisper-small/config.json"),
                           QStringLiteral("models/whisper-small/model.safetensors"),
                           QStringLiteral("!models/whisper-small/ggml-small-q8_0.bin")}
            << QStringList{QStringLiteral("未安装"), QStringLiteral("已安装")}
            << QStringList{QStringLiteral("占用 0.0 MB · 完整约 2.5 MB"), QStringLiteral("占用 4.0 MB · 完整约 4.0 MB · 转写时占内存约 0.8 GB")}
            << QList<bool>{true, true, false, false, false, true};
    }

    void rowsShowTheStore()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, states);
        QFETCH(QStringList, sizes);
        QFETCH(QList<bool>, enabled);
        Store store;
        // Taken by value because the "!" mark is cut off the copy before it is used as a path.
        for (QString path : present) {
            const bool wrong = path.startsWith(QLatin1Char('!'));
            if (wrong)
                path.remove(0, 1);
            // Content goes by the file ending, and whatever is neither .gguf nor .json gets the
            // weights. The converted .bin file is therefore 1,000,000 bytes of weights, and the
            // speech total becomes 3,001,000 + 1,000,000 = 4,001,000 bytes, shown as 4.0 MB.
            const QByteArray content = path.endsWith(QLatin1String(".gguf")) ? gguf
                : path.endsWith(QLatin1String(".json")) ? config : weights;
            // Cutting to 1,000,000 bytes shortens the analysis file and the weights, but a config
            // of 1,000 bytes would stay whole, so "!" before a .json path would not make it wrong.
            store.put(path, wrong ? content.left(1'000'000) : content);
        }
        ModelsDialog dialog(store.desk.models());
        QStringList gotStates, gotSizes;
        QList<bool> gotEnabled;
        // The order must match the table columns, analysis before speech. The accurate speech row
        // is left to speechChoiceAndWordsAreKept.
        for (const Kind kind : {Kind::analysis, Kind::speech}) {
            const ModelsDialog::Row row = dialog.row(kind);
            gotStates << row.state->text();
            gotSizes << row.size->text();
            gotEnabled << row.download->isEnabled() << row.fromFiles->isEnabled() << row.remove->isEnabled();
        }
        QCOMPARE(gotStates, states);
        QCOMPARE(gotSizes, sizes);
        QCOMPARE(gotEnabled, enabled);
    }

    // The command line adds a word while the dialog is open: saving the dialog keeps it,
    // and what the dialog took out stays out.
    void wordsAddedElsewhereSurviveTheEditor()
    {
        Store store;
        store.desk.models().setSpeechWords({QStringLiteral("刘锦丽"), QStringLiteral("旧词")});
        ModelsDialog dialog(store.desk.models());
        // A second settings object on the same file plays the command line. It is changed after
        // the dialog has read its words, so the dialog's starting list is out of date by the time
        // it saves.
        QSettings elsewhere(store.install.settings.fileName(), QSettings::IniFormat);
        Preferences command(elsewhere);
        QVERIFY(command.changeSpeechWords([](const QStringList &words) { return words + QStringList{QStringLiteral("科锐达")}; }));

        // The dialog began with 刘锦丽 and 旧词, and the store now also has 科锐达. The typed text drops
        // 旧词 and adds 灰度发布. Saving must apply that difference, not write the text as it is: the
        // typed words come first, then the one added elsewhere.
        dialog.wordsField()->setPlainText(QStringLiteral("刘锦丽\n灰度发布"));
        QTest::mouseClick(dialog.wordsButton(), Qt::LeftButton);
        const QStringList kept{QStringLiteral("刘锦丽"), QStringLiteral("灰度发布"), QStringLiteral("科锐达")};
        QCOMPARE(store.desk.models().speechWords(), kept);
        QCOMPARE(dialog.wordsField()->toPlainText(), kept.join(QLatin1Char('\n')));
        // Brings the second settings object up to date with the file before it is asked for the
        // words.
        elsewhere.sync();
        QCOMPARE(command.speechWords(), kept);
    }

    void wordsKeptByAnEarlierVersionAreRead()
    {
        Store store;
        // Writes the list under the settings key directly, going round Models, so that the reads
        // below have to find it there.
        store.install.settings.setValue(QStringLiteral("speech/words"), QStringList{QStringLiteral("刘锦丽"), QStringLiteral("科锐达")});
        store.install.settings.sync();
        QCOMPARE(store.desk.models().speechWords(), (QStringList{QStringLiteral("刘锦丽"), QStringLiteral("科锐达")}));
        // The first change moves them into their own file.
        QVERIFY(store.desk.models().editSpeechWords(store.desk.models().speechWords(), {QStringLiteral("刘锦丽")}));
        // With the key gone, the earlier list cannot come back: 科锐达, removed by the edit, would
        // otherwise still be stored under it.
        QVERIFY(!store.install.settings.contains(QStringLiteral("speech/words")));
        QCOMPARE(store.desk.models().speechWords(), QStringList{QStringLiteral("刘锦丽")});
    }

    void speechChoiceAndWordsAreKept()
    {
        Store store;
        ModelsDialog dialog(store.desk.models());
        const ModelsDialog::Row accurate = dialog.row(Kind::accurateSpeech);
        QCOMPARE(accurate.state->text(), QStringLiteral("未安装"));
        QVERIFY2(accurate.size->text().endsWith(QStringLiteral(" · 转写时占内存约 1.9 GB")), qPrintable(accurate.size->text()));
        QCOMPARE(dialog.speechChoice()->currentIndex(), 0);

        // Made after the dialog, so the count below covers the choice alone and not anything sent
        // while the dialog was built.
        QSignalSpy changed(&store.desk.models(), &Models::modelsChanged);
        dialog.speechChoice()->setCurrentIndex(1);
        // QComboBox sends activated when a user picks an entry, not when code sets the index, so
        // the test sends it by hand after moving the index.
        Q_EMIT dialog.speechChoice()->activated(1);
        QCOMPARE(store.desk.models().speechChoice(), RecordingStore::SpeechModel::Choice::accurate);
        QCOMPARE(store.install.preferences.speechModel(), QStringLiteral("accurate"));
        QCOMPARE(changed.size(), 1);

        // Five lines become three words: the blank line goes, the spaces round 科锐达 are trimmed,
        // and the second 刘锦丽 is dropped while the first keeps its place. The label's count of 3 is
        // taken after this tidying.
        dialog.wordsField()->setPlainText(QStringLiteral("刘锦丽\n\n 科锐达 \n刘锦丽\n灰度发布"));
        // Asks isHidden and not isVisible because the dialog itself is not shown here. A child of
        // an unshown dialog is never visible, so isVisible could not tell the two states apart.
        QVERIFY(dialog.wordsSavedLabel()->isHidden());
        QTest::mouseClick(dialog.wordsButton(), Qt::LeftButton);
        const QStringList kept{QStringLiteral("刘锦丽"), QStringLiteral("科锐达"), QStringLiteral("灰度发布")};
        QCOMPARE(store.desk.models().speechWords(), kept);
        QCOMPARE(dialog.wordsField()->toPlainText(), kept.join(QLatin1Char('\n')));
        // It says it saved, until the list is changed again.
        QVERIFY(!dialog.wordsSavedLabel()->isHidden());
        QCOMPARE(dialog.wordsSavedLabel()->text(), QStringLiteral("已保存 3 个"));
        dialog.wordsField()->appendPlainText(QStringLiteral("新词"));
        QVERIFY(dialog.wordsSavedLabel()->isHidden());

        // A dialog opened later shows what is kept.
        ModelsDialog again(store.desk.models());
        QCOMPARE(again.speechChoice()->currentIndex(), 1);
        QCOMPARE(again.wordsField()->toPlainText(), kept.join(QLatin1Char('\n')));
        store.desk.models().setSpeechChoice(RecordingStore::SpeechModel::Choice::standard);
        store.desk.models().setSpeechWords({});
        // Choosing the standard model leaves no stored value, so the preference reads as absent
        // and not as a name for the standard model.
        QCOMPARE(store.install.preferences.speechModel(), std::nullopt);
    }

    void installFromFilesThenRemove()
    {
        Store store;
        ModelsDialog dialog(store.desk.models());
        const ModelsDialog::Row row = dialog.row(Kind::analysis);
        // The offered file has another name than the model's path, models/test.gguf, yet installs,
        // because its bytes are the ones the model was described with.
        const QString offered = store.install.dir.filePath(QStringLiteral("Qwen3.gguf"));
        support::write(offered, gguf);
        store.dialogs.existing = offered;

        QTest::mouseClick(row.fromFiles, Qt::LeftButton);
        // The install goes on after the click returns, so this waits for the state with the event
        // loop running. The checks below rely on it having finished.
        QTRY_COMPARE(row.state->text(), QStringLiteral("已安装"));
        QVERIFY(!store.desk.error());
        QCOMPARE(store.dialogs.existingTitles, QStringList{QStringLiteral("选择本机分析模型文件（GGUF）")});
        QVERIFY(!row.download->isEnabled());
        QVERIFY(row.remove->isEnabled());

        // The answer must be set before the click, because the question is asked and answered
        // inside it. The removal is also finished by then, so the checks that follow need no
        // waiting.
        store.dialogs.consent = true;
        QTest::mouseClick(row.remove, Qt::LeftButton);
        QCOMPARE(store.dialogs.questions.last().first(), QStringLiteral("移除本机分析模型？"));
        QCOMPARE(row.state->text(), QStringLiteral("未安装"));
        QCOMPARE(row.size->text(), QStringLiteral("占用 0.0 MB · 完整约 2.5 MB"));
        QVERIFY(!row.remove->isEnabled());
        QVERIFY(row.download->isEnabled());
    }

    void busyLocksTheButtons()
    {
        Store store;
        ModelsDialog dialog(store.desk.models());
        const QString offered = store.install.dir.filePath(QStringLiteral("big.gguf"));
        support::write(offered, gguf);
        store.dialogs.existing = offered;
        // While the file is checked, that model and the download address wait; the other
        // model does not.
        bool lockedWhileBusy = false;
        // The locked state is passing, so it is sampled at the moment the Desk reports the change.
        // Looking after the click could come too early or too late. The connection has to be made
        // before the click.
        connect(&store.desk, &Desk::busyChanged, &dialog, [&] {
            if (store.desk.busy() == QStringLiteral("正在检查本机分析模型…"))
                lockedWhileBusy = !dialog.row(Kind::analysis).fromFiles->isEnabled()
                    && !dialog.row(Kind::analysis).remove->isEnabled() && !dialog.hubField()->isEnabled()
                    && dialog.row(Kind::speech).download->isEnabled() && dialog.busyLabel()->text() == store.desk.busy();
        });
        QTest::mouseClick(dialog.row(Kind::analysis).fromFiles, Qt::LeftButton);
        QTRY_COMPARE(dialog.row(Kind::analysis).state->text(), QStringLiteral("已安装"));
        // Also fails if the checking message never appeared, since the flag then keeps its
        // starting value.
        QVERIFY(lockedWhileBusy);
        QVERIFY(dialog.row(Kind::speech).download->isEnabled());
    }

    void busyIsTheModelsOwn()
    {
        Store store;
        ModelsDialog dialog(store.desk.models());
        // The window's busy line for an import is not the models' work: the dialog leaves it out.
        bool importSeen = false;
        bool importShown = false;
        connect(&store.desk, &Desk::busyChanged, &dialog, [&] {
            if (!store.desk.busy().contains(QStringLiteral("正在导入…")))
                return;
            // Proves that the import message did come by. Without this flag the test would pass
            // even if no import had been reported.
            importSeen = true;
            // Once true it stays true, so a single showing during the import is enough to fail the
            // test, even if the line is cleared later.
            importShown = importShown || !dialog.busyLabel()->isHidden() || !dialog.busyLabel()->text().isEmpty();
        });
        const QString file = store.install.dir.filePath(QStringLiteral("周会.wav"));
        support::write(file, support::tone(0.3));
        store.desk.importSheet().setImports({file});
        // Runs the event loop until the import coroutine is done, so both flags are final when
        // they are checked.
        QCoro::waitFor(store.desk.addFiles(QDateTime(QDate(2026, 4, 2), QTime(9, 5)), QStringLiteral("录音卡")));
        QVERIFY(importSeen);
        QVERIFY(!importShown);
        QVERIFY(store.desk.models().busy().isEmpty());
    }

    void hubAddress()
    {
        Store store;
        ModelsDialog dialog(store.desk.models());
        QCOMPARE(dialog.hubField()->text(), ModelHub::standard().toString());

        dialog.hubField()->setText(QStringLiteral("hf-mirror.com"));
        QTest::mouseClick(dialog.hubButton(), Qt::LeftButton);
        QCOMPARE(dialog.hubField()->text(), QStringLiteral("https://hf-mirror.com"));
        QCOMPARE(store.desk.models().modelHub().toString(), QStringLiteral("https://hf-mirror.com"));
        // A later dialog, as after a restart, shows what was kept.
        QCOMPARE(ModelsDialog(store.desk.models()).hubField()->text(), QStringLiteral("https://hf-mirror.com"));

        dialog.hubField()->setText(QStringLiteral("http://hf-mirror.com"));
        QTest::keyClick(dialog.hubField(), Qt::Key_Return);
        // With no error the fallback is an empty string, which fails the check too, so this covers
        // both a missing error and a wrong one.
        QVERIFY(store.desk.error().value_or(QString()).startsWith(QStringLiteral("下载地址须以 https:// 开头")));
        QCOMPARE(dialog.hubField()->text(), QStringLiteral("https://hf-mirror.com"));

        ModelHub::set(store.desk.preferences(), ModelHub::standard());
    }

private:
    // The directory is deleted with this object, so it is a member and lasts as long as the test
    // object.
    QTemporaryDir m_home;
};

// The class is defined in this source file, so its moc output has to be included here as well,
// below the class.
QTEST_MAIN(tst_ModelsDialog)
#include "tst_ModelsDialog.moc"
