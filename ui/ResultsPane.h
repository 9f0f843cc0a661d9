#pragma once

#include "analysis/ResultPage.h"
#include "analysis/Turn.h"
#include "records/Recording.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class Composer;
class Desk;
class Discussion;
class EmptyState;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SegmentedPicker;
class PlainButton;

/// The main column of the window: the day bar, then for a day with recordings the report
/// header and the pending line, the daily report or the discussion in a scroll area, and
/// the composer at the foot. Everything comes from the desk and every action goes to it;
/// the pane keeps only the copy confirmation and the question field's focus.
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
    bool copied() const { return m_copied; }
    /// Puts the keyboard focus into the question field.
    void setWriting();

    /// The symbol drawn before a report section's heading.
    static QString groupIcon(const QString &heading);
    /// The export button's title for a template, of the day or of the week.
    static QString exportTitle(const QString &templateName, bool week = false);
    /// The day as the bar shows it: abbreviated month, day and weekday in zh_CN.
    static QString dayLabel(const QDateTime &day);
    /// "N 段待转写".
    static QString pendingText(int pending);
    /// The pending line's button: everything, or the rest.
    static QString pendingAction(int pending, int recordings);

    // The parts a test or the window reaches for.
    QLabel *dayTitle() const { return m_dayLabel; }
    PlainButton *previousButton() const { return m_previous; }
    PlainButton *nextButton() const { return m_next; }
    /// "当天 | 本周": what the report covers.
    SegmentedPicker *weekPicker() const { return m_weekPicker; }
    SegmentedPicker *viewPicker() const { return m_viewPicker; }
    PlainButton *detailsToggle() const { return m_detailsToggle; }
    EmptyState *emptyDay() const { return m_emptyDay; }
    SegmentedPicker *templatePicker() const { return m_templatePicker; }
    PlainButton *copyButton() const { return m_copy; }
    QPushButton *exportButton() const { return m_export; }
    QLabel *coverageLine() const { return m_coverage; }
    QLabel *pendingLabel() const { return m_pendingLabel; }
    QPushButton *pendingButton() const { return m_pendingButton; }
    QScrollArea *scrollArea() const { return m_scroll; }
    /// The discussion while the question view shows; null otherwise.
    Discussion *discussion() const { return m_discussion; }
    Composer *composer() const { return m_composer; }
    /// What the scroll area shows: "chat-" and the scope, or the template.
    QString scrollKey() const;

Q_SIGNALS:
    /// Is emitted when copied() changes.
    void copiedChanged(bool copied);

private:
    void buildDayBar(QVBoxLayout *column);
    QWidget *buildReportHeader();
    QWidget *buildPendingLine();
    void applyPaddings();
    void sync();
    void syncBody();
    QWidget *reportView();
    void copy();
    void setCopied(bool copied);
    void scrollToNewest();
    void templateChosen();

    Desk &m_desk;
    bool m_compact;
    bool m_copied = false;

    QWidget *m_dayBar = nullptr;
    QLabel *m_dayLabel = nullptr;
    PlainButton *m_previous = nullptr;
    PlainButton *m_next = nullptr;
    SegmentedPicker *m_weekPicker = nullptr;
    SegmentedPicker *m_viewPicker = nullptr;
    PlainButton *m_detailsToggle = nullptr;
    QStackedWidget *m_pages = nullptr;
    EmptyState *m_emptyDay = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_reportHeader = nullptr;
    SegmentedPicker *m_templatePicker = nullptr;
    PlainButton *m_copy = nullptr;
    QPushButton *m_export = nullptr;
    QLabel *m_coverage = nullptr;
    QPushButton *m_showFull = nullptr;
    QPushButton *m_showSmart = nullptr;
    QPushButton *m_smart = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_pending = nullptr;
    QLabel *m_pendingMark = nullptr;
    QLabel *m_pendingLabel = nullptr;
    QPushButton *m_pendingButton = nullptr;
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
};
