/*
 * Shows which day or week is on view and lets the user move through time, switch the span and
 * view, and toggle the recording details. The click handlers only change the desk or its
 * conversation; sync carries the resulting state back into the titles, labels and visibility. The
 * bar does not call sync itself, so its holder must do so after building it and after each change
 * of state.
 */
#include "ui/DayBar.h"

#include "desk/Desk.h"
#include "ui/Theme.h"
#include "ui/widgets/PlainButton.h"
#include "ui/widgets/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

DayBar::DayBar(Desk &desk, bool compact, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setFixedHeight(62);
    auto row = new QHBoxLayout(this);
    row->setSpacing(12);

    // In the week view the arrows move by a week.
    m_previous = new PlainButton(QStringLiteral("chevron.left"), QString(), this);
    // The span is read at the click, so one connection serves both views: from the 15th this arrow
    // leads to the 14th in the day view and to the 8th in the week view.
    connect(m_previous, &PlainButton::clicked, this,
            [this] { m_desk.changeDay(Day::offset(m_desk.shownDay().day(), m_desk.shownDay().week() ? -7 : -1)); });
    row->addWidget(m_previous);

    m_title = new QLabel(this);
    m_title->setFont(Theme::font(17, QFont::DemiBold));
    row->addWidget(m_title);

    m_next = new PlainButton(QStringLiteral("chevron.right"), QString(), this);
    connect(m_next, &PlainButton::clicked, this,
            [this] { m_desk.changeDay(Day::offset(m_desk.shownDay().day(), m_desk.shownDay().week() ? 7 : 1)); });
    row->addWidget(m_next);

    m_weekPicker = new SegmentedPicker(QStringLiteral("报告范围"), {QStringLiteral("当天"), QStringLiteral("本周")}, this);
    connect(m_weekPicker, &SegmentedPicker::activated, this, [this](int index) { m_desk.setWeek(index == 1); });
    row->addWidget(m_weekPicker);

    row->addStretch(1);

    m_viewPicker = new SegmentedPicker(QStringLiteral("视图"), {QStringLiteral("全天日报"), QStringLiteral("问答")}, this);
    m_viewPicker->setFixedWidth(152);
    connect(m_viewPicker, &SegmentedPicker::activated, this, [this](int index) { m_desk.conversation().setChat(index == 1); });
    row->addWidget(m_viewPicker);

    m_detailsToggle = new PlainButton(QStringLiteral("sidebar.right"), QStringLiteral("切换录音详情"), this);
    m_detailsToggle->setToolTip(QStringLiteral("切换录音详情（Ctrl+I）"));
    connect(m_detailsToggle, &PlainButton::clicked, this,
            [this] { m_desk.setShowingDetails(!m_desk.showingDetails()); });
    row->addWidget(m_detailsToggle);

    setCompact(compact);
}

// Needs the layout, so the constructor calls it last. The margins change at once, but the details
// button takes the new m_compact into account only at the next sync.
void DayBar::setCompact(bool compact)
{
    m_compact = compact;
    const int side = compact ? 18 : 24;
    layout()->setContentsMargins(side, 0, side, 0);
}

void DayBar::sync()
{
    const bool week = m_desk.shownDay().week();
    const bool selected = m_desk.shownDay().selected().has_value();
    const QString key = Day::key(m_desk.shownDay().day());
    const QDate today = m_desk.clock().today();
    m_title->setText(week ? Day::weekLabel(key, today) : Day::label(key, today));
    // The names are set before the tooltips, which are built from them with the shortcut added.
    m_previous->setAccessibleName(week ? QStringLiteral("前一周") : QStringLiteral("前一天"));
    m_previous->setToolTip(m_previous->accessibleName() + QStringLiteral("（Ctrl+[）"));
    m_next->setAccessibleName(week ? QStringLiteral("后一周") : QStringLiteral("后一天"));
    m_next->setToolTip(m_next->accessibleName() + QStringLiteral("（Ctrl+]）"));
    // Only the week that holds today is 本周; another is named by its dates in the title.
    const bool thisWeek = Day::inThisWeek(key, today);
    const QStringList spans{QStringLiteral("当天"), thisWeek ? QStringLiteral("本周") : QStringLiteral("这一周")};
    if (m_weekPicker->options() != spans)
        m_weekPicker->setOptions(spans);
    m_weekPicker->setCurrentIndex(week ? 1 : 0);
    // Outside the week view the first label is the daily report, whatever week the day falls in;
    // thisWeek only chooses between the two weekly names.
    const QStringList views{!week ? QStringLiteral("全天日报") : thisWeek ? QStringLiteral("本周周报") : QStringLiteral("周报"),
                            QStringLiteral("问答")};
    if (m_viewPicker->options() != views)
        m_viewPicker->setOptions(views);
    m_viewPicker->setVisible(selected);
    m_viewPicker->setCurrentIndex(m_desk.conversation().chat() ? 1 : 0);
    // Without a selected recording the button is hidden. With one, it shows while the details are
    // closed; once they are open it stays only in a compact bar, so a wide bar with open details
    // has no toggle here.
    m_detailsToggle->setVisible(selected && (!m_desk.showingDetails() || m_compact));
}
