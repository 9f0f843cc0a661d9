/*
 * Opens a RecordEditor on a prepared Recording, changes its widgets, and checks what it hands to
 * its save and delete callbacks. The Sheet helper gathers those reports, so a typical test builds
 * a recording, opens a sheet, edits it, clicks save and reads what was saved. Where a message is
 * expected, nothing may be reported. The transcript is edited as text such as "[00:03] 再见" and
 * becomes segments again on saving. The last test puts the editor over a Desk and checks the
 * stored library in place of the callbacks.
 */
#include "SheetFixture.h"

#include "records/TranscriptText.h"
#include "ui/RecordEditor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// The record most tests open. Its method and failure are both set, so a save can show whether they
// were kept or replaced. The duration of 60 seconds is the limit for line times, and the two
// segments appear in the editor as [00:01] and [00:03].
Recording sample()
{
    Recording recording;
    recording.id = QStringLiteral("a1");
    recording.title = QStringLiteral("周会");
    recording.date = QStringLiteral("2025-03-07");
    recording.time = QStringLiteral("09:30");
    recording.source = QStringLiteral("录音卡");
    recording.duration = 60;
    recording.segments = {{1, QStringLiteral("你好。")}, {3, QStringLiteral("再见")}};
    recording.method = QStringLiteral("本机转写");
    recording.failure = QStringLiteral("上次转写中断");
    recording.imported = QStringLiteral("2025-03-07T10:00:00Z");
    return recording;
}

// One message covers a chooser that throws, a file that is gone and bytes that cannot be read as
// text.
const QString unreadable = QStringLiteral("无法读取文字，请选择 UTF-8 编码的文件。");

// What the clock says while a sheet is open.
const QDateTime now{QDate(2026, 4, 2), QTime(10, 41, 17)};

// One open editor and what it reported.
struct Sheet
{
    explicit Sheet(const Recording &recording = sample())
        : editor(recording, [this](const Recording &r) { saved.append(r); }, [this] { ++deleted; }, now)
    {
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
    }

    template<typename T>
    T *get(const char *name)
    {
        // Widgets are found by object name. A wrong name ends the run with that name in the
        // message, where a null pointer would crash at some later use.
        auto widget = editor.findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    QPlainTextEdit *text() { return get<QPlainTextEdit>("transcript"); }
    QPushButton *button(const char *name) { return get<QPushButton>(name); }
    QString error()
    {
        // isVisibleTo() asks whether the label would show if the editor did, so the answer does
        // not depend on the editor being open. A hidden label counts as no error, whatever text it
        // still holds.
        auto label = get<QLabel>("error");
        return label->isVisibleTo(&editor) ? label->text() : QString();
    }
    void placeCursor(qsizetype position)
    {
        // textCursor() returns a copy, so moving it changes nothing until it is set back on the
        // widget.
        QTextCursor cursor = text()->textCursor();
        cursor.setPosition(int(position));
        text()->setTextCursor(cursor);
    }

    // Declared before the editor whose callbacks write to them, so these two exist before the
    // editor does and outlive it.
    QList<Recording> saved;
    int deleted = 0;
    RecordEditor editor;
};

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class tst_RecordEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void save_data()
    {
        QTest::addColumn<Recording>("recording");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("touchText");
        QTest::addColumn<QString>("text");
        // Empty means that the save goes through. With a message here, save() returns early and
        // does not look at the method and segments columns.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QList<Segment>>("segments");

        const Recording r = sample();
        // The title is padded with an ideographic space and plain blanks, which have to be
        // trimmed. As the text is not touched, even the old failure stays.
        QTest::newRow("untouched text keeps the transcript, its method and failure")
            << r << "\u3000季度周会  " << false << "" << "" << r.method << r.segments;
        // 30 lies after the last start, 3, and within the 60 seconds, so the line is accepted. One
        // added line is enough to change the method of the whole transcript to 已校对.
        QTest::newRow("an added line marks the transcript proofread")
            << r << "周会" << true << TranscriptText::format(r.segments) + QStringLiteral("\n[00:30] 补充") << ""
            << "已校对" << QList<Segment>{r.segments[0], r.segments[1], {30, QStringLiteral("补充")}};
        // [01:30] is 90 seconds, beyond the 60 of the recording. The message counts lines of the
        // edited text, and the added one is the third.
        QTest::newRow("a time beyond the duration keeps the sheet open")
            << r << "周会" << true << TranscriptText::format(r.segments) + QStringLiteral("\n[01:30] 太晚")
            << "第 3 行的时间须在录音时长内，并且晚于上一句。" << "" << QList<Segment>{};
        QTest::newRow("an emptied transcript cannot be saved")
            << r << "周会" << true << "" << "请在每个时间点后补充原话。" << "" << QList<Segment>{};
        // An empty area is accepted here because there was no transcript to lose; the row above
        // refuses the same empty text for a recording that has one.
        Recording bare = r;
        bare.segments.clear();
        bare.method.clear();
        QTest::newRow("a recording without transcript saves with the area left empty")
            << bare << "周会" << true << "" << "" << "" << QList<Segment>{};
        // What counts is whether the final text differs from the one the sheet opened with, not
        // whether it was edited on the way.
        QTest::newRow("text typed and typed back counts as untouched")
            << r << "周会" << true << TranscriptText::format(r.segments) << "" << r.method << r.segments;
    }

    void save()
    {
        QFETCH(Recording, recording);
        QFETCH(QString, title);
        QFETCH(bool, touchText);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QString, method);
        QFETCH(QList<Segment>, segments);

        Sheet sheet(recording);
        sheet.get<QLineEdit>("title")->setText(title);
        if (touchText) {
            // Makes the text differ first, so that the rows ending on the original text have
            // really gone through a change and back.
            sheet.text()->setPlainText(QStringLiteral("[00:05] 先改一下"));
            sheet.text()->setPlainText(text);
        }
        sheet.button("save")->click();

        if (!error.isEmpty()) {
            QCOMPARE(sheet.error(), error);
            // A refused save must not reach the callback, and the sheet stays open so that the
            // text can be corrected.
            QVERIFY(sheet.saved.isEmpty());
            QVERIFY(sheet.editor.isVisible());
            return;
        }
        QCOMPARE(sheet.saved.size(), 1);
        QVERIFY(!sheet.editor.isVisible());
        QCOMPARE(sheet.editor.result(), int(QDialog::Accepted));
        const Recording &saved = sheet.saved.constFirst();
        QCOMPARE(saved.title, title.trimmed());
        QCOMPARE(saved.method, method);
        QCOMPARE(saved.segments, segments);
        // Proofreading the text drops the note of a failed transcription; a save that leaves the
        // transcript alone has to leave that note too.
        if (method == QStringLiteral("已校对"))
            QVERIFY(!saved.failure.has_value());
        else
            QCOMPARE(saved.failure, recording.failure);
        // Everything the sheet does not edit passes through.
        QCOMPARE(saved.id, recording.id);
        QCOMPARE(saved.duration, recording.duration);
        QCOMPARE(saved.imported, recording.imported);
        QCOMPARE(saved.date, recording.date);
        QCOMPARE(saved.time, recording.time);
    }

    void start_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("readable");
        QTest::newRow("stored date and time") << "2025-03-07" << "09:30" << true;
        QTest::newRow("just before midnight") << "2024-12-31" << "23:59" << true;
        // QDateTimeEdit starts at September 1752 unless told otherwise. If the editor did not
        // widen the range, the picker would move this date and saving would change the record.
        QTest::newRow("long ago, before the picker's usual range") << "1700-05-01" << "08:00" << true;
        QTest::newRow("empty time") << "2025-03-07" << "" << false;
        // This has the right layout but is not a date. It is treated like a missing one and falls
        // back to the clock.
        QTest::newRow("no such day") << "2025-02-30" << "09:30" << false;
        QTest::newRow("seconds are not our layout") << "2025-03-07" << "09:30:15" << false;
    }

    void start()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(bool, readable);

        Recording recording = sample();
        recording.date = date;
        recording.time = time;
        Sheet sheet(recording);
        // Read before saving, so that the picker's opening value and the saved strings can be
        // checked apart.
        const QDateTime shown = sheet.get<QDateTimeEdit>("start")->dateTime();
        sheet.button("save")->click();
        QCOMPARE(sheet.saved.size(), 1);
        const Recording &saved = sheet.saved.constFirst();
        if (readable) {
            QCOMPARE(shown, QDateTime(QDate::fromString(date, Qt::ISODate), QTime::fromString(time)));
            QCOMPARE(saved.date, date);
            QCOMPARE(saved.time, time);
        } else {
            // The clock's moment, to the minute the picker shows.
            QCOMPARE(shown, now);
            QCOMPARE(saved.date, QStringLiteral("2026-04-02"));
            QCOMPARE(saved.time, QStringLiteral("10:41"));
        }
    }

    void movedStartIsWritten()
    {
        Sheet sheet;
        sheet.get<QDateTimeEdit>("start")->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(7, 5)));
        sheet.button("save")->click();
        QCOMPARE(sheet.saved.size(), 1);
        QCOMPARE(sheet.saved[0].date, QStringLiteral("2026-01-02"));
        // Hours and minutes are padded to two digits: 7:05 is written as 07:05.
        QCOMPARE(sheet.saved[0].time, QStringLiteral("07:05"));
        QCOMPARE(sheet.saved[0].method, sample().method); // only the start changed
    }

    void saveNeedsTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("a title") << "周会" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("only spaces") << "   " << false;
        // Neither character is an ordinary blank, so a check for those alone would let this title
        // through.
        QTest::newRow("ideographic space and a tab") << "\u3000\t" << false;
        QTest::newRow("a word among spaces") << "  x  " << true;
    }

    void saveNeedsTitle()
    {
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        Sheet sheet;
        sheet.get<QLineEdit>("title")->setText(title);
        QCOMPARE(sheet.button("save")->isEnabled(), enabled);
        // Return in the title field goes to the same button.
        QTest::keyClick(sheet.get<QLineEdit>("title"), Qt::Key_Return);
        // A disabled button does not act on Return, so a blank title must not get past it by way
        // of the keyboard.
        QCOMPARE(sheet.saved.size(), enabled ? 1 : 0);
    }

    void joinNeedsText()
    {
        Recording recording = sample();
        // With no segments the text area opens empty, so the join button has to start out
        // disabled. The steps below then check that it follows the text both ways.
        recording.segments.clear();
        Sheet sheet(recording);
        QVERIFY(!sheet.button("join")->isEnabled());
        sheet.text()->setPlainText(QStringLiteral("[00:01] 你好"));
        QVERIFY(sheet.button("join")->isEnabled());
        sheet.text()->clear();
        QVERIFY(!sheet.button("join")->isEnabled());
    }

    void join_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor"); // -1: never placed
        QTest::addColumn<int>("anchor"); // selection end, -1 for none
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");

        // The positions below count from this string: "[00:01] 你好。" takes 0 to 10, the line break
        // sits at 11, and the second line starts at 12. So 11 is still the first line, and 12 is
        // already the second.
        const QString two = QStringLiteral("[00:01] 你好。\n[00:03] 再见");
        // Joining drops the second line's time and the full stop that ended the first, so the
        // words run on as one sentence that starts at 1 second.
        QTest::newRow("cursor in the second line") << two << 13 << -1 << "[00:01] 你好再见" << "";
        QTest::newRow("cursor at the start of the second line") << two << 12 << -1 << "[00:01] 你好再见" << "";
        QTest::newRow("selection starting in the second line") << two << 15 << 12 << "[00:01] 你好再见" << "";
        // The cursor itself, at 13, is in the second line, but the selection begins at 3 in the
        // first. The start of the selection decides which line is meant, so this is refused and
        // the text stays as it was.
        QTest::newRow("selection reaching back into the first line")
            << two << 13 << 3 << two << "请把光标放在需要并到上一句的那一行。";
        QTest::newRow("cursor at the end of the first line")
            << two << 11 << -1 << two << "请把光标放在需要并到上一句的那一行。";
        QTest::newRow("cursor in the first line")
            << two << 3 << -1 << two << "请把光标放在需要并到上一句的那一行。";
        // Position 12 is the start of the second line here too, so the cursor is right; what is
        // missing is a time for that line.
        QTest::newRow("second line without a time")
            << QStringLiteral("[00:01] 你好。\n再见") << 12 << -1 << "[00:01] 你好。\n再见"
            << "请先选中以时间开头的下一句。";
        // A text cursor sits at position 0 even if nobody placed it. The message therefore has to
        // differ from the one for a cursor in the first line.
        QTest::newRow("no cursor placed") << two << -1 << -1 << two << "请先点选要合并的下一句。";
    }

    void join()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(int, anchor);
        QFETCH(QString, expected);
        QFETCH(QString, error);

        Sheet sheet; // opens on the two lines of `two`
        // Typing or pasting places a cursor; the text the sheet opened with has none.
        if (text != sheet.text()->toPlainText())
            sheet.text()->setPlainText(text);
        if (cursor >= 0) {
            QTextCursor c = sheet.text()->textCursor();
            // Setting the anchor first and then moving with KeepAnchor selects from the anchor to
            // the cursor. Without an anchor this is a plain move.
            c.setPosition(anchor >= 0 ? anchor : cursor);
            if (anchor >= 0)
                c.setPosition(cursor, QTextCursor::KeepAnchor);
            sheet.text()->setTextCursor(c);
        }
        sheet.button("join")->click();
        QCOMPARE(sheet.text()->toPlainText(), expected);
        QCOMPARE(sheet.error(), error);
    }

    void titleKeepsOffTheBorder()
    {
        Sheet sheet;
        // A lower limit in pixels, so a larger margin passes as well.
        QVERIFY(sheet.get<QLineEdit>("title")->textMargins().left() >= 4);
    }

    void fixingTheTextClearsItsError()
    {
        Sheet sheet; // [00:01] 你好。 / [00:03] 再见
        // [99:00] is 5940 seconds, far beyond the 60 of the sample, so saving is certain to be
        // refused.
        sheet.text()->setPlainText(QStringLiteral("[00:01] 你好。\n[99:00] 太晚了"));
        sheet.button("save")->click();
        QVERIFY(!sheet.error().isEmpty());
        sheet.text()->setPlainText(QStringLiteral("[00:01] 你好。\n[00:04] 刚好"));
        // The message goes as soon as the text changes, without a second try at saving.
        QCOMPARE(sheet.error(), QString());
        QVERIFY(sheet.saved.isEmpty());
    }

    void joinClearsTheErrorAndTheCursor()
    {
        Sheet sheet; // [00:01] 你好。 / [00:03] 再见
        sheet.button("join")->click();
        QCOMPARE(sheet.error(), QStringLiteral("请先点选要合并的下一句。"));
        // The end of the text lies in the second line, which is the one that can be joined to the
        // line before it.
        sheet.placeCursor(sheet.text()->toPlainText().size());
        sheet.button("join")->click();
        QCOMPARE(sheet.text()->toPlainText(), QStringLiteral("[00:01] 你好再见"));
        QCOMPARE(sheet.error(), QString());
        // The joined text has no cursor of the user's until one is placed again.
        sheet.button("join")->click();
        // The message asks for a cursor and does not complain about the first line. So the join
        // has forgotten the earlier cursor, though the widget still has one somewhere in the new
        // text.
        QCOMPARE(sheet.error(), QStringLiteral("请先点选要合并的下一句。"));
        // A joined transcript is a changed one.
        sheet.button("save")->click();
        QCOMPARE(sheet.saved.size(), 1);
        // The joined line keeps the start of the first, 1 second; the 3 of the second is gone.
        QCOMPARE(sheet.saved[0].segments, (QList<Segment>{{1, QStringLiteral("你好再见")}}));
        QCOMPARE(sheet.saved[0].method, QStringLiteral("已校对"));
    }

    void importText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // empty: the text stays as it was
        QTest::addColumn<QString>("error");

        // Cue numbers and end times are left out of the text. A whole second is written as
        // [00:01], while 4,500 keeps its fraction as [00:04.500].
        QTest::newRow("SRT cues arrive bracketed")
            << QByteArray("1\n00:00:01,000 --> 00:00:03,000\n你好\n\n2\n00:00:04,500 --> 00:00:06,000\n再见\n")
            << "[00:01] 你好\n[00:04.500] 再见" << "";
        QTest::newRow("WebVTT with a byte-order mark and CR LF")
            << QByteArray("\xef\xbb\xbfWEBVTT\r\n\r\n00:01.000 --> 00:03.000\r\n你好\r\n")
            << "[00:01] 你好" << "";
        QTest::newRow("plain words start at zero") << QByteArray("没有时间的一段话") << "[00:00] 没有时间的一段话"
                                                   << "";
        // These bytes are not valid UTF-8, yet the words arrive intact, so a file that fails as
        // UTF-8 is also tried as GBK.
        QTest::newRow("GBK bytes") << QByteArray("[00:01] \xc4\xe3\xba\xc3") << "[00:01] 你好" << "";
        QTest::newRow("UTF-16 with its byte-order mark")
            << QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                              .encode(QStringLiteral("[00:01] 你好")))
            << "[00:01] 你好" << "";
        // The byte E9 followed by a space is neither valid UTF-8 nor a valid GBK pair. The file is
        // refused, and no garbled words reach the text.
        QTest::newRow("Windows-1252 bytes") << QByteArray("[00:01] caf\xe9 cr\xe8me\n") << "" << unreadable;
        // C3 opens a sequence of two bytes in UTF-8, but 28 cannot continue it, and it cannot be
        // the second byte of a GBK pair either.
        QTest::newRow("invalid UTF-8") << QByteArray("[00:01] \xc3\x28\xff") << "" << unreadable;
        QTest::newRow("a cue beyond the recording")
            << QByteArray("1\n00:02:00,000 --> 00:02:03,000\n太晚\n") << ""
            << "第 2 行的时间须在录音时长内，并且晚于上一句。";
    }

    void importText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QFETCH(QString, error);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = writeFile(dir, QStringLiteral("字幕.srt"), bytes);
        Sheet sheet;
        const QString before = sheet.text()->toPlainText();
        int asked = 0;
        // Takes the place of the file dialog, which would wait for a user. It has to be set before
        // import is clicked, and it checks that the sheet passes itself as the dialog's parent.
        sheet.editor.setTextChooser([&](QWidget *parent) -> std::optional<QString> {
            ++asked;
            if (parent != &sheet.editor)
                qFatal("the chooser belongs to the sheet");
            return path;
        });
        // Puts a cursor in the middle of the text, to show that the import replaces the whole text
        // and does not insert at the cursor.
        sheet.placeCursor(20);
        sheet.button("import")->click();
        QCOMPARE(asked, 1);
        // An import that fails must leave the words that were there; clearing the area before
        // reading the file would break this.
        QCOMPARE(sheet.text()->toPlainText(), expected.isEmpty() ? before : expected);
        QCOMPARE(sheet.error(), error);
        // The import replaces the text but keeps the record as it was until saving.
        QVERIFY(sheet.saved.isEmpty());
    }

    void importFailures_data()
    {
        // Chooses what the chooser does: 0 throws, 1 returns a path where there is no file, 2
        // returns nothing, as a cancelled dialog would.
        QTest::addColumn<int>("what");
        QTest::addColumn<QString>("error");
        QTest::newRow("chooser failed") << 0 << unreadable;
        QTest::newRow("file gone") << 1 << unreadable;
        QTest::newRow("chooser cancelled") << 2 << "";
    }

    void importFailures()
    {
        QFETCH(int, what);
        QFETCH(QString, error);
        Sheet sheet;
        const QString before = sheet.text()->toPlainText();
        // The chooser runs inside the handler of a button click. Qt does not support exceptions
        // passing through its event handling, so the editor has to catch this one and show it as
        // an error.
        sheet.editor.setTextChooser([what](QWidget *) -> std::optional<QString> {
            if (what == 0)
                throw std::runtime_error("no panel");
            if (what == 1)
                return QStringLiteral("/nonexistent/字幕.txt");
            return std::nullopt;
        });
        sheet.button("import")->click();
        QCOMPARE(sheet.error(), error);
        QCOMPARE(sheet.text()->toPlainText(), before);
    }

    void importedTextSavesProofread()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("a.txt"), QByteArray("[00:02] 导入的\n[00:09] 文字"));
        Sheet sheet;
        sheet.editor.setTextChooser([&](QWidget *) -> std::optional<QString> { return path; });
        sheet.button("import")->click();
        sheet.button("save")->click();
        QCOMPARE(sheet.saved.size(), 1);
        QCOMPARE(sheet.saved[0].segments,
                 (QList<Segment>{{2, QStringLiteral("导入的")}, {9, QStringLiteral("文字")}}));
        // An import counts as a change like typing does: the method becomes 已校对 and the old
        // failure goes.
        QCOMPARE(sheet.saved[0].method, QStringLiteral("已校对"));
        QVERIFY(!sheet.saved[0].failure);
    }

    // The editor's layout writes starts only; what a line ended with comes back on saving.
    void savedLinesKeepTheirEnds_data()
    {
        QTest::addColumn<QByteArray>("imported"); ///< empty: no import, the record's own lines
        QTest::addColumn<QString>("edited");      ///< the text as saved; empty: as it came
        QTest::addColumn<QList<Segment>>("segments");
        // The text shows the starts 1 and 4.5 alone. The ends, 2.5 and 6.0, have to be remembered
        // from the import until the save.
        QTest::newRow("an imported subtitle file")
            << QByteArray("1\n00:00:01,000 --> 00:00:02,500\n你好\n\n2\n00:00:04,500 --> 00:00:06,000\n再见\n") << ""
            << QList<Segment>{{1, QStringLiteral("你好"), 2.5}, {4.5, QStringLiteral("再见"), 6.0}};
        // The words change while the starts, 1 and 3, stay the same, so each line gets its former
        // end back: 2.0 and 4.2.
        QTest::newRow("heard lines corrected") << QByteArray() << "[00:01] 您好。\n[00:03] 再见。"
                                               << QList<Segment>{{1, QStringLiteral("您好。"), 2.0}, {3, QStringLiteral("再见。"), 4.2}};
    }

    void savedLinesKeepTheirEnds()
    {
        QFETCH(QByteArray, imported);
        QFETCH(QString, edited);
        QFETCH(QList<Segment>, segments);
        Recording heard = sample();
        // These ends differ from those in the imported file, so an end left over from the old
        // transcript would show up in the import case.
        heard.segments = {{1, QStringLiteral("你好。"), 2.0}, {3, QStringLiteral("再见"), 4.2}};
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Sheet sheet(heard);
        if (!imported.isEmpty()) {
            const QString path = writeFile(dir, QStringLiteral("字幕.srt"), imported);
            sheet.editor.setTextChooser([&](QWidget *) -> std::optional<QString> { return path; });
            sheet.button("import")->click();
            QCOMPARE(sheet.error(), QString());
        }
        if (!edited.isEmpty())
            sheet.text()->setPlainText(edited);
        sheet.button("save")->click();
        QCOMPARE(sheet.saved.size(), 1);
        QCOMPARE(sheet.saved[0].segments, segments);
    }

    void sources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("choices");
        const QStringList six = {QStringLiteral("录音卡"), QStringLiteral("安克录音豆"), QStringLiteral("手机"),
                                 QStringLiteral("录音笔"), QStringLiteral("电脑"),       QStringLiteral("其他设备")};
        QTest::newRow("one of the six") << "手机" << six;
        // A source that is not in the list is added after the six and selected. Otherwise the
        // picker would show another one, and a save meant for the title would change the source
        // too.
        QTest::newRow("a source of the user's own") << "会议室麦克风" << (six + QStringList{QStringLiteral("会议室麦克风")});
    }

    void sources()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, choices);
        Recording recording = sample();
        recording.source = source;
        Sheet sheet(recording);
        auto picker = sheet.get<QComboBox>("source");
        QStringList shown;
        for (int i = 0; i < picker->count(); ++i)
            shown.append(picker->itemText(i));
        // Compares the order as well as the names.
        QCOMPARE(shown, choices);
        QCOMPARE(picker->currentText(), source);
        sheet.button("save")->click();
        QCOMPARE(sheet.saved.size(), 1);
        // Opening and saving without touching the picker must not change the source.
        QCOMPARE(sheet.saved[0].source, source);
    }

    void chosenSourceIsSaved()
    {
        Sheet sheet;
        // In a combo box that is not editable this selects the item with that text, and does
        // nothing if there is none.
        sheet.get<QComboBox>("source")->setCurrentText(QStringLiteral("电脑"));
        sheet.button("save")->click();
        QCOMPARE(sheet.saved.size(), 1);
        QCOMPARE(sheet.saved[0].source, QStringLiteral("电脑"));
    }

    void cancelReportsNothing()
    {
        Sheet sheet;
        // An edit is made first, so that leaving with Escape has something to discard.
        sheet.get<QLineEdit>("title")->setText(QStringLiteral("别的名字"));
        QTest::keyClick(&sheet.editor, Qt::Key_Escape);
        QVERIFY(!sheet.editor.isVisible());
        QCOMPARE(sheet.editor.result(), int(QDialog::Rejected));
        QVERIFY(sheet.saved.isEmpty());
        QCOMPARE(sheet.deleted, 0);
    }

    void removal_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << "取消" << false;
        QTest::newRow("confirmed") << "移除" << true;
        // Return presses the default button of a message box, so that must not be the one that
        // removes.
        QTest::newRow("Return is not a yes") << "Return" << false;
    }

    void removal()
    {
        QFETCH(QString, answer);
        QFETCH(bool, confirm);
        Sheet sheet;
        // Changes the title without saving it. The alert below still has to name the recording 周会,
        // as it is stored.
        sheet.get<QLineEdit>("title")->setText(QStringLiteral("改过的名字"));
        sheet.button("remove")->click();
        QMessageBox *alert = nullptr;
        // Looks for the alert again on each try, since it may be created or shown only after the
        // click has returned.
        QVERIFY(QTest::qWaitFor([&] {
            alert = sheet.editor.findChild<QMessageBox *>();
            return alert && alert->isVisible();
        }));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(alert->text(), QStringLiteral("从录音库移除「周会」？"));
        // It goes to the trash, not away.
        QCOMPARE(alert->informativeText(), QStringLiteral("录音和转写会移到「最近删除」，30 天内可以恢复。导入前的原文件不受影响。"));
        // The order in which a message box lays out its buttons differs between platforms. A map
        // sorts them by text, which makes the comparison below independent of that.
        QMap<QString, QAbstractButton *> buttons;
        for (QAbstractButton *button : alert->buttons())
            buttons.insert(button->text(), button);
        QCOMPARE(buttons.keys(), (QStringList{QStringLiteral("取消"), QStringLiteral("移除")}));
        // The roles matter beyond the labels: the reject role is what ties 取消 to leaving the
        // alert, and the destructive role marks 移除 as the choice that is not harmless.
        QCOMPARE(alert->buttonRole(buttons[QStringLiteral("取消")]), QMessageBox::RejectRole);
        QCOMPARE(alert->buttonRole(buttons[QStringLiteral("移除")]), QMessageBox::DestructiveRole);
        if (answer == QLatin1String("Return"))
            QTest::keyClick(alert, Qt::Key_Return);
        else
            buttons[answer]->click();
        QCOMPARE(sheet.deleted, confirm ? 1 : 0);
        // Confirming closes the editor along with the alert, while any other answer leads back to
        // it with the edit still open.
        QCOMPARE(sheet.editor.isVisible(), !confirm);
        QVERIFY(sheet.saved.isEmpty());
    }

    void presentedOverTheWindow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("titles"); // the library afterwards
        QTest::newRow("save") << "save" << QStringList{QStringLiteral("新名字")};
        QTest::newRow("remove") << "remove" << QStringList{};
        QTest::newRow("cancel") << "cancel" << QStringList{QStringLiteral("周会")};
        QTest::newRow("editing cleared elsewhere") << "clear" << QStringList{QStringLiteral("周会")};
    }

    void presentedOverTheWindow()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, titles);

        sheets::World world;
        const Recording recording = sample();
        world.put(recording);
        Desk &desk = *world.desk;
        // The record has to be in the library before this load, and the load before follow(), so
        // that the sheet opens over a desk that already shows the record.
        desk.load(std::nullopt, std::nullopt, false);
        QCOMPARE(desk.shownDay().records().size(), 1);
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        RecordEditor::follow(desk, &window);
        // Counts visible sheets alone, because a closed one may remain a child of the window until
        // its deletion has run.
        const auto open = [&window] {
            QList<RecordEditor *> sheets;
            for (RecordEditor *sheet : window.findChildren<RecordEditor *>())
                if (sheet->isVisible())
                    sheets.append(sheet);
            return sheets;
        };

        desk.setEditing(recording);
        QCOMPARE(open().size(), 1);
        RecordEditor *sheet = open().constFirst();
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->size(), QSize(550, 510));
        // Typed before each of the actions, so that cancel and clear also show that an unsaved
        // title does not reach the library.
        sheet->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("新名字"));
        if (action == QStringLiteral("save")) {
            sheet->findChild<QPushButton *>(QStringLiteral("save"))->click();
        } else if (action == QStringLiteral("remove")) {
            sheet->findChild<QPushButton *>(QStringLiteral("remove"))->click();
            QMessageBox *alert = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (alert = sheet->findChild<QMessageBox *>()) && alert->isVisible(); }));
            for (QAbstractButton *button : alert->buttons())
                if (button->text() == QStringLiteral("移除"))
                    button->click();
        } else if (action == QStringLiteral("cancel")) {
            sheet->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        } else {
            // Here the desk closes the sheet, not the user: follow() has to react to the value
            // being cleared as well as to its being set.
            desk.setEditing(std::nullopt);
        }

        QVERIFY(open().isEmpty());
        // However the sheet was closed, the desk must no longer hold a record as being edited, or
        // it would go on naming one that has no sheet.
        QCOMPARE(desk.editing(), std::nullopt);
        QCOMPARE(desk.error(), std::nullopt);
        QStringList stored;
        // Reads the library from disk again, which shows that the change was written. The list
        // below then checks what the desk itself shows.
        for (const Recording &r : RecordingStore::load(desk.library()))
            stored.append(r.title);
        QCOMPARE(stored, titles);
        QStringList shown;
        for (const Recording &r : desk.shownDay().records())
            shown.append(r.title);
        QCOMPARE(shown, titles);
        // The same record can be opened again.
        if (!titles.isEmpty()) {
            // Takes the record from the desk and not the local copy, which still has the old title
            // after a save.
            desk.setEditing(desk.shownDay().records().constFirst());
            QCOMPARE(open().size(), 1);
        }
    }
};

QTEST_MAIN(tst_RecordEditor)
#include "tst_RecordEditor.moc"
