#pragma once

#include "records/Recording.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class Desk;
class QAction;
class ElidedLabel;
class QLabel;
class QTimer;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class PlainButton;
class Waveform;

/// One timed line of the transcript; the line being heard is lit.
class LineRow final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LineRow)

public:
    LineRow(const Segment &segment, QWidget *parent = nullptr);

    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Segment m_segment;
    bool m_current = false;
};

/// The details column for the selected recording: title and facts, the waveform and its
/// times, the transport with the rate menu, and the transcript with the heard line lit and
/// kept in view. Everything that changes while it is open is read from the Desk.
class PlayerPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlayerPane)

public:
    static const QList<float> &rates();
    /// A rate as the menu shows it: "0.75×", "1×", "2×".
    static QString rateLabel(float rate);
    /// Source, time and method, the empty ones dropped, joined by " · ".
    static QString factsLine(const Recording &row);
    /// Whether "只问这段" shows: the recording has lines and questions are not already about it.
    static bool offersAsk(const Recording &row, bool chat, const QString &scope);

    PlayerPane(Desk &desk, const Recording &row, QWidget *parent = nullptr);

    const Recording &row() const { return m_row; }
    /// The recording shown, as the window passes it on each change.
    void setRow(const Recording &row);

    QPushButton *askButton() const { return m_ask; }
    ElidedLabel *factsLabel() const { return m_facts; }
    Waveform *waveform() const { return m_waveform; }
    QLabel *elapsedLabel() const { return m_elapsedLabel; }
    PlainButton *playButton() const { return m_play; }
    /// Why pressing play played nothing, under the controls; hidden while there is nothing to say.
    QLabel *playbackNote() const { return m_playbackNote; }
    QToolButton *rateButton() const { return m_rate; }
    QPushButton *editTranscriptButton() const { return m_editTranscript; }
    /// The … menu's 编辑录音… and 导出转写….
    QAction *editAction() const { return m_edit; }
    QAction *exportTranscriptAction() const { return m_exportTranscript; }
    QAction *removeAction() const { return m_remove; }
    /// 重新转写 with its menu of the two speech models, over a recording's lines.
    QPushButton *retranscribeButton() const { return m_retranscribe; }
    /// 恢复原来的文字: shown while a transcription's lines can be taken back.
    QPushButton *restoreButton() const { return m_restore; }
    /// The empty state's headline, text and button; hidden while lines show.
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *emptyText() const { return m_emptyText; }
    QPushButton *transcribeButton() const { return m_transcribe; }
    QList<LineRow *> lineRows() const { return m_lines; }
    QScrollArea *lineList() const { return m_scroll; }

private:
    void showRow(bool fresh);
    /// What a background transcription of this recording allows and shows.
    void refreshJob();
    void refreshAsk();
    void refreshPlayback();
    /// Shows Desk::playbackNote, in stamp for a moment after each refused press.
    void showPlaybackNote(bool pressed);
    void followLine();

    Desk &m_desk;
    Recording m_row;
    QPushButton *m_ask;
    ElidedLabel *m_title;
    ElidedLabel *m_facts;
    Waveform *m_waveform;
    QLabel *m_elapsedLabel;
    QLabel *m_durationLabel;
    PlainButton *m_play;
    QLabel *m_playbackNote;
    QTimer *m_noteFade;
    QToolButton *m_rate;
    QPushButton *m_editTranscript;
    QAction *m_edit;
    QAction *m_exportTranscript;
    QAction *m_remove;
    QPushButton *m_retranscribe;
    QPushButton *m_restore;
    QStackedWidget *m_body;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    QPushButton *m_transcribe;
    QScrollArea *m_scroll;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<LineRow *> m_lines;
    int m_current = -1;
};
