/*
 * Lays the main window's panes out side by side, floats notices above them and turns dropped files
 * into an import. Desk signals reach the refresh methods, which read the desk's state afresh
 * instead of taking values from the signal. Selection and detail changes go through
 * refreshDetails, which creates or drops the player pane and then calls relayout; a resize calls
 * relayout directly. relayout stores the arrangement first, because refreshQueue reads it to
 * decide whether the queue notice is needed. Notices size themselves in tell, so placeNotice has
 * to run after it.
 */
#include "ui/Workspace.h"

#include "ui/SheetStyle.h"

#include "desk/Desk.h"
#include "ui/Composer.h"
#include "ui/Controls.h"
#include "ui/Icons.h"
#include "ui/ImportPanel.h"
#include "ui/LibraryPane.h"
#include "ui/PlayerPane.h"
#include "ui/RecordEditor.h"
#include "ui/ResultsPane.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"
#include "ui/widgets/PlainButton.h"

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QScrollArea>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <cmath>

/// Where the last export went, at the top centre, with a way to its folder.
class ExportNotice final : public QWidget
{
public:
    explicit ExportNotice(QWidget *parent)
        : QWidget(parent)
    {
        auto row = new QHBoxLayout(this);
        row->setContentsMargins(18, 6, 8, 6);
        row->setSpacing(10);
        m_text = new QLabel(this);
        m_text->setFont(Theme::font(Theme::Style::Callout));
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(m_text, 1);
        m_open = new BorderedButton(QStringLiteral("打开文件夹"), QString(), false, this);
        m_open->setFont(Theme::font(Theme::Style::Callout));
        row->addWidget(m_open);
        auto close = new PlainButton(QStringLiteral("xmark"), QStringLiteral("关闭"), this);
        close->setTone(PlainButton::Tone::Secondary);
        close->setSymbolSize(12);
        row->addWidget(close);
        // The path is kept apart from the label, whose text may have lost its middle.
        // absolutePath() of a file is the folder that holds it.
        connect(m_open, &QAbstractButton::clicked, this, [this] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_path).absolutePath()));
        });
        connect(close, &QAbstractButton::clicked, this, &QWidget::hide);
        m_timer.setSingleShot(true);
        m_timer.setInterval(15000);
        connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
        // An explicit hide keeps the notice out of sight when the parent is first shown; otherwise
        // it would appear with the other children.
        hide();
    }

    QString text() const { return m_text->text(); }
    QAbstractButton *openButton() const { return m_open; }

    // room is the width of the workspace; 160 of it is set aside for what stands beside the text,
    // and the text gets at least 200. A workspace 790 wide leaves 630. Calling this again while
    // the notice shows replaces the path and starts the 15 seconds anew.
    void tell(const QString &path, int room)
    {
        m_path = path;
        const QString text = QStringLiteral("已导出到 ") + QDir::toNativeSeparators(path);
        // A long path keeps its file name and loses the middle.
        m_text->setText(m_text->fontMetrics().elidedText(text, Qt::ElideMiddle, qMax(200, room - 160)));
        m_text->setToolTip(text);
        adjustSize();
        show();
        raise();
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, the one-pixel outline covers whole pixels and stays sharp,
        // and its outer half is not cut off by the widget's edge.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = shape.height() / 2;
        // A translucent material: the window colour, mostly opaque, with a hairline edge.
        painter.setPen(QPen(Theme::faded(palette().color(QPalette::WindowText), 0.10), 1));
        painter.setBrush(Theme::faded(palette().color(QPalette::Window), 0.92));
        painter.drawRoundedRect(shape, radius, radius);
    }

private:
    QLabel *m_text;
    BorderedButton *m_open;
    QString m_path;
    QTimer m_timer;
};

/// The background work while the library pane is hidden (a narrow window with the details
/// shown): the lines its footer would show, and the transcriptions' two cancel buttons.
class QueueNotice final : public QWidget
{
public:
    QueueNotice(Desk &desk, QWidget *parent)
        : QWidget(parent)
    {
        auto row = new QHBoxLayout(this);
        row->setContentsMargins(18, 6, 8, 6);
        row->setSpacing(8);
        m_text = new QLabel(this);
        m_text->setFont(Theme::font(Theme::Style::Callout));
        row->addWidget(m_text, 1);
        m_cancelOne = new BorderedButton(QStringLiteral("取消"), QString(), false, this);
        m_cancelOne->setToolTip(QStringLiteral("取消正在转写的这一段"));
        m_cancelAll = new BorderedButton(QStringLiteral("全部取消"), QString(), false, this);
        for (QPushButton *button : {m_cancelOne, m_cancelAll}) {
            button->setFont(Theme::font(Theme::Style::Callout));
            row->addWidget(button);
        }
        // The list is read at the click, not when the notice was filled, since the queue may have
        // moved on; with nothing queued the click does nothing. The desk is held by reference and
        // must outlive the notice.
        connect(m_cancelOne, &QPushButton::clicked, this, [&desk] {
            const QList<QueuedTranscription> jobs = desk.jobs().transcriptions();
            if (!jobs.isEmpty())
                desk.jobs().cancel(jobs.first().id);
        });
        connect(m_cancelAll, &QPushButton::clicked, this, [&desk] { desk.jobs().cancelAll(); });
        hide();
    }

    QString text() const { return m_text->text(); }

    // The buttons are shown or hidden before adjustSize, so that the notice gets the size its
    // present content needs. No layout manages the notice, so nothing else would resize it.
    void tell(const QStringList &lines, bool transcribing)
    {
        m_text->setText(lines.join(QLatin1Char('\n')));
        m_cancelOne->setVisible(transcribing);
        m_cancelAll->setVisible(transcribing);
        adjustSize();
        QWidget::show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // One line gives a pill, several lines a box with plain rounded corners: a height of 30
        // gives radius 15, a height of 70 stops at 16.
        const qreal radius = std::min(shape.height() / 2, 16.0);
        painter.setPen(QPen(Theme::faded(palette().color(QPalette::WindowText), 0.10), 1));
        painter.setBrush(Theme::faded(palette().color(QPalette::Window), 0.94));
        painter.drawRoundedRect(shape, radius, radius);
    }

private:
    QLabel *m_text;
    QPushButton *m_cancelOne;
    QPushButton *m_cancelAll;
};

/// The dashed frame that shows while files are dragged over the window.
class DropOverlay final : public QWidget
{
public:
    explicit DropOverlay(QWidget *parent)
        : QWidget(parent)
    {
        // The overlay lies over all the panes, so mouse events have to pass through to what is
        // beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    static QString label() { return QStringLiteral("松开以导入到「我的录音」"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by the standard padding; the line sits inside the shape's edge.
        const QRectF frame = QRectF(rect()).adjusted(16 + 1, 16 + 1, -16 - 1, -16 - 1);
        QPen pen(Theme::stamp(), 2);
        pen.setDashPattern({7.0 / 2, 7.0 / 2}); // dash lengths are in line widths
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Theme::faded(palette().color(QPalette::Window), 0.78));
        painter.drawRoundedRect(frame, 18, 18);

        const QFont font = Theme::font(Theme::Style::Title2);
        const QFontMetrics metrics(font);
        const int iconSize = metrics.height();
        const int textWidth = metrics.horizontalAdvance(label());
        // Icon, a gap of 8 and the label are centred as one group, so the origin is half their
        // total width left of the centre.
        const int total = iconSize + 8 + textWidth;
        const QPointF origin(frame.center().x() - total / 2.0, frame.center().y() - iconSize / 2.0);
        const QPixmap icon = Icons::pixmap(QStringLiteral("tray.and.arrow.down"), iconSize, Theme::stamp(),
                                           devicePixelRatioF());
        painter.drawPixmap(QRectF(origin, QSizeF(iconSize, iconSize)), icon, QRectF(icon.rect()));
        painter.setFont(font);
        painter.setPen(Theme::stampInk(palette()));
        // The 2 extra units of width keep rounding in the text measurement from clipping the last
        // character.
        painter.drawText(QRectF(origin.x() + iconSize + 8, origin.y(), textWidth + 2, iconSize),
                         Qt::AlignLeft | Qt::AlignVCenter, label());
    }
};

// The library gives way only when the window is compact and the details show; a compact window
// without details keeps it. At 1200 the library gets 243.6 and the details 336; at 1000 both
// formulas fall below their ranges (203 and 280), so the minimums 230 and 310 apply.
Workspace::Arrangement Workspace::arrange(double width, bool showingDetails, bool hasSelection)
{
    Arrangement a;
    a.compact = width < 1070;
    a.details = showingDetails && hasSelection;
    a.library = !(a.compact && a.details);
    a.libraryWidth = std::clamp(0.203 * width, 230.0, 274.0);
    a.detailsWidth = std::clamp(0.28 * width, 310.0, 430.0);
    return a;
}

// Order and duplicates are kept. A local path that does not exist is not a folder either, so it
// passes through; whoever takes the list has to cope with that.
QStringList Workspace::droppedFiles(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir())
            continue;
        files << path;
    }
    return files;
}

Workspace::Workspace(Desk &desk, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setAcceptDrops(true);
    setMinimumSize(designedMinimum);

    m_row = new QWidget(this);
    m_library = new LibraryPane(desk, m_row);
    m_libraryDivider = new Divider(Qt::Vertical, m_row);
    m_results = new ResultsPane(desk, false, m_row);
    m_detailsDivider = new Divider(Qt::Vertical, m_row);
    // These three are children of the workspace, created after the row, so they stack above the
    // panes and no layout places them.
    m_overlay = new DropOverlay(this);
    m_notice = new ExportNotice(this);
    m_queue = new QueueNotice(desk, this);
    for (auto changed : {&Desk::busyChanged, &Desk::analysingChanged})
        connect(&m_desk, changed, this, &Workspace::refreshQueue);
    connect(&m_desk.jobs(), &Jobs::transcriptionsChanged, this, &Workspace::refreshQueue);
    connect(&m_desk, &Desk::exported, this, [this](const QString &path) {
        // tell comes first: it fixes the size that placeNotice centres.
        m_notice->tell(path, width());
        placeNotice();
    });

    // The sheets follow importSheet and editing; closing them resets those.
    ImportPanel::follow(desk, this);
    RecordEditor::follow(desk, this);

    connect(&m_desk, &Desk::errorChanged, this, &Workspace::refreshError);
    connect(&m_desk, &Desk::showingDetailsChanged, this, &Workspace::refreshDetails);
    connect(&m_desk.shownDay(), &ShownDay::currentIDChanged, this, &Workspace::refreshDetails);
    connect(&m_desk.shownDay(), &ShownDay::recordsChanged, this, &Workspace::refreshDetails);
    connect(&m_desk.shownDay(), &ShownDay::dayChanged, this, &Workspace::refreshDetails);

    // The playback clock; Qt timers keep firing while menus are open and views scroll.
    m_clock.setInterval(150);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, &m_desk.playback(), &Playback::tick);
    m_clock.start();

    // Both run last because they touch the panes, dividers, overlay and notices created above.
    // They also pick up a selection or an error that the desk already held before the signals were
    // connected.
    refreshDetails();
    refreshError();
}

Workspace::~Workspace() = default;

// Defined here, as are the other notice accessors, because the header only declares these classes
// forward and the conversion to QWidget needs the full type.
QWidget *Workspace::dropOverlay() const
{
    return m_overlay;
}

QWidget *Workspace::exportNotice() const
{
    return m_notice;
}

// This is the text as displayed, so a long path comes back shortened.
QString Workspace::exportNoticeText() const
{
    return m_notice->text();
}

QWidget *Workspace::queueNotice() const
{
    return m_queue;
}

QString Workspace::queueNoticeText() const
{
    return m_queue->text();
}

// Gathers up to three lines in a fixed order, leaving out the empty ones. Whether the cancel
// buttons show depends on the transcription text alone, as they act on nothing else.
void Workspace::refreshQueue()
{
    const QString transcribing = m_desk.jobs().transcriptionText();
    QStringList lines;
    for (const QString &line : {m_desk.busy(), transcribing, m_desk.analysing()}) {
        if (!line.isEmpty())
            lines.append(line);
    }
    // relayout must have stored the current arrangement by now; an old one would show the notice
    // beside a visible library or hide it when it is needed.
    if (m_arrangement.library || lines.isEmpty()) {
        m_queue->hide();
        return;
    }
    m_queue->tell(lines, !transcribing.isEmpty());
    placeNotice();
}

QAbstractButton *Workspace::openFolderButton() const
{
    return m_notice->openButton();
}

// Over the report, just above the composer: the bar at the top holds the switches the user
// reaches for next, and the notice stays until it times out.
void Workspace::placeNotice()
{
    // The pane row fills the workspace from its origin, so the geometry of the results pane can be
    // used as workspace coordinates without mapping.
    const QRect results = m_results->geometry();
    const QWidget *composer = m_results->composer();
    const int above = composer->isVisible() ? composer->mapTo(this, QPoint(0, 0)).y() : results.bottom();
    int bottom = above - 8;
    // The queue notice takes the place nearest the composer and the export notice stacks above it.
    // With the composer at 500 and a queue notice 40 high, that one sits at 452 and the export
    // notice must end at 444. The lower bounds 0 and 10 keep both inside a small window.
    if (m_queue->isVisible()) {
        m_queue->move(std::max(0, results.left() + (results.width() - m_queue->width()) / 2),
                      std::max(10, bottom - m_queue->height()));
        bottom = m_queue->y() - 8;
    }
    const int x = results.left() + (results.width() - m_notice->width()) / 2;
    m_notice->move(std::max(0, x), std::max(10, bottom - m_notice->height()));
}

// Keeps the player pane in step with the selection: it is created when details are first wanted,
// handed the new recording while it exists, and dropped when they are not. Each path ends in
// relayout, since the columns may have changed.
void Workspace::refreshDetails()
{
    const std::optional<Recording> selected = m_desk.shownDay().selected();
    const bool details = m_desk.showingDetails() && selected.has_value();
    if (details) {
        if (!m_player) {
            m_player = new PlayerPane(m_desk, *selected, m_row);
            // A child created under a parent that is already visible stays hidden until it is
            // shown explicitly.
            m_player->show();
        } else {
            m_player->setRow(*selected);
        }
    } else if (m_player) {
        // The change may come from a signal raised inside the pane itself, so deletion waits for
        // the event loop. Hiding it and clearing the pointer at once lets relayout and
        // readingOrder treat it as gone.
        m_player->hide();
        m_player->deleteLater();
        m_player = nullptr;
    }
    relayout();
}

// Places the columns by hand, with one unit for each divider. At 1200 with details, the library
// takes 0 to 244, the results run from 245 to 863, and the player starts at 864 and is 336 wide.
// At 790 with details the library is hidden and the results get 479.
void Workspace::relayout()
{
    const QSize size = this->size();
    m_arrangement = arrange(size.width(), m_desk.showingDetails(), m_desk.shownDay().selected().has_value());
    const Arrangement &a = m_arrangement;
    m_row->setGeometry(rect());
    int x = 0;
    const int height = size.height();
    m_library->setVisible(a.library);
    m_libraryDivider->setVisible(a.library);
    if (a.library) {
        const int w = int(std::lround(a.libraryWidth));
        m_library->setGeometry(0, 0, w, height);
        m_libraryDivider->setGeometry(w, 0, 1, height);
        x = w + 1;
    }
    // The arrangement comes from the desk's state, which can change before refreshDetails has
    // created the pane, so the pointer is checked as well.
    const int detailsWidth = a.details && m_player ? int(std::lround(a.detailsWidth)) : 0;
    const int resultsRight = a.details && m_player ? size.width() - detailsWidth - 1 : size.width();
    m_results->setCompact(a.compact);
    m_results->setGeometry(x, 0, qMax(0, resultsRight - x), height);
    m_detailsDivider->setVisible(a.details && m_player);
    if (a.details && m_player) {
        m_detailsDivider->setGeometry(resultsRight, 0, 1, height);
        m_player->setGeometry(resultsRight + 1, 0, detailsWidth, height);
    }
    m_overlay->setGeometry(rect());
    // Needs the arrangement stored above. It may return early without placing anything, so
    // placeNotice follows in any case to move the export notice with the new geometry.
    refreshQueue();
    placeNotice();
}

// Makes the alert match the desk's error: none closes it, a first one opens it, a further one
// changes its text.
void Workspace::refreshError()
{
    const std::optional<QString> error = m_desk.error();
    if (!error) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        // One alert at a time; a newer message takes the place of one not yet dismissed.
        m_alert->setText(*error);
        SheetStyle::wrapMessage(m_alert);
        return;
    }
    auto alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Norva"), *error, QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setStyleSheet(SheetStyle::alertText());
    alert->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    // The pointer is cleared before the error, so that a refreshError caused by setError finds no
    // alert and does not close this one a second time.
    connect(alert, &QMessageBox::finished, this, [this] {
        m_alert = nullptr;
        m_desk.setError(std::nullopt);
    });
    m_alert = alert;
    alert->open();
    SheetStyle::wrapMessage(alert);
}

void Workspace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void Workspace::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::paper(palette()));
}

// Acts only on a change, as drag events can report the same state repeatedly. The overlay is
// raised each time because the notices raise themselves too.
void Workspace::setDropping(bool dropping)
{
    if (dropping == m_dropping)
        return;
    m_dropping = dropping;
    m_overlay->setVisible(dropping);
    if (dropping)
        m_overlay->raise();
}

// Accepting here is what makes Qt send the moves and the drop that follow. Anything with URLs is
// accepted, web links and folders included; they are sorted out at the drop.
void Workspace::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropping(true);
}

void Workspace::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        setDropping(false);
        return;
    }
    event->acceptProposedAction();
}

void Workspace::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropping(false);
    QWidget::dragLeaveEvent(event);
}

void Workspace::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the overlay has to be taken down here.
    setDropping(false);
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QStringList files = droppedFiles(event->mimeData()->urls());
    // The files are set before the sheet is asked for, so it finds them when it opens. A drop of
    // only folders or links gives an empty list and asks for no sheet.
    m_desk.importSheet().setImports(files);
    m_desk.importSheet().setImportSheet(!files.isEmpty());
}

// Rebuilt on every call from what is visible and enabled at that moment, so panes that come and go
// need no upkeep of a tab order.
QList<QWidget *> Workspace::readingOrder() const
{
    QList<QWidget *> chain;
    for (QWidget *pane : {static_cast<QWidget *>(m_library), static_cast<QWidget *>(m_results),
                          static_cast<QWidget *>(m_player)}) {
        if (!pane || !pane->isVisible())
            continue;
        QList<QWidget *> own;
        for (QWidget *widget : pane->findChildren<QWidget *>()) {
            // Scroll areas and their bars only hold what Tab should reach; text editors stay.
            const bool frame = qobject_cast<QScrollArea *>(widget) || qobject_cast<QScrollBar *>(widget);
            // A widget with a focus proxy would hand the focus on to another one, so it is not a
            // stop of its own.
            if (!frame && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
                && !widget->focusProxy())
                own.append(widget);
        }
        // Sorts by y, then x, within the pane: (10, 40) comes before (200, 40), and both before
        // (0, 60). Widgets at the same point keep the order in which they were found.
        std::stable_sort(own.begin(), own.end(), [pane](QWidget *a, QWidget *b) {
            const QPoint pa = a->mapTo(pane, QPoint(0, 0));
            const QPoint pb = b->mapTo(pane, QPoint(0, 0));
            return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
        });
        chain += own;
    }
    return chain;
}

// Replaces Qt's creation-order tabbing for the whole workspace, as child widgets pass the request
// up to their parents. Only an empty chain falls back to Qt.
bool Workspace::focusNextPrevChild(bool next)
{
    const QList<QWidget *> chain = readingOrder();
    if (chain.isEmpty())
        return QWidget::focusNextPrevChild(next);
    // The focus may sit in a part of a control (an editor's viewport); the control counts.
    qsizetype at = -1;
    for (QWidget *focused = focusWidget(); focused && at < 0; focused = focused->parentWidget())
        at = chain.indexOf(focused);
    const qsizetype n = chain.size();
    // Adding n - 1 steps back without going negative. With 5 stops, forward from 4 gives 0 and
    // back from 0 gives 4; with no current stop, Tab starts at 0 and Backtab at 4.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    QWidget *target = chain.at(to);
    // A control scrolled out of view still counts as visible and can be the target, so every
    // scroll area around it is moved to reveal it.
    for (QWidget *parent = target->parentWidget(); parent && parent != this; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            area->ensureWidgetVisible(target);
    }
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
