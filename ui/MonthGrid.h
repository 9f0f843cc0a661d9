#pragma once

#include <QAbstractButton>
#include <QDate>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class Desk;
class QLabel;
class QMenu;
class QToolButton;
class QGridLayout;
class QPushButton;
class PlainButton;

/// The cells of one month in whole weeks, Monday first.
struct MonthLayout
{
    QDate first; ///< the first day of the month
    int lead = 0; ///< cells before it, taken from the month before
    int days = 0; ///< days of the month
    int count = 0; ///< all cells, a multiple of seven

    QDate date(int cell) const { return first.addDays(cell - lead); }
    bool outside(int cell) const { return cell < lead || cell >= lead + days; }

    /// The layout of the month that holds the date.
    static MonthLayout of(const QDate &date);
};

/// One day of the grid: its number on a circle, a dot when the day has recordings.
class DayCell final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DayCell)

public:
    struct Look
    {
        QDate date;
        bool selected = false;
        bool outside = false;
        bool today = false;
        bool marked = false;

        bool operator==(const Look &) const = default;
    };

    explicit DayCell(QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    void setLook(const Look &look);
    /// The colour of the day's number for a look.
    static QColor textColour(const Look &look, const QPalette &palette);

    QSize sizeHint() const override { return QSize(27, 27); }
    QSize minimumSizeHint() const override { return QSize(10, 27); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

/// The calendar of the library pane: the month Desk.month lies in, with the selected day,
/// today and the days that have recordings. Keeps no state; redraws on the Desk's changes.
class MonthGrid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MonthGrid)

public:
    /// Weekday headings, Monday first.
    static const QStringList &days();
    /// "2025年3月".
    static QString title(const QDate &month);

    explicit MonthGrid(Desk &desk, QWidget *parent = nullptr);

    /// The cells shown now, in order (for the tests and accessibility).
    QList<DayCell *> cells() const;
    /// The month's title; it opens monthMenu() to go to any month of any year at once.
    QToolButton *titleButton() const { return m_title; }
    /// Years, newest first (those with recordings, the shown one and today's), each with
    /// its twelve months; months with recordings say how many.
    QMenu *monthMenu() const { return m_monthMenu; }
    QPushButton *todayButton() const { return m_todayButton; }
    PlainButton *previousButton() const { return m_previous; }
    PlainButton *nextButton() const { return m_next; }
    /// Lower rows for a low pane.
    void setCompact(bool compact);

private:
    void refresh();
    void moveMonth(int months);
    void fillMonthMenu();

    Desk &m_desk;
    QToolButton *m_title;
    QMenu *m_monthMenu;
    QPushButton *m_todayButton;
    PlainButton *m_previous;
    PlainButton *m_next;
    QGridLayout *m_grid;
    QList<DayCell *> m_cells;
    int m_shown = 0;
};
