/*
 * Fills the library pane: header, import and record buttons, search, the month with the shown
 * day's recordings, and a foot with the work in progress. The state shown comes from the Desk; its
 * signals lead to small methods that bring one part up to date, and the constructor calls these by
 * hand for the first picture. rebuild makes the day's rows, and markSelection and markJobs then
 * change their look without new rows. Typing goes to the desk's search, whose change comes back
 * through followSearch and swaps the month for the hits. RecordingRow paints itself with texts and
 * symbols from LibraryPane's static functions.
 */
#include "ui/LibraryPane.h"

#include "ui/RecordBar.h"
#include "ui/widgets/BorderedButton.h"

#include "desk/Desk.h"
#include "library/base/Locations.h"
#include "ui/Controls.h"
#include "ui/Icons.h"
#include "ui/ModelsDialog.h"
#include "ui/MonthGrid.h"
#include "ui/RecordBar.h"
#include "ui/SearchList.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"
#include "ui/widgets/ProminentButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int rowPadV = 12;
constexpr int rowPadH = 9;
constexpr int iconWidth = 33;
constexpr int iconHeight = 34;
constexpr int gap = 10;
constexpr int lineGap = 6;

QFont titleFont() { return Theme::font(14, QFont::Medium); }
QFont subtitleFont() { return Theme::font(12); }
QFont stateFont() { return Theme::font(11, QFont::Normal, true); }

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    // A palette keeps its colours per group, so the text colour is set for all three; otherwise
    // the label could change its look when the window loses focus or the label is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, Theme::secondary(palette));
    label->setPalette(palette);
    return label;
}

} // namespace

RecordingRow::RecordingRow(const Recording &recording, QWidget *parent)
    : QAbstractButton(parent)
    , m_recording(recording)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row but a click doesn't take the focus, so the ring drawn in paintEvent
    // marks keyboard use.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(recording.title);
    // A failure's reason may not fit the row; all of it is a hover away.
    setToolTip(recording.failure ? recording.title + QStringLiteral("\n") + LibraryPane::stateText(recording, std::nullopt)
                                 : recording.title);
}

void RecordingRow::setJob(const std::optional<QueuedTranscription> &job)
{
    // markJobs passes a job to all rows at each change in the queue; comparing first spares rows
    // without news a repaint.
    if (job == m_job)
        return;
    m_job = job;
    update();
}

void RecordingRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize RecordingRow::sizeHint() const
{
    // The taller of icon and texts decides. With line heights of 20 and 17 the texts take 20 + 6 +
    // 17 = 43, more than the icon's 34, and the row is 24 + 43 = 67 high.
    const int texts = QFontMetrics(titleFont()).height() + lineGap + QFontMetrics(subtitleFont()).height();
    return QSize(200, 2 * rowPadV + qMax(iconHeight, texts));
}

QSize RecordingRow::minimumSizeHint() const
{
    return QSize(120, sizeHint().height());
}

void RecordingRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor stamp = Theme::stamp();
    const QColor secondary = Theme::secondary(pal);

    if (m_selected || isDown()) {
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(back, Theme::faded(stamp, m_selected ? 0.09 : 0.05));
    }
    if (hasFocus()) {
        painter.setPen(QPen(Theme::faded(stamp, 0.5), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        painter.setPen(Qt::NoPen);
    }

    const QRectF box(rowPadH, (height() - iconHeight) / 2.0, iconWidth, iconHeight);
    QPainterPath tile;
    tile.addRoundedRect(box, 9, 9);
    painter.fillPath(tile, m_selected ? Theme::faded(stamp, 0.11) : Theme::faded(secondary, 0.09));
    // The pixmap is made for the screen's pixel ratio, so its own rect is counted in device pixels
    // while the target below stays 16 by 16 logical ones. Drawing with both rectangles maps one to
    // the other and keeps the icon sharp.
    const QPixmap icon = Icons::pixmap(LibraryPane::symbol(m_recording.source), 16,
                                       m_selected ? stamp : secondary, devicePixelRatioF());
    painter.drawPixmap(QRectF(box.center() - QPointF(8, 8), QSizeF(16, 16)), icon, QRectF(icon.rect()));

    // The state keeps its natural width, up to a third of the row (a failure's reason is
    // long, and the title comes first); the texts take what is left.
    const QFontMetrics stateMetrics(stateFont());
    const QString state = stateMetrics.elidedText(LibraryPane::stateText(m_recording, m_job), Qt::ElideRight,
                                                  width() / 3);
    const int stateWidth = stateMetrics.horizontalAdvance(state);
    // For a row 300 wide the state gets at most 100. If it needs 60, the texts run from 9 + 33 +
    // 10 = 52 to 300 - 9 - 60 - 10 = 221, which is 169 pixels.
    const int textLeft = int(box.right()) + gap;
    const int textRight = width() - rowPadH - stateWidth - gap;
    // In a very narrow row the difference can drop to zero or below; 1 keeps the text rectangles
    // and the eliding width positive.
    const int textWidth = qMax(1, textRight - textLeft);

    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics subtitleMetrics(subtitleFont());
    const int textsHeight = titleMetrics.height() + lineGap + subtitleMetrics.height();
    int y = (height() - textsHeight) / 2;
    painter.setFont(titleFont());
    painter.setPen(Theme::primary(pal));
    painter.drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_recording.title, Qt::ElideRight, textWidth));
    y += titleMetrics.height() + lineGap;
    painter.setFont(subtitleFont());
    painter.setPen(secondary);
    painter.drawText(QRect(textLeft, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(LibraryPane::subtitle(m_recording), Qt::ElideRight, textWidth));

    // The pen is still the secondary colour set for the subtitle. The rectangle spans the whole
    // height, so the state is centred on the row and not on one of the text lines.
    painter.setFont(stateFont());
    painter.drawText(QRect(width() - rowPadH - stateWidth, 0, stateWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                     state);
}

// The names compared are entries of ImportPanel::fixedSources and have to match them exactly.
// Other sources, 录音笔 and 电脑 among them, get the waveform.
QString LibraryPane::symbol(const QString &source)
{
    if (source == QStringLiteral("手机"))
        return QStringLiteral("iphone");
    if (source == QStringLiteral("录音卡"))
        return QStringLiteral("rectangle.portrait");
    if (source == QStringLiteral("安克录音豆"))
        return QStringLiteral("capsule.portrait");
    return QStringLiteral("waveform");
}

// The order of the tests is the rule: a recording being made comes first, then a queued job, then
// a failure, then the length. So a failed recording queued again shows its job and not the old
// reason, and 待转写 is left for one with no job, no failure and no segments.
QString LibraryPane::stateText(const Recording &recording, const std::optional<QueuedTranscription> &job)
{
    if (recording.capturing)
        return QStringLiteral("录音中 ") + durationLabel(recording.duration);
    if (job)
        return job->label();
    if (recording.failure)
        return QStringLiteral("转写失败（") + *recording.failure + QStringLiteral("）");
    if (!recording.segments.isEmpty())
        return durationLabel(recording.duration);
    return QStringLiteral("待转写");
}

QString LibraryPane::subtitle(const Recording &recording)
{
    return recording.time + QStringLiteral(" · ") + recording.source;
}

LibraryPane::LibraryPane(Desk &desk, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto stack = new QVBoxLayout(this);
    stack->setContentsMargins(17, 0, 17, 0);
    stack->setSpacing(8);

    m_brand = new QWidget(this);
    auto header = new QHBoxLayout(m_brand);
    // The 8 taken off the bottom is the stack's own spacing, which follows the header: 9 + 8 gives
    // the same 17 as above it.
    header->setContentsMargins(0, 17, 0, 17 - 8);
    header->setSpacing(9);
    auto logo = new QLabel(this);
    logo->setFixedSize(34, 34);
    const QPixmap image(m_desk.locations().resources + QStringLiteral("/logo.png"));
    if (!image.isNull()) {
        // Scaled to device pixels and then marked with the ratio: at a ratio of 2 the image has up
        // to 68 pixels a side and is shown at 34. Without the mark it would count as twice as
        // large.
        QPixmap scaled = image.scaled(QSize(34, 34) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(devicePixelRatioF());
        logo->setPixmap(scaled);
    }
    header->addWidget(logo);
    auto name = new QLabel(QStringLiteral("Norva"), this);
    name->setFont(Theme::font(21, QFont::DemiBold));
    header->addWidget(name);
    header->addStretch(1);
    stack->addWidget(m_brand);

    m_import = new ProminentButton(QStringLiteral("导入录音"), this);
    m_import->setIcon(Icons::icon(QStringLiteral("plus"), Qt::white));
    m_import->setFont(Theme::font(14, QFont::Medium));
    m_import->setIconSize(QSize(14, 14));
    m_import->setMinimumHeight(34);
    m_import->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed); // the width of the pane
    m_record = new BorderedButton(QStringLiteral("录音"), QStringLiteral("record.circle"), true, this);
    m_record->setObjectName(QStringLiteral("record"));
    m_record->setToolTip(QStringLiteral("用这台电脑的麦克风录音（Ctrl+R）"));
    m_record->setMinimumHeight(34);
    auto importRow = new QHBoxLayout;
    importRow->setSpacing(8);
    importRow->addWidget(m_import, 1);
    importRow->addWidget(m_record);
    stack->addLayout(importRow);
    m_recordBar = new RecordBar(desk.recorder(), this);
    stack->addWidget(m_recordBar);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("搜索所有录音"));
    m_search->setAccessibleName(QStringLiteral("搜索所有录音"));
    m_search->setToolTip(QStringLiteral("搜索所有录音（Ctrl+F）"));
    m_search->setClearButtonEnabled(true);
    m_search->setFont(Theme::font(Theme::Style::Body));
    m_search->setMinimumHeight(30);
    m_search->addAction(Icons::icon(QStringLiteral("magnifyingglass"), Theme::secondary(palette())),
                        QLineEdit::LeadingPosition);
    // The field and the list of hits share one filter, so Esc works the same from both;
    // eventFilter tells them apart by the watched object.
    m_search->installEventFilter(this);
    stack->addSpacing(4);
    stack->addWidget(m_search);

    auto scroll = new QScrollArea(this);
    // The month view and the hits both go into the stack with stretch 1; followSearch shows one of
    // them at a time, so they take turns in the same space.
    m_month = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 21, 0, 8);
    inner->setSpacing(8);
    m_grid = new MonthGrid(desk, content);
    inner->addWidget(m_grid);
    inner->addSpacing(4);
    inner->addWidget(new Divider(Qt::Horizontal, content));
    inner->addSpacing(4);
    auto heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto headingLabel = new QLabel(QStringLiteral("当日录音"), content);
    headingLabel->setFont(Theme::font(Theme::Style::Headline));
    heading->addWidget(headingLabel);
    m_count = secondaryLabel(QString(), Theme::font(Theme::Style::Headline), content);
    heading->addWidget(m_count);
    heading->addStretch(1);
    inner->addLayout(heading);
    m_list = new QVBoxLayout;
    m_list->setSpacing(5);
    m_list->setContentsMargins(0, 0, 0, 0);
    inner->addLayout(m_list);
    m_empty = secondaryLabel(QStringLiteral("当天没有录音"), Theme::font(Theme::Style::Body), content);
    inner->addWidget(m_empty);
    inner->addStretch(1);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);
    m_hits = new SearchList(desk.search(), desk.clock(), this);
    connect(m_hits, &SearchList::chosen, this, [this](const SearchHit &hit) { m_desk.listen(hit); });
    m_hits->view()->installEventFilter(this);
    stack->addWidget(m_hits, 1);

    stack->addWidget(new Divider(Qt::Horizontal, this));
    stack->addSpacing(12 - 8);
    // The footer tells of the background transcriptions while there are any: nothing else
    // lies there, so the queue covers no control and the window stays usable meanwhile.
    m_footer = new QWidget(this);
    auto footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(5);
    m_sparkles = new QLabel(m_footer);
    m_sparkles->setPixmap(Icons::pixmap(QStringLiteral("sparkles"), 12, Theme::secondary(palette()), devicePixelRatioF()));
    footer->addWidget(m_sparkles);
    m_smartText = secondaryLabel(QString(), Theme::font(Theme::Style::Callout), m_footer);
    footer->addWidget(m_smartText);
    footer->addStretch(1);
    m_installModel = new BorderedButton(QStringLiteral("安装…"), QString(), false, m_footer);
    m_installModel->setToolTip(QStringLiteral("打开本机模型"));
    footer->addWidget(m_installModel);
    connect(m_installModel, &QPushButton::clicked, this, [this] { ModelsDialog::present(m_desk.models(), window()); });
    // The text on a line of its own: the column is narrow and the text must not be cut.
    m_queue = new QWidget(this);
    auto queue = new QVBoxLayout(m_queue);
    queue->setContentsMargins(0, 0, 0, 0);
    queue->setSpacing(6);
    m_queueText = secondaryLabel(QString(), Theme::font(Theme::Style::Callout), m_queue);
    m_queueText->setWordWrap(true);
    queue->addWidget(m_queueText);
    auto buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_cancelOne = new BorderedButton(QStringLiteral("取消"), QString(), false, m_queue);
    m_cancelOne->setToolTip(QStringLiteral("取消正在转写的这一段"));
    m_cancelAll = new BorderedButton(QStringLiteral("全部取消"), QString(), false, m_queue);
    buttons->addWidget(m_cancelOne);
    buttons->addWidget(m_cancelAll);
    buttons->addStretch(1);
    queue->addLayout(buttons);
    // Right after a removal: where it went, and the way back.
    m_undo = new QWidget(this);
    auto undo = new QHBoxLayout(m_undo);
    undo->setContentsMargins(0, 0, 0, 0);
    undo->setSpacing(6);
    m_undoText = secondaryLabel(QString(), Theme::font(Theme::Style::Callout), m_undo);
    m_undoText->setWordWrap(true);
    m_undoButton = new BorderedButton(QStringLiteral("撤销"), QString(), false, m_undo);
    undo->addWidget(m_undoText, 1);
    undo->addWidget(m_undoButton);
    connect(m_undoButton, &QPushButton::clicked, this, [this] { m_desk.undoRemoval(); });
    connect(&m_desk, &Desk::removedChanged, this, &LibraryPane::markRemoved);
    auto bottom = new QVBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 16);
    // The undo line comes and goes on its own, while markJobs shows either the footer or the
    // queue.
    bottom->addWidget(m_undo);
    bottom->addWidget(m_footer);
    bottom->addWidget(m_queue);
    stack->addLayout(bottom);
    // The queue is read at the click, as it may have moved on since the button was shown; with
    // nothing left the click does nothing.
    connect(m_cancelOne, &QPushButton::clicked, this, [this] {
        const QList<QueuedTranscription> jobs = m_desk.jobs().transcriptions();
        if (!jobs.isEmpty())
            m_desk.jobs().cancel(jobs.first().id);
    });
    connect(m_cancelAll, &QPushButton::clicked, this, [this] { m_desk.jobs().cancelAll(); });

    connect(m_import, &QPushButton::clicked, this, [this] { m_desk.importSheet().chooseFiles(); });
    connect(m_record, &QPushButton::clicked, this, [this] { m_desk.recorder().start(); });
    // One recording at a time: the button waits while one is made.
    connect(&m_desk.recorder(), &Recorder::stateChanged, m_record,
            [this](Recorder::State state) { m_record->setEnabled(state == Recorder::State::idle); });
    connect(&m_desk.shownDay(), &ShownDay::recordsChanged, this, &LibraryPane::rebuild);
    connect(&m_desk.shownDay(), &ShownDay::dayChanged, this, &LibraryPane::rebuild);
    connect(&m_desk.shownDay(), &ShownDay::currentIDChanged, this, &LibraryPane::markSelection);
    connect(&m_desk.jobs(), &Jobs::transcriptionsChanged, this, &LibraryPane::markJobs);
    connect(&m_desk, &Desk::analysingChanged, this, &LibraryPane::markJobs);
    connect(&m_desk, &Desk::busyChanged, this, &LibraryPane::markJobs);
    connect(&m_desk.models(), &Models::modelsChanged, this, &LibraryPane::markModel);
    // The signals report later changes, so from here on the methods are called once by hand to set
    // the first state.
    markModel();
    // Typing goes to the desk's search and comes back as searchTextChanged to followSearch, where
    // equal text ends the round trip.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_desk.search().setSearchText(text); });
    connect(&m_desk.search(), &LibrarySearch::searchTextChanged, this, &LibraryPane::followSearch);
    rebuild();
    markJobs(); // an empty day builds no rows, and the footer still has to be right
    markRemoved();
    followSearch();
}

void LibraryPane::followSearch()
{
    const QString text = m_desk.search().searchText();
    // Setting the same text again would put the cursor at the end, in the way of someone typing in
    // the middle of the field.
    if (m_search->text() != text)
        m_search->setText(text);
    // Spaces alone don't count as a search, so the month stays in view.
    const bool searching = !text.trimmed().isEmpty();
    m_month->setVisible(!searching);
    m_hits->setVisible(searching);
}

// Esc leaves the search from the field or the hits; from the field the arrow keys go
// into the hits and Return plays the first (or current) one.
bool LibraryPane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // With no search text Esc isn't taken here and goes on to its usual handling. Clearing the
    // text hides the hits through followSearch, so the focus is moved to the field, which stays
    // visible.
    if (key->key() == Qt::Key_Escape && !m_desk.search().searchText().isEmpty()) {
        m_desk.search().setSearchText({});
        m_search->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    if (watched == m_search && m_hits->isVisible()) {
        // Up and Down are swallowed even when there are no hits. A current hit is kept, so going
        // back into the list resumes there; without one the first becomes current.
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            QListView *view = m_hits->view();
            if (view->model()->rowCount() > 0) {
                view->setFocus(Qt::TabFocusReason);
                if (!view->currentIndex().isValid())
                    view->setCurrentIndex(view->model()->index(0, 0));
            }
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_hits->chooseCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryPane::rebuild()
{
    const QList<Recording> today = m_desk.shownDay().today();
    m_count->setText(QString::number(today.size()));
    m_empty->setVisible(today.isEmpty());
    // A signal can arrive with nothing changed in the day's list; the rows then stay as they are,
    // keyboard focus included. The count and the empty note are set before this test, so they are
    // right on either path.
    if (today == m_shown) {
        markSelection();
        return;
    }
    m_shown = today;
    // A row may be the one whose click led here, so it goes once the click is over.
    for (RecordingRow *row : std::as_const(m_rows)) {
        // deleteLater acts once the event loop is back, so the old row is hidden and taken out of
        // the layout now and doesn't show beside the new ones.
        row->hide();
        m_list->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
    for (const Recording &recording : today) {
        auto row = new RecordingRow(recording, m_list->parentWidget());
        m_list->addWidget(row);
        // The recording is captured by value, since the list it comes from is local and gone when
        // the click arrives.
        connect(row, &RecordingRow::clicked, this, [this, recording] { open(recording); });
        m_rows << row;
    }
    // New rows know neither the selection nor their jobs, so both are set on them again.
    markSelection();
    markJobs();
}

void LibraryPane::markJobs()
{
    // The background work in one place: imports and downloads, the transcriptions, and a
    // report or answer being made.
    const QString transcribing = m_desk.jobs().transcriptionText();
    QStringList lines;
    // Up to three lines in a fixed order, empty ones dropped: with no busy text, transcription
    // text A and analysis text B, the label shows A above B.
    for (const QString &line : {m_desk.busy(), transcribing, m_desk.analysing()}) {
        if (!line.isEmpty())
            lines.append(line);
    }
    m_queueText->setText(lines.join(QLatin1Char('\n')));
    // The cancel buttons act on transcriptions alone, so they stay hidden when the queue area is
    // up just for an import or an analysis.
    m_cancelOne->setVisible(!transcribing.isEmpty());
    m_cancelAll->setVisible(!transcribing.isEmpty());
    m_queue->setVisible(!lines.isEmpty());
    m_footer->setVisible(lines.isEmpty());
    for (RecordingRow *row : std::as_const(m_rows))
        row->setJob(m_desk.transcriptionOf(row->recording().id));
}

void LibraryPane::markModel()
{
    // Says what is true: smart analysis needs the model on this computer.
    const bool installed = m_desk.models().modelStatus(LocalModel::Kind::analysis).state == LocalModel::State::installed;
    m_smartText->setText(installed ? QStringLiteral("本机智能分析 · 不限次") : QStringLiteral("本机分析模型未安装"));
    m_sparkles->setVisible(installed);
    m_installModel->setVisible(!installed);
}

void LibraryPane::markRemoved()
{
    const std::optional<Recording> removed = m_desk.removed();
    m_undo->setVisible(removed.has_value());
    if (removed)
        m_undoText->setText(QStringLiteral("「%1」已移到最近删除").arg(removed->title));
}

// On a low screen (1024 × 600) the calendar and the header would leave the day's list half
// a row: the name gives way and the calendar's rows close up.
void LibraryPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool low = height() < lowHeight;
    // isVisibleTo asks whether the brand itself has been hidden, which gives the right answer even
    // before the pane is on screen. Equal to low means out of step: shown on a low pane or hidden
    // on a high one. Otherwise nothing is touched, so an ordinary resize does no extra layout
    // work.
    if (m_brand->isVisibleTo(this) == low) {
        m_brand->setVisible(!low);
        m_grid->setCompact(low);
        // The brand brings its own top margin of 17; when it is hidden the stack supplies 14 in
        // its place.
        layout()->setContentsMargins(17, low ? 14 : 0, 17, 0);
    }
}

void LibraryPane::markSelection()
{
    const QString current = m_desk.shownDay().currentID();
    for (RecordingRow *row : std::as_const(m_rows)) {
        const bool selected = !current.isEmpty() && row->recording().id == current;
        row->setSelected(selected);
        // Where the calendar leaves little room, the chosen recording is scrolled to.
        if (selected) {
            QPointer<RecordingRow> shown(row);
            // Put off to the next turn of the event loop, because rows just built by rebuild have
            // no final position yet. The row may be replaced before then, hence the guarded
            // pointer.
            QTimer::singleShot(0, this, [this, shown] {
                if (shown)
                    m_month->ensureWidgetVisible(shown, 0, 0);
            });
        }
    }
}

// The scope is moved before the selection. If it is empty or the week's it stays; if it names
// recording A and B is clicked, it becomes B.
void LibraryPane::open(const Recording &recording)
{
    // Questions about one recording follow the selection to the recording clicked; the
    // week's stay in view, with 只问这段 offered in the details.
    if (!m_desk.conversation().scope().isEmpty() && m_desk.conversation().scope() != Conversation::weekScope)
        m_desk.conversation().setScope(recording.id);
    m_desk.select(recording);
}
