/*
 * Lays out one month as whole weeks, paints its days, and moves between days and months.
 * MonthLayout turns a date into cell arithmetic; refresh() combines it with what the desk holds
 * into a Look for each shown cell, and DayCell paints from that Look. The 42 cells are made once
 * and reused, so a cell's date is the one the last refresh gave it. Clicks change the desk or its
 * ShownDay, not the cells: the change comes back through the ShownDay signals, which end in
 * refresh().
 */
#include "ui/MonthGrid.h"

#include "desk/Desk.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"
#include "ui/widgets/PlainButton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QToolButton>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

MonthLayout MonthLayout::of(const QDate &date)
{
    MonthLayout layout;
    layout.first = QDate(date.year(), date.month(), 1);
    // Qt counts Monday as 1 and Sunday as 7, so the cells before the first are dayOfWeek - 1:
    // the same as (weekday + 5) mod 7 with Sunday as 1.
    layout.lead = layout.first.dayOfWeek() - 1;
    layout.days = layout.first.daysInMonth();
    // Adding 6 before the integer division rounds a started week up to a full one. March 2025
    // begins on a Saturday: lead 5 and 31 days make 42 / 7 = 6 weeks, so 42 cells. February 2021
    // begins on a Monday: 34 / 7 gives 4 weeks, exactly 28 cells.
    layout.count = 7 * ((layout.lead + layout.days + 6) / 7);
    return layout;
}

DayCell::DayCell(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Neither Tab nor a click moves the focus here, so the days do not add up to 42 stops in the
    // tab order.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(27);
}

void DayCell::setLook(const Look &look)
{
    // refresh() hands a look to each shown cell at every signal; this check keeps the unchanged
    // ones from repainting.
    if (look == m_look)
        return;
    m_look = look;
    setText(QString::number(look.date.day()));
    setAccessibleName(look.date.toString(Qt::ISODate));
    update();
}

QColor DayCell::textColour(const Look &look, const QPalette &palette)
{
    // The order settles overlaps: a selected day is white on its filled circle even outside the
    // month, and today seen from a neighbouring month stays as quiet as the days around it.
    if (look.selected)
        return Qt::white;
    if (look.outside)
        return Theme::secondary(palette); // set apart from the month's days, and still readable
    if (look.today)
        return Theme::stampInk(palette);
    return Theme::primary(palette);
}

void DayCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle follows the row height: 27 normally, 23 once setCompact() has lowered the cell.
    // The number's font below shrinks by the same test.
    const qreal side = std::min(27, height());
    const QRectF frame(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
    if (m_look.selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill());
        painter.drawEllipse(frame);
    } else if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::faded(Theme::stamp(), 0.12));
        painter.drawEllipse(frame);
    }
    if (hasFocus()) {
        painter.setPen(QPen(m_look.selected ? QColor(Qt::white) : Theme::stamp(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(m_look.selected ? frame.adjusted(2, 2, -2, -2) : frame.adjusted(-1, -1, 1, 1));
    }
    QFont font = Theme::font(side < 27 ? 12 : 13, m_look.selected ? QFont::Bold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(textColour(m_look, palette()));
    painter.drawText(frame, Qt::AlignCenter, text());
    if (m_look.marked) {
        // At the bottom centre of the cell, two points up.
        painter.setPen(Qt::NoPen);
        // White on the filled circle, where the number is white too. QRectF's bottom is the true
        // edge, so in a 27 high frame the dot runs from 22 to 25.
        painter.setBrush(m_look.selected ? QColor(Qt::white) : Theme::stamp());
        painter.drawEllipse(QRectF(frame.center().x() - 1.5, frame.bottom() - 3 - 2, 3, 3));
    }
}

const QStringList &MonthGrid::days()
{
    // The index is the grid column, so the order must stay the one MonthLayout counts its cells
    // in.
    static const QStringList headings = {
        QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
        QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日"),
    };
    return headings;
}

QString MonthGrid::title(const QDate &month)
{
    return QString::number(month.year()) + QStringLiteral("年") + QString::number(month.month()) + QStringLiteral("月");
}

MonthGrid::MonthGrid(Desk &desk, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
{
    auto stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);

    auto header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    m_title = new QToolButton(this);
    m_title->setObjectName(QStringLiteral("monthTitle"));
    m_title->setFont(Theme::font(15, QFont::DemiBold));
    m_title->setAutoRaise(true);
    m_title->setPopupMode(QToolButton::InstantPopup);
    m_title->setToolTip(QStringLiteral("选择年份和月份"));
    m_title->setCursor(Qt::PointingHandCursor);
    // Drawn as the title it is; the tooltip and the cursor tell it opens the years.
    m_title->setStyleSheet(QStringLiteral("QToolButton { padding: 0 2px; } QToolButton::menu-indicator { image: none; width: 0; }"));
    m_monthMenu = new QMenu(m_title);
    m_title->setMenu(m_monthMenu);
    // Filled at each opening rather than kept up to date, so the counts are those of the moment.
    connect(m_monthMenu, &QMenu::aboutToShow, this, &MonthGrid::fillMonthMenu);
    header->addWidget(m_title);
    header->addStretch(1);
    m_todayButton = new BorderedButton(QStringLiteral("今天"), QString(), false, this);
    m_todayButton->setFont(Theme::font(11));
    m_todayButton->setFixedHeight(22);
    header->addWidget(m_todayButton);
    m_previous = new PlainButton(QStringLiteral("chevron.left"), QStringLiteral("上个月"), this);
    m_next = new PlainButton(QStringLiteral("chevron.right"), QStringLiteral("下个月"), this);
    for (PlainButton *button : {m_previous, m_next})
        button->setSymbolSize(13);
    header->addWidget(m_previous);
    header->addWidget(m_next);
    stack->addLayout(header);

    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(3);
    for (int column = 0; column < 7; ++column) {
        auto heading = new QLabel(days()[column], this);
        heading->setAlignment(Qt::AlignCenter);
        heading->setFont(Theme::font(Theme::Style::Caption));
        QPalette palette = heading->palette();
        palette.setColor(QPalette::WindowText, Theme::secondary(palette));
        heading->setPalette(palette);
        heading->setMinimumWidth(10);
        m_grid->addWidget(heading, 0, column);
        m_grid->setColumnStretch(column, 1);
    }
    // Six weeks is the most a month can span; the rows a month does not need stay hidden.
    for (int i = 0; i < 42; ++i) {
        auto cell = new DayCell(this);
        // Row 0 holds the headings, so the weeks start at row 1: cell 9 lands in row 2, column 2,
        // a Wednesday.
        m_grid->addWidget(cell, 1 + i / 7, i % 7);
        m_cells << cell;
        // The date is read at the click, not captured here, because refresh() gives the same cell
        // other dates as the month changes.
        connect(cell, &DayCell::clicked, this, [this, cell] {
            m_desk.changeDay(Day::parse(cell->look().date.toString(Qt::ISODate)));
        });
    }
    stack->addLayout(m_grid);

    connect(m_todayButton, &QPushButton::clicked, this, [this] { m_desk.changeDay(m_desk.clock().now()); });
    connect(m_previous, &PlainButton::clicked, this, [this] { moveMonth(-1); });
    connect(m_next, &PlainButton::clicked, this, [this] { moveMonth(1); });
    connect(&m_desk.shownDay(), &ShownDay::monthChanged, this, &MonthGrid::refresh);
    connect(&m_desk.shownDay(), &ShownDay::dayChanged, this, &MonthGrid::refresh);
    connect(&m_desk.shownDay(), &ShownDay::recordedDaysChanged, this, &MonthGrid::refresh);
    refresh();
}

void MonthGrid::setCompact(bool compact)
{
    // For a month of six weeks the cells and their gaps take 6 * 23 + 6 * 1 = 144 instead of 6 *
    // 27 + 6 * 3 = 180.
    for (DayCell *cell : std::as_const(m_cells))
        cell->setFixedHeight(compact ? 23 : 27);
    m_grid->setVerticalSpacing(compact ? 1 : 3);
}

QList<DayCell *> MonthGrid::cells() const
{
    // refresh() hides cells from the end only, so the shown ones are the first m_shown.
    return m_cells.mid(0, m_shown);
}

void MonthGrid::moveMonth(int months)
{
    // Steps from the month shown, not from the selected day, which is left as it is.
    m_desk.shownDay().setMonth(Day::offset(m_desk.shownDay().month(), months, Day::Unit::Month));
}

void MonthGrid::fillMonthMenu()
{
    m_monthMenu->clear();
    QMap<int, QMap<int, int>> counts; // year, month: recordings
    for (const CatalogueDay &day : m_desk.shownDay().libraryDays()) {
        const QDate date = QDate::fromString(day.key, Qt::ISODate);
        // A key that is no ISO date is left out of the counts.
        if (date.isValid())
            counts[date.year()][date.month()] += day.recordings;
    }
    const QDate shown = m_desk.shownDay().month().date();
    // operator[] inserts an empty year where there is none, so this year and today's below are
    // listed even without recordings.
    counts[shown.year()];
    counts[m_desk.clock().today().year()];
    // QMap keeps its keys ascending, so walking back from the end gives the newest year first. The
    // step down comes before the read because the end itself holds no entry.
    for (auto year = counts.constKeyValueEnd(); year != counts.constKeyValueBegin();) {
        --year;
        const auto [number, months] = *year;
        QMenu *sub = m_monthMenu->addMenu(QStringLiteral("%1年").arg(number));
        for (int month = 1; month <= 12; ++month) {
            const int n = months.value(month);
            QAction *item = sub->addAction(n ? QStringLiteral("%1月 · %2 段").arg(month).arg(n) : QStringLiteral("%1月").arg(month));
            if (number == shown.year() && month == shown.month()) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font); // the month shown
            }
            // Copies the year out of the structured binding into the lambda, which outlives this
            // loop.
            connect(item, &QAction::triggered, this, [this, number = number, month] {
                m_desk.shownDay().setMonth(Day::parse(QDate(number, month, 1).toString(Qt::ISODate)));
            });
        }
    }
}

void MonthGrid::refresh()
{
    const MonthLayout month = MonthLayout::of(m_desk.shownDay().month().date());
    m_title->setText(title(month.first));
    const QStringList days = m_desk.shownDay().recordedDays();
    // A set, since it is asked once for each shown cell.
    const QSet<QString> marked(days.cbegin(), days.cend());
    const QString selected = Day::key(m_desk.shownDay().day());
    const QDate today = m_desk.clock().today();
    m_shown = month.count;
    for (int i = 0; i < m_cells.size(); ++i) {
        DayCell *cell = m_cells[i];
        cell->setVisible(i < month.count);
        if (i >= month.count)
            continue;
        DayCell::Look look;
        look.date = month.date(i);
        const QString key = look.date.toString(Qt::ISODate);
        // Compared as text, which relies on Day::key writing the same ISO form as the cell's key.
        look.selected = key == selected;
        look.outside = month.outside(i);
        look.today = look.date == today;
        look.marked = marked.contains(key);
        cell->setLook(look);
    }
}
