/*
 * Runs the built program as a child process and checks its exit status, its output and the files
 * it leaves. norva() points the program at folders under m_home, so successive runs share one
 * library, and the tests look into that library through RecordingStore or compare the output with
 * what a Desk produces from it. Order matters: the import test fills m_ids, the two transcript
 * tests after it give those recordings text, and later tests search, report and ask about that
 * text. Tests that kill the program or run several copies at once start their own QProcess.
 */
#include "support/Fixtures.h"

#include "desk/Desk.h"
#include "library/models/LocalModel.h"
#include "library/base/Locations.h"
#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"
#include "records/TranscriptText.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <sys/stat.h>

namespace {

// What one run of the program left behind. The status stays -1 when the program did not start, ran
// out of time or crashed, so a test that expects 0, 1 or 2 fails in those cases too.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// The day given to the two shared recordings. Tests that expect an empty day or week use other
// dates, so a new test must not leave recordings on those.
const QString day = QStringLiteral("2025-03-07");

} // namespace

// Qt Test runs the private slots in the order they are declared, which makes the order below part
// of the tests. Moving a slot can take away the recordings or transcripts it relies on, or add
// recordings to a day that another slot expects to be empty.
class tst_CommandLine final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void importTwoFilesAndListThem();
    void transcriptFromSrtPrintsBack();
    void transcriptFromStandardInput();
    void transcriptRestoreTakesOneStepBack();
    void searchFindsWhatWasSaid();
    void quickReportEqualsDeskExport();
    void reportDocumentsWithoutADisplay();
    void transcriptExportsReadBack();
    void askPrintsTheDesksAnswer();
    void weekCommandsCoverMondayToSunday();
    void badInputChangesNothing_data();
    void badInputChangesNothing();
    void failingImportExitsWithOne();
    void helpOnEveryCommand_data();
    void helpOnEveryCommand();
    void programOptionsNeedNoDisplay_data();
    void programOptionsNeedNoDisplay();
    void transcribeReportsWhatRecognitionSaved();
    void modelStatusShowsOneRowPerModel();
    void installSaysWhatIsInstalled();
    void modelRemoveTakesTheModelAway();
    void modelSourceIsKeptAcrossRuns();
    void speechChoiceAndWordsAreKeptAcrossRuns();
    void damagedRecordIsSkippedAndNamed();
    void killedImportIsClearedAtTheNextStart();
    void parallelImportsPrintTheirOwnOneLineEach();
    void recorderFilesLandOnTheirOwnDays();
    void parallelSearchesAllAnswer();
    void parallelWordAddsKeepEveryWord();

private:
    Run norva(const QStringList &arguments, const QByteArray &input = {});
    QString tone(const QString &name, int hertz, int seconds);
    // Every file under the data and configuration folders with its bytes.
    QMap<QString, QByteArray> disk() const;
    // The folder of recordings that the program derives from XDG_DATA_HOME as norva() sets it.
    // Tests hand it to RecordingStore, while a Desk gets its parent folder in Locations. Both must
    // lead to the library the program uses, or the comparisons would look at an empty one.
    QString library() const { return m_home.path() + QStringLiteral("/data/Norva服务版/mine"); }

    // Holds the working folder "files" and the program's "data" and "config" folders. It is
    // deleted with the test object, so nothing is kept between runs of the tests.
    QTemporaryDir m_home;
    QStringList m_ids; // the two imported recordings, a.wav's first
};

// Runs once before the other slots. The "files" folder has to exist first because norva() uses it
// as the working directory of the program.
void tst_CommandLine::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("files")));
    // The Desk in this process uses the same preferences and library as the program.
    support::isolatePreferences(m_home);
}

// Runs the program to its end and returns its status and both outputs. It blocks for up to 10
// seconds for the start and 120 seconds for the end, so a command that hangs becomes a failed test
// and not a stuck one.
Run tst_CommandLine::norva(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both base folders move under m_home, which keeps the user's own library and settings out of
    // the tests and lets one run see what an earlier one stored.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // With the display and platform variables gone, a command that needs a window system fails
    // here even when the tests are started from a desktop session.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_home.path() + QStringLiteral("/files"));
    process.start(QStringLiteral(NORVA_EXECUTABLE), arguments);
    Run run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    // Closing the channel gives the program the end of its standard input. A command that reads
    // from "-" then knows its text is complete, and one run without input finds an empty stream
    // instead of waiting.
    process.closeWriteChannel();
    // On a timeout the process is killed and waited for, so that it does not outlive the call. The
    // Run returned keeps status -1 and empty output.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Makes a sine tone with ffmpeg, which picks the format from the extension of the name, and
// overwrites a file left from before. It returns an empty path on failure, which the caller has to
// check. Tests use different frequencies so that the files differ in content, since an import
// skips a file that is already in the library.
QString tst_CommandLine::tone(const QString &name, int hertz, int seconds)
{
    const QString path = m_home.path() + QStringLiteral("/files/") + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(hertz).arg(seconds), path});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// A snapshot from path to content, taken before and after a command that must leave the disk
// alone. It covers data and configuration but not "files", where tests put their input and output.
// A folder without files does not show up, and neither does a file that cannot be opened.
QMap<QString, QByteArray> tst_CommandLine::disk() const
{
    QMap<QString, QByteArray> files;
    for (const QString &folder : {QStringLiteral("/data"), QStringLiteral("/config")}) {
        // Hidden entries are asked for as well, so a dot file or something inside a dot folder
        // also counts as a change.
        QDirIterator it(m_home.path() + folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The search index and the catalogue are caches that follow the records on their own time.
            if (it.fileName().startsWith(QStringLiteral("search.sqlite")) || it.fileName().startsWith(QStringLiteral("catalogue.sqlite")))
                continue;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files.insert(path, file.readAll());
        }
    }
    return files;
}

// Fills m_ids, which later tests rely on. It also fixes the columns printed by import and list,
// and the way a recording's state is worded.
void tst_CommandLine::importTwoFilesAndListThem()
{
    // The lengths are chosen for the list below: 3 seconds is shown as 00:03, and 65 seconds as
    // 01:05.
    const QString a = tone(QStringLiteral("a.wav"), 440, 3);
    const QString b = tone(QStringLiteral("会议 b.wav"), 660, 65);
    QVERIFY(!a.isEmpty() && !b.isEmpty());

    // Relative names, as typed in the working folder.
    const Run imported = norva({QStringLiteral("import"), QStringLiteral("a.wav"), QStringLiteral("会议 b.wav"),
                                QStringLiteral("--date"), day, QStringLiteral("--time"), QStringLiteral("09:30"),
                                QStringLiteral("--source"), QStringLiteral("手机"), QStringLiteral("--no-transcribe")});
    QCOMPARE(imported.status, 0);
    const QStringList lines = imported.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);

    const QList<Recording> stored = RecordingStore::load(library());
    QCOMPARE(stored.size(), 2);
    QStringList expected;
    for (const Recording &recording : stored)
        expected.append(QStringList{recording.id, day, QStringLiteral("09:30"), recording.title}.join(QLatin1Char('\t')));
    // Compared as sets, because this check does not care which of the two files is printed first.
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()), QSet<QString>(expected.begin(), expected.end()));
    for (const Recording &recording : stored) {
        QCOMPARE(recording.source, QStringLiteral("手机"));
        // Prepending one and appending the other makes m_ids.first() the recording of a.wav,
        // whatever order the store returned them in.
        if (recording.title == QStringLiteral("a"))
            m_ids.prepend(recording.id);
        else
            m_ids.append(recording.id);
    }
    QCOMPARE(m_ids.size(), 2);

    const Run listed = norva({QStringLiteral("list"), day});
    QCOMPARE(listed.status, 0);
    QStringList rows;
    // Unlike the import output, this list has to follow the order of RecordingStore::load. Both
    // recordings have the same day and time, so the time alone does not decide it.
    for (const Recording &recording : stored)
        rows.append(QStringList{recording.id, QStringLiteral("09:30"), recording.title, QStringLiteral("手机"),
                                recording.title == QStringLiteral("a") ? QStringLiteral("00:03") : QStringLiteral("01:05"),
                                QStringLiteral("待转写")}
                        .join(QLatin1Char('\t')));
    QCOMPARE(listed.out, rows.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // A recording a window transcribes, and one it has queued, say so.
    for (Recording recording : stored) {
        const bool first = recording.title == QStringLiteral("a");
        // The job is written straight into the record, in place of a window at work. The recording
        // titled a becomes running and the other queued, which gives two different words in the
        // last column.
        recording.job = TranscriptionJob{first ? TranscriptionJob::State::running : TranscriptionJob::State::queued,
                                         QStringLiteral("whisper-small"), QString(), QString()};
        RecordingStore::save(recording, library());
    }
    QStringList states;
    // Takes the title, field 2, and the state, field 5, from each row. Counting starts at 0: id,
    // time, title, source, length, state.
    for (const QString &row : norva({QStringLiteral("list"), day}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        states.append(row.section(QLatin1Char('\t'), 2, 2) + QLatin1Char(' ') + row.section(QLatin1Char('\t'), 5, 5));
    QStringList expectedStates;
    for (const Recording &recording : stored)
        expectedStates.append(recording.title + (recording.title == QStringLiteral("a") ? QStringLiteral(" 转写中") : QStringLiteral(" 排队中")));
    states.sort();
    expectedStates.sort();
    QCOMPARE(states, expectedStates);
    // Saves the records as they were first loaded, without a job. Otherwise the later tests would
    // find recordings that seem to be queued or in progress.
    for (const Recording &recording : stored)
        RecordingStore::save(recording, library());

    const Run days = norva({QStringLiteral("days")});
    QCOMPARE(days.status, 0);
    // Neither recording has a transcript yet, hence 0 of 2.
    QCOMPARE(days.out, day + QStringLiteral("\t0 / 2 段有转写\n"));

    // Another day lists nothing, and that is no failure.
    const Run other = norva({QStringLiteral("list"), QStringLiteral("2025-03-08")});
    QCOMPARE(other.status, 0);
    QCOMPARE(other.out, QString());
}

// Gives the first recording the two lines that the search, report and ask tests look for later.
// SRT writes milliseconds after a comma, so 00:00:02,250 is stored as 2.25 and printed as
// [00:02.250]. Both lines lie within the 3 seconds of a.wav.
void tst_CommandLine::transcriptFromSrtPrintsBack()
{
    QVERIFY(!m_ids.isEmpty());
    QFile srt(m_home.path() + QStringLiteral("/files/a.srt"));
    QVERIFY(srt.open(QIODevice::WriteOnly));
    srt.write(QStringLiteral("1\r\n00:00:00,500 --> 00:00:01,500\r\n周五之前把报价发给客户。\r\n\r\n"
                             "2\r\n00:00:02,250 --> 00:00:02,900\r\n下周一再约一次电话。\r\n")
                  .toUtf8());
    srt.close();

    const Run set = norva({QStringLiteral("transcript"), m_ids.first(), QStringLiteral("--set"), QStringLiteral("a.srt")});
    QCOMPARE(set.status, 0);
    const Run shown = norva({QStringLiteral("transcript"), m_ids.first()});
    QCOMPARE(shown.status, 0);
    QCOMPARE(shown.out, QStringLiteral("[00:00.500] 周五之前把报价发给客户。\n[00:02.250] 下周一再约一次电话。\n"));

    const QList<Recording> stored = RecordingStore::load(library());
    const auto a = std::ranges::find(stored, m_ids.first(), &Recording::id);
    QVERIFY(a != stored.end());
    // A transcript set by hand is marked as proofread. transcribeReportsWhatRecognitionSaved
    // depends on this mark, because it makes the program refuse to replace the text without
    // --replace.
    QCOMPARE(a->method, QStringLiteral("已校对"));
    QCOMPARE(a->segments.size(), 2);
    QCOMPARE(a->segments.at(1).start, 2.25);
}

// Sends the text through standard input, which "-" selects. Times in whole seconds come back
// without milliseconds, and the output ends with a line break that the input did not have. The
// later line, at 61 seconds, fits only the second recording, which lasts 65.
void tst_CommandLine::transcriptFromStandardInput()
{
    QCOMPARE(m_ids.size(), 2);
    const QByteArray text = QStringLiteral("[00:10] 预算还要和财务对一下。\n[01:01] 好的。").toUtf8();
    const Run set = norva({QStringLiteral("transcript"), m_ids.at(1), QStringLiteral("--set"), QStringLiteral("-")}, text);
    QCOMPARE(set.status, 0);
    const Run shown = norva({QStringLiteral("transcript"), m_ids.at(1)});
    QCOMPARE(shown.out, QString::fromUtf8(text) + QLatin1Char('\n'));
}

// Puts a record in the state a new transcription would leave and checks that --restore brings back
// the earlier lines and their method. The step works once: it uses up the stored earlier text, so
// a second --restore has nothing to go back to and exits with 1.
void tst_CommandLine::transcriptRestoreTakesOneStepBack()
{
    QVERIFY(m_ids.size() >= 2);
    const QString id = m_ids.at(1);
    // Reads the record from disk on every call, because the program changes it in another process.
    // The result is dereferenced unchecked, so the recording must exist.
    const auto read = [this, &id] { return *RecordingStore::read(library(), id); };
    const Recording original = read();
    // Puts the first state back on every way out, including a failed check, which leaves the
    // function early. The tests that follow need the original lines of this recording.
    const auto reset = qScopeGuard([this, &original] { RecordingStore::save(original, library()); });
    // As a transcription leaves it: its own lines, and the proofread ones it replaced.
    Recording transcribed = original;
    transcribed.replaced = ReplacedTranscript{{{1, QStringLiteral("刘锦丽你好。")}}, QStringLiteral("已校对"), std::nullopt};
    transcribed.segments = {{1, QStringLiteral("刘金丽你好。")}};
    transcribed.method = QStringLiteral("本机转写");
    transcribed.speechModel = QStringLiteral("whisper-small");
    RecordingStore::save(transcribed, library());

    QCOMPARE(norva({QStringLiteral("transcript"), id, QStringLiteral("--restore")}).status, 0);
    QCOMPARE(read().segments, transcribed.replaced->segments);
    QCOMPARE(read().method, QStringLiteral("已校对"));
    QCOMPARE(read().replaced, std::nullopt);
    const Run again = norva({QStringLiteral("transcript"), id, QStringLiteral("--restore")});
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains(QStringLiteral("这段录音没有可以换回的文字。")), qPrintable(again.err));
}

// Each hit is one line with day, time, recording id, start and text, separated by tabs. The start
// has two decimals, so 0.5 is printed as 0.50. The search for two words gives them in the opposite
// order to the line that holds them, which shows that their order does not matter.
void tst_CommandLine::searchFindsWhatWasSaid()
{
    QCOMPARE(m_ids.size(), 2);
    // Both recordings now have lines: the SRT one and the one from standard input.
    const Run found = norva({QStringLiteral("search"), QStringLiteral("报价")});
    QCOMPARE(found.status, 0);
    QCOMPARE(found.out, QStringList({day, QStringLiteral("09:30"), m_ids.first(), QStringLiteral("0.50"),
                                     QStringLiteral("周五之前把报价发给客户。")})
                                .join(QLatin1Char('\t'))
                            + QLatin1Char('\n'));
    // Several words, each anywhere in the line; a later day bound leaves nothing.
    QCOMPARE(norva({QStringLiteral("search"), QStringLiteral("财务"), QStringLiteral("预算")}).out.count(QLatin1Char('\n')), 1);
    const Run later = norva({QStringLiteral("search"), QStringLiteral("报价"), QStringLiteral("--from"), QStringLiteral("2025-03-08")});
    QCOMPARE(later.status, 0);
    QCOMPARE(later.out, QString());
}

// For each template, a Desk writes its report to a file and the program has to produce the same
// text for the same day. On standard output one line break is added, while --out writes the text
// exactly. The transcripts set by the earlier tests must be there.
void tst_CommandLine::quickReportEqualsDeskExport()
{
    QCOMPARE(m_ids.size(), 2);
    for (const QString &templateName : Reports::templates()) {
        // What the window's export writes for the day, through a Desk on the same library.
        support::FakeDialogs dialogs;
        const QString exported = m_home.path() + QStringLiteral("/desk-") + templateName + QStringLiteral(".txt");
        // The fake dialogs answer the question for a file name with this path, so that the export
        // runs without a person.
        dialogs.saveTo = exported;
        const QString bin = QFileInfo(QStringLiteral(NORVA_EXECUTABLE)).absolutePath();
        const Locations locations{bin, QDir::cleanPath(bin + QStringLiteral("/../share/norva")),
                                  m_home.path() + QStringLiteral("/data/Norva服务版")};
        support::TemporaryPreferences preferences;
    const support::SetClock clock;
    Desk desk(dialogs, [](const QString &) { return std::make_unique<support::SilentPlayer>(0); }, locations,
              preferences.preferences, clock);
        desk.reports().setTemplateName(templateName);
        // The spy has to exist before load() starts the work whose signal it waits for. wait()
        // then runs the event loop until the signal comes or 60 seconds have passed.
        QSignalSpy settled(&desk, &Desk::excerptSettled);
        desk.load(Day::parse(day), std::nullopt, false);
        QVERIFY(settled.wait(60000));
        QCOMPARE(desk.error(), std::nullopt);
        QVERIFY(desk.reports().report().has_value());
        desk.takeReport(true);
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(file.readAll());
        QVERIFY(expected.startsWith(day + QStringLiteral("   ") + templateName + QStringLiteral(" · Norva\n")));
        QVERIFY2(expected.contains(QStringLiteral("〔09:30 a / 00:00〕")), qPrintable(expected));

        // Reading a report leaves the library and the window's preferences as they were,
        // even when the window last showed another day.
        {
            // The inner scope destroys this QSettings before disk() is called, which writes the
            // value to its file. Without the scope, the change could reach the disk after the
            // snapshot and look like something the report command did.
            QSettings preferences(QStringLiteral("Norva"), QStringLiteral("Norva"));
            preferences.setValue(QStringLiteral("mineDay"), QStringLiteral("2025-03-08"));
        }
        const auto before = disk();
        const Run printed = norva({QStringLiteral("report"), day, QStringLiteral("--template"), templateName});
        QCOMPARE(printed.status, 0);
        QCOMPARE(printed.out, expected + QLatin1Char('\n'));
        QCOMPARE(disk(), before);

        // The file lies outside the folders that disk() reads, and is written again for each
        // template.
        const QString saved = m_home.path() + QStringLiteral("/files/out.txt");
        const Run written = norva({QStringLiteral("report"), day, QStringLiteral("--template"), templateName,
                                   QStringLiteral("--out"), saved});
        QCOMPARE(written.status, 0);
        QCOMPARE(written.out, QString());
        QFile out(saved);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(out.readAll()), expected);
    }
}

// Produces a report as text, PDF, ODT and Markdown in an environment without a display. Without
// --template the daily review is used, as the headings show.
void tst_CommandLine::reportDocumentsWithoutADisplay()
{
    QCOMPARE(m_ids.size(), 2);
    const Run plain = norva({QStringLiteral("report"), day});
    QCOMPARE(plain.status, 0);
    QVERIFY(plain.out.contains(QStringLiteral("〔09:30 a / 00:00〕")));
    const QString files = m_home.path() + QStringLiteral("/files/");

    // norva() runs with no display and no platform named.
    const Run pdf = norva({QStringLiteral("report"), day, QStringLiteral("--out"), files + QStringLiteral("r.pdf")});
    QCOMPARE(pdf.status, 0);
    QProcess text;
    // pdftotext writes what it finds to standard output because of the final "-". Reading the
    // words back shows that the PDF holds real text and not just a picture of the page. The tool
    // has to be installed, or the wait below fails.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), files + QStringLiteral("r.pdf"),
                                              QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    // Long lines wrap on the page, so the spaces and breaks are left out of the comparison.
    static const QRegularExpression space(QStringLiteral("\\s"));
    // All white space is removed from the extracted text, so the expected strings are written
    // without spaces too: "09:30 a / 00:00" becomes "09:30a/00:00".
    const QString read = QString::fromUtf8(text.readAllStandardOutput()).remove(space);
    QVERIFY2(read.startsWith(day + QStringLiteral("每日回顾·Norva")), qPrintable(read));
    QVERIFY2(read.contains(QStringLiteral("〔09:30a/00:00〕")), qPrintable(read));

    // --format wins over the name's extension.
    const QString odt = files + QStringLiteral("r.txt");
    // The name ends in .txt while the format asked for is odt. The first two bytes of the file
    // tell which of the two was followed.
    const Run named = norva({QStringLiteral("report"), day, QStringLiteral("--format"), QStringLiteral("odt"),
                             QStringLiteral("--out"), odt});
    QCOMPARE(named.status, 0);
    QFile written(odt);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.read(2) == "PK"); // a zip, as every ODT is
    written.close();

    const Run markdown = norva({QStringLiteral("report"), day, QStringLiteral("--format"), QStringLiteral("md")});
    QCOMPARE(markdown.status, 0);
    QVERIFY2(markdown.out.startsWith(QStringLiteral("# ") + day + QStringLiteral("   每日回顾 · Norva\n")),
             qPrintable(markdown.out));
    QVERIFY(markdown.out.contains(QStringLiteral("\n- ")));
    QVERIFY(!markdown.out.endsWith(QStringLiteral("\n\n")));
}

void tst_CommandLine::transcriptExportsReadBack()
{
    QCOMPARE(m_ids.size(), 2);
    const QList<Recording> stored = RecordingStore::load(library());
    const auto a = std::ranges::find(stored, m_ids.first(), &Recording::id);
    // The segments come from transcriptFromSrtPrintsBack. Without them both exports would be empty
    // and the comparison would say nothing.
    QVERIFY(a != stored.end() && !a->segments.isEmpty());
    const QString vtt = m_home.path() + QStringLiteral("/files/a.vtt");
    // The kind from the file's name, or named.
    const Run saved = norva({QStringLiteral("transcript"), a->id, QStringLiteral("--out"), vtt});
    QCOMPARE(saved.status, 0);
    QCOMPARE(saved.out, QString());
    const Run printed = norva({QStringLiteral("transcript"), a->id, QStringLiteral("--format"), QStringLiteral("srt")});
    QCOMPARE(printed.status, 0);
    QVERIFY(printed.out.startsWith(QStringLiteral("1\n00:00:")));
    QFile file(vtt);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString subtitles = QString::fromUtf8(file.readAll());
    QVERIFY(subtitles.startsWith(QStringLiteral("WEBVTT\n")));
    QCOMPARE(TranscriptText::parse(subtitles, a->duration), a->segments);
    QCOMPARE(TranscriptText::parse(printed.out, a->duration), a->segments);
}

// Asks a Desk and the program the same question about the same library, then builds the expected
// output from the Desk's answer. This pins both the content of the answer and the layout the
// program gives it.
void tst_CommandLine::askPrintsTheDesksAnswer()
{
    QCOMPARE(m_ids.size(), 2);
    const QString question = QStringLiteral("报价");
    support::FakeDialogs dialogs;
    const QString bin = QFileInfo(QStringLiteral(NORVA_EXECUTABLE)).absolutePath();
    const Locations locations{bin, QDir::cleanPath(bin + QStringLiteral("/../share/norva")),
                              m_home.path() + QStringLiteral("/data/Norva服务版")};
    support::TemporaryPreferences preferences;
    const support::SetClock clock;
    Desk desk(dialogs, [](const QString &) { return std::make_unique<support::SilentPlayer>(0); }, locations,
              preferences.preferences, clock);
    desk.load(Day::parse(day), std::nullopt, false);
    // Smart analysis is turned off to match the command below, which does not ask for it either.
    desk.conversation().setUseSmart(false);
    desk.conversation().setQuestion(question);
    // The spy is set up before analyze(), and the wait below lets the event loop deliver the
    // answer.
    QSignalSpy answered(&desk.conversation(), &Conversation::turnsChanged);
    desk.analyze(QStringLiteral("ask"));
    QVERIFY(answered.wait(60000));
    QCOMPARE(desk.error(), std::nullopt);
    const ResultPage page = desk.conversation().turns().last().result;
    QVERIFY(page.summary.has_value());
    QVERIFY(page.items.has_value() && !page.items->isEmpty());

    // Summary first, then each quote with the time and title of its recording.
    QStringList lines{*page.summary};
    const QList<Recording> today = desk.shownDay().today();
    for (const Quote &quote : *page.items) {
        // A quote carries only the id of its recording, so the time and title for the line are
        // looked up among the recordings of the day. The find must succeed before it is
        // dereferenced.
        const auto recording = std::ranges::find(today, quote.id, &Recording::id);
        QVERIFY(recording != today.end());
        // The start of the quote goes through durationLabel, which shows whole seconds: the line
        // that starts at 0.5 is labelled 00:00.
        lines.append(QStringLiteral("• ") + quote.text + QStringLiteral(" 〔") + recording->time + QLatin1Char(' ')
                     + recording->title + QStringLiteral(" / ") + durationLabel(quote.start) + QStringLiteral("〕"));
    }
    // The lines built here cover a summary, quotes and a notice. An answer with parts would need
    // more than that, so the test insists that there are none.
    QVERIFY(!page.parts);
    if (page.notice)
        lines.append(*page.notice);

    const Run run = norva({QStringLiteral("ask"), day, question});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    QVERIFY(run.out.contains(QStringLiteral("• 周五之前把报价发给客户。 〔09:30 a / 00:00〕\n")));

    // About one recording only: the other one's words are not searched.
    const Run scoped = norva({QStringLiteral("ask"), day, question, QStringLiteral("--recording"), m_ids.at(1)});
    QCOMPARE(scoped.status, 0);
    QVERIFY2(!scoped.out.contains(QStringLiteral("周五之前")), qPrintable(scoped.out));
}

// Of the four recordings, w0 falls on the Sunday before the week, w1 on its Monday, w2 on its
// Thursday and w3 on the Monday after. A report or answer for the week may therefore use w1 and w2
// but not the other two, even though all four mention the same subject.
void tst_CommandLine::weekCommandsCoverMondayToSunday()
{
    // A week across a year end, with a recording on each side of it.
    const QList<Recording> added{
        support::recording(QStringLiteral("w0"), QStringLiteral("2024-12-29"), QStringLiteral("09:30"), 60,
                           support::lines({{1, "上周日把报价发给客户了吗？"}})),
        support::recording(QStringLiteral("w1"), QStringLiteral("2024-12-30"), QStringLiteral("09:30"), 60,
                           support::lines({{1, "周四之前把报价发给客户。"}, {20, "我们决定先做首屏优化。"}})),
        support::recording(QStringLiteral("w2"), QStringLiteral("2025-01-02"), QStringLiteral("09:30"), 60,
                           support::lines({{2, "报价已经发给客户了。"}})),
        support::recording(QStringLiteral("w3"), QStringLiteral("2025-01-06"), QStringLiteral("09:30"), 60,
                           support::lines({{3, "下周的报价再说。"}})),
    };
    // The audio is passed as empty bytes, since reports and answers here need just the record and
    // its text.
    for (const Recording &recording : added)
        support::store(recording, library(), QByteArray());
    // Takes the four recordings out of the shared library however the test ends, so that later
    // tests do not meet them.
    const auto cleanUp = qScopeGuard([this, added] {
        for (const Recording &recording : added)
            QDir(library() + QLatin1Char('/') + recording.id).removeRecursively();
    });

    // What the window's week export writes, through a Desk on the same library.
    support::FakeDialogs dialogs;
    dialogs.saveTo = m_home.path() + QStringLiteral("/desk-week.txt");
    const QString bin = QFileInfo(QStringLiteral(NORVA_EXECUTABLE)).absolutePath();
    const Locations locations{bin, QDir::cleanPath(bin + QStringLiteral("/../share/norva")),
                              m_home.path() + QStringLiteral("/data/Norva服务版")};
    support::TemporaryPreferences preferences;
    const support::SetClock clock;
    Desk desk(dialogs, [](const QString &) { return std::make_unique<support::SilentPlayer>(0); }, locations,
              preferences.preferences, clock);
    QSignalSpy settled(&desk, &Desk::excerptSettled);
    desk.setWeek(true);
    // The day loaded is the Wednesday of the week and has no recording of its own. The report has
    // to come from the whole week around it, which is why setWeek() is called first.
    desk.load(Day::parse(QStringLiteral("2025-01-01")), std::nullopt, false);
    // Polls for the report itself, running the event loop meanwhile, and gives up after 60
    // seconds.
    QVERIFY(QTest::qWaitFor([&] { return desk.reports().report().has_value(); }, 60000));
    QCOMPARE(desk.error(), std::nullopt);
    desk.takeReport(true);
    QFile file(*dialogs.saveTo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(file.readAll());
    QVERIFY2(expected.startsWith(QStringLiteral("2024-12-30 – 2025-01-05   每周回顾 · Norva\n"
                                                    "2024年12月30日 – 2025年1月5日 · 2 段录音  本地摘录\n")),
             qPrintable(expected));
    // Within the week report, the quotes stand under a heading for their day, starting with the
    // Monday.
    QVERIFY2(expected.contains(QStringLiteral("\n2024年12月30日 周一\n• ")), qPrintable(expected));
    QVERIFY2(!expected.contains(QStringLiteral("下周的报价")) && !expected.contains(QStringLiteral("上周日")),
             qPrintable(expected));

    // The same text from any day of the week, Monday or Sunday.
    for (const QString &anyDay : {QStringLiteral("2024-12-30"), QStringLiteral("2025-01-05")}) {
        // Monday and Sunday are the two ends of the week, where a wrong start of the week or an
        // error of one day would pick a neighbouring week.
        const Run printed = norva({QStringLiteral("report"), QStringLiteral("--week"), anyDay});
        QCOMPARE(printed.status, 0);
        QCOMPARE(printed.out, expected + QLatin1Char('\n'));
    }

    // Answers name the day of each quote, and stay within the week.
    const Run asked = norva({QStringLiteral("ask"), QStringLiteral("--week"), QStringLiteral("2025-01-02"),
                             QStringLiteral("报价发给客户")});
    QCOMPARE(asked.status, 0);
    // Quotes of a week carry the weekday before the time, as several days are mixed. The start 1
    // of the line in w1 is shown as 00:01.
    QVERIFY2(asked.out.contains(QStringLiteral("• 周四之前把报价发给客户。 〔周一 09:30 录音w1 / 00:01〕\n")), qPrintable(asked.out));
    QVERIFY2(asked.out.contains(QStringLiteral("• 报价已经发给客户了。 〔周四 09:30 录音w2 / 00:02〕\n")), qPrintable(asked.out));
    QVERIFY2(!asked.out.contains(QStringLiteral("上周日")) && !asked.out.contains(QStringLiteral("下周")), qPrintable(asked.out));

    // The day alone is still the day.
    const Run oneDay = norva({QStringLiteral("ask"), QStringLiteral("2025-01-02"), QStringLiteral("报价发给客户")});
    QCOMPARE(oneDay.status, 0);
    // Without --week the weekday is left out again, and the words of the Monday recording must not
    // appear.
    QVERIFY2(oneDay.out.contains(QStringLiteral("〔09:30 录音w2 / 00:02〕")) && !oneDay.out.contains(QStringLiteral("录音w1")),
             qPrintable(oneDay.out));
}

// Each row is a command line that has to fail, with its exit status and a piece of the expected
// message. In these rows, 2 goes with a command that is written wrongly, such as an unknown
// option, a missing value or two options that exclude each other. 1 goes with a well-formed
// request that cannot be carried out, such as an unknown id or an unreadable file.
void tst_CommandLine::badInputChangesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // {a} stands for the first imported recording's id.
    const QString a = QStringLiteral("{a}");
    QTest::newRow("unknown id") << QStringList{QStringLiteral("transcript"), QStringLiteral("nope")} << 1
                                << QStringLiteral("找不到标识为「nope」的录音。");
    // The first id is valid and the second is not. As the disk must stay unchanged, the command
    // may not begin with the valid one before it has checked the other.
    QTest::newRow("unknown id to transcribe") << QStringList{QStringLiteral("transcribe"), a, QStringLiteral("nope")}
                                              << 1 << QStringLiteral("找不到标识为「nope」的录音。");
    QTest::newRow("recording of another day")
        << QStringList{QStringLiteral("ask"), QStringLiteral("2025-03-08"), QStringLiteral("报价"),
                       QStringLiteral("--recording"), a}
        << 1 << QStringLiteral("2025-03-08 没有录音。");
    // The second line of late.txt starts at 00:03 and the recording lasts 3 seconds. A line has to
    // start before the end, so the boundary itself is already refused.
    QTest::newRow("time beyond the recording")
        << QStringList{QStringLiteral("transcript"), a, QStringLiteral("--set"), QStringLiteral("late.txt")} << 1
        << QStringLiteral("第 2 行的时间须在录音时长内，并且晚于上一句。");
    QTest::newRow("transcript file missing")
        << QStringList{QStringLiteral("transcript"), a, QStringLiteral("--set"), QStringLiteral("missing.srt")} << 1
        << QStringLiteral("无法读取「missing.srt」");
    QTest::newRow("audio given as a transcript")
        << QStringList{QStringLiteral("transcript"), a, QStringLiteral("--set"), QStringLiteral("notes.wav")} << 1
        << QStringLiteral("「notes.wav」不是文字文件，请选择 TXT、SRT 或 VTT 文件。");
    // This device never reaches an end, so the command has to stop by counting what it reads.
    // Waiting for the end of the file would run into the timeout of norva().
    QTest::newRow("an endless transcript")
        << QStringList{QStringLiteral("transcript"), a, QStringLiteral("--set"), QStringLiteral("/dev/zero")} << 1
        << QStringLiteral("「/dev/zero」超过 16 MB，不像是转写文字。");
    // A named pipe without a writer would make a plain open for reading wait forever. The import
    // has to notice that it is not a regular file first.
    QTest::newRow("a pipe to import") << QStringList{QStringLiteral("import"), QStringLiteral("pipe.wav"),
                                                     QStringLiteral("--no-transcribe")}
                                      << 1 << QStringLiteral("不是普通文件，请选择录音文件。");
    QTest::newRow("a PDF report without a file")
        << QStringList{QStringLiteral("report"), day, QStringLiteral("--format"), QStringLiteral("pdf")} << 2
        << QStringLiteral("PDF 和 ODT 文档须用 --out FILE 写入文件。");
    QTest::newRow("a report of an unknown kind")
        << QStringList{QStringLiteral("report"), day, QStringLiteral("--format"), QStringLiteral("docx"),
                       QStringLiteral("--out"), QStringLiteral("r.docx")}
        << 2 << QStringLiteral("没有这种格式：docx。可选：txt、md、pdf、odt。");
    QTest::newRow("subtitles of an unknown kind")
        << QStringList{QStringLiteral("transcript"), a, QStringLiteral("--format"), QStringLiteral("ass")} << 2
        << QStringLiteral("没有这种格式：ass。可选：txt、srt、vtt。");
    QTest::newRow("setting and exporting at once")
        << QStringList{QStringLiteral("transcript"), a, QStringLiteral("--set"), QStringLiteral("a.srt"),
                       QStringLiteral("--out"), QStringLiteral("b.srt")}
        << 2 << QStringLiteral("--set 不能和 --format、--out 一起用。");
    QTest::newRow("day without recordings") << QStringList{QStringLiteral("report"), QStringLiteral("2025-03-09")} << 1
                                            << QStringLiteral("2025-03-09 没有录音。");
    // The day given is a Sunday, so the week in the message begins on the Monday six days earlier.
    // That week must still be empty here: failingImportExitsWithOne later stores a recording on
    // its Monday and therefore has to come after these rows.
    QTest::newRow("week without recordings")
        << QStringList{QStringLiteral("report"), QStringLiteral("--week"), QStringLiteral("2025-03-16")} << 1
        << QStringLiteral("2025-03-10 – 2025-03-16 这一周没有录音。");
    QTest::newRow("a week and one recording")
        << QStringList{QStringLiteral("ask"), QStringLiteral("--week"), day, QStringLiteral("报价"),
                       QStringLiteral("--recording"), a}
        << 2 << QStringLiteral("--week 和 --recording 只能选一个。");
    // The file has the extension and the opening bytes of a WAV file but nothing that can be
    // decoded, so neither of those may be taken as proof of audio.
    QTest::newRow("not audio") << QStringList{QStringLiteral("import"), QStringLiteral("notes.wav"),
                                              QStringLiteral("--no-transcribe")}
                               << 1 << QStringLiteral("notes.wav  录音无法解码，请检查文件或重新导出为 M4A 或 WAV。");
    // The text has the right shape but names a day that February does not have, so matching the
    // pattern of digits is not enough.
    QTest::newRow("not a day key") << QStringList{QStringLiteral("list"), QStringLiteral("2025-02-30")} << 2
                                   << QStringLiteral("日期须写成 YYYY-MM-DD，例如 2025-03-07：2025-02-30");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("export")} << 2 << QStringLiteral("未知的命令：export");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("days"), QStringLiteral("--all")} << 2
                                    << QStringLiteral("未知的选项：--all");
    QTest::newRow("missing file") << QStringList{QStringLiteral("import")} << 2 << QStringLiteral("缺少参数。");
    QTest::newRow("option without value") << QStringList{QStringLiteral("report"), day, QStringLiteral("--template")}
                                          << 2 << QStringLiteral("选项 --template 需要一个值。");
    QTest::newRow("unknown template") << QStringList{QStringLiteral("report"), day, QStringLiteral("--template"),
                                                     QStringLiteral("周报")}
                                      << 2 << QStringLiteral("没有这个日报模板：周报。");
    QTest::newRow("bad time") << QStringList{QStringLiteral("import"), QStringLiteral("a.wav"), QStringLiteral("--time"),
                                             QStringLiteral("25:00")}
                              << 2 << QStringLiteral("时间须写成 HH:MM，例如 09:30：25:00");
    QTest::newRow("both ids and a day") << QStringList{QStringLiteral("transcribe"), a, QStringLiteral("--day"), day}
                                        << 2 << QStringLiteral("请只给出录音标识或 --day 之一。");
    // Without the analysis model, the smart report stops and names the command that would install
    // it. It neither downloads the model nor falls back to a plain report.
    QTest::newRow("smart report without consent")
        << QStringList{QStringLiteral("report"), day, QStringLiteral("--smart")} << 1
        << QStringLiteral("norva model install --llm --yes");
    QTest::newRow("download without consent") << QStringList{QStringLiteral("model"), QStringLiteral("install"),
                                                             QStringLiteral("--llm")}
                                              << 1 << QStringLiteral("norva model install --llm --yes");
    // The size is checked against the one ServiceModel expects, and the message states that
    // number. late.txt is far too short.
    QTest::newRow("a model file of the wrong size")
        << QStringList{QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--llm"), QStringLiteral("--from"),
                       QStringLiteral("late.txt")}
        << 1 << QStringLiteral("大小不符：应为 %1 字节").arg(ServiceModel::release().bytes);
    // "." is the working folder of norva(), which holds the test files and no model.
    QTest::newRow("a folder without the speech model's files")
        << QStringList{QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--speech"), QStringLiteral("--from"),
                       QStringLiteral(".")}
        << 1 << QStringLiteral("」里没有 ");
    QTest::newRow("local files for no model named")
        << QStringList{QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--from"), QStringLiteral("late.txt")}
        << 2 << QStringLiteral("从本地文件安装时请只指明 --llm、--speech 或 --speech-accurate 之一。");
    QTest::newRow("remove without a model named") << QStringList{QStringLiteral("model"), QStringLiteral("remove")} << 2
                                                  << QStringLiteral("请指明 --llm、--speech 或 --speech-accurate。");
    // Opening a pipe for writing can wait forever when nobody reads from it. The command has to
    // report this instead of hanging.
    QTest::newRow("a pipe nobody reads to write to")
        << QStringList{QStringLiteral("transcript"), a, QStringLiteral("--format"), QStringLiteral("txt"),
                       QStringLiteral("--out"), QStringLiteral("pipe.wav")}
        << 1 << QStringLiteral("另一端没有程序在接收");
    // The word contains real control characters, while the expected message spells them out as
    // backslash sequences. Printing them unchanged would make the terminal act on them.
    QTest::newRow("a word with an escape and a bell")
        << QStringList{QStringLiteral("words"), QStringLiteral("add"), QStringLiteral("刘锦丽\x1b]0;x\x07")} << 1
        << QStringLiteral("「刘锦丽\\x1b]0;x\\x07」含有控制字符");
    QTest::newRow("plain http to a mirror")
        << QStringList{QStringLiteral("model"), QStringLiteral("source"), QStringLiteral("http://hf-mirror.com")} << 1
        << QStringLiteral("下载地址须以 https:// 开头");
}

// Writes the input files that the rows refer to, runs the command, and checks that it fails with
// the right status and message, prints nothing on standard output and leaves data and
// configuration untouched.
void tst_CommandLine::badInputChangesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QVERIFY(!m_ids.isEmpty());
    // Puts the real id in place of {a} in the arguments. Expected messages are not changed, so a
    // row cannot use the placeholder there.
    arguments.replaceInStrings(QStringLiteral("{a}"), m_ids.first());

    QFile late(m_home.path() + QStringLiteral("/files/late.txt"));
    QVERIFY(late.open(QIODevice::WriteOnly));
    late.write(QStringLiteral("[00:00] 开始\n[00:03] 超出三秒的录音\n").toUtf8());
    late.close();
    QFile notes(m_home.path() + QStringLiteral("/files/notes.wav"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // The length is given because the text contains zero bytes. Taken as an ordinary C string, it
    // would end after "RIFF".
    notes.write(QByteArray("RIFF\0\0\0\0WAVE not audio at all", 25));
    notes.close();

    // The pipe is made once and then kept for the following rows, because mkfifo fails when the
    // name already exists.
    const QString pipe = m_home.path() + QStringLiteral("/files/pipe.wav");
    if (!QFileInfo::exists(pipe))
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);

    // Taken after the input files are written and right before the run, so that any difference
    // comes from the command.
    const auto before = disk();
    const Run run = norva(arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(disk(), before);
}

// One file of the batch cannot be decoded and the other can. The status has to be 1 although one
// import worked, so a script notices the failure, and the output names just the recording that was
// added.
void tst_CommandLine::failingImportExitsWithOne()
{
    QFile broken(m_home.path() + QStringLiteral("/files/broken.m4a"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("no frames here");
    broken.close();
    const QString c = tone(QStringLiteral("c.flac"), 550, 2);
    QVERIFY(!c.isEmpty());

    const qsizetype before = RecordingStore::load(library()).size();
    const Run run = norva({QStringLiteral("import"), QStringLiteral("broken.m4a"), QStringLiteral("c.flac"),
                           QStringLiteral("--date"), QStringLiteral("2025-03-10"), QStringLiteral("--no-transcribe")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral("broken.m4a  录音无法解码，请检查文件或重新导出为 M4A 或 WAV。")), qPrintable(run.err));
    // The good file of the batch still comes in, and is the one line printed.
    const QList<Recording> after = RecordingStore::load(library());
    QCOMPARE(after.size(), before + 1);
    // Relies on load() returning the new recording last. Its day is later than that of everything
    // else in the library at this point.
    const Recording &added = after.last();
    QCOMPARE(added.title, QStringLiteral("c"));
    QCOMPARE(run.out.section(QLatin1Char('\t'), 0, 1), added.id + QStringLiteral("\t2025-03-10"));
    QCOMPARE(run.out.count(QLatin1Char('\n')), 1);
}

// The expected usage text is compared as a prefix, so a row names the command and leaves the rest
// of the help free to change. Commands made of two words need rows of their own, because the loop
// passes a single word.
void tst_CommandLine::helpOnEveryCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    for (const char *command : {"import", "days", "list", "transcribe", "transcript", "report", "ask"}) {
        const QString name = QString::fromLatin1(command);
        QTest::newRow(command) << QStringList{name, QStringLiteral("--help")} << QStringLiteral("用法：norva ") + name;
    }
    QTest::newRow("model status") << QStringList{QStringLiteral("model"), QStringLiteral("status"), QStringLiteral("-h")}
                                  << QStringLiteral("用法：norva model status");
    QTest::newRow("model install") << QStringList{QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--help")}
                                   << QStringLiteral("用法：norva model install");
    QTest::newRow("model remove") << QStringList{QStringLiteral("model"), QStringLiteral("remove"), QStringLiteral("--help")}
                                  << QStringLiteral("用法：norva model remove");
    QTest::newRow("model source") << QStringList{QStringLiteral("model"), QStringLiteral("source"), QStringLiteral("--help")}
                                  << QStringLiteral("用法：norva model source");
    QTest::newRow("program") << QStringList{QStringLiteral("--help")} << QStringLiteral("用法：norva [命令]");
    // Help wins over arguments that would otherwise be wrong.
    QTest::newRow("help before missing arguments") << QStringList{QStringLiteral("ask"), QStringLiteral("--help")}
                                                   << QStringLiteral("用法：norva ask");
}

// Help has to go to standard output with status 0, and asking for it must not create or change
// anything in the data and configuration folders.
void tst_CommandLine::helpOnEveryCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const QString pipe = m_home.path() + QStringLiteral("/files/pipe.wav");
    if (!QFileInfo::exists(pipe))
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);

    const auto before = disk();
    const Run run = norva(arguments);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.startsWith(usage), qPrintable(run.out));
    QCOMPARE(disk(), before);
}

// Without a display: the version, and an unknown option said to be one (exit 2), never an
// attempt to open the window.
void tst_CommandLine::programOptionsNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QString();
    QTest::newRow("version, short") << QStringList{QStringLiteral("-V")} << 0 << QString();
    // The version stands alone: one more argument makes it a usage error instead of being ignored.
    QTest::newRow("version with more") << QStringList{QStringLiteral("--version"), QStringLiteral("x")} << 2 << QStringLiteral("多余的参数：x");
    QTest::newRow("a long option nobody knows") << QStringList{QStringLiteral("--open")} << 2 << QStringLiteral("未知的选项：--open");
    QTest::newRow("a short one") << QStringList{QStringLiteral("-x")} << 2 << QStringLiteral("未知的选项：-x");
    QTest::newRow("an option before a command") << QStringList{QStringLiteral("--yes"), QStringLiteral("list")} << 2
                                                << QStringLiteral("未知的选项：--yes");
}

void tst_CommandLine::programOptionsNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    const auto before = disk();
    const Run run = norva(arguments);
    QCOMPARE(run.status, status);
    // A successful row must print the name and a version with two or three numbers, such as 1.2 or
    // 1.2.3, and nothing else. A failing row must begin with its message on a line of its own and
    // then point to the help.
    if (status == 0)
        QVERIFY2(QRegularExpression(QStringLiteral("^norva \\d+\\.\\d+(\\.\\d+)?\n$")).match(run.out).hasMatch(), qPrintable(run.out));
    else
        QVERIFY2(run.err.startsWith(said + QLatin1Char('\n')) && run.err.contains(QStringLiteral("norva --help")), qPrintable(run.err));
    QCOMPARE(disk(), before);
}

// Covers two situations, depending on the build and on which model files are present. With model
// files missing, the command stops before it touches anything. Otherwise recognition runs, fails
// on a plain tone or for want of a model, and records the reason. The status is 1 in both.
void tst_CommandLine::transcribeReportsWhatRecognitionSaved()
{
    QVERIFY(!m_ids.isEmpty());
    const QString root = m_home.path() + QStringLiteral("/data/Norva服务版");
    const QList<ServiceModel> speech = RecordingStore::speechModelFiles();
    // An empty list, which is what a build without a speech model gives, makes this false. Such a
    // build therefore takes the second path, where the failure is stored in the record.
    const bool missing = std::ranges::any_of(speech, [&root](const ServiceModel &m) {
        return !ServiceModel::installed(root, m);
    });
    const auto before = disk();
    // Its transcript was proofread (transcriptFromSrtPrintsBack): not replaced unasked.
    const Run asked = norva({QStringLiteral("transcribe"), m_ids.first()});
    QCOMPARE(asked.status, 1);
    QVERIFY2(asked.err.contains(QStringLiteral("这段录音的文字校对过，重新转写会替换它。")), qPrintable(asked.err));
    // Refusing to replace proofread text must come before any write, so the snapshot still
    // matches.
    QCOMPARE(disk(), before);
    const Run run = norva({QStringLiteral("transcribe"), m_ids.first(), QStringLiteral("--replace")});
    QCOMPARE(run.status, 1);
    if (missing) {
        // Nothing is downloaded without consent, and nothing else happens either.
        QVERIFY2(run.err.contains(QStringLiteral("norva model install --speech --yes")), qPrintable(run.err));
        QCOMPARE(run.out, QString());
        QCOMPARE(disk(), before);
        return;
    }
    // No model in this build, or a tone with no speech in it: the recording keeps its
    // transcript and carries the reason, as the window's transcription leaves it.
    QVERIFY2(run.err.contains(QStringLiteral("正在本机转写 · 1 / 1")), qPrintable(run.err));
    QCOMPARE(run.out, m_ids.first() + QStringLiteral("\ta\t失败\n"));
    const QList<Recording> stored = RecordingStore::load(library());
    const auto a = std::ranges::find(stored, m_ids.first(), &Recording::id);
    QVERIFY(a != stored.end());
    QVERIFY(a->failure.has_value());
    // The reason on standard error has to be the one stored in the record, so that the terminal
    // and the library tell the same story.
    QVERIFY2(run.err.contains(QStringLiteral("a · ") + *a->failure), qPrintable(run.err));
    // The two lines from the SRT file are still there. A failed transcription must not cost the
    // text it was meant to replace, even with --replace.
    QCOMPARE(a->segments.size(), 2);
}

// Each row holds the name of a model, its state, the size on disk, the full size and its place.
// The test puts one file of the standard speech model on disk and compares the whole output, so
// the order of the rows is fixed as well.
void tst_CommandLine::modelStatusShowsOneRowPerModel()
{
    const QString root = m_home.path() + QStringLiteral("/data/Norva服务版");
    const QList<ServiceModel> speech = RecordingStore::speechModelFiles();
    if (speech.isEmpty())
        QSKIP("no speech model in this build");
    // One of the speech model's files in place: the model is incomplete, not three rows.
    const ServiceModel first = speech.first();
    QVERIFY(support::write(first.file(root), QByteArray(int(first.bytes), 'x')));
    // Removes the whole models folder, also after a failed check, because later tests expect no
    // model to be installed.
    const auto cleanup = qScopeGuard([&] { QDir(root + QStringLiteral("/models")).removeRecursively(); });
    // Formats sizes as the program does, in millions of bytes with one decimal: 1500000 bytes
    // become 1.5 MB.
    const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB"); };
    // A speech model consists of a list of files, so its full size is a sum. The size on disk in
    // the same row counts just the one file that was written.
    qint64 speechBytes = 0;
    for (const ServiceModel &file : speech)
        speechBytes += file.bytes;

    const Run run = norva({QStringLiteral("model"), QStringLiteral("status")});
    QCOMPARE(run.status, 0);
    const ServiceModel llm = ServiceModel::release();
    const QList<ServiceModel> accurate = RecordingStore::SpeechModel::of(RecordingStore::SpeechModel::Choice::accurate).files();
    qint64 accurateBytes = 0;
    for (const ServiceModel &file : accurate)
        accurateBytes += file.bytes;
    QCOMPARE(run.out, QStringList({QStringLiteral("本机分析模型\t未安装\t0.0 MB\t") + mb(llm.bytes) + QLatin1Char('\t')
                                       + llm.file(root),
                                   QStringLiteral("中文转写模型 · 标准\t文件不完整\t") + mb(first.bytes) + QLatin1Char('\t')
                                       + mb(speechBytes) + QLatin1Char('\t') + QFileInfo(first.file(root)).absolutePath(),
                                   QStringLiteral("中文转写模型 · 高精度\t未安装\t0.0 MB\t") + mb(accurateBytes) + QLatin1Char('\t')
                                       + root + QStringLiteral("/models/whisper-large-v3-turbo")})
                          .join(QLatin1Char('\n'))
                          + QLatin1Char('\n'));
}

// Installing a model that is already in place succeeds without --yes, since there is nothing to
// download. The message also names the analysis model as missing, along with the command for it.
void tst_CommandLine::installSaysWhatIsInstalled()
{
    const QString root = m_home.path() + QStringLiteral("/data/Norva服务版");
    const QList<ServiceModel> speech = RecordingStore::speechModelFiles();
    if (speech.isEmpty())
        QSKIP("no speech model in this build");
    // Files of the right size count as installed; sparse ones take no room.
    for (const ServiceModel &file : speech) {
        QVERIFY(QDir().mkpath(QFileInfo(file.file(root)).absolutePath()));
        QFile placed(file.file(root));
        // Gives the file its full length without writing the content, which is enough because the
        // state is judged by size here.
        QVERIFY(placed.open(QIODevice::WriteOnly) && placed.resize(file.bytes));
    }
    const auto cleanup = qScopeGuard([&] { QDir(root + QStringLiteral("/models")).removeRecursively(); });

    // Nothing to download for what was asked; the analysis model is not there and is named so.
    const Run run = norva({QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--speech")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("已安装：中文转写模型 · 标准。尚未安装：本机分析模型（norva model install --llm --yes）。\n"));
}

// Starts from a file that is too short, so the state is first incomplete and then not installed.
// Removing has to work for a broken download too, which would otherwise be hard to get rid of.
void tst_CommandLine::modelRemoveTakesTheModelAway()
{
    const QString root = m_home.path() + QStringLiteral("/data/Norva服务版");
    const ServiceModel llm = ServiceModel::release();
    QVERIFY(support::write(llm.file(root), "a broken download"));
    const QString other = root + QStringLiteral("/models/keep.txt");
    QVERIFY(support::write(other, "not a model"));

    // The analysis model is the first row of the status, so comparing the start of the output is
    // enough.
    QVERIFY(norva({QStringLiteral("model"), QStringLiteral("status")}).out.startsWith(QStringLiteral("本机分析模型\t文件不完整\t")));
    const Run run = norva({QStringLiteral("model"), QStringLiteral("remove"), QStringLiteral("--llm")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QStringLiteral("本机分析模型已移除。\n"));
    QVERIFY(!QFile::exists(llm.file(root)));
    QVERIFY(QFile::exists(other)); // only the model's own file goes
    QVERIFY(norva({QStringLiteral("model"), QStringLiteral("status")}).out.startsWith(QStringLiteral("本机分析模型\t未安装\t")));
    QVERIFY(QFile::remove(other));
}

// Stores another download source, lets separate runs read it back, and then returns to the
// standard one. The setting must live on disk, because every run is a new process.
void tst_CommandLine::modelSourceIsKeptAcrossRuns()
{
    const QString standard = ModelHub::standard().toString();
    QCOMPARE(norva({QStringLiteral("model"), QStringLiteral("source")}).out, standard + QLatin1Char('\n'));

    // The host is given without a scheme, and the program completes it with https before it prints
    // and stores it.
    const Run set = norva({QStringLiteral("model"), QStringLiteral("source"), QStringLiteral("hf-mirror.com")});
    QCOMPARE(set.status, 0);
    QCOMPARE(set.out, QStringLiteral("https://hf-mirror.com\n"));
    // A later run reads it back and downloads would come from there.
    QCOMPARE(norva({QStringLiteral("model"), QStringLiteral("source")}).out, QStringLiteral("https://hf-mirror.com\n"));
    // Without --yes the install stops before any download, but its message already names the host
    // it would use. That shows the stored source takes effect without using the network.
    const Run asked = norva({QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--llm")});
    QVERIFY2(asked.err.contains(QStringLiteral("需从 hf-mirror.com 下载")), qPrintable(asked.err));

    QCOMPARE(norva({QStringLiteral("model"), QStringLiteral("source"), standard}).out, standard + QLatin1Char('\n'));
    // Opens the settings file of the program directly. Choosing the standard source has to remove
    // the key and not store the standard address, so the file looks as if no source had ever been
    // chosen.
    QSettings preferences(m_home.path() + QStringLiteral("/config/Norva/Norva.conf"), QSettings::IniFormat);
    QVERIFY(!preferences.contains(QStringLiteral("modelHub")));
}

// Checks two settings that outlive a run: which speech model is used, and the user's word list.
// Both are set by one process and read by the next.
void tst_CommandLine::speechChoiceAndWordsAreKeptAcrossRuns()
{
    QVERIFY(!m_ids.isEmpty());
    // Returns to the standard model however the test ends, as the choice would otherwise carry
    // over to later runs.
    const auto reset = qScopeGuard([this] { norva({QStringLiteral("model"), QStringLiteral("use"), QStringLiteral("standard")}); });
    QCOMPARE(norva({QStringLiteral("model"), QStringLiteral("use")}).out, QStringLiteral("standard\t中文转写模型 · 标准\n"));
    QCOMPARE(norva({QStringLiteral("model"), QStringLiteral("use"), QStringLiteral("accurate")}).status, 0);
    QCOMPARE(norva({QStringLiteral("model"), QStringLiteral("use")}).out, QStringLiteral("accurate\t中文转写模型 · 高精度\n"));
    QCOMPARE(norva({QStringLiteral("model"), QStringLiteral("use"), QStringLiteral("fast")}).status, 2);

    // Neither speech model is installed here: each run asks for the one it would use.
    const Run chosen = norva({QStringLiteral("transcribe"), m_ids.first(), QStringLiteral("--replace")});
    QCOMPARE(chosen.status, 1);
    QVERIFY2(chosen.err.contains(QStringLiteral("norva model install --speech-accurate --yes")), qPrintable(chosen.err));
    // --model takes the place of the stored choice: accurate is still the stored one, yet the
    // message asks for the standard model.
    const Run once = norva({QStringLiteral("transcribe"), m_ids.first(), QStringLiteral("--replace"), QStringLiteral("--model"),
                            QStringLiteral("standard")});
    QVERIFY2(once.err.contains(QStringLiteral("norva model install --speech --yes")), qPrintable(once.err));
    QCOMPARE(norva({QStringLiteral("transcribe"), m_ids.first(), QStringLiteral("--replace"), QStringLiteral("--model"),
                    QStringLiteral("large")}).status, 2);

    const auto words = [this](QStringList arguments) { return norva(QStringList{QStringLiteral("words")} + arguments); };
    QCOMPARE(words({QStringLiteral("add"), QStringLiteral("刘锦丽"), QStringLiteral("科锐达"), QStringLiteral("灰度发布")}).status, 0);
    // The same word with spaces around it. They are trimmed and the word is recognised as already
    // present, so the list below shows it once and in its first position, and the command still
    // succeeds.
    QCOMPARE(words({QStringLiteral("add"), QStringLiteral(" 刘锦丽 ")}).status, 0);
    QCOMPARE(words({QStringLiteral("list")}).out, QStringLiteral("刘锦丽\n科锐达\n灰度发布\n"));
    QCOMPARE(words({QStringLiteral("remove"), QStringLiteral("科锐达")}).status, 0);
    // Removing a word that is not in the list is an error with status 1, while adding one that is
    // already there is not.
    const Run unknown = words({QStringLiteral("remove"), QStringLiteral("华南区")});
    QCOMPARE(unknown.status, 1);
    QVERIFY2(unknown.err.contains(QStringLiteral("用户词表里没有「华南区」")), qPrintable(unknown.err));
    QCOMPARE(words({QStringLiteral("list")}).out, QStringLiteral("刘锦丽\n灰度发布\n"));
    // Empties the list again, which leaves no words behind for other tests and shows that an empty
    // list prints nothing.
    QCOMPARE(words({QStringLiteral("remove"), QStringLiteral("刘锦丽"), QStringLiteral("灰度发布")}).status, 0);
    QCOMPARE(words({QStringLiteral("list")}).out, QString());
}

// One damaged record must not stop commands that go through the whole library. They skip it,
// succeed with what is left, and name its folder so that the user can look into it.
void tst_CommandLine::damagedRecordIsSkippedAndNamed()
{
    QVERIFY(m_ids.size() == 2);
    const QString broken = library() + QStringLiteral("/0123456789abcdef0123456789abcdef");
    QVERIFY(QDir().mkpath(broken));
    const QByteArray whole = RecordingStore::load(library()).first().toJsonBytes();
    QFile record(broken + QStringLiteral("/record.json"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    QVERIFY(record.write(whole.left(200)) == 200); // what a crash leaves
    record.close();

    const QStringList commands[] = {{QStringLiteral("list"), day}, {QStringLiteral("days")}, {QStringLiteral("report"), day},
                                    {QStringLiteral("search"), QStringLiteral("报价")}};
    for (const QStringList &command : commands) {
        const Run run = norva(command);
        QCOMPARE(run.status, 0);
        // The folder is named once per run, even if a command has reason to read the library more
        // than once.
        QCOMPARE(run.err.count(broken), 1);
        QVERIFY2(run.err.contains(QStringLiteral("无法读取，已跳过")), qPrintable(run.err));
        for (const QString &id : m_ids) {
            // Only list is checked for both ids. The other commands need not mention every
            // recording.
            if (command.first() == QStringLiteral("list"))
                QVERIFY2(run.out.contains(id), qPrintable(run.out));
        }
    }
    // The damaged file must still hold the same 200 bytes. Skipping a record does not allow the
    // program to repair, overwrite or delete what might yet be rescued.
    QFile kept(broken + QStringLiteral("/record.json"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), whole.left(200));
    QVERIFY(QDir(broken).removeRecursively());
}

// Kills an import while it works and checks that the library shows no trace of it. The next start
// of the program, here with a simple days command, clears the leftovers. The process is started
// here directly because norva() returns only after the program has ended.
void tst_CommandLine::killedImportIsClearedAtTheNextStart()
{
    // Long enough that the import is still converting when it is killed.
    const QString path = m_home.path() + QStringLiteral("/files/long.flac");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("anoisesrc=d=1800:r=48000:a=0.1"), path});
    QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
    const QList<Recording> before = RecordingStore::load(library());

    QProcess import;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
    environment.remove(QStringLiteral("DISPLAY"));
    import.setProcessEnvironment(environment);
    import.start(QStringLiteral(NORVA_EXECUTABLE), {QStringLiteral("import"), path, QStringLiteral("--no-transcribe")});
    // Lists the folders an import works in. Their names begin with a dot, so they are found only
    // with QDir::Hidden, and each call looks at the disk anew.
    const auto staging = [this] {
        return QDir(library()).entryList({QStringLiteral(".staging-*")}, QDir::Dirs | QDir::Hidden);
    };
    // A staging folder shows that the import has begun but not finished, which is the moment to
    // kill it.
    QVERIFY(QTest::qWaitFor([&] { return !staging().isEmpty(); }, 30000));
    import.kill();
    QVERIFY(import.waitForFinished(10000));
    // If the folder is already gone, the import finished before the kill. The checks below would
    // then prove nothing, so the test fails with a clear message.
    QVERIFY2(!staging().isEmpty(), "the import ended before it could be killed");
    QCOMPARE(RecordingStore::load(library()), before); // nothing half there

    const Run days = norva({QStringLiteral("days")});
    QCOMPARE(days.status, 0);
    QCOMPARE(staging(), QStringList());
    QCOMPARE(RecordingStore::load(library()), before);
    QFile::remove(path);
}

// Six programs import the same file twice each into one library at the same time. That has to give
// 12 different ids, and every program must print exactly the two lines of its own imports.
void tst_CommandLine::parallelImportsPrintTheirOwnOneLineEach()
{
    const QString otherDay = QStringLiteral("2025-04-01");
    // A title with a tab and a line break in it must not break the lines. The same file
    // each time, so --again: without it, a run that starts after another's import skips it.
    const QString odd = tone(QStringLiteral("周\t会\n纪要.wav"), 500, 1);
    QVERIFY(!odd.isEmpty());
    QList<QProcess *> runs;
    for (int i = 0; i < 6; ++i) {
        // Owned by the test object, so a check that fails halfway still leaves the processes to be
        // cleaned up. In the normal case each one is deleted as soon as its output is read.
        auto *process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        environment.remove(QStringLiteral("DISPLAY"));
        // One run in a time zone whose clocks skip 02:30 on that day; the time stays as given.
        if (i == 0)
            environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        // Hides the file's own day within the loop. The first program gets a day to itself, and
        // the other five share the second one.
        const QString day = i == 0 ? QStringLiteral("2025-03-30") : otherDay;
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(NORVA_EXECUTABLE), {QStringLiteral("import"), odd, odd, QStringLiteral("--date"), day,
                                                         QStringLiteral("--time"), QStringLiteral("02:30"),
                                                         QStringLiteral("--no-transcribe"), QStringLiteral("--again")});
        runs.append(process);
    }
    QSet<QString> ids;
    for (QProcess *process : runs) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitCode(), 0);
        const QStringList lines = QString::fromUtf8(process->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Four fields are id, day, time and title. A raw tab in the title would make a fifth
            // field and a raw line break another line, so both are printed as a backslash and a
            // letter.
            QCOMPARE(fields.size(), 4);
            QCOMPARE(fields.at(2), QStringLiteral("02:30"));
            QCOMPARE(fields.at(3), QStringLiteral("周\\t会\\n纪要"));
            ids.insert(fields.first());
        }
        delete process;
    }
    QCOMPARE(ids.size(), 12);
    const Run listed = norva({QStringLiteral("list"), otherDay});
    // Five programs with two imports each make 10 lines. The other two recordings lie on the day
    // with the skipped hour.
    QCOMPARE(listed.out.count(QLatin1Char('\n')), 10);
    // Takes out the recordings of both days, so that the shared library is as it was before.
    for (const Recording &recording : RecordingStore::load(library())) {
        if (recording.date == otherDay || recording.date == QStringLiteral("2025-03-30"))
            RecordingStore::remove(recording, library());
    }
}

// Checks where an import finds the day and time of a file when none is given: inside the file, in
// its name, or in its modification time. It then covers files already in the library, equal files
// within one batch, and an explicit day and time, which win over everything else.
void tst_CommandLine::recorderFilesLandOnTheirOwnDays()
{
    // A week of a recorder's files: one with its time inside (UTC), one named by its time,
    // one with only its modification time.
    const QString files = m_home.path() + QStringLiteral("/files/");
    const QString inside = files + QStringLiteral("周会.m4a");
    const QString named = files + QStringLiteral("REC_2025-12-09-14-05-00.wav");
    const QString touched = files + QStringLiteral("电话.flac");
    const QDateTime utc(QDate(2025, 12, 8), QTime(1, 30), QTimeZone::utc());
    const QString sine = QStringLiteral("sine=frequency=%1:duration=1");
    QCOMPARE(support::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(310),
                              QStringLiteral("-metadata"), QStringLiteral("creation_time=") + utc.toString(Qt::ISODate), inside}),
             QString());
    QCOMPARE(support::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(320), named}), QString());
    QCOMPARE(support::ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(330), touched}), QString());
    // Sets the modification time in local time, which is also how the import has to show it.
    QVERIFY(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), QStringLiteral("2025-12-11 16:20"), touched}) == 0);

    const Run run = norva({QStringLiteral("import"), inside, named, touched, QStringLiteral("--no-transcribe")});
    QCOMPARE(run.status, 0);
    // The time inside the file is in UTC and the program shows local time. The expected value is
    // converted here, so the test holds in any time zone: 01:30 UTC is 09:30 in a zone eight hours
    // ahead and falls on the previous day in one five hours behind.
    const QDateTime local = utc.toLocalTime();
    QStringList rows = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Cuts off the id, which is different every time, and keeps day, time and title.
    for (QString &row : rows)
        row = row.section(QLatin1Char('\t'), 1);
    QCOMPARE(rows, (QStringList{Day::key(local) + QStringLiteral("\t") + local.toString(QStringLiteral("HH:mm")) + QStringLiteral("\t周会"),
                                QStringLiteral("2025-12-09\t14:05\tREC_2025-12-09-14-05-00"),
                                QStringLiteral("2025-12-11\t16:20\t电话")}));
    QStringList sources;
    for (const Recording &recording : RecordingStore::load(library())) {
        // Days are written as year, month and day with leading zeros, so comparing them as text
        // orders them by date. This keeps the older recordings of the library out.
        if (recording.date >= QStringLiteral("2025-12-01"))
            sources.append(recording.timeSource.value_or(QString()));
    }
    QCOMPARE(sources, (QStringList{QStringLiteral("container"), QStringLiteral("filename"), QStringLiteral("modified")}));

    // The same file again, under another name: flagged and skipped, unless insisted on.
    const QString copy = files + QStringLiteral("周会 副本.m4a");
    // QFile::copy does not overwrite, so an old copy has to go first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(inside, copy));
    const qsizetype before = RecordingStore::load(library()).size();
    const Run again = norva({QStringLiteral("import"), copy, QStringLiteral("--no-transcribe")});
    QCOMPARE(again.status, 0);
    // Skipping a known file is no failure. The status stays 0, nothing goes to standard output,
    // and the note about it goes to standard error.
    QCOMPARE(again.out, QString());
    // The day is named with its year unless the command runs in that year.
    const QString day = Day::key(local), time = local.toString(QStringLiteral("HH:mm"));
    // Builds the message for a given current date. The check below tries it once with a date in
    // the recording's own year and once with a date a year later, which covers the label without a
    // year and the one with it.
    const auto flagged = [&](const QDate &today) {
        return QStringLiteral("周会 副本.m4a  已在库中：%1 %2 · 周会").arg(Day::label(day, today), time);
    };
    QVERIFY2(again.err.contains(flagged(local.date())) || again.err.contains(flagged(local.date().addYears(1))),
             qPrintable(again.err));
    QCOMPARE(RecordingStore::load(library()).size(), before);

    const Run insisted = norva({QStringLiteral("import"), copy, QStringLiteral("--no-transcribe"), QStringLiteral("--again")});
    QCOMPARE(insisted.status, 0);
    QCOMPARE(insisted.out.count(QLatin1Char('\n')), 1);
    QCOMPARE(RecordingStore::load(library()).size(), before + 1);

    // Two copies of one new file in one batch: the first is imported, the second flagged.
    const QString fresh = tone(QStringLiteral("例会.wav"), 350, 1);
    const QString freshCopy = files + QStringLiteral("例会 (1).wav");
    QFile::remove(freshCopy);
    QVERIFY(QFile::copy(fresh, freshCopy));
    const Run batch = norva({QStringLiteral("import"), fresh, freshCopy, QStringLiteral("--no-transcribe")});
    QCOMPARE(batch.status, 0);
    QCOMPARE(batch.out.count(QLatin1Char('\n')), 1);
    QVERIFY2(batch.err.contains(QStringLiteral("例会 (1).wav  与本次导入的「例会.wav」相同")), qPrintable(batch.err));
    // Counted from before the two imports: one recording added with --again, and one from the
    // batch of two equal files.
    QCOMPARE(RecordingStore::load(library()).size(), before + 2);

    // With --date and --time every file takes that moment, as before.
    const QString later = tone(QStringLiteral("20251212_080000.wav"), 340, 1);
    // The name of this file holds a date and time that an import would otherwise use. The title
    // still shows it, while the recording gets the day and time from the options.
    const Run given = norva({QStringLiteral("import"), later, QStringLiteral("--date"), QStringLiteral("2025-03-12"),
                             QStringLiteral("--time"), QStringLiteral("10:00"), QStringLiteral("--no-transcribe")});
    QCOMPARE(given.status, 0);
    QCOMPARE(given.out.section(QLatin1Char('\t'), 1), QStringLiteral("2025-03-12\t10:00\t20251212_080000\n"));
}

// Every search brings the index up to date first: several at once on a new library, and
// again after each new recording, all write the same rows.
void tst_CommandLine::parallelSearchesAllAnswer()
{
    // Uses a home of its own, because the library in m_home has been searched before. The first
    // round here has to create the index while eight programs want it at once.
    QTemporaryDir home;
    const QString library = home.path() + QStringLiteral("/data/Norva服务版/mine");
    // Stores a recording with one line that matches the search. The number is padded to two digits
    // for the time, so 3 gives 09:03, and it also keeps the ids apart.
    const auto add = [&](int n) {
        Recording recording;
        recording.id = QStringLiteral("r%1").arg(n);
        recording.title = QStringLiteral("例会");
        recording.date = QStringLiteral("2025-03-07");
        recording.time = QStringLiteral("09:%1").arg(n, 2, 10, QLatin1Char('0'));
        recording.duration = 60;
        recording.method = QStringLiteral("本机转写");
        recording.segments = {{1, QStringLiteral("第%1次：报价周五发给客户。").arg(n)}};
        QDir().mkpath(library + QLatin1Char('/') + recording.id);
        RecordingStore::save(recording, library);
    };
    // Round 0 begins with one recording and each round adds another, so every search in round 3
    // must print 4 lines. Fewer would mean a program answered before the index was complete, and
    // more would mean that rows were entered twice.
    for (int round = 0; round < 4; ++round) {
        add(round);
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 8; ++i) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
            environment.remove(QStringLiteral("DISPLAY"));
            process->setProcessEnvironment(environment);
            process->start(QStringLiteral(NORVA_EXECUTABLE), {QStringLiteral("search"), QStringLiteral("报价")});
            runs.push_back(std::move(process));
        }
        // The waiting starts only after all eight have been launched. Waiting inside the loop
        // above would run them one after another.
        for (const std::unique_ptr<QProcess> &process : runs) {
            QVERIFY(process->waitForFinished(60000));
            const QString err = QString::fromUtf8(process->readAllStandardError());
            QVERIFY2(process->exitCode() == 0, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(err)));
            QCOMPARE(QString::fromUtf8(process->readAllStandardOutput()).count(QLatin1Char('\n')), round + 1);
        }
    }
}

// Each run reads the list, adds its word and writes the list back: without one lock over
// the three, a run that read before another wrote puts back a list without that word.
void tst_CommandLine::parallelWordAddsKeepEveryWord()
{
    // File locks judge a lock's age by the wall clock against the file's time, which a faked
    // clock sets a year apart: every waiter would break every lock.
    if (qEnvironmentVariableIsSet("FAKETIME"))
        QSKIP("the clock is faked; file locks go by it");
    // An empty home, so that the list contains nothing but the words of these runs.
    QTemporaryDir home;
    QStringList expected;
    std::vector<std::unique_ptr<QProcess>> runs;
    // Starts 24 programs without waiting in between, each with a different word, so that their
    // changes to the list overlap.
    for (int i = 0; i < 24; ++i) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.remove(QStringLiteral("DISPLAY"));
        process->setProcessEnvironment(environment);
        const QString word = QStringLiteral("客户%1").arg(i);
        expected.append(word);
        process->start(QStringLiteral(NORVA_EXECUTABLE), {QStringLiteral("words"), QStringLiteral("add"), word});
        runs.push_back(std::move(process));
    }
    for (const std::unique_ptr<QProcess> &process : runs) {
        QVERIFY(process->waitForFinished(60000));
        QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
    }
    // Read by a separate program after all the others have ended, so the list comes from disk in
    // its final state.
    QProcess list;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    list.setProcessEnvironment(environment);
    list.start(QStringLiteral(NORVA_EXECUTABLE), {QStringLiteral("words"), QStringLiteral("list")});
    QVERIFY(list.waitForFinished(60000));
    QStringList kept = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The order in the list depends on which program got its turn first, so both sides are sorted.
    // Comparing whole lists then catches a lost word as well as a doubled one.
    kept.sort();
    expected.sort();
    QCOMPARE(kept, expected);
}

// Creates a QCoreApplication, which supplies the event loop for the Desk, the signal spies and the
// processes. No display is needed for the tests themselves either.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
