#include "ui/ResultsPane.h"

#include "desk/Desk.h"
#include "ui/Composer.h"
#include "ui/Controls.h"
#include "ui/Discussion.h"
#include "ui/Icons.h"
#include "ui/QuoteView.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ProminentButton.h"
#include "ui/widgets/SegmentedPicker.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/PlainButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int copyConfirmation = 1600; // milliseconds the checkmark stays
constexpr int composerShadow = 6;      // the composer draws its shadow inside its own edge

bool hasTranscript(const QList<Recording> &recordings)
{
    return std::any_of(recordings.cbegin(), recordings.cend(),
                       [](const Recording &r) { return !r.segments.isEmpty(); });
}

} // namespace

ResultsPane::ResultsPane(Desk &desk, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
    , m_compact(compact)
{
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Theme::paper(palette()));
    setPalette(page);

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildDayBar(column);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    m_emptyDay = new EmptyState(QStringLiteral("waveform"), QStringLiteral("添加第一段录音"),
                                QStringLiteral("导入从录音卡、安克录音豆或其他设备导出的音频。"),
                                QStringLiteral("导入录音"), m_pages);
    connect(m_emptyDay, &EmptyState::triggered, this, [this] { m_desk.chooseFiles(); });
    m_pages->addWidget(m_emptyDay);

    auto content = new QWidget(m_pages);
    auto blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(0);

    m_header = new QWidget(content);
    auto header = new QVBoxLayout(m_header);
    header->setSpacing(12);
    m_reportHeader = buildReportHeader();
    header->addWidget(m_reportHeader);
    m_pending = buildPendingLine();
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
    m_scroll->viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
    blocks->addWidget(m_scroll, 1);

    m_composerBox = new QWidget(content);
    auto composerColumn = new QVBoxLayout(m_composerBox);
    m_composer = new Composer(desk, m_composerBox);
    composerColumn->addWidget(m_composer);
    blocks->addWidget(m_composerBox);
    m_pages->addWidget(content);

    applyPaddings();

    for (auto changed : {&Desk::recordsChanged, &Desk::dayChanged, &Desk::currentIDChanged,
                         &Desk::showingDetailsChanged, &Desk::chatChanged, &Desk::scopeChanged,
                         &Desk::turnsChanged, &Desk::reportsChanged, &Desk::reportCachesChanged, &Desk::weekChanged})
        connect(&desk, changed, this, &ResultsPane::sync);
    connect(&desk, &Desk::templateNameChanged, this, &ResultsPane::templateChosen);
    sync();
}

void ResultsPane::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    applyPaddings();
    sync();
}

void ResultsPane::setWriting()
{
    m_composer->focusField();
}

QString ResultsPane::groupIcon(const QString &heading)
{
    static const QStringList tasks = {QStringLiteral("接下来要做"), QStringLiteral("明确的承诺"),
                                      QStringLiteral("分工与安排"), QStringLiteral("沟通与跟进")};
    static const QStringList notes = {QStringLiteral("待确认"), QStringLiteral("其他记录")};
    if (tasks.contains(heading))
        return QStringLiteral("checkmark.square");
    if (notes.contains(heading))
        return QStringLiteral("text.alignleft");
    return QStringLiteral("flag");
}

QString ResultsPane::exportTitle(const QString &templateName, bool week)
{
    if (templateName == QStringLiteral("承诺与待办"))
        return QStringLiteral("导出待办");
    if (templateName == QStringLiteral("沟通复盘"))
        return QStringLiteral("导出复盘");
    return week ? QStringLiteral("导出周报") : QStringLiteral("导出日报");
}

QString ResultsPane::dayLabel(const QDateTime &day)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(day.date(), QStringLiteral("MMMd日 ddd"));
}

QString ResultsPane::pendingText(int pending)
{
    return QString::number(pending) + QStringLiteral(" 段待转写");
}

QString ResultsPane::pendingAction(int pending, int recordings)
{
    return pending == recordings ? QStringLiteral("全部转写") : QStringLiteral("转写剩余录音");
}

QString ResultsPane::scrollKey() const
{
    return m_desk.chat() ? QStringLiteral("chat-") + m_desk.scope() : m_desk.templateName();
}

void ResultsPane::buildDayBar(QVBoxLayout *column)
{
    m_dayBar = new QWidget(this);
    m_dayBar->setFixedHeight(62);
    auto row = new QHBoxLayout(m_dayBar);
    row->setSpacing(12);

    // In the week view the arrows move by a week.
    m_previous = new PlainButton(QStringLiteral("chevron.left"), QString(), m_dayBar);
    connect(m_previous, &PlainButton::clicked, this,
            [this] { m_desk.changeDay(Day::offset(m_desk.day(), m_desk.week() ? -7 : -1)); });
    row->addWidget(m_previous);

    m_dayLabel = new QLabel(m_dayBar);
    m_dayLabel->setFont(Theme::font(17, QFont::DemiBold));
    row->addWidget(m_dayLabel);

    m_next = new PlainButton(QStringLiteral("chevron.right"), QString(), m_dayBar);
    connect(m_next, &PlainButton::clicked, this,
            [this] { m_desk.changeDay(Day::offset(m_desk.day(), m_desk.week() ? 7 : 1)); });
    row->addWidget(m_next);

    m_weekPicker = new SegmentedPicker(QStringLiteral("报告范围"), {QStringLiteral("当天"), QStringLiteral("本周")}, m_dayBar);
    connect(m_weekPicker, &SegmentedPicker::activated, this, [this](int index) { m_desk.setWeek(index == 1); });
    row->addWidget(m_weekPicker);

    row->addStretch(1);

    m_viewPicker = new SegmentedPicker(QStringLiteral("视图"), {QStringLiteral("全天日报"), QStringLiteral("问答")}, m_dayBar);
    m_viewPicker->setFixedWidth(152);
    connect(m_viewPicker, &SegmentedPicker::activated, this, [this](int index) { m_desk.setChat(index == 1); });
    row->addWidget(m_viewPicker);

    m_detailsToggle = new PlainButton(QStringLiteral("sidebar.right"), QStringLiteral("切换录音详情"), m_dayBar);
    m_detailsToggle->setToolTip(QStringLiteral("切换录音详情（Ctrl+I）"));
    connect(m_detailsToggle, &PlainButton::clicked, this,
            [this] { m_desk.setShowingDetails(!m_desk.showingDetails()); });
    row->addWidget(m_detailsToggle);

    column->addWidget(m_dayBar);
}

QWidget *ResultsPane::buildReportHeader()
{
    auto box = new QWidget(this);
    auto rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    auto first = new QHBoxLayout;
    first->setSpacing(10);
    m_templatePicker = new SegmentedPicker(QStringLiteral("日报模板"), Desk::templates(), box);
    m_templatePicker->setControlSize(SegmentedPicker::Size::Large);
    m_templatePicker->setMaximumWidth(356);
    m_templatePicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_templatePicker, &SegmentedPicker::activated, this, [this](int index) {
        const QStringList names = Desk::templates();
        if (index >= 0 && index < names.size())
            m_desk.setTemplateName(names.at(index));
    });
    first->addWidget(m_templatePicker, 1);
    first->addStretch(0);

    m_copy = new PlainButton(QStringLiteral("doc.on.doc"), QStringLiteral("复制全天日报"), box);
    connect(m_copy, &PlainButton::clicked, this, &ResultsPane::copy);
    first->addWidget(m_copy);

    m_export = new BorderedButton(QString(), QStringLiteral("square.and.arrow.down"), false, box);
    connect(m_export, &QPushButton::clicked, this, [this] { m_desk.takeReport(true); });
    first->addWidget(m_export);
    rows->addLayout(first);

    auto second = new QHBoxLayout;
    second->setSpacing(10);
    m_coverage = quietLabel(QString(), Theme::font(Theme::Style::Callout), box);
    second->addWidget(m_coverage);
    second->addStretch(1);
    m_showFull = new BorderedButton(QStringLiteral("查看全部摘录"), QString(), false, box);
    connect(m_showFull, &QPushButton::clicked, this, [this] { m_desk.showFullReport(); });
    second->addWidget(m_showFull);
    m_showSmart = new BorderedButton(QStringLiteral("查看重点"), QString(), false, box);
    connect(m_showSmart, &QPushButton::clicked, this, [this] { m_desk.showSmartReport(); });
    second->addWidget(m_showSmart);
    m_smart = new BorderedButton(QStringLiteral("智能整理"), QStringLiteral("sparkles"), true, box);
    connect(m_smart, &QPushButton::clicked, this, [this] { m_desk.analyze(QStringLiteral("report"), false); });
    second->addWidget(m_smart);
    rows->addLayout(second);

    m_summary = quietLabel(QString(), Theme::font(Theme::Style::Callout), box);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    rows->addWidget(m_summary);
    return box;
}

QWidget *ResultsPane::buildPendingLine()
{
    auto box = new QWidget(this);
    auto row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_pendingMark = new QLabel(box);
    m_pendingMark->setPixmap(Icons::pixmap(QStringLiteral("waveform.badge.exclamationmark"), 13,
                                           Theme::secondary(palette()), devicePixelRatioF()));
    row->addWidget(m_pendingMark);
    m_pendingLabel = quietLabel(QString(), Theme::font(Theme::Style::Callout), box);
    row->addWidget(m_pendingLabel);
    m_pendingButton = new ProminentButton(QString(), box);
    m_pendingButton->setFont(Theme::font(Theme::Style::Callout));
    connect(m_pendingButton, &QPushButton::clicked, this, [this] { m_desk.transcribePending(); });
    row->addWidget(m_pendingButton);
    row->addStretch(1);
    return box;
}

void ResultsPane::applyPaddings()
{
    const int bar = m_compact ? 18 : 24;
    m_dayBar->layout()->setContentsMargins(bar, 0, bar, 0);
    const int side = m_compact ? 20 : 26;
    m_scroll->widget()->layout()->setContentsMargins(side, 18, side, 18);
    const int composer = (m_compact ? 16 : 22) - composerShadow;
    m_composerBox->layout()->setContentsMargins(composer, 8 - composerShadow, composer, 18 - composerShadow);
    // The header's top padding depends on the view; sync() sets it.
}

void ResultsPane::sync()
{
    const QList<Recording> today = m_desk.today();
    const std::optional<Recording> selected = m_desk.selected();
    const bool chat = m_desk.chat();
    const int pending = m_desk.pendingCount();
    const bool week = m_desk.week();
    const QList<Recording> span = m_desk.span();

    m_dayLabel->setText(week ? Day::weekLabel(Day::key(m_desk.day())) : dayLabel(m_desk.day()));
    m_previous->setAccessibleName(week ? QStringLiteral("前一周") : QStringLiteral("前一天"));
    m_previous->setToolTip(m_previous->accessibleName() + QStringLiteral("（Ctrl+[）"));
    m_next->setAccessibleName(week ? QStringLiteral("后一周") : QStringLiteral("后一天"));
    m_next->setToolTip(m_next->accessibleName() + QStringLiteral("（Ctrl+]）"));
    m_weekPicker->setCurrentIndex(week ? 1 : 0);
    const QStringList views{week ? QStringLiteral("本周周报") : QStringLiteral("全天日报"), QStringLiteral("问答")};
    if (m_viewPicker->options() != views)
        m_viewPicker->setOptions(views);
    m_viewPicker->setVisible(selected.has_value());
    m_viewPicker->setCurrentIndex(chat ? 1 : 0);
    m_detailsToggle->setVisible(selected.has_value() && (!m_desk.showingDetails() || m_compact));

    if (span.isEmpty()) {
        m_emptyDay->setTitle(m_desk.records().isEmpty() ? QStringLiteral("添加第一段录音")
                             : week                     ? QStringLiteral("这一周没有录音")
                                                        : QStringLiteral("当天没有录音"));
        m_pages->setCurrentWidget(m_emptyDay);
    } else {
        m_pages->setCurrentIndex(1);
    }

    const int side = m_compact ? 20 : 26;
    m_header->layout()->setContentsMargins(side, chat && pending == 0 ? 0 : 18, side, 0);
    const bool pendingShown = pending >= 1 && (!chat || m_desk.scope().isEmpty());
    m_reportHeader->setVisible(!chat);
    m_pending->setVisible(pendingShown);
    m_header->setVisible(!chat || pendingShown);

    const std::optional<ResultPage> report = m_desk.report();
    const QString templateName = m_desk.templateName();
    m_templatePicker->setCurrentIndex(int(Desk::templates().indexOf(templateName)));
    const bool sections = report && report->groups && !report->groups->isEmpty();
    m_copy->setEnabled(sections);
    m_copy->setSymbol(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copy->setToolTip(week ? QStringLiteral("复制本周周报") : QStringLiteral("复制全天日报"));
    m_export->setEnabled(sections);
    m_export->setText(exportTitle(templateName, week));
    m_export->updateGeometry();
    m_export->setToolTip((week ? QStringLiteral("导出本周的「") : QStringLiteral("导出全天的「")) + templateName
                         + QStringLiteral("」为 TXT"));
    const bool stale = m_desk.reportStale();
    m_coverage->setText((week ? QStringLiteral("本周 · ") : QStringLiteral("全天 · ")) + Desk::coverage(span)
                        + QStringLiteral(" · ") + (report ? report->mode() : QStringLiteral("本地摘录"))
                        + (stale ? QStringLiteral(" · 资料已更新 · 旧周报") : QString()));
    const bool full = m_desk.hasFullReport();
    const bool smart = !full && m_desk.hasSmartReport();
    m_showFull->setVisible(full);
    m_showSmart->setVisible(smart);
    // A stale week report can be made again from the changed material.
    m_smart->setVisible(!full && !smart && report && (!report->credit || stale));
    const bool summary = report && report->summary && !report->summary->isEmpty();
    m_summary->setVisible(summary);
    m_summary->setText(summary ? *report->summary : QString());

    m_pendingLabel->setText(pendingText(pending));
    m_pendingButton->setText(pendingAction(pending, int(today.size())));
    m_pendingButton->updateGeometry();

    syncBody();
}

void ResultsPane::syncBody()
{
    const bool chat = m_desk.chat();
    Shown now;
    now.chat = chat;
    now.week = m_desk.week();
    now.key = scrollKey();
    now.today = m_desk.span();
    if (chat)
        now.turns = m_desk.turns();
    else
        now.report = m_desk.report();

    const qsizetype turnCount = m_desk.turns().size();
    const bool newTurn = m_turnCount >= 0 && turnCount != m_turnCount;
    m_turnCount = turnCount;

    if (m_shown == now)
        return;
    const bool freshKey = !m_shown || m_shown->key != now.key;
    m_shown = now;

    auto column = static_cast<QVBoxLayout *>(m_scroll->widget()->layout());
    if (m_body) {
        column->removeWidget(m_body);
        m_body->deleteLater();
        m_body->hide();
    }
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
        const bool fills = qobject_cast<EmptyState *>(m_body) != nullptr;
        column->addWidget(m_body, fills ? 1 : 0);
        if (!fills)
            column->addStretch(1);
    }

    if (freshKey)
        m_scroll->verticalScrollBar()->setValue(0);
    if (chat && newTurn)
        scrollToNewest();
}

QWidget *ResultsPane::reportView()
{
    QWidget *host = m_scroll->widget();
    if (!hasTranscript(m_desk.span()))
        return new EmptyState(QStringLiteral("text.bubble"), QStringLiteral("转写后可查看日报"),
                              QStringLiteral("可以在本机转写，也可以在录音详情中导入文字。"), QString(), host);

    const std::optional<ResultPage> report = m_desk.report();
    if (!report) {
        auto box = new QWidget(host);
        auto row = new QHBoxLayout(box);
        row->setContentsMargins(0, 12, 0, 0);
        row->addStretch(1);
        row->addWidget(new Spinner(box));
        row->addStretch(1);
        return box;
    }

    auto box = new QWidget(host);
    auto sections = new QVBoxLayout(box);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(20);
    const QList<SectionResult> groups = report->groups.value_or(QList<SectionResult>());
    if (groups.isEmpty()) {
        auto none = quietLabel(QStringLiteral("暂无相关摘录，可以换一个模板。"), Theme::font(Theme::Style::Body), box);
        none->setObjectName(QStringLiteral("noSections"));
        sections->addWidget(none);
    }
    for (const SectionResult &group : groups) {
        auto section = new QWidget(box);
        auto column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto heading = new QHBoxLayout;
        heading->setContentsMargins(0, 6, 0, 0);
        heading->setSpacing(9);
        auto mark = new QLabel(section);
        mark->setPixmap(Icons::pixmap(groupIcon(group.heading), 16, Theme::stamp(), devicePixelRatioF()));
        mark->setObjectName(groupIcon(group.heading));
        heading->addWidget(mark);
        auto title = new QLabel(group.heading, section);
        title->setTextFormat(Qt::PlainText);
        title->setFont(Theme::font(16, QFont::DemiBold));
        heading->addWidget(title, 1);
        column->addLayout(heading);
        for (const Quote &quote : group.items)
            column->addWidget(new QuoteView(m_desk, quote, false, section, m_desk.week()));
        sections->addWidget(section);
    }
    return box;
}

void ResultsPane::copy()
{
    m_desk.takeReport(false);
    setCopied(true);
    // Each press waits on its own; the first to end brings the copy icon back.
    QTimer::singleShot(copyConfirmation, Qt::PreciseTimer, this, [this] { setCopied(false); });
}

void ResultsPane::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    m_copy->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    Q_EMIT copiedChanged(copied);
}

void ResultsPane::scrollToNewest()
{
    const QList<Turn> turns = m_desk.turns();
    if (turns.isEmpty() || !m_discussion)
        return;
    QWidget *block = m_discussion->turnBlock(turns.last().id);
    if (!block)
        return;
    // Wait for the new blocks to be laid out before measuring them.
    QTimer::singleShot(0, this, [this, block = QPointer<QWidget>(block)] {
        if (!block || !m_scroll->widget())
            return;
        m_scroll->widget()->layout()->activate();
        const int bottom = block->mapTo(m_scroll->widget(), QPoint(0, block->height())).y();
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setValue(qBound(bar->minimum(), bottom - m_scroll->viewport()->height(), bar->maximum()));
    });
}

void ResultsPane::templateChosen()
{
    // A template without its report asks for one, as long as the report header is showing.
    if (!m_desk.chat() && !m_desk.span().isEmpty())
        m_desk.refresh();
    sync();
}
