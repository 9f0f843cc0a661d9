// Writes onto a full disk: a small tmpfs that the test mounts (as root) and fills. Every
// write must fail with a message that says so and leave the old file as it was.

#include "desk/Desk.h"
#include "library/models/LocalModel.h"
#include "library/store/RecordingStore.h"
#include "records/RecordingError.h"
#include "support/Fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace support;

namespace {

// Brings a small disk to the point where a write cannot finish and checks what the program leaves
// behind. Each test prepares its files while there is space, fills the disk down to a given room,
// runs one operation, and then looks at the message and at the folder. Saving, importing and
// installing a model report the failure by an exception, while search and export report it through
// the desk's own state. The order matters: whatever is to survive must be written, and its bytes
// read, before the disk is filled.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Names of unfinished writes directly in the folder. Hidden files are listed as well, since a
// temporary name may begin with a dot, and ".part" counts anywhere in the name.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part"));
}

} // namespace

class tst_FullDisk final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordSaveKeepsTheOldRecord_data()
    {
        QTest::addColumn<int>("room");
        // The two rows fail at different moments: with no room nothing of the new record can be
        // written, with a little room the write begins and breaks off.
        QTest::newRow("disk full") << 0;
        QTest::newRow("room for part of the record") << 1;
    }

    void recordSaveKeepsTheOldRecord()
    {
        QFETCH(int, room);
        SmallDisk disk;
        // Without the right to mount, the test is reported as skipped, not as passed.
        if (!disk.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        const QString library = disk.path(QStringLiteral("mine"));
        Recording before = recording(QStringLiteral("a"), QStringLiteral("2025-03-07"), QStringLiteral("09:30"), 60,
                                     lines({{0, "第一句。"}}));
        QVERIFY(QDir().mkpath(library + QStringLiteral("/a")));
        RecordingStore::save(before, library);
        const QString record = library + QStringLiteral("/a/record.json");
        // The bytes are kept before the disk is filled, as the measure for the comparison after
        // the failed save.
        const QByteArray old = contents(record);
        QVERIFY(disk.fill(room));

        Recording after = before;
        // Two thousand lines make the new record far larger than the room left. The size check
        // after the loop guards this, so that a more compact format could not let the save succeed
        // unnoticed.
        for (int i = 0; i < 2000; ++i)
            after.segments.append({double(i), QStringLiteral("校对后的第 %1 句。").arg(i)});
        QVERIFY(after.toJsonBytes().size() > 4 * SmallDisk::page);
        try {
            RecordingStore::save(after, library);
            // By default QFAIL returns from the test and does not throw, so a save that succeeds
            // is not taken for the expected error in the catch below.
            QFAIL("saving onto a full disk reported success");
        } catch (const std::runtime_error &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("磁盘已满")), error.what());
        }
        QCOMPARE(contents(record), old);
        QCOMPARE(leftovers(library + QStringLiteral("/a")), QStringList());
        // Beyond equal bytes, the library must still load and hold just the old recording, so the
        // failed save has not added an entry either.
        QCOMPARE(RecordingStore::load(library), QList<Recording>{before});
    }

    void importLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("room");
        QTest::newRow("no room for the copy") << 0;
        // This room lies between the two sizes: the copy of the source fits, the working audio
        // beside it does not. Changing the length or rate of the tone moves both sizes and may
        // need another room.
        QTest::newRow("room for the copy, not for the working audio") << 3;
    }

    void importLeavesNothingBehind()
    {
        QFETCH(int, room);
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        // The source lies on another disk, so it takes no room from the small one and stays
        // readable when that is full.
        QTemporaryDir elsewhere;
        const QString source = elsewhere.filePath(QStringLiteral("周会.wav"));
        QVERIFY(write(source, tone(0.3, 8000))); // 4.8 kB, its working copy twice that
        const QString library = disk.path(QStringLiteral("mine"));
        // The library folder is made before the fill, as a new folder could need space too.
        QVERIFY(QDir().mkpath(library));
        QVERIFY(disk.fill(room));

        try {
            RecordingStore::add(source, library, QStringLiteral("周会"), QStringLiteral("2025-03-07"),
                                QStringLiteral("09:30"), QStringLiteral("录音卡"), SetClock().now());
            QFAIL("an import onto a full disk reported success");
        } catch (const std::exception &error) {
            const QString message = errorText(error);
            QVERIFY2(message.contains(QStringLiteral("磁盘已满")), qPrintable(message));
            QVERIFY2(!message.contains(source), qPrintable(message)); // the recording is not at fault
        }
        // Stricter than leftovers: folders and hidden entries count as well, so a recording folder
        // left empty would also fail here.
        QCOMPARE(QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // The search index cannot be written; the library is shown all the same, and an index
    // made before the disk filled answers as it is.
    void searchOnAFullDisk_data()
    {
        QTest::addColumn<bool>("madeBefore");
        QTest::newRow("no index yet: unavailable") << false;
        QTest::newRow("an index made before: answers from it") << true;
    }

    void searchOnAFullDisk()
    {
        QFETCH(bool, madeBefore);
        SmallDisk disk(1024 * 1024); // room for the index made before
        if (!disk.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        const Locations locations{QString(), QString(), disk.path(QStringLiteral("root"))};
        Recording recording;
        recording.id = QStringLiteral("a1");
        recording.title = QStringLiteral("周会");
        recording.date = QStringLiteral("2025-03-07");
        recording.time = QStringLiteral("09:30");
        recording.duration = 60;
        recording.segments = lines({{1, "报价单周五发。"}});
        QVERIFY(QDir().mkpath(locations.library() + QStringLiteral("/a1")));
        RecordingStore::save(recording, locations.library());
        FakeDialogs dialogs;
        support::TemporaryPreferences preferences;
        const SetClock clock;
        // This desk lives only in this block. It is gone before the disk is filled, so the desk
        // made afterwards can answer only from what was stored.
        if (madeBefore) {
            Desk before(dialogs, silentPlayers(60), locations, preferences.preferences, clock);
            before.load(Day::parse(recording.date), std::nullopt, false);
            before.search().setSearchText(QStringLiteral("报价"));
            // The index is made in the background, so the hit is waited for; on a timeout the
            // search status is printed.
            QTRY_VERIFY2(before.search().searchHits().size() == 1, qPrintable(before.search().searchStatus()));
        }
        QVERIFY(disk.fill(0));

        Desk desk(dialogs, silentPlayers(60), locations, preferences.preferences, clock);
        desk.load(Day::parse(recording.date), std::nullopt, false);
        // The recording comes from the library folder and must be shown whether or not the index
        // can be written.
        QCOMPARE(desk.shownDay().records().size(), 1);
        desk.search().setSearchText(QStringLiteral("报价"));
        if (madeBefore) {
            QTRY_COMPARE(desk.search().searchHits().size(), 1);
            QCOMPARE(desk.search().searchHits().first().text, QStringLiteral("报价单周五发。"));
            // The checks below are for a search without an index; with one, the hit and its text
            // are the whole result.
            return;
        }
        QTRY_VERIFY(desk.search().searchStatus().startsWith(QStringLiteral("搜索暂不可用：")));
        QVERIFY2(desk.search().searchStatus().contains(QStringLiteral("磁盘已满")), qPrintable(desk.search().searchStatus()));
        QCOMPARE(desk.search().searchHits(), QList<SearchHit>());
    }

    // The user's own model file onto a disk without room for it: refused, nothing left.
    void modelFromAFileLeavesNothingBehind()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        QTemporaryDir elsewhere;
        // 40 KiB is much more than the room of 2 left later, so the copy breaks off partway.
        const QByteArray content(40 * 1024, 'g');
        const QString given = elsewhere.filePath(QStringLiteral("模型.gguf"));
        QVERIFY(write(given, content));
        ServiceModel file;
        file.path = QStringLiteral("models/test.gguf");
        file.bytes = content.size();
        // Size and checksum are taken from the same content, so the file matches its description
        // and the full disk is the only reason left to refuse it.
        file.sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        const LocalModel model{LocalModel::Kind::analysis, {file}};
        const QString root = disk.path(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/models")));
        QVERIFY(disk.fill(2));

        try {
            model.installFrom(root, given);
            QFAIL("installed onto a full disk");
        } catch (const std::exception &failure) {
            QVERIFY2(errorText(failure).contains(QStringLiteral("磁盘已满")), failure.what());
        }
        QCOMPARE(QDir(root + QStringLiteral("/models")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // The model must count as missing after the failure, so no partly copied file is taken for
        // an installed one.
        QCOMPARE(model.state(root), LocalModel::State::missing);
    }

    void exportKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("device");
        QTest::newRow("onto a full disk") << false;
        QTest::newRow("onto a device that is always full") << true;
    }

    void exportKeepsTheOldFile()
    {
        QFETCH(bool, device);
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("cannot mount a tmpfs here (needs root)");
        Install install("");
        FakeDialogs dialogs;
        Desk desk(dialogs, silentPlayers(1), install.locations, install.preferences, install.clock);
        // A device node of the test's own, the same as /dev/full: a writer that renamed
        // over it would replace only this one.
        const QString target = disk.path(device ? QStringLiteral("full") : QStringLiteral("日报.txt"));
        // Character device 1, 7 is the one behind /dev/full on Linux: each write to it fails for
        // lack of space. That is why only the other row needs an old report and a filled disk.
        if (device)
            QCOMPARE(QProcess::execute(QStringLiteral("mknod"), {target, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("7")}), 0);
        if (!device) {
            QVERIFY(write(target, "an older report"));
            QVERIFY(disk.fill(0));
        }
        dialogs.saveTo = target;

        // Unlike the store, this call is not expected to throw; the failure has to appear in
        // desk.error().
        desk.takeReport(true);

        QVERIFY2(desk.error() && desk.error()->contains(QStringLiteral("磁盘已满")),
                 qPrintable(desk.error().value_or(QStringLiteral("(no error)"))));
        // Had the export been written elsewhere and renamed over the target, a regular file would
        // now stand where the device node was.
        if (device)
            QVERIFY(!QFileInfo(target).isFile());
        else
            QCOMPARE(contents(target), QByteArray("an older report"));
        // The target lies at the top of the small disk, so an unfinished export beside it would be
        // found here.
        QCOMPARE(leftovers(disk.path(QString())), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_FullDisk)
#include "tst_FullDisk.moc"
