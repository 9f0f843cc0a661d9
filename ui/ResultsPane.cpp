/*
 * Builds the main column once and then redraws it from the desk whenever one of the desk's signals
 * fires. Those signals lead to sync(), which sets titles, margins and visibility and then hands
 * over to syncBody(), the one place where the scrolled content is replaced. syncBody() compares a
 * snapshot of what it would draw with the last one, so repeated signals for one change cost
 * little. The scroll position is either reset, restored or moved to the newest answer, and the
 * last two wait for the next turn of the event loop because the new body has no final size before
 * that.
 */
#include "ui/ResultsPane.h"

#include "desk/Desk.h"
#include "ui/Composer.h"
#include "ui/Controls.h"
#include "ui/Discussion.h"
#include "ui/ReportView.h"
#include "ui/Theme.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Spinner.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int composerShadow = 6; // the composer draws its shadow inside its own edge


} // namespace

ResultsPane::ResultsPane(Desk &desk, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
    , m_compact(compact)
{
    // The scroll area's viewport and its content don't fill their own background, so the paper
    // colour set here shows through them.
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Theme::paper(palette()));
    setPalette(page);

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_dayBar = new DayBar(desk, compact, this);
    column->addWidget(m_dayBar);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    m_emptyDay = new EmptyState(QStringLiteral("waveform"), QStringLiteral("添加第一段录音"),
                                QStringLiteral("导入从录音卡、安克录音豆或其他设备导出的音频。"),
                                QStringLiteral("导入录音"), m_pages);
    connect(m_emptyDay, &EmptyState::triggered, this, [this] { m_desk.importSheet().chooseFiles(); });
    m_pages->addWidget(m_emptyDay);

    auto content = new QWidget(m_pages);
    auto blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(0);

    m_header = new QWidget(content);
    auto header = new QVBoxLayout(m_header);
    header->setSpacing(12);
    m_reportHeader = new ReportHeader(desk, m_header);
    connect(m_reportHeader, &ReportHeader::copiedChanged, this, &ResultsPane::copiedChanged);
    header->addWidget(m_reportHeader);
    m_pending = new PendingLine(desk, m_header);
    header->addWidget(m_pending);
    blocks->addWidget(m_header);

    m_scroll = new QScrollArea(content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto scrolled = new QWidget(m_scroll);
    auto scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setSpacing(20);
    m_scroll->setWidget(scrolled);
    // While it follows the newest answer, the view stays on it as the page grows or is laid
    // out again; moving the bar by hand stops that.
    scrolled->installEventFilter(this);
    // actionTriggered comes from the user's handling of the bar and not from setValue(), so the
    // pane's own scrolling doesn't end the following.
    connect(m_scroll->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_following = false; });
    m_scroll->viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
    blocks->addWidget(m_scroll, 1);

    m_composerBox = new QWidget(content);
    auto composerColumn = new QVBoxLayout(m_composerBox);
    m_composer = new Composer(desk, m_composerBox);
    composerColumn->addWidget(m_composer);
    blocks->addWidget(m_composerBox);
    m_pages->addWidget(content);

    // Needs the scrolled widget's layout and the composer box to exist, and must run before the
    // first sync(), which builds the body inside these margins.
    applyPaddings();

    for (auto changed : {&ShownDay::recordsChanged, &ShownDay::recordedDaysChanged, &ShownDay::dayChanged,
                         &ShownDay::currentIDChanged, &ShownDay::weekChanged})
        connect(&desk.shownDay(), changed, this, &ResultsPane::sync);
    connect(&desk, &Desk::showingDetailsChanged, this, &ResultsPane::sync);
    for (auto changed : {&Conversation::chatChanged, &Conversation::scopeChanged, &Conversation::turnsChanged})
        connect(&desk.conversation(), changed, this, &ResultsPane::sync);
    for (auto changed : {&Reports::shownChanged, &Reports::cachesChanged})
        connect(&desk.reports(), changed, this, &ResultsPane::sync);
    // Goes through templateChosen() and not straight to sync(), since a newly picked template may
    // have to request its report first.
    connect(&desk.reports(), &Reports::templateNameChanged, this, &ResultsPane::templateChosen);
    sync();
}

// The closing sync() is needed because the header's margins also depend on the compact flag and
// are set only there.
void ResultsPane::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_dayBar->setCompact(compact);
    applyPaddings();
    sync();
}

void ResultsPane::setWriting()
{
    m_composer->focusField();
}

// syncBody() treats a changed key as a different view and starts it at the top; with the same key
// the position is kept. The day is no part of a template's key, so stepping to another day with
// the same template keeps the position.
QString ResultsPane::scrollKey() const
{
    return m_desk.conversation().chat() ? QStringLiteral("chat-") + m_desk.conversation().scope() : m_desk.reports().templateName();
}

void ResultsPane::applyPaddings()
{
    const int side = m_compact ? 20 : 26;
    m_scroll->widget()->layout()->setContentsMargins(side, 18, side, 18);
    // The shadow's 6 pixels are taken off each side so that the visible edge lands on the intended
    // padding: 16 becomes 10 in the compact layout, 22 becomes 16 in the wide one, and 8 above and
    // 18 below become 2 and 12.
    const int composer = (m_compact ? 16 : 22) - composerShadow;
    m_composerBox->layout()->setContentsMargins(composer, 8 - composerShadow, composer, 18 - composerShadow);
    // The header's top padding depends on the view; sync() sets it.
}

void ResultsPane::sync()
{
    const bool chat = m_desk.conversation().chat();
    const int pending = m_desk.shownDay().pendingCount();
    const bool week = m_desk.shownDay().week();
    const QList<Recording> span = m_desk.shownDay().span();

    m_dayBar->sync();
    if (span.isEmpty()) {
        // Having no recorded days at all outranks the other two titles: it invites the first
        // import, while the others only say that this week or day is empty.
        m_emptyDay->setTitle(m_desk.shownDay().recordedDays().isEmpty() ? QStringLiteral("添加第一段录音")
                             : week                     ? QStringLiteral("这一周没有录音")
                                                        : QStringLiteral("当天没有录音"));
        m_pages->setCurrentWidget(m_emptyDay);
    } else {
        // Index 1 is the content page, which the constructor adds after the empty page.
        m_pages->setCurrentIndex(1);
    }

    const int side = m_compact ? 20 : 26;
    m_header->layout()->setContentsMargins(side, chat && pending == 0 ? 0 : 18, side, 0);
    // In the discussion the pending line appears only for an empty scope. With 2 pending
    // recordings it shows above the report and above the unscoped discussion, but not in a scoped
    // one.
    const bool pendingShown = pending >= 1 && (!chat || m_desk.conversation().scope().isEmpty());
    m_reportHeader->setVisible(!chat);
    m_pending->setVisible(pendingShown);
    m_header->setVisible(!chat || pendingShown);
    m_reportHeader->sync();
    m_pending->sync();

    syncBody();
}

// Rebuilds the scrolled content if its inputs changed, then decides where the view should stand.
// The snapshot holds turns or the report, whichever is showing, so a change to the other one
// doesn't cause a rebuild.
void ResultsPane::syncBody()
{
    const bool chat = m_desk.conversation().chat();
    Shown now;
    now.chat = chat;
    now.week = m_desk.shownDay().week();
    now.key = scrollKey();
    now.today = m_desk.shownDay().span();
    if (chat)
        now.turns = m_desk.conversation().turns();
    else
        now.report = m_desk.reports().report();

    const qsizetype turnCount = m_desk.conversation().turns().size();
    // The count starts at -1, so turns already there on the first call don't count as new. It is
    // updated before the early return below, which keeps it right while the report is showing and
    // turns arrive unseen.
    const bool newTurn = m_turnCount >= 0 && turnCount != m_turnCount;
    m_turnCount = turnCount;

    if (m_shown == now)
        return;
    const bool freshKey = !m_shown || m_shown->key != now.key;
    m_shown = now;
    // Taking the old body out shrinks the page to nothing and the bar back to the top.
    const int kept = m_scroll->verticalScrollBar()->value();

    auto column = static_cast<QVBoxLayout *>(m_scroll->widget()->layout());
    // deleteLater() lets a widget inside the old body finish if its own signal led here. The old
    // body is hidden at once because it would otherwise stay visible over the new one until it is
    // deleted.
    if (m_body) {
        column->removeWidget(m_body);
        m_body->deleteLater();
        m_body->hide();
    }
    // What is left is the stretch from the last round; kept, the stretches would pile up and share
    // the height with the new body.
    while (column->count() > 0)
        delete column->takeAt(0);
    m_discussion = nullptr;
    if (chat) {
        m_discussion = new Discussion(m_desk, m_scroll->widget());
        connect(m_discussion, &Discussion::writeRequested, this, &ResultsPane::setWriting);
        m_body = m_discussion;
        column->addWidget(m_body);
        column->addStretch(1);
    } else {
        m_body = reportView();
        // An empty state takes the whole height so that it can centre itself; a report or spinner
        // keeps its own height and is pushed up by the stretch.
        const bool fills = qobject_cast<EmptyState *>(m_body) != nullptr;
        column->addWidget(m_body, fills ? 1 : 0);
        if (!fills)
            column->addStretch(1);
    }

    // A view that follows the newest answer goes on following it when the body is built again.
    const bool toNewest = chat && (newTurn || (m_following && !freshKey));
    // This has to come before scrollToNewest(), which switches following on again. A new turn
    // under a new key therefore starts at the top for a moment and then moves to the answer.
    if (freshKey) {
        m_following = false;
        m_scroll->verticalScrollBar()->setValue(0);
    }
    if (toNewest)
        scrollToNewest();
    else if (!freshKey)
        keepScroll(kept);
}

// The new body may be shorter than the old one, so the value is clamped: a position of 900 in a
// page that now scrolls to 600 ends at 600.
void ResultsPane::keepScroll(int value)
{
    // Once the new body is laid out, as scrollToNewest measures.
    QTimer::singleShot(0, this, [this, value] {
        if (!m_scroll->widget())
            return;
        m_scroll->widget()->layout()->activate();
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setValue(qBound(bar->minimum(), value, bar->maximum()));
    });
}

// Picks one of three bodies: an empty state when nothing in the span is transcribed, a spinner
// while there is no report, or the report itself. The caller recognises the first by its type.
QWidget *ResultsPane::reportView()
{
    QWidget *host = m_scroll->widget();
    if (!Recording::anyTranscribed(m_desk.shownDay().span()))
        return new EmptyState(QStringLiteral("text.bubble"), QStringLiteral("转写后可查看日报"),
                              QStringLiteral("可以在本机转写，也可以在录音详情中导入文字。"), QString(), host);

    const std::optional<ResultPage> report = m_desk.reports().report();
    if (!report) {
        auto box = new QWidget(host);
        auto row = new QHBoxLayout(box);
        row->setContentsMargins(0, 12, 0, 0);
        row->addStretch(1);
        row->addWidget(new Spinner(box));
        row->addStretch(1);
        return box;
    }

    return new ReportView(m_desk, *report, host);
}

// Only observes: the event is passed on, so the content is still laid out as usual.
bool ResultsPane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_following && watched == m_scroll->widget() && m_desk.conversation().chat())
        scrollToNewest();
    return QWidget::eventFilter(watched, event);
}

void ResultsPane::scrollToNewest()
{
    // Wait for the new blocks to be shown and laid out before measuring them (a layout shows
    // what it was given on the next turn of the event loop); only the last request counts.
    m_following = true;
    // Each call takes the next number, and a timer whose number is outdated does nothing. After
    // three calls in one turn only the third scrolls, and none does if the user moves the bar
    // before it fires.
    QTimer::singleShot(0, this, [this, request = ++m_newestRequest] {
        if (!m_following || request != m_newestRequest)
            return;
        const QList<Turn> turns = m_desk.conversation().turns();
        // There may be no block to scroll to: the turns can be empty, or the pane may have gone
        // back to the report since the request.
        QWidget *block = turns.isEmpty() || !m_discussion ? nullptr : m_discussion->turnBlock(turns.last().id);
        if (!block || !m_scroll->widget())
            return;
        m_scroll->widget()->layout()->activate();
        // Puts the block's lower edge at the viewport's lower edge. With a bottom at 1400 and a
        // viewport 600 high the bar goes to 800; a short page gives a negative number, which the
        // clamp turns into the minimum.
        const int bottom = block->mapTo(m_scroll->widget(), QPoint(0, block->height())).y();
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setValue(qBound(bar->minimum(), bottom - m_scroll->viewport()->height(), bar->maximum()));
    });
}

void ResultsPane::templateChosen()
{
    // A template without its report asks for one, as long as the report header is showing.
    if (!m_desk.conversation().chat() && !m_desk.shownDay().span().isEmpty())
        m_desk.refresh();
    sync();
}
