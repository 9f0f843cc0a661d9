/*
 * Lets the user correct one recording in a sheet that works on its own copy. The constructor fills
 * the fields and the transcript text from that copy; save() reads them back into a second copy and
 * hands it to a callback, and removal goes out through another. Join and import replace the
 * transcript through setText(), which also clears the flag telling that the user has placed a
 * cursor. The text is parsed again on saving only if it differs from what was loaded. present()
 * ties the sheet to Desk, so that closing the one ends the editing in the other and the reverse.
 */
#include "RecordEditor.h"

#include "desk/Desk.h"
#include "library/base/TextFile.h"
#include "records/RecordingError.h"
#include "records/TranscriptText.h"
#include "ui/FileDialogLook.h"
#include "ui/Icons.h"
#include "ui/RemovalQuestion.h"
#include "ui/SheetStyle.h"
#include "ui/Theme.h"
#include "ui/widgets/ProminentButton.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Read on opening and written on saving; the C locale keeps the digits and layout fixed
// whatever the user's settings are.
const QString startFormat = QStringLiteral("yyyy-MM-dd HH:mm");

// Shown both when choosing a file throws and when readText() returns nothing.
const QString unreadable = QStringLiteral("无法读取文字，请选择 UTF-8 编码的文件。");

// Joins the stored date and time with a space to match startFormat: "2024-05-06" and "09:30" read
// as "2024-05-06 09:30". An empty date or time does not match and gives now, which save() then
// stores unless the user picks another start.
QDateTime readStart(const Recording &recording, const QDateTime &now)
{
    const QDateTime start = QLocale::c().toDateTime(recording.date + QLatin1Char(' ') + recording.time,
                                                    startFormat);
    return start.isValid() ? start : now;
}

// The chooser used until setTextChooser() replaces it. exec() waits here for the answer, so
// importText() can go on with the path directly; a cancelled dialog gives nothing, which is not an
// error.
std::optional<QString> chooseWithDialog(QWidget *parent)
{
    // Upper-case twins because the file dialog matches names case-sensitively here.
    QFileDialog dialog(parent, QStringLiteral("导入文字"));
    FileDialogLook::apply(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("文字或字幕 (*.txt *.srt *.vtt *.TXT *.SRT *.VTT)"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("导入"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The whole file's text, or nothing when it cannot be read, is binary, far too long for
// a transcript or in an encoding the reader does not know.
std::optional<QString> readText(const QString &path)
{
    try {
        return TextFile::read(path);
    } catch (const RecordingError &) {
        // The reason is dropped here: importText() shows the same message whatever made the file
        // unreadable.
        return std::nullopt;
    }
}

} // namespace

// The constructor adds a record's own source to a copy, so this list stays the same for every
// sheet.
const QStringList RecordEditor::fixedSources = {
    QStringLiteral("录音卡"), QStringLiteral("安克录音豆"), QStringLiteral("手机"),
    QStringLiteral("录音笔"), QStringLiteral("电脑"),       QStringLiteral("其他设备"),
};

// The order matters: the widgets are built, then the text is loaded, and only then are the signals
// connected, so loading does not run the handlers for user edits. updateButtons() is therefore
// called once by hand at the end.
RecordEditor::RecordEditor(Recording recording, std::function<void(const Recording &)> onSave,
                           std::function<void()> onDelete, const QDateTime &now, QWidget *parent)
    : QDialog(parent)
    , m_recording(std::move(recording))
    , m_onSave(std::move(onSave))
    , m_onDelete(std::move(onDelete))
    , m_chooser(chooseWithDialog)
{
    setWindowTitle(QStringLiteral("编辑录音"));
    setWindowModality(Qt::WindowModal);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setFixedSize(550, 510);

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto heading = new QLabel(QStringLiteral("编辑录音"), this);
    heading->setFont(Theme::font(17, QFont::DemiBold));
    heading->setFixedHeight(22);
    column->addWidget(heading);

    m_title = new QLineEdit(m_recording.title, this);
    m_title->setPlaceholderText(QStringLiteral("录音名称"));
    m_title->setAccessibleName(QStringLiteral("录音名称"));
    m_title->setFixedHeight(28);
    m_title->setTextMargins(6, 0, 6, 0); // the text keeps off the border
    column->addWidget(m_title);

    auto when = new QHBoxLayout;
    when->setSpacing(20);
    auto startLabel = new QLabel(QStringLiteral("开始时间"), this);
    m_start = new QDateTimeEdit(this);
    m_start->setDisplayFormat(startFormat);
    m_start->setCalendarPopup(true);
    // The widest range the picker takes, so an old or odd stored date is not clamped on save.
    m_start->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0)), QDateTime(QDate(9999, 12, 31), QTime(23, 59)));
    // Must follow the range: the picker clamps a value to the range in force, and its default one
    // starts in 1752.
    m_start->setDateTime(readStart(m_recording, now));
    m_start->setAccessibleName(QStringLiteral("开始时间"));
    startLabel->setBuddy(m_start);
    auto startPair = new QHBoxLayout;
    startPair->setSpacing(8);
    startPair->addWidget(startLabel);
    startPair->addWidget(m_start);
    when->addLayout(startPair);
    when->addStretch();
    auto sourceLabel = new QLabel(QStringLiteral("来源"), this);
    m_source = new QComboBox(this);
    QStringList sources = fixedSources;
    if (!sources.contains(m_recording.source))
        sources.append(m_recording.source); // a custom source stays selectable
    m_source->addItems(sources);
    // The source is in the list by now, so the index is never -1. A custom one comes after the six
    // fixed sources, at index 6.
    m_source->setCurrentIndex(sources.indexOf(m_recording.source));
    m_source->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_source->setAccessibleName(QStringLiteral("来源"));
    sourceLabel->setBuddy(m_source);
    auto sourcePair = new QHBoxLayout;
    sourcePair->setSpacing(8);
    sourcePair->addWidget(sourceLabel);
    sourcePair->addWidget(m_source);
    when->addLayout(sourcePair);
    column->addLayout(when);

    auto divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto transcriptRow = new QHBoxLayout;
    auto transcriptLabel = new QLabel(QStringLiteral("转写原文"), this);
    transcriptLabel->setFont(Theme::font(Theme::Style::Headline));
    transcriptRow->addWidget(transcriptLabel);
    transcriptRow->addStretch();
    m_join = new QPushButton(QStringLiteral("并入上一句"), this);
    m_import = new QPushButton(Icons::icon(QStringLiteral("doc.badge.plus"), Theme::primary(palette())),
                               QStringLiteral("导入文字…"), this);
    transcriptRow->addWidget(m_join);
    transcriptRow->addWidget(m_import);
    column->addLayout(transcriptRow);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("transcript"));
    m_text->setAccessibleName(QStringLiteral("转写原文"));
    m_text->setMinimumHeight(170);
    m_text->setFont(Theme::font(Theme::Style::Body));
    // Tab moves on to the next control instead of typing a tab into the transcript.
    m_text->setTabChangesFocus(true);
    m_text->setStyleSheet(QStringLiteral(
        "QPlainTextEdit#transcript { background: palette(base); border: 1px solid palette(mid);"
        " border-radius: 8px; padding: 8px; }"));
    m_text->installEventFilter(this);
    // The only stretching row: it takes the height left over in the fixed-size sheet and gives
    // some back when the error line appears.
    column->addWidget(m_text, 1);

    auto hint = new QLabel(QStringLiteral("可导入 TXT、SRT 或 VTT。点选下一行再合并，保留上一句的回听时间。"), this);
    hint->setFont(Theme::font(Theme::Style::Callout));
    QPalette secondary = hint->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(secondary));
    hint->setPalette(secondary);
    hint->setWordWrap(true);
    column->addWidget(hint);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setFont(Theme::font(Theme::Style::Callout));
    m_error->setStyleSheet(SheetStyle::redText(palette()));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden label takes no room in the column; showError() brings it in.
    m_error->hide();
    column->addWidget(m_error);

    auto bottom = new QHBoxLayout;
    m_remove = new QPushButton(QStringLiteral("移除录音…"), this);
    m_remove->setStyleSheet(SheetStyle::redText(palette()));
    bottom->addWidget(m_remove);
    bottom->addStretch();
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_save = new ProminentButton(QStringLiteral("保存"), this);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_save);
    column->addLayout(bottom);

    m_title->setObjectName(QStringLiteral("title"));
    m_start->setObjectName(QStringLiteral("start"));
    m_source->setObjectName(QStringLiteral("source"));
    m_join->setObjectName(QStringLiteral("join"));
    m_import->setObjectName(QStringLiteral("import"));
    m_remove->setObjectName(QStringLiteral("remove"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_save->setObjectName(QStringLiteral("save"));
    // Buttons in a dialog are auto-default from the start, and a focused one would then take
    // Return away from 保存.
    for (QPushButton *button : {m_join, m_import, m_remove, m_cancel})
        button->setAutoDefault(false);
    // Controls of the platform's regular size: the column is laid out to fit 510 points
    // exactly, the transcript's 170 and an error line included.
    for (QWidget *control : std::initializer_list<QWidget *>{m_start, m_source, m_join, m_import, m_remove,
                                                            m_cancel, m_save})
        control->setFixedHeight(24);
    m_start->setMinimumWidth(m_start->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 40);
    // Return saves from the fields; inside the transcript it still breaks the line.
    m_save->setDefault(true);

    setText(TranscriptText::format(m_recording.segments));
    m_known = m_recording.segments;
    // Read back from the widget, so that save() compares two texts the editor has normalised
    // alike. Join and import leave it as it is, and an edit the user takes back counts as no edit.
    m_untouched = m_text->toPlainText();

    connect(m_title, &QLineEdit::textChanged, this, &RecordEditor::updateButtons);
    connect(m_text, &QPlainTextEdit::textChanged, this, &RecordEditor::updateButtons);
    // An error about the text goes as soon as the text reads well again.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        // Spares a parse at each keystroke while there is no error to clear. isHidden() asks about
        // the label itself, whether or not the sheet is on screen.
        if (m_error->isHidden())
            return;
        try {
            TranscriptText::parse(m_text->toPlainText(), m_recording.duration);
            showError(std::nullopt);
        } catch (const RecordingError &) {
        }
    });
    // Replacing the text moves the cursor too; m_replacing keeps that from counting as the user's
    // choice of a line.
    connect(m_text, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!m_replacing)
            m_cursor = true;
    });
    connect(m_join, &QPushButton::clicked, this, &RecordEditor::join);
    connect(m_import, &QPushButton::clicked, this, &RecordEditor::importText);
    connect(m_remove, &QPushButton::clicked, this, &RecordEditor::confirmRemoval);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &RecordEditor::save);
    updateButtons();
    // Starting in the title also keeps the focus off the transcript, whose FocusIn would count as
    // a placed cursor.
    m_title->setFocus();
}

// Takes effect at the next import. An empty function throws when called, which importText()
// reports as an unreadable file.
void RecordEditor::setTextChooser(TextChooser chooser)
{
    m_chooser = std::move(chooser);
}

bool RecordEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Clicking into the text places a cursor even where it already stood.
    if (watched == m_text && event->type() == QEvent::FocusIn)
        m_cursor = true;
    // The event is only observed; the text area still receives it.
    return QDialog::eventFilter(watched, event);
}

// Every replacement of the transcript by code goes through here. The flag must be up during
// setPlainText(), which signals the cursor's move before it returns, and m_cursor is cleared last,
// since the old position means nothing in the new text. The undo history is cleared as well, so
// undo does not reach back past a join or an import.
void RecordEditor::setText(const QString &text)
{
    m_replacing = true;
    m_text->setPlainText(text);
    m_replacing = false;
    m_cursor = false;
}

// No message empties and hides the line.
void RecordEditor::showError(const std::optional<QString> &message)
{
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

// A title of spaces alone counts as empty, as in save(). Joining needs only some text; whether a
// line can be joined is found out in join().
void RecordEditor::updateButtons()
{
    m_save->setEnabled(!m_title->text().trimmed().isEmpty());
    m_join->setEnabled(!m_text->document()->isEmpty());
}

void RecordEditor::save()
{
    if (m_title->text().trimmed().isEmpty())
        return;
    // Starts from the whole record, so whatever the sheet does not show is kept. m_recording stays
    // as opened, because present() compares it with the record being edited.
    Recording updated = m_recording;
    updated.title = m_title->text().trimmed();
    updated.source = m_source->currentText();
    const QString start = QLocale::c().toString(m_start->dateTime(), startFormat);
    // Cuts by position and so depends on startFormat: "2024-05-06 09:30" gives "2024-05-06" from
    // the left 10 characters and "09:30" from the right 5. The picker's last year, 9999, keeps the
    // date at 10.
    updated.date = start.left(10);
    updated.time = start.right(5);

    const QString text = m_text->toPlainText();
    // With the text as loaded, the segments, the method and any failure stay as they were, so
    // changing just the title does not mark the transcript as proofread.
    if (text != m_untouched) {
        try {
            // The text carries starts only; the ends come from m_known, the lines it was made
            // from.
            updated.segments = TranscriptText::keepingEnds(TranscriptText::parse(text, m_recording.duration), m_known);
        } catch (const RecordingError &error) {
            showError(error.message());
            // Nothing has been handed over yet: the new title and start are not stored either, and
            // the sheet stays open for the user to mend the text.
            return;
        }
        updated.method = TranscriptMethod::proofread;
        updated.failure.reset();
    }
    // The record goes out first; accept() then emits finished, on which present() ends the editing
    // in Desk.
    m_onSave(updated);
    accept();
}

// Joins the line at the cursor, or at the start of a selection, to the one before. setText()
// clears m_cursor afterwards, so each join needs a newly placed cursor rather than acting on
// wherever the replaced text left it.
void RecordEditor::join()
{
    if (!m_cursor) {
        showError(QStringLiteral("请先点选要合并的下一句。"));
        return;
    }
    try {
        // Worked out before the text is touched, so a refused join leaves both the transcript and
        // the cursor alone.
        const QString joined = TranscriptText::joiningPrevious(m_text->toPlainText(),
                                                               m_text->textCursor().selectionStart());
        setText(joined);
        showError(std::nullopt);
    } catch (const RecordingError &error) {
        showError(error.message());
    }
}

// Replaces the whole transcript with a file's. The steps that can fail come before setText(), so a
// failure leaves the text and m_known as they were; a cancelled choice ends without a message.
void RecordEditor::importText()
{
    std::optional<QString> path;
    try {
        path = m_chooser(this);
    } catch (const std::exception &) {
        showError(unreadable);
        return;
    }
    if (!path)
        return;
    const std::optional<QString> content = readText(*path);
    if (!content) {
        showError(unreadable);
        return;
    }
    // Cleared even if the parse below fails and the old text stays, so the next join needs a new
    // click. Cancelled and unreadable choices have returned before this.
    m_cursor = false;
    try {
        const QList<Segment> segments = TranscriptText::parse(*content, m_recording.duration);
        setText(TranscriptText::format(segments));
        // Moves together with the text: save() would otherwise look for the ends among the lines
        // that were replaced.
        m_known = segments;
        showError(std::nullopt);
    } catch (const RecordingError &error) {
        showError(error.message());
    }
}

void RecordEditor::confirmRemoval()
{
    // The title as it was opened: that is the recording that goes.
    RemovalQuestion::open(m_recording, this, [this] {
        // Runs on 移除 alone; 取消 leaves the sheet and its edits open. The question is a child of
        // this sheet, so it cannot outlive the captured this.
        m_onDelete();
        accept();
    });
}

// Safe to call again for a record already open: the sheet in place is returned with the user's
// edits still in it.
RecordEditor *RecordEditor::present(Desk &desk, QWidget *window)
{
    const std::optional<Recording> editing = desk.editing();
    if (!editing)
        return nullptr;
    // One sheet per window: an open one for the same record stays, another one goes.
    for (RecordEditor *open : window->findChildren<RecordEditor *>(Qt::FindDirectChildrenOnly)) {
        // A closed sheet can remain a child for a moment until its deferred deletion.
        if (!open->isVisible())
            continue;
        if (open->recording() == *editing)
            return open;
        // Its finished handler finds another record in desk.editing() and so does not clear it.
        open->reject();
    }

    // Becomes null when the Desk is destroyed, so the callbacks of a sheet that outlives it do
    // nothing.
    QPointer<Desk> watched(&desk);
    const Recording opened = *editing;
    auto sheet = new RecordEditor(
        opened,
        [watched](const Recording &edited) {
            if (watched)
                watched->update(edited, false);
        },
        [watched, opened] {
            if (watched)
                watched->update(opened, true);
        },
        desk.clock().now(), window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // finished follows accept() and reject() alike, so saving, removing and cancelling all end the
    // editing here. The sheet is already hidden by then, which keeps the editingChanged handler
    // below from rejecting it again.
    connect(sheet, &QDialog::finished, &desk, [watched, opened] {
        // Only this sheet's record: a sheet replaced by another leaves the new one alone.
        if (watched && watched->editing() == opened)
            watched->setEditing(std::nullopt);
    });
    // An empty editing() also differs from opened, so clearing it closes the sheet just as
    // replacing it does.
    connect(&desk, &Desk::editingChanged, sheet, [sheet, watched, opened] {
        if (watched && watched->editing() != opened && sheet->isVisible())
            sheet->reject();
    });
    // Returns at once; the results arrive later through the callbacks above.
    sheet->open();
    return sheet;
}

// Reacts to changes only: a recording already being edited at the time of this call is not
// presented until the next signal. The connection ends with window.
void RecordEditor::follow(Desk &desk, QWidget *window)
{
    connect(&desk, &Desk::editingChanged, window, [&desk, window] {
        if (desk.editing())
            present(desk, window);
    });
}
