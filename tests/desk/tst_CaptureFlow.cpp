/*
 * Records from a sound input into a library folder and follows the recording to its closed record,
 * or to what is kept when the capture is cut short. Tests that really record add an input to the
 * shared audio server, wait until Capture lists it, start a flow and compare the record on the
 * disk with what the flow reports. That record carries the state between the parts: a process
 * stamp while the capture runs, and a job while lines are still to be transcribed, which
 * TranscriptionQueue then takes up. Captures of a dead process are built by hand and given to
 * mendCutOff().
 */
#include "desk/Desk.h"
#include "desk/flows/CaptureFlow.h"
#include "desk/flows/TranscriptionQueue.h"
#include "library/base/ProcessStamp.h"
#include "library/store/RecordingStore.h"
#include "library/audio/WaveFile.h"

#include "support/AudioServer.h"
#include "support/Fixtures.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QString onlyFolder(const QString &library)
{
    const QStringList names = QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return names.size() == 1 ? names.first() : QString();
}

// Stopping is a coroutine; waitFor() runs the event loop until it has finished, so a test can
// treat it as a plain call. An empty result means that the record could not be closed, and
// flow.problem() then says why.
std::optional<Recording> stopped(CaptureFlow &flow)
{
    QCoro::Task<std::optional<Recording>> stopping = flow.stop();
    return QCoro::waitFor(stopping);
}

// What a recording process killed mid-way leaves: a record it holds and audio whose header
// says less than the file has.
Recording cutOff(const QString &library, const QString &owner, qint64 frames, qint64 extraBytes)
{
    support::SetClock clock;
    Recording begun = RecordingStore::beginCapture(library, QStringLiteral("周会"), CaptureFlow::source(), clock.now(), owner);
    WaveWriter wave(RecordingStore::audioOf(begun, library), Capture::sampleRate, 1);
    std::vector<int16_t> samples(size_t(frames), 1000);
    wave.write(samples.data(), frames);
    // The header counts the frames written up to here. What is appended below goes around the
    // writer, so the header knows nothing of it.
    wave.checkpoint();
    QFile file(RecordingStore::audioOf(begun, library));
    if (file.open(QIODevice::Append))
        file.write(QByteArray(extraBytes, '\x10'));
    return begun;
}

// Sentences as support::runsSpeech() reads them: a second of the value that names each, with
// the silence before it.
QByteArray sentences(const QList<std::pair<double, int>> &said, double seconds)
{
    // One sample per frame at 16 kHz. A sentence {3.5, 2} fills samples 56000 to 71999 with the
    // value 2000. Each start + 1 must lie within the given seconds, because std::fill does not
    // check the end of the list.
    QList<qint16> samples(qsizetype(seconds * 16000), 0);
    for (const auto &[start, n] : said)
        std::fill(samples.begin() + qsizetype(start * 16000), samples.begin() + qsizetype((start + 1) * 16000), qint16(1000 * n));
    return support::wav(samples);
}


} // namespace

class tst_CaptureFlow : public QObject
{
    Q_OBJECT

private:
    // One server for the whole run. It is made in initTestCase() and not in a constructor so that
    // a failure to start can be reported; Qt Test then runs none of the tests.
    std::unique_ptr<support::AudioServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<support::AudioServer>();
        QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
    }

    // Qt Test runs the slots in the order they are declared, so this one comes before any test has
    // called addInput(). It has to stay ahead of them.
    void withoutAnInputNothingIsLeftInTheLibrary()
    {
        QTemporaryDir library;
        support::SetClock clock;
        CaptureFlow flow(library.path(), clock);
        QVERIFY(!flow.start());
        QVERIFY2(flow.problem().startsWith(QStringLiteral("找不到录音设备")), qPrintable(flow.problem()));
        // A start that fails must not leave a folder behind, or the library would show a recording
        // without sound.
        QVERIFY(QDir(library.path()).isEmpty());
    }

    void aRecordingIsInTheLibraryFromItsFirstSecond()
    {
        QVERIFY(m_server->addInput());
        // The new input shows up in Capture's list only after a while, so the test polls for it;
        // starting at once could fail for want of a device.
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        QTemporaryDir library;
        support::SetClock clock;
        // Title, date and time are all taken from this moment. The 30 seconds are dropped:
        // 14:05:30 gives "14:05".
        clock.moment = QDateTime(QDate(2026, 4, 2), QTime(14, 5, 30));
        CaptureFlow flow(library.path(), clock);
        flow.capture().setCheckpointInterval(300);
        QSignalSpy changed(&flow, &CaptureFlow::recordingChanged);
        const std::optional<Recording> begun = flow.start();
        QVERIFY2(begun, qPrintable(flow.problem()));
        QCOMPARE(begun->title, QStringLiteral("录音 14:05"));
        QCOMPARE(begun->source, QStringLiteral("本机录音"));
        QCOMPARE(begun->date, QStringLiteral("2026-04-02"));
        QCOMPARE(begun->time, QStringLiteral("14:05"));

        // While it records, the record on the disk says who holds it and how long it is.
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 3, 15'000);
        const std::optional<Recording> onDisk = RecordingStore::read(library.path(), begun->id);
        QVERIFY(onDisk);
        QCOMPARE(onDisk->capturing, ProcessStamp::mine());
        QVERIFY(onDisk->duration > 0.5);
        QVERIFY(!onDisk->peaks.isEmpty());
        // The record may lag behind the audio but must not run ahead of it: a duration of 0.9 s
        // needs at least 14400 frames under the file's header. Otherwise a crash at this point
        // would leave a record promising sound that is not there.
        QVERIFY(WaveReader(RecordingStore::audioOf(*onDisk, library.path())).frames() >= qint64(onDisk->duration * 16000));

        const std::optional<Recording> kept = stopped(flow);
        QVERIFY(kept);
        const std::optional<Recording> closed = RecordingStore::read(library.path(), begun->id);
        QCOMPARE(*closed, *kept);
        QVERIFY(!closed->capturing);
        // Compared exactly: the duration is to be the frame count divided by 16000, not a time
        // measured by a clock.
        QCOMPARE(closed->duration, double(flow.capture().frames()) / 16000);
        QVERIFY(closed->peaks.size() > 10);
        // The capture is its own original, known again by its digest.
        const QString original = library.filePath(begun->id + QStringLiteral("/original.wav"));
        QCOMPARE(RecordingStore::digest(original),
                 (RecordingStore::Original{*closed->originalBytes, *closed->originalSha256}));
        QCOMPARE(RecordingStore::digest(original), RecordingStore::digest(RecordingStore::audioOf(*closed, library.path())));
    }

    // Transcribed as it records: each sentence's line is in the record (with the job's heard
    // point) while it still records; what is left at the stop is the job's, which hears only
    // the rest and joins its lines to those.
    void linesAreWrittenAsTheyComeAndTheRestIsTheJobs()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        support::Install install{QByteArray()};
        support::write(install.locations.resources + QStringLiteral("/native-speech.mjs"), support::runsSpeech());
        const QList<ServiceModel> model = support::standInSpeechModel(install.locations);
        const QString library = install.library();
        CaptureFlow flow(library, install.clock);
        flow.transcribeLive(LiveSpeech{install.locations, QStringLiteral("whisper-small"), {}, 1});
        const QString fed = install.dir.filePath(QStringLiteral("fed.wav"));
        // The sentences start 2.5 s apart, and silence follows each of them. The third carries the
        // value 4, so its expected text, "第4句。", comes from the samples heard and not from
        // counting lines.
        QVERIFY(support::write(fed, sentences({{1.0, 1}, {3.5, 2}, {6.0, 4}}, 12)));
        const std::optional<Recording> begun = flow.start();
        QVERIFY2(begun, qPrintable(flow.problem()));
        m_server->feed(fed);

        const auto stored = [&] { return RecordingStore::read(library, begun->id).value_or(Recording{}); };
        QTRY_COMPARE_WITH_TIMEOUT(stored().segments.size(), 2, 20'000);
        // A snapshot taken while the flow still records. What the stop and the job leave behind is
        // compared with it further down.
        const Recording recording = stored();
        QVERIFY(flow.running());
        QVERIFY(recording.capturing);
        QCOMPARE(recording.segments.at(1).text, QStringLiteral("第2句。"));
        // The fed audio starts a moment after the capture: the lines lie a second apart.
        QVERIFY(std::abs(recording.segments.at(1).start - recording.segments.at(0).start - 2.5) < 0.05);
        QCOMPARE(recording.method, TranscriptMethod::recognised);
        QVERIFY(recording.job);
        QCOMPARE(recording.job->lines, recording.segments);
        QCOMPARE(recording.job->owner, ProcessStamp::mine());
        // The heard point lies past the end of the last line, so a job starting there does not
        // hear that sentence a second time.
        QVERIFY(recording.job->heard > *recording.segments.at(1).end);

        // Stopped within the third sentence: its stretch is open, and left to the job.
        const double third = recording.segments.at(1).start + 2.5;
        // Half a second into a sentence that lasts one second, so the stop falls in its middle.
        QTRY_VERIFY_WITH_TIMEOUT(flow.capture().seconds() > third + 0.5, 20'000);
        const std::optional<Recording> kept = stopped(flow);
        QVERIFY(kept);
        // The stop neither adds a line for the open sentence nor moves the heard point; both are
        // left as the live transcription had them.
        QCOMPARE(kept->segments, recording.segments);
        QCOMPARE(kept->job->heard, recording.job->heard);

        // The queue gets the record as the stop returned it, with its job, and goes on from the
        // job's heard point.
        TranscriptionQueue queue(install.locations, model, QStringLiteral("whisper-small"), install.clock);
        QVERIFY(queue.enqueue({*kept}).isEmpty());
        QCoro::waitFor(queue.done({kept->id}));
        const Recording done = stored();
        QCOMPARE(done.segments.size(), 3);
        QCOMPARE(done.segments.mid(0, 2), recording.segments);
        QCOMPARE(done.segments.at(2).text, QStringLiteral("第4句。"));
        QVERIFY(std::abs(done.segments.at(2).start - third) < 0.05);
        QVERIFY(!done.job);
        // The job's line was joined to the earlier ones. No transcript was exchanged for another,
        // so nothing is noted as replaced.
        QVERIFY(!done.replaced);
        // The job heard only what came after the heard point.
        QFile log(install.locations.root + QStringLiteral("/heard.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log has one count of samples for each stretch heard: two while recording and one by
        // the job. The last must match the time after the heard point to within 16 samples, a
        // millisecond.
        const QList<QByteArray> counts = log.readAll().trimmed().split('\n');
        QCOMPARE(counts.size(), 3);
        QVERIFY(std::abs(counts.last().toLongLong() - qint64((kept->duration - recording.job->heard) * 16000)) <= 16);
    }

    void aFullDiskStopsItKeepingWhatWasWritten()
    {
        // At 32000 bytes a second, 16-bit mono at 16 kHz, a megabyte would take over half a minute
        // to fill by recording alone. The test therefore lets some audio arrive and then fills the
        // disk itself.
        support::SmallDisk disk(1024 * 1024);
        if (!disk.mounted())
            QSKIP("mounting a small disk needs root");
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        const QString library = disk.path(QStringLiteral("library"));
        QVERIFY(QDir().mkpath(library));
        support::SetClock clock;
        CaptureFlow flow(library, clock);
        flow.capture().setCheckpointInterval(200);
        QSignalSpy interrupted(&flow, &CaptureFlow::interrupted);
        QVERIFY2(flow.start(), qPrintable(flow.problem()));
        // More than half a second of sound must be there first, or there would be nothing to keep.
        QTRY_VERIFY_WITH_TIMEOUT(flow.capture().frames() > 8000, 15'000);
        QVERIFY(disk.fill(4));
        QTRY_VERIFY_WITH_TIMEOUT(!interrupted.isEmpty(), 10'000);
        QVERIFY2(interrupted.first().at(0).toString().contains(QStringLiteral("磁盘已满")), qPrintable(interrupted.first().at(0).toString()));
        QCOMPARE(flow.capture().state(), Capture::State::Stopped);
        // Read after the state is Stopped, so the count no longer grows.
        const qint64 written = flow.capture().frames();
        const Recording begun = flow.recording();
        // No room is left for the record either: it says so, and the audio is all there,
        // its header whole, for the next start to close.
        QVERIFY(!stopped(flow));
        QVERIFY2(flow.problem().contains(QStringLiteral("下次启动")), qPrintable(flow.problem()));
        // (with the frames the last write got onto the disk before it failed)
        QVERIFY(WaveReader(RecordingStore::audioOf(begun, library)).frames() >= written);
        // The stamp is still in the record because closing it failed. It is what marks the
        // recording as unfinished for a later start.
        QCOMPARE(RecordingStore::read(library, begun.id)->capturing, ProcessStamp::mine());
    }

    void quittingWhileItRecordsAsksThenKeepsIt()
    {
        QVERIFY(m_server->addInput());
        QTRY_VERIFY(!Capture::inputs().isEmpty());
        support::Install install{"process.stdout.write('{}');"};
        support::FakeDialogs dialogs;
        Desk desk{dialogs, support::silentPlayers(1), install.locations, install.preferences, install.clock};
        QVERIFY2(desk.recorder().start(), qPrintable(desk.recorder().problem()));
        const QString id = desk.recorder().recording().id;
        QTRY_VERIFY_WITH_TIMEOUT(desk.recorder().seconds() > 0.5, 15'000);

        // Declining the question keeps the program open and must leave the recording running.
        dialogs.consent = false;
        QVERIFY(!desk.confirmQuit());
        QCOMPARE(dialogs.questions.size(), 1);
        QCOMPARE(dialogs.questions.first().first(), QStringLiteral("正在录音。"));
        QVERIFY(desk.recorder().active());

        dialogs.consent = true;
        // With consent, confirmQuit() returns only after the recording has stopped and its record
        // is closed, so the checks below need no waiting.
        QVERIFY(desk.confirmQuit());
        QVERIFY(!desk.recorder().active());
        const std::optional<Recording> kept = RecordingStore::read(install.library(), id);
        QVERIFY(kept && !kept->capturing);
        QVERIFY(kept->duration > 0.5);
        // Nothing was started on it on the way out.
        QVERIFY(!kept->job);
    }

    void aCutOffRecordingIsKeptToItsLastWholeFrame()
    {
        QTemporaryDir library;
        // A stamp that differs from this process's own, standing for an owner that no longer runs.
        const QString gone = QStringLiteral("gone-boot:999999:1");
        const Recording killed = cutOff(library.path(), gone, 3 * 16000, 16001);
        const Recording mine = cutOff(library.path(), ProcessStamp::mine(), 16000, 0);
        // Only the record is begun here and no audio is written, which is the case where nothing
        // can be kept.
        Recording silent = RecordingStore::beginCapture(library.path(), QStringLiteral("没声音"), CaptureFlow::source(),
                                                        support::SetClock().now(), gone);

        const QStringList said = mendCutOff({killed, mine, silent}, library.path());
        // Two messages for three recordings, in the order given: the one this process holds is
        // passed over in silence. The 3.5 s kept are shown as 00:03, with the half second dropped.
        QCOMPARE(said, (QStringList{QStringLiteral("录音「周会」没有正常结束，已保留 00:03。"),
                                    QStringLiteral("录音「没声音」没有正常结束，没有录下声音，已移除。")}));
        const std::optional<Recording> mended = RecordingStore::read(library.path(), killed.id);
        QVERIFY(mended);
        QVERIFY(!mended->capturing);
        // The 16 001 bytes after the checkpoint held 8 000 whole frames and half of one.
        QCOMPARE(mended->duration, 3.5);
        QCOMPARE(WaveReader(RecordingStore::audioOf(*mended, library.path())).frames(), 3 * 16000 + 8000);
        // One this process still records is left to it; one with no audio is gone.
        QCOMPARE(RecordingStore::read(library.path(), mine.id)->capturing, ProcessStamp::mine());
        QVERIFY(!RecordingStore::read(library.path(), silent.id));
        QVERIFY(!QFileInfo::exists(library.filePath(silent.id)));
    }
};

// These tests show no window, so a core application without a GUI is enough. The moc include below
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_CaptureFlow)
#include "tst_CaptureFlow.moc"
