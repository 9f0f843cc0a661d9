#pragma once

#include <QWidget>

class Desk;
class PlainButton;
class QDateTime;
class QLabel;
class SegmentedPicker;

/// The bar above the results: the day or week shown with arrows to move it, what the
/// report covers, the report or question view, and the details toggle. It shows what the
/// desk holds and sends every choice to it.
class DayBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DayBar)

public:
    DayBar(Desk &desk, bool compact, QWidget *parent = nullptr);

    /// The narrow layout: smaller paddings, and the details toggle stays available.
    void setCompact(bool compact);
    /// Shows what the desk holds now.
    void sync();

    QLabel *title() const { return m_title; }
    PlainButton *previousButton() const { return m_previous; }
    PlainButton *nextButton() const { return m_next; }
    /// "当天 | 本周": what the report covers.
    SegmentedPicker *weekPicker() const { return m_weekPicker; }
    SegmentedPicker *viewPicker() const { return m_viewPicker; }
    PlainButton *detailsToggle() const { return m_detailsToggle; }

private:
    Desk &m_desk;
    bool m_compact = false;
    QLabel *m_title;
    PlainButton *m_previous;
    PlainButton *m_next;
    SegmentedPicker *m_weekPicker;
    SegmentedPicker *m_viewPicker;
    PlainButton *m_detailsToggle;
};
