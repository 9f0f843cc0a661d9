/*
 * Runs the sheet where waiting audio files get a recording time, a source and a transcription
 * choice before import. showFiles is the hub: it runs at the end of the constructor and again when
 * the file list, the checks or the one-time switch change, matches rows to files, passes on check
 * results, refits the height and updates the confirm button. Rows hold the user's edits, so a row
 * is kept while its file is listed. confirm turns the rows into items for Desk::addFiles and
 * closes the sheet. present keeps the sheet and the desk's import flag in step in both directions.
 */
#include "ImportPanel.h"

#include "desk/Desk.h"
#include "library/store/ImportCheck.h"
#include "library/audio/RecordingTime.h"
#include "ui/SheetFit.h"
#include "ui/Theme.h"
#include "ui/widgets/ProminentButton.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 412;
constexpr int padding = 28;

/// An on/off switch: a track that fills with the accent when on, and a round knob.
class Switch final : public QAbstractButton
{
public:
    explicit Switch(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    // paintEvent sizes the track from this and not from the widget's real size, so the switch
    // keeps its shape when a layout gives it more room.
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(QPointF(0, 0), QSizeF(sizeHint())).adjusted(1, 1, -1, -1)
                                 .translated(0, (height() - sizeHint().height()) / 2.0);
        QColor fill = isChecked() ? Theme::fill() : palette().color(QPalette::Mid);
        if (!isEnabled())
            fill = Theme::faded(fill, 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        // A track 20 high gives a knob of 16 with 2 pixels around it; its left edge is at 1 + 2 =
        // 3 when off and at 37 - 2 - 16 = 19 when on.
        const qreal knob = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Theme::faded(Theme::stamp(), 0.5), 2));
            painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
        }
    }
};

/// The text laid out in at most two lines of width, the second cut short with "…".
QString twoLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid())
        return text;
    // The width has to be set before the next createLine, because it decides how many characters
    // the first line takes and so where the second starts.
    first.setLineWidth(width);
    QTextLine second = layout.createLine();
    if (!second.isValid()) {
        layout.endLayout();
        return text;
    }
    second.setLineWidth(width);
    layout.endLayout();
    // If the first line takes 20 characters, cut is 20: characters 0 to 19 stay as they are, and
    // what follows is elided into one line behind a hard line break.
    const qsizetype cut = second.textStart();
    const QString rest = QFontMetrics(font).elidedText(text.mid(cut), Qt::ElideRight, width);
    return text.left(cut) + QLatin1Char('\n') + rest;
}

} // namespace

/// One waiting file: its name, its own time (editable) and where that came from, and,
/// when the library holds it already, a word on that and the choice to import it again.
class ImportFileRow final : public QWidget
{
public:
    ImportFileRow(const QString &file, QWidget *parent)
        : QWidget(parent)
        , m_file(file)
    {
        setObjectName(QStringLiteral("fileRow"));
        auto column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        m_name = new QLabel(this);
        m_name->setObjectName(QStringLiteral("name"));
        // The row has no laid-out width yet, so the name is cut to the panel's content width, 412
        // - 2 * 28 = 356. Eliding in the middle keeps the end of the name, and with it the file
        // extension, in view.
        m_name->setText(QFontMetrics(m_name->font()).elidedText(QFileInfo(file).fileName(), Qt::ElideMiddle,
                                                                panelWidth - 2 * padding));
        m_name->setToolTip(QFileInfo(file).fileName());
        column->addWidget(m_name);
        auto timeRow = new QHBoxLayout;
        timeRow->setSpacing(8);
        m_time = new QDateTimeEdit(this);
        m_time->setObjectName(QStringLiteral("time"));
        m_time->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        m_time->setCalendarPopup(true);
        m_time->setAccessibleName(QStringLiteral("录音时间"));
        m_time->setFixedHeight(24);
        m_time->setMinimumWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 40);
        m_source = new QLabel(QStringLiteral("正在读取录音时间…"), this);
        m_source->setObjectName(QStringLiteral("timeSource"));
        QPalette secondary = m_source->palette();
        secondary.setColor(QPalette::WindowText, Theme::secondary(secondary));
        m_source->setPalette(secondary);
        timeRow->addWidget(m_time);
        timeRow->addWidget(m_source);
        timeRow->addStretch();
        column->addLayout(timeRow);
        auto alreadyRow = new QHBoxLayout;
        alreadyRow->setSpacing(8);
        m_already = new QLabel(this);
        m_already->setObjectName(QStringLiteral("already"));
        QPalette marked = m_already->palette();
        marked.setColor(QPalette::WindowText, Theme::stamp());
        m_already->setPalette(marked);
        m_already->setWordWrap(true);
        m_againLabel = new QLabel(QStringLiteral("仍然导入"), this);
        m_again = new Switch(this);
        m_again->setObjectName(QStringLiteral("again"));
        m_again->setAccessibleName(m_againLabel->text());
        m_againLabel->setBuddy(m_again);
        alreadyRow->addWidget(m_already, 1);
        alreadyRow->addWidget(m_againLabel);
        alreadyRow->addWidget(m_again);
        column->addLayout(alreadyRow);
        m_already->hide();
        m_againLabel->hide();
        m_again->hide();
        // No editing until the check has delivered a time; setCandidate and setOwnTime enable the
        // field once the check is in and own times are in use.
        m_time->setEnabled(false);
        // Tells a change by the user from one by the code. What gets past the test counts as an
        // edit: it relabels the source and protects the time from later checks.
        connect(m_time, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (m_setting || !m_checked)
                return;
            m_edited = true;
            m_source->setText(RecordingTime::label(RecordingTime::user));
        });
    }

    QString file() const { return m_file; }
    bool checked() const { return m_checked; }
    /// Shows what the check found; a time the user set stays.
    /// The file as checked; an existing recording is named for today.
    void setCandidate(const ImportCandidate &candidate, const QDate &today)
    {
        m_checked = true;
        m_candidate = candidate;
        // A check can be delivered repeatedly, as showFiles passes on the known checks at each
        // refresh. After an edit the time and its label are left alone, while the duplicate line
        // below still follows the candidate.
        if (!m_edited) {
            // m_checked is already true here, so without this flag the change handler would take
            // the checked time for the user's edit.
            m_setting = true;
            m_time->setDateTime(candidate.time.moment);
            m_setting = false;
            m_source->setText(RecordingTime::label(candidate.time.source));
        }
        m_time->setEnabled(m_ownTime);
        m_already->setVisible(candidate.duplicate());
        m_againLabel->setVisible(candidate.duplicate());
        m_again->setVisible(candidate.duplicate());
        m_already->setText(ImportCheck::duplicateText(candidate, today));
    }
    void setOwnTime(bool own)
    {
        m_ownTime = own;
        // A row still waiting for its check stays disabled even when own times are switched on;
        // setCandidate then enables it from m_ownTime.
        m_time->setEnabled(own && m_checked);
    }
    /// Left out of the import: in the library or earlier in the batch already, and not
    /// asked for again.
    bool skipped() const { return m_candidate.duplicate() && !m_again->isChecked(); }
    ImportFlow::Item item() const
    {
        // Day and time come from the same moment, the time cut to the minute: 09:07:41 gives
        // 09:07. An edited time is marked as the user's; otherwise the source found by the check
        // goes along.
        const QDateTime moment = m_time->dateTime();
        return {m_file, Day::key(moment), moment.toString(QStringLiteral("HH:mm")),
                m_edited ? RecordingTime::user : m_candidate.time.source};
    }

private:
    QString m_file;
    ImportCandidate m_candidate;
    bool m_checked = false;
    // Set by the user's first change and not cleared again, so it holds for the life of the row.
    bool m_edited = false;
    bool m_setting = false;
    bool m_ownTime = true;
    QLabel *m_name;
    QDateTimeEdit *m_time;
    QLabel *m_source;
    QLabel *m_already;
    QLabel *m_againLabel;
    QAbstractButton *m_again;
};

const QStringList ImportPanel::fixedSources = {
    QStringLiteral("录音卡"), QStringLiteral("安克录音豆"), QStringLiteral("录音笔"),
    QStringLiteral("手机"),   QStringLiteral("电脑"),       QStringLiteral("其他设备"),
};

ImportPanel::ImportPanel(Desk &desk, std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent)
    , m_desk(desk)
    , m_dismiss(std::move(dismiss))
{
    setWindowTitle(QStringLiteral("导入录音"));
    setWindowModality(Qt::WindowModal);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setFixedWidth(panelWidth);

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(20);
    // The height follows the content.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto heading = new QLabel(QStringLiteral("导入录音"), this);
    heading->setFont(Theme::font(17, QFont::Bold));
    column->addWidget(heading);

    m_files = new QLabel(this);
    m_files->setObjectName(QStringLiteral("files"));
    QPalette secondary = m_files->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(secondary));
    m_files->setPalette(secondary);
    // A fixed width is also a known width before the first layout: showFiles, called from the
    // constructor, reads it to break the text into two lines.
    m_files->setFixedWidth(panelWidth - 2 * padding);
    column->addWidget(m_files);

    m_rowsArea = new QScrollArea(this);
    m_rowsArea->setObjectName(QStringLiteral("files list"));
    m_rowsArea->setFrameShape(QFrame::NoFrame);
    m_rowsArea->setWidgetResizable(true);
    m_rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsArea->setFixedWidth(panelWidth - 2 * padding);
    auto rowsContent = new QWidget(m_rowsArea);
    m_rows = new QVBoxLayout(rowsContent);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    // This stretch stays the last item and pushes the rows to the top; showFiles counts on it when
    // it inserts rows at count() - 1.
    m_rows->addStretch(1);
    m_rowsArea->setWidget(rowsContent);
    column->addWidget(m_rowsArea);

    auto oneTimeRow = new QHBoxLayout;
    auto oneTimeLabel = new QLabel(QStringLiteral("全部使用同一时间"), this);
    m_oneTime = new Switch(this);
    m_oneTime->setObjectName(QStringLiteral("oneTime"));
    m_oneTime->setAccessibleName(oneTimeLabel->text());
    oneTimeLabel->setBuddy(m_oneTime);
    oneTimeRow->addWidget(oneTimeLabel);
    oneTimeRow->addStretch();
    oneTimeRow->addWidget(m_oneTime);
    column->addLayout(oneTimeRow);

    auto startRow = new QHBoxLayout;
    startRow->setSpacing(8);
    auto startLabel = new QLabel(QStringLiteral("录音时间"));
    m_start = new QDateTimeEdit(m_desk.clock().now());
    m_start->setObjectName(QStringLiteral("start"));
    m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_start->setCalendarPopup(true);
    m_start->setAccessibleName(startLabel->text());
    startLabel->setBuddy(m_start);
    startRow->addWidget(startLabel);
    startRow->addWidget(m_start);
    startRow->addStretch();
    // A widget around the row lets showFiles hide or show label and field together, which a bare
    // layout can't do.
    m_startRow = new QWidget(this);
    startRow->setContentsMargins(0, 0, 0, 0);
    m_startRow->setLayout(startRow);
    column->addWidget(m_startRow);

    auto sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(8);
    auto sourceLabel = new QLabel(QStringLiteral("录音来源"), this);
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("source"));
    m_source->addItems(fixedSources);
    m_source->setCurrentIndex(0);
    m_source->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_source->setAccessibleName(sourceLabel->text());
    sourceLabel->setBuddy(m_source);
    sourceRow->addWidget(sourceLabel);
    sourceRow->addWidget(m_source);
    sourceRow->addStretch();
    column->addLayout(sourceRow);

    auto transcribeRow = new QHBoxLayout;
    auto transcribeLabel = new QLabel(QStringLiteral("导入后在本机转写中文"), this);
    m_transcribe = new Switch(this);
    m_transcribe->setObjectName(QStringLiteral("transcribe"));
    m_transcribe->setText(transcribeLabel->text()); // for accessibility; the label draws it
    m_transcribe->setAccessibleName(transcribeLabel->text());
    m_transcribe->setChecked(true);
    transcribeLabel->setBuddy(m_transcribe);
    transcribeRow->addWidget(transcribeLabel);
    transcribeRow->addStretch();
    transcribeRow->addWidget(m_transcribe);
    column->addLayout(transcribeRow);

    auto note = new QLabel(QStringLiteral("原文件保留，副本存入「我的录音」。"), this);
    note->setPalette(secondary);
    column->addWidget(note);

    auto bottom = new QHBoxLayout;
    bottom->addStretch();
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Buttons in a dialog are auto-default, so with the focus on cancel Return would press it;
    // switched off, Return stays with the confirm button.
    m_cancel->setAutoDefault(false);
    m_confirm = new ProminentButton(QString(), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setDefault(true);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_confirm);
    column->addLayout(bottom);

    for (QWidget *control : std::initializer_list<QWidget *>{m_start, m_source, m_cancel, m_confirm})
        control->setFixedHeight(24);
    m_start->setMinimumWidth(m_start->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 40);

    // Comes after the widgets are made, since showFiles touches the rows area, the start row and,
    // through updateConfirm, the transcribe switch and the confirm button.
    showFiles();
    updateConfirm();
    connect(&m_desk.importSheet(), &ImportSheet::importsChanged, this, &ImportPanel::showFiles);
    connect(&m_desk.importSheet(), &ImportSheet::importChecksChanged, this, &ImportPanel::showFiles);
    connect(m_oneTime, &QAbstractButton::toggled, this, &ImportPanel::showFiles);
    connect(m_transcribe, &QAbstractButton::toggled, this, &ImportPanel::updateConfirm);
    // With a dismiss function the caller closes the panel; without one reject ends the dialog and
    // emits finished, which present relies on to lower the import flag.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
        else
            reject();
    });
    connect(m_confirm, &QPushButton::clicked, this, &ImportPanel::confirm);
    m_confirm->setFocus();
}

void ImportPanel::showFiles()
{
    const QStringList files = m_desk.importSheet().imports();
    const bool oneTime = m_oneTime->isChecked();
    // One file is shown by name, whatever the switch says; otherwise the count leads, so 3 files
    // read as 3 段录音 with the ending chosen by the one-time switch.
    const QString text = files.size() == 1 ? QFileInfo(files.constFirst()).fileName()
        : oneTime ? QString::number(files.size()) + QStringLiteral(" 段录音将使用相同的时间和来源")
                  : QString::number(files.size()) + QStringLiteral(" 段录音，各用自己的录音时间");
    m_files->setToolTip(files.size() == 1 ? text : QString());
    m_files->setText(twoLines(text, m_files->font(), m_files->width()));

    // The rows follow the files; a row keeps what the user set in it.
    QMap<QString, ImportFileRow *> kept;
    for (ImportFileRow *row : std::as_const(m_fileRows)) {
        if (files.contains(row->file()))
            kept.insert(row->file(), row);
        else
            row->deleteLater();
    }
    m_fileRows.clear();
    for (const QString &file : files) {
        ImportFileRow *row = kept.value(file);
        if (!row)
            row = new ImportFileRow(file, m_rows->parentWidget());
        // Taking a kept row out and putting it back before the stretch brings the rows into the
        // order of files. With A, B, C in place the passes give B C A, then C A B, then A B C. For
        // a new row the removal does nothing.
        m_rows->removeWidget(row);
        m_rows->insertWidget(m_rows->count() - 1, row);
        m_fileRows.append(row);
    }
    // Checks may be there for some files and not for others; a row without a matching check stays
    // unread, which holds the confirm button back while files use their own times.
    for (const ImportCandidate &candidate : m_desk.importSheet().importChecks()) {
        for (ImportFileRow *row : std::as_const(m_fileRows)) {
            if (row->file() == candidate.file)
                row->setCandidate(candidate, m_desk.clock().today());
        }
    }
    for (ImportFileRow *row : std::as_const(m_fileRows))
        row->setOwnTime(!oneTime);
    m_startRow->setVisible(oneTime);
    m_rowsArea->setVisible(!m_fileRows.isEmpty());
    fitRows();
    updateConfirm();
}

// The list takes what its rows need, up to about five of them, and less where the screen
// is too low for the panel; the rest scroll.
void ImportPanel::fitRows()
{
    m_rows->activate();
    const int wanted = std::min(m_rows->parentWidget()->sizeHint().height(), 290);
    m_rowsArea->setFixedHeight(wanted);
    // The height just set changes the panel's size hint; without this the next line could read a
    // cached one.
    layout()->invalidate();
    // The panel is measured with the list at its wanted height, and what exceeds the room is taken
    // from the list. Wanted 290 with 80 too many gives 210; with 260 too many the floor of 60
    // holds. A list that wants 50 has 50 as its floor, so it isn't made taller than its content.
    const int over = layout()->sizeHint().height() - SheetFit::room(this);
    if (over > 0)
        m_rowsArea->setFixedHeight(std::max(wanted - over, std::min(wanted, 60)));
}

void ImportPanel::showEvent(QShowEvent *event)
{
    fitRows();
    QDialog::showEvent(event);
}

void ImportPanel::updateConfirm()
{
    m_confirm->setText(m_transcribe->isChecked() ? QStringLiteral("导入并转写") : QStringLiteral("导入"));
    // Each file's own time is known only once it has been read.
    bool read = true;
    // One unread file is enough to hold the button back, as item() would otherwise pass on the
    // field's start value as its time. In one-time mode the rows' times aren't used, so there is
    // no need to wait.
    for (const ImportFileRow *row : std::as_const(m_fileRows))
        read = read && row->checked();
    m_confirm->setEnabled(m_oneTime->isChecked() || read);
}

void ImportPanel::confirm()
{
    if (!m_confirm->isEnabled())
        return;
    QStringList sameTime;
    QList<ImportFlow::Item> items;
    for (const ImportFileRow *row : std::as_const(m_fileRows)) {
        // Both lists are filled past this test, so a duplicate not asked for again is left out in
        // either time mode.
        if (row->skipped())
            continue;
        sameTime.append(row->file());
        items.append(row->item());
    }
    // Replaces the items built from the rows: the files stay the same, but their own times, edited
    // ones too, give way to the one start.
    if (m_oneTime->isChecked())
        items = ImportFlow::atOneTime(sameTime, m_start->dateTime());
    // The import runs on behind the window after the sheet has gone; the library footer tells of it.
    m_desk.addFiles(items, m_source->currentText(), m_transcribe->isChecked());
    if (m_dismiss)
        m_dismiss();
    else
        accept();
}

ImportPanel *ImportPanel::present(Desk &desk, QWidget *window)
{
    // A second call while the sheet is up gives back the open one. Closed panels delete themselves
    // a little later and may still be children of window, hence the look at isVisible.
    for (ImportPanel *open : window->findChildren<ImportPanel *>(Qt::FindDirectChildrenOnly)) {
        if (open->isVisible())
            return open;
    }
    auto panel = new ImportPanel(desk, {}, window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<Desk> watched(&desk);
    // However the dialog ends, the flag goes down. That may in turn emit importSheetChanged, but
    // the panel is already hidden when finished is emitted, so the handler below doesn't reject it
    // a second time.
    connect(panel, &QDialog::finished, &desk, [watched] {
        if (watched)
            watched->importSheet().setImportSheet(false);
    });
    connect(&desk.importSheet(), &ImportSheet::importSheetChanged, panel, [panel, watched] {
        if (watched && !watched->importSheet().importSheet() && panel->isVisible())
            panel->reject();
    });
    panel->open();
    return panel;
}

void ImportPanel::follow(Desk &desk, QWidget *window)
{
    connect(&desk.importSheet(), &ImportSheet::importSheetChanged, window, [&desk, window] {
        if (desk.importSheet().importSheet())
            present(desk, window);
    });
}
