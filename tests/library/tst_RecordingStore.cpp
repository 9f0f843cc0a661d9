/*
 * Checks how recordings are kept on disk, one folder for each, named by its id and holding a
 * record.json. The tests lay out a library in a temporary folder, mostly by writing the files
 * directly, then run load, save, remove or the clean-up and compare both the result and what is
 * left on disk. A damaged record must not hide the sound ones, and neither links nor odd ids may
 * lead a removal out of its folder. No test shares a folder with another, so they can run in any
 * order.
 */
#include "support/Fixtures.h"

#include "library/base/Leftovers.h"
#include "library/store/RecordingStore.h"
#include "records/RecordingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

class tst_RecordingStore : public QObject
{
    Q_OBJECT

private:
    // Marks the row that wants a FIFO. QByteArrayLiteral takes the length from the literal, so the
    // leading zero byte is kept and the marker has five bytes. Built from a plain C string it
    // would end at that zero and be empty, which already stands for the row with a folder.
    static inline const QByteArray pipe = QByteArrayLiteral("\0pipe");

    // A record that loads without complaint: both lines start within the 12.5 seconds, and date
    // and time have the form the store accepts. Tests change a single field to get a single fault.
    // Without an import time the field stays unset, which the sorting test relies on.
    static Recording recording(const QString &id, const QString &date = QStringLiteral("2025-03-07"),
                               const QString &time = QStringLiteral("09:30"),
                               std::optional<QString> imported = std::nullopt)
    {
        Recording r;
        r.id = id;
        r.title = QStringLiteral("会议 ") + id;
        r.date = date;
        r.time = time;
        r.source = QStringLiteral("录音卡");
        r.duration = 12.5;
        r.peaks = {0, 41, 100};
        r.segments = {{0, QStringLiteral("大家好")}, {3.5, QStringLiteral("开始吧")}};
        r.imported = imported;
        return r;
    }

    // Puts a record into a folder of its own name, the way an import leaves it.
    static void place(const QString &library, const Recording &r, const QString &folder = {})
    {
        // A folder name of its own lets a test put a record where its id does not match, as the
        // hidden .trash folder does.
        const QString path = library + QLatin1Char('/') + (folder.isEmpty() ? r.id : folder);
        QVERIFY(QDir().mkpath(path));
        // Written directly rather than through RecordingStore::save, so the tests of load do not
        // depend on save and can store values it might refuse.
        writeFile(path + QStringLiteral("/record.json"), r.toJsonBytes());
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        // Comparing the count catches a write cut short. The bytes reach the disk when the file
        // object is destroyed at the end of this function, so a caller can load straight
        // afterwards.
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Keeps the order of the list, which is what the sorting test compares.
    static QStringList ids(const QList<Recording> &recordings)
    {
        QStringList result;
        for (const Recording &r : recordings)
            result.append(r.id);
        return result;
    }

private Q_SLOTS:
    void missingLibraryLoadsEmpty()
    {
        QTemporaryDir dir;
        QVERIFY(RecordingStore::load(dir.filePath(QStringLiteral("nowhere/mine"))).isEmpty());
        // Looks at the parent, not just the library: loading must create neither of the two.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    }

    void ignoresFoldersWithoutRecordStrayFilesAndHiddenEntries()
    {
        QTemporaryDir dir;
        const QString library = dir.path();
        place(library, recording(QStringLiteral("a1")));
        // Audio without a record.json is what an import cut short could leave. It is passed over
        // rather than taken for a recording.
        QVERIFY(QDir().mkpath(library + QStringLiteral("/interrupted")));
        writeFile(library + QStringLiteral("/interrupted/audio.wav"), "RIFF");
        writeFile(library + QStringLiteral("/stray.txt"), "not a recording");
        // Would fail the load with a mismatch if hidden folders were read.
        place(library, recording(QStringLiteral("elsewhere")), QStringLiteral(".trash"));
        writeFile(library + QStringLiteral("/.record.json"), "{");

        QCOMPARE(ids(RecordingStore::load(library)), QStringList{QStringLiteral("a1")});
    }

    void damagedRecordsAreSkippedAndNamed_data()
    {
        // Empty: record.json is a folder, so unreadable; pipe: a FIFO nobody writes to.
        QTest::addColumn<QByteArray>("bytes");
        // The id matches the folder the test uses, so in the row below the missing half is the
        // only thing wrong with it.
        const QByteArray whole = recording(QStringLiteral("bad")).toJsonBytes();
        QTest::newRow("cut short by a crash") << whole.left(whole.size() / 2);
        // One blank, not zero bytes: an empty array would make the test create a folder in place
        // of the file.
        QTest::newRow("empty") << QByteArray(" ");
        QTest::newRow("missing method")
            << QByteArray(R"({"id":"bad","title":"","date":"2025-03-07","time":"09:00","source":"",)"
                          R"("duration":1,"peaks":[],"segments":[]})");
        QTest::newRow("fraction in peaks")
            << QByteArray(R"({"id":"bad","title":"","date":"2025-03-07","time":"09:00","source":"",)"
                          R"("duration":1,"peaks":[0.5],"segments":[],"method":""})");
        // A sound record in the wrong place: it says a1 but lies in the folder "bad". Accepting it
        // would give two recordings with the same id, as a1 is there too.
        QTest::newRow("id of another folder") << recording(QStringLiteral("a1")).toJsonBytes();
        // Values nobody could have recorded.
        const auto with = [](auto change) {
            // Starts from a good record with the right id, so the changed field is the one fault
            // of the row. The dates and times cover both a right form with an impossible value,
            // such as 25:61, and a real value in the wrong form, such as 2025-3-7.
            Recording r = recording(QStringLiteral("bad"));
            change(r);
            return r.toJsonBytes();
        };
        QTest::newRow("no such day") << with([](Recording &r) { r.date = QStringLiteral("9999-99-99"); });
        QTest::newRow("day not a key") << with([](Recording &r) { r.date = QStringLiteral("2025-3-7"); });
        QTest::newRow("no such time") << with([](Recording &r) { r.time = QStringLiteral("25:61"); });
        QTest::newRow("time with seconds") << with([](Recording &r) { r.time = QStringLiteral("09:30:00"); });
        QTest::newRow("unreadable") << QByteArray();
        QTest::newRow("a pipe, read for ever") << pipe;
    }

    void damagedRecordsAreSkippedAndNamed()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        for (const char *id : {"a1", "b2", "c3"})
            place(dir.path(), recording(QString::fromLatin1(id)));
        const QString bad = dir.filePath(QStringLiteral("bad"));
        QVERIFY(QDir().mkpath(bad));
        // The value of the row decides what record.json is: a folder for empty bytes, a FIFO for
        // the marker, otherwise a file with just these bytes. Opening a FIFO for reading normally
        // blocks until somebody opens it for writing, so a load that did not tell it from a file
        // would hang here.
        if (bytes.isEmpty())
            QVERIFY(QDir().mkpath(bad + QStringLiteral("/record.json")));
        else if (bytes == pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(bad + QStringLiteral("/record.json")).constData(), 0600), 0);
        else
            writeFile(bad + QStringLiteral("/record.json"), bytes);

        QStringList skipped;
        QStringList loaded = ids(RecordingStore::load(dir.path(), &skipped));
        // The three good records share date and time, so their order is not what this test is
        // about.
        loaded.sort();
        QCOMPARE(loaded, (QStringList{QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3")}));
        QCOMPARE(skipped.size(), 1);
        // The entry begins with the full path of the folder in brackets, so that the user can find
        // it; the reason follows the colon.
        QVERIFY2(skipped.first().startsWith(QStringLiteral("「") + bad + QStringLiteral("」：")), qPrintable(skipped.first()));
        // The other two rows have nothing to read back: a folder has no bytes, and opening the
        // FIFO would block this test itself.
        if (!bytes.isEmpty() && bytes != pipe) {
            QFile file(bad + QStringLiteral("/record.json"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), bytes); // left for the user as it was
        }
        QVERIFY(RecordingStore::skippedMessage(skipped).contains(skipped.first()));
        QCOMPARE(RecordingStore::skippedMessage({}), QString());
    }

    // A length or a start no recording can have does not hide the recording: the length is
    // taken from its audio, such lines go, and the notes say so.
    void impossibleNumbersAreTakenFromWhatIsKnown_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("start"); // of the second line; the first is at 0
        QTest::addColumn<double>("read");  // the duration read
        QTest::addColumn<int>("lines");
        // The audio written by the test is two seconds long, which is where the 2.0 in the read
        // column comes from.
        QTest::newRow("negative duration") << -5.0 << 1.0 << 2.0 << 2;
        QTest::newRow("duration near the largest double") << 1.5e308 << 1.0 << 2.0 << 2;
        QTest::newRow("duration of 10^18 seconds") << 1e18 << 1.0 << 2.0 << 2;
        // Both corrections at once: the length becomes 2.0, and the line at 60 seconds then lies
        // past the end and goes, which leaves one.
        QTest::newRow("duration and a line beyond the audio") << 1e18 << 60.0 << 2.0 << 1;
        QTest::newRow("line before the start") << 2.0 << -1.0 << 2.0 << 1;
        QTest::newRow("line at 10^300 seconds") << 2.0 << 1e300 << 2.0 << 1;
        // The length of 1.5 differs from the two seconds of audio and is still kept. The audio is
        // asked when the stored number is impossible, not whenever the two disagree.
        QTest::newRow("possible values stay") << 1.5 << 1.0 << 1.5 << 2;
    }

    void impossibleNumbersAreTakenFromWhatIsKnown()
    {
        QFETCH(double, duration);
        QFETCH(double, start);
        QFETCH(double, read);
        QFETCH(int, lines);
        QTemporaryDir dir;
        Recording r = recording(QStringLiteral("odd"));
        r.duration = duration;
        r.segments = {{0, QStringLiteral("大家好")}, {start, QStringLiteral("开始吧")}};
        place(dir.path(), r);
        // The audio has to lie beside the record before the load, since the length is taken from
        // it.
        writeFile(dir.filePath(QStringLiteral("odd/audio.wav")), support::tone(2));

        QStringList skipped;
        const QList<Recording> loaded = RecordingStore::load(dir.path(), &skipped);
        // A corrected record counts as loaded, so it must not be listed among the skipped ones as
        // well.
        QCOMPARE(skipped, QStringList());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().duration, read);
        QCOMPARE(loaded.first().segments.size(), lines);
        // Notes are expected exactly when something was changed. For the line at -1 the length
        // stays 2.0, but one line is left instead of two, so there must be notes; with 1.5 and two
        // lines there must be none.
        QCOMPARE(loaded.first().notes.isEmpty(), read == duration && lines == 2);
        QCOMPARE(RecordingStore::notedMessage(loaded).isEmpty(), loaded.first().notes.isEmpty());
    }

    // The clean-up goes by the process number in a name: what belongs to a process that has ended
    // is removed, what belongs to a running one stays. Each kind of leftover is laid out for the
    // ended process, and several also for this one, before a single call sorts them.
    void abandonedWorkIsRemovedOwnedWorkKept()
    {
        QTemporaryDir dir;
        const Locations where{dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("share")), dir.path()};
        QProcess ended; // a process that was and is no more
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted(10000));
        // Read before the process ends, since processId() gives 0 afterwards. The wait below lets
        // it end and be collected, so the number stands for no running child.
        const QString gone = QString::number(ended.processId());
        QVERIFY(ended.waitForFinished(10000));
        // The test's own number is sure to belong to a running process.
        const QString mine = QString::number(QCoreApplication::applicationPid());
        const QString library = where.library();
        place(library, recording(QStringLiteral("a1")));
        const QStringList made{
            library + QStringLiteral("/.staging-") + gone + QStringLiteral("-0a1b"),
            library + QStringLiteral("/.staging-") + mine + QStringLiteral("-0a1b"),
            library + QStringLiteral("/.trash"),
        };
        for (const QString &folder : made) {
            QVERIFY(QDir().mkpath(folder));
            // A file inside makes sure that removing such a folder means removing its content too.
            writeFile(folder + QStringLiteral("/audio.wav"), "RIFF");
        }
        const QStringList files{
            where.root + QStringLiteral("/models/.download-") + gone + QStringLiteral("-0a1b.download"),
            where.root + QStringLiteral("/models/whisper-small/.download-") + gone + QStringLiteral("-0a1b.download"),
            where.root + QStringLiteral("/models/.download-") + mine + QStringLiteral("-0a1b.download"),
            where.root + QStringLiteral("/models/notes.download"),
            // A record save cut short at its rename, and one still being written.
            library + QStringLiteral("/.save-") + gone + QStringLiteral("-0a1b.part"),
            library + QStringLiteral("/.save-") + mine + QStringLiteral("-0a1b.part"),
            where.root + QStringLiteral("/.save-") + gone + QStringLiteral("-0a1b.part"),
        };
        for (const QString &file : files) {
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            writeFile(file, "part");
        }

        Leftovers::removeAbandoned(where);

        // The first folder belongs to the ended process and goes. The second is owned by this one,
        // and .trash carries no process number, so both stay.
        QCOMPARE(QFileInfo::exists(made[0]), false);
        QCOMPARE(QFileInfo::exists(made[1]), true);
        QCOMPARE(QFileInfo::exists(made[2]), true);
        QCOMPARE(QFileInfo::exists(files[0]), false);
        QCOMPARE(QFileInfo::exists(files[1]), false);
        QCOMPARE(QFileInfo::exists(files[2]), true);
        // The name ends in .download but lacks the hidden prefix and the number, so it counts as a
        // file of the user's and is left alone.
        QCOMPARE(QFileInfo::exists(files[3]), true);
        QCOMPARE(QFileInfo::exists(files[4]), false);
        QCOMPARE(QFileInfo::exists(files[5]), true);
        // A cut save is looked for directly under the root as well as in the library.
        QCOMPARE(QFileInfo::exists(files[6]), false);
        QCOMPARE(ids(RecordingStore::load(library)), QStringList{QStringLiteral("a1")});
    }

    // Placed out of order on purpose, with import times that contradict the dates, so that sorting
    // by the wrong key shows. Date comes first, then time, and the import time decides between
    // equals.
    void sortsByDateTimeThenImported()
    {
        QTemporaryDir dir;
        const QString day = QStringLiteral("2025-03-07");
        const QString nine = QStringLiteral("09:00");
        place(dir.path(), recording(QStringLiteral("late"), day, nine, QStringLiteral("2025-03-07T02:00:00Z")));
        place(dir.path(), recording(QStringLiteral("early"), day, nine, QStringLiteral("2025-03-07T01:00:00Z")));
        place(dir.path(), recording(QStringLiteral("none"), day, nine));
        place(dir.path(), recording(QStringLiteral("ten"), day, QStringLiteral("10:00")));
        // Imported two days after the nine o'clock ones, but recorded a minute before them, so it
        // still comes first.
        place(dir.path(), recording(QStringLiteral("eight"), day, QStringLiteral("08:59"),
                                    QStringLiteral("2025-03-09T00:00:00Z")));
        place(dir.path(), recording(QStringLiteral("before"), QStringLiteral("2025-03-06"),
                                    QStringLiteral("23:59"), QStringLiteral("2025-03-10T00:00:00Z")));
        place(dir.path(), recording(QStringLiteral("after"), QStringLiteral("2025-03-08"),
                                    QStringLiteral("00:00")));

        // Three records share nine o'clock: the one without an import time leads, then 01:00, then
        // 02:00. "before" opens the list although it was imported last.
        const QStringList expected{QStringLiteral("before"), QStringLiteral("eight"), QStringLiteral("none"),
                                   QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("ten"),
                                   QStringLiteral("after")};
        QCOMPARE(ids(RecordingStore::load(dir.path())), expected);
    }

    void saveThenLoadRoundTrips()
    {
        QTemporaryDir dir;
        Recording r = recording(QStringLiteral("a1"), QStringLiteral("2025-03-07"), QStringLiteral("09:30"),
                                QStringLiteral("2025-03-07T01:30:05Z"));
        r.failure = QStringLiteral("识别失败。");
        // The folder has to be there first, as save refuses to make it; see
        // saveNeverCreatesTheFolder.
        QVERIFY(QDir().mkpath(dir.filePath(r.id)));
        RecordingStore::save(r, dir.path());
        QCOMPARE(RecordingStore::load(dir.path()), QList<Recording>{r});

        // A second save replaces the first, compactly, without leftovers beside it.
        r.segments = {{1, QStringLiteral("改过的")}};
        r.method = QStringLiteral("已校对");
        // Clearing the failure makes the second record lack a value the first one had. If save
        // merged with the old file instead of replacing it, the text would come back on loading.
        r.failure.reset();
        RecordingStore::save(r, dir.path());
        QCOMPARE(RecordingStore::load(dir.path()), QList<Recording>{r});
        QFile file(dir.filePath(r.id + QStringLiteral("/record.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QCOMPARE(stored, r.toJsonBytes());
        // No text in this record holds a line break or a colon followed by a blank, so finding
        // either could only come from indented JSON.
        QVERIFY(!stored.contains('\n') && !stored.contains(": "));
        // Hidden entries are listed too, as a temporary file left by save could begin with a dot.
        QCOMPARE(QDir(dir.filePath(r.id)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("record.json")});
    }

    // A recording removed in the meantime must not come back because somebody saves it. The save
    // has to throw, and neither the folder nor a record may be there afterwards.
    void saveNeverCreatesTheFolder()
    {
        QTemporaryDir dir;
        const Recording r = recording(QStringLiteral("a1"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, RecordingStore::save(r, dir.path()));
        QVERIFY(!QFileInfo::exists(dir.filePath(r.id)));
        QVERIFY(RecordingStore::load(dir.path()).isEmpty());
    }

    void removeDeletesTheWholeFolder()
    {
        QTemporaryDir dir;
        const Recording gone = recording(QStringLiteral("a1"));
        const Recording kept = recording(QStringLiteral("b2"));
        place(dir.path(), gone);
        place(dir.path(), kept);
        // Files besides the record have to go with it, or the folder could not be deleted.
        writeFile(dir.filePath(QStringLiteral("a1/audio.wav")), "RIFF");
        writeFile(dir.filePath(QStringLiteral("a1/original.m4a")), "m4a");

        RecordingStore::remove(gone, dir.path());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a1"))));
        QCOMPARE(RecordingStore::load(dir.path()), QList<Recording>{kept});
    }

    // A recording folder that is a link leads out of the library: removing it must touch
    // nothing there, and loading it names it like a damaged record.
    void linkedFolderIsForeign()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        const QString outside = dir.filePath(QStringLiteral("x/a1"));
        const Recording linked = recording(QStringLiteral("a1"));
        const Recording kept = recording(QStringLiteral("b2"));
        place(library, kept);
        // The record behind the link is sound and its id fits the name a1, so the link itself is
        // the one reason left to refuse it.
        place(dir.filePath(QStringLiteral("x")), linked);
        writeFile(outside + QStringLiteral("/photo.jpg"), "jpeg");
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/sub")));
        writeFile(outside + QStringLiteral("/sub/notes.txt"), "notes");
        QVERIFY(QFile::link(outside, library + QStringLiteral("/a1")));

        QStringList skipped;
        QCOMPARE(RecordingStore::load(library, &skipped), QList<Recording>{kept});
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped.first().startsWith(QStringLiteral("「") + library + QStringLiteral("/a1」：")), qPrintable(skipped.first()));
        // Reading the recording by its id must refuse the link just as loading the library does.
        QVERIFY(!RecordingStore::read(library, QStringLiteral("a1")));

        try {
            RecordingStore::remove(linked, library);
            QFAIL("a linked folder was removed");
        } catch (const RecordingError &refused) {
            // The word for a link in the message shows that the refusal came from this check and
            // not from some failure while deleting.
            QVERIFY2(QString::fromUtf8(refused.what()).contains(QStringLiteral("链接")), refused.what());
        }
        // The nested file is included because a removal going down the tree could have emptied the
        // subfolder before it stopped.
        for (const char *name : {"record.json", "photo.jpg", "sub/notes.txt"})
            QVERIFY2(QFileInfo::exists(outside + QLatin1Char('/') + QLatin1String(name)), name);
        // The link is left in place too, so a refused removal changes nothing on either side.
        QVERIFY(QFileInfo(library + QStringLiteral("/a1")).isSymLink());
    }

    // Inside a recording's own folder a link is removed, never what it leads to.
    void removeLeavesWhatALinkInsideLeadsTo()
    {
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        const Recording gone = recording(QStringLiteral("a1"));
        place(library, gone);
        const QString outside = dir.filePath(QStringLiteral("x"));
        QVERIFY(QDir().mkpath(outside));
        writeFile(outside + QStringLiteral("/photo.jpg"), "jpeg");
        // One link leads to a folder and the next to a file. Following the first while deleting
        // would take photo.jpg out of the outside folder, following the second would delete it
        // directly.
        QVERIFY(QFile::link(outside, library + QStringLiteral("/a1/sub")));
        QVERIFY(QFile::link(outside + QStringLiteral("/photo.jpg"), library + QStringLiteral("/a1/audio.wav")));

        RecordingStore::remove(gone, library);
        QVERIFY(!QFileInfo::exists(library + QStringLiteral("/a1")));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/photo.jpg")));
    }

    // An id that is no folder name must never turn remove on the library itself.
    void refusesIdsThatAreNoFolderName_data()
    {
        // Joined to the library's path, these ids lead to the library itself or to its parent: the
        // empty one and the dot stay in "mine", "../mine" goes up and comes back to it, and ".."
        // ends one level above.
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("path") << QStringLiteral("../mine");
    }

    void refusesIdsThatAreNoFolderName()
    {
        QFETCH(QString, id);
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("mine"));
        const Recording kept = recording(QStringLiteral("a1"));
        place(library, kept);
        // Only the id differs from a good record, so nothing else can be the cause of the refusal.
        Recording bad = kept;
        bad.id = id;

        QVERIFY_THROWS_EXCEPTION(RecordingError, RecordingStore::remove(bad, library));
        // The rule that save needs an existing folder does not help here, because the places these
        // ids lead to do exist. With the dot, a record.json would land in the library itself.
        QVERIFY_THROWS_EXCEPTION(RecordingError, RecordingStore::save(bad, library));
        // The sound recording still loads, so neither refused call touched the library before it
        // threw.
        QCOMPARE(RecordingStore::load(library), QList<Recording>{kept});
    }
};

QTEST_GUILESS_MAIN(tst_RecordingStore)
#include "tst_RecordingStore.moc"
