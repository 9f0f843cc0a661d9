#pragma once

#include "desk/flows/TranscriptionQueue.h"

#include "records/Recording.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class Desk;
class MonthGrid;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class RecordBar;
class SearchList;
class QVBoxLayout;

/// One recording of the day's list: source icon, title, time and source, and its state.
class RecordingRow final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordingRow)

public:
    RecordingRow(const Recording &recording, QWidget *parent = nullptr);

    const Recording &recording() const { return m_recording; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    /// The background transcription that holds the recording, if any.
    void setJob(const std::optional<QueuedTranscription> &job);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Recording m_recording;
    std::optional<QueuedTranscription> m_job;
    bool m_selected = false;
};

/// The left column: name and logo, the import button, the month grid, the chosen day's
/// recordings and the footer. Keeps no state; everything comes from the Desk.
class LibraryPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryPane)

public:
    /// The icon for a recording's source device.
    static QString symbol(const QString &source);
    /// The state shown at a row's end: "录音中 03:12" while it is recorded, "排队中" or
    /// "转写中 43%" while a job holds it, else
    /// "失败", the length once transcribed, or "待转写".
    static QString stateText(const Recording &recording, const std::optional<QueuedTranscription> &job = std::nullopt);
    /// The row's second line: time, " · " and source (the separator stays when source is empty).
    static QString subtitle(const Recording &recording);

    explicit LibraryPane(Desk &desk, QWidget *parent = nullptr);

    MonthGrid *monthGrid() const { return m_grid; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *recordButton() const { return m_record; }
    RecordBar *recordBar() const { return m_recordBar; }
    QList<RecordingRow *> rows() const { return m_rows; }
    /// "当天没有录音", shown instead of rows for an empty day.
    QLabel *emptyLabel() const { return m_empty; }
    /// The footer's line of the background transcriptions, and its two cancel buttons.
    QLabel *queueLabel() const { return m_queueText; }
    QPushButton *undoButton() const { return m_undoButton; }
    QPushButton *cancelOneButton() const { return m_cancelOne; }
    QPushButton *cancelAllButton() const { return m_cancelAll; }
    QLabel *countLabel() const { return m_count; }
    /// The footer's word on smart analysis, and 安装… while its model is missing.
    QLabel *smartLabel() const { return m_smartText; }
    QPushButton *installModelButton() const { return m_installModel; }
    /// The library search: while it has text the hits take the month's place.
    QLineEdit *searchField() const { return m_search; }
    SearchList *searchList() const { return m_hits; }

    /// Below this height the logo and name give way and the calendar closes up.
    static constexpr int lowHeight = 680;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void markSelection();
    /// Shows on each row the background transcription that holds it.
    void markJobs();
    void markModel();
    void markRemoved();
    void open(const Recording &recording);
    void followSearch();

    Desk &m_desk;
    QWidget *m_brand;
    QLineEdit *m_search;
    QScrollArea *m_month;
    SearchList *m_hits;
    MonthGrid *m_grid;
    QPushButton *m_import;
    QPushButton *m_record;
    RecordBar *m_recordBar;
    QLabel *m_count;
    QWidget *m_footer;
    QLabel *m_sparkles;
    QLabel *m_smartText;
    QPushButton *m_installModel;
    QWidget *m_queue;
    QWidget *m_undo = nullptr;
    QLabel *m_undoText = nullptr;
    QPushButton *m_undoButton = nullptr;
    QLabel *m_queueText;
    QPushButton *m_cancelOne;
    QPushButton *m_cancelAll;
    QLabel *m_empty;
    QVBoxLayout *m_list;
    QList<RecordingRow *> m_rows;
    QList<Recording> m_shown;
};
