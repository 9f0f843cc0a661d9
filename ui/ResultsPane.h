#pragma once

#include "analysis/ResultPage.h"
#include "analysis/Turn.h"
#include "records/Recording.h"
#include "ui/DayBar.h"
#include "ui/PendingLine.h"
#include "ui/ReportHeader.h"

#include <QWidget>

#include <optional>

class Composer;
class Desk;
class Discussion;
class EmptyState;
class PlainButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class SegmentedPicker;

/// The main column of the window: the day bar, then for a day with recordings the report
/// header and the pending line, the daily report or the discussion in a scroll area, and
/// the composer at the foot. The pane lays these out and decides which of them show; each
/// shows what the desk holds and sends its actions there.
class ResultsPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResultsPane)

public:
    ResultsPane(Desk &desk, bool compact, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    /// The narrow layout: smaller paddings, and the details toggle stays available.
    void setCompact(bool compact);

    /// True for 1.6 seconds after the report was copied; the copy button shows a checkmark.
    bool copied() const { return m_reportHeader->copied(); }
    /// Puts the keyboard focus into the question field.
    void setWriting();

    // The parts a test or the window reaches for.
    QLabel *dayTitle() const { return m_dayBar->title(); }
    PlainButton *previousButton() const { return m_dayBar->previousButton(); }
    PlainButton *nextButton() const { return m_dayBar->nextButton(); }
    SegmentedPicker *weekPicker() const { return m_dayBar->weekPicker(); }
    SegmentedPicker *viewPicker() const { return m_dayBar->viewPicker(); }
    PlainButton *detailsToggle() const { return m_dayBar->detailsToggle(); }
    EmptyState *emptyDay() const { return m_emptyDay; }
    SegmentedPicker *templatePicker() const { return m_reportHeader->templatePicker(); }
    PlainButton *copyButton() const { return m_reportHeader->copyButton(); }
    QPushButton *exportButton() const { return m_reportHeader->exportButton(); }
    QLabel *coverageLine() const { return m_reportHeader->coverageLine(); }
    QLabel *pendingLabel() const { return m_pending->label(); }
    QPushButton *pendingButton() const { return m_pending->button(); }
    QScrollArea *scrollArea() const { return m_scroll; }
    /// The discussion while the question view shows; null otherwise.
    Discussion *discussion() const { return m_discussion; }
    Composer *composer() const { return m_composer; }
    /// What the scroll area shows: "chat-" and the scope, or the template.
    QString scrollKey() const;

Q_SIGNALS:
    /// Is emitted when copied() changes.
    void copiedChanged(bool copied);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyPaddings();
    void sync();
    void syncBody();
    QWidget *reportView();
    void scrollToNewest();
    /// Puts the bar back where it was after the body was made again.
    void keepScroll(int value);
    void templateChosen();

    Desk &m_desk;
    bool m_compact;

    DayBar *m_dayBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    EmptyState *m_emptyDay = nullptr;
    QWidget *m_header = nullptr;
    ReportHeader *m_reportHeader = nullptr;
    PendingLine *m_pending = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    Discussion *m_discussion = nullptr;
    QWidget *m_composerBox = nullptr;
    Composer *m_composer = nullptr;

    // What the scroll area was last drawn from, so equal redraws are skipped.
    struct Shown
    {
        bool chat = false;
        bool week = false;
        QString key;
        QList<Recording> today;
        std::optional<ResultPage> report;
        QList<Turn> turns;
        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;
    qsizetype m_turnCount = -1;
    bool m_following = false; ///< the view stays on the newest answer
    int m_newestRequest = 0;
};
