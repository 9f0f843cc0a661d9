/*
 * Shows one recording in full: its title and facts, a waveform with the transport, and its
 * transcript as clickable lines that follow the playback. The pane holds its own copy of the
 * recording; setRow() replaces it and showRow() writes it into the widgets, ending in the refresh
 * methods. Those also run alone on signals from the jobs, models, conversation and playback, so a
 * button mostly just calls the desk and the display catches up by signal. The transcript rows in
 * m_lines and the lit index m_current belong together and are reset together whenever the list is
 * rebuilt.
 */
#include "ui/PlayerPane.h"

#include "desk/Desk.h"
#include "ui/Controls.h"
#include "ui/Icons.h"
#include "ui/RemovalQuestion.h"
#include "ui/Theme.h"
#include "ui/Waveform.h"
#include "ui/widgets/BorderedButton.h"
#include "ui/widgets/ProminentButton.h"
#include "ui/widgets/PlainButton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Both heightForWidth() and paintEvent() build on these two distances and on the fonts below. If
// only one of them changed, the text would no longer fit the row's height.
constexpr int linePad = 13;
constexpr int lineGap = 7;

QFont timeFont() { return Theme::font(Theme::Style::Callout, true); }
QFont textFont() { return Theme::font(14); }

QColor secondaryOf(const QPalette &palette) { return Theme::secondary(palette); }

} // namespace

LineRow::LineRow(const Segment &segment, QWidget *parent)
    : QAbstractButton(parent)
    , m_segment(segment)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row but a click does not give it the focus, so the focus ring is kept for
    // keyboard use.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes the layout ask heightForWidth(), without which a row would not grow as its text wraps
    // into more lines in a narrow pane.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The row paints its words itself and sets no button text, so a screen reader has to be given
    // them here.
    setAccessibleName(durationLabel(segment.start) + QLatin1Char(' ') + segment.text);
}

void LineRow::setCurrent(bool current)
{
    // followLine() calls this on the whole list, so only a row whose state really changes is
    // repainted.
    if (current == m_current)
        return;
    m_current = current;
    update();
}

QSize LineRow::sizeHint() const
{
    return QSize(280, heightForWidth(280));
}

QSize LineRow::minimumSizeHint() const
{
    // The row may shrink to 80 wide, but its height is still worked out at 280. At 80 the text
    // would wrap into 54 and the minimum height would be far larger.
    return QSize(80, heightForWidth(280));
}

int LineRow::heightForWidth(int width) const
{
    // Without a painter the text is only measured. The font, the width less both pads and the last
    // argument must match the drawing call in paintEvent(); a row 280 wide wraps its text at 254.
    const int text = wrappedText(nullptr, m_segment.text, textFont(), width - 2 * linePad, 5);
    return 2 * linePad + QFontMetrics(timeFont()).height() + lineGap + text;
}

void LineRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor stamp = Theme::stamp();
    // The current line keeps its stronger tint while pressed; another line gets the weaker one
    // only for as long as it is held down.
    if (m_current || isDown()) {
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 11, 11);
        painter.fillPath(back, Theme::faded(stamp, m_current ? 0.09 : 0.05));
    }
    const QColor timeColour = m_current ? Theme::stampInk(palette()) : Theme::secondary(palette());
    const QFontMetrics metrics(timeFont());
    int x = linePad;
    if (m_current) {
        // Four less than the text height, and drawn two lower, so the icon sits centred on the
        // time. With a height of 18 the side is 14, and the time then starts at 13 + 14 + 5 = 32.
        const int side = metrics.height() - 4;
        const QPixmap icon = Icons::pixmap(QStringLiteral("waveform"), side, stamp, devicePixelRatioF());
        // The source is the pixmap's whole rectangle in device pixels and the target is in widget
        // units, so the icon keeps its size on a scaled screen and stays sharp.
        painter.drawPixmap(QRectF(x, linePad + 2, side, side), icon, QRectF(icon.rect()));
        x += side + 5;
    }
    painter.setFont(timeFont());
    painter.setPen(timeColour);
    painter.drawText(QRect(x, linePad, width() - x - linePad, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     durationLabel(m_segment.start));
    // The origin moves to the text's corner for the wrapped text only. It has to be restored, or
    // the focus ring below would be drawn shifted.
    painter.save();
    painter.translate(linePad, linePad + metrics.height() + lineGap);
    painter.setPen(Theme::primary(palette()));
    wrappedText(&painter, m_segment.text, textFont(), width() - 2 * linePad, 5);
    painter.restore();
    if (hasFocus()) {
        painter.setPen(QPen(Theme::faded(stamp, 0.5), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Drawn one unit inside the edge, so the 1.5 wide pen is not cut off by the widget's
        // border.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
}

const QList<float> &PlayerPane::rates()
{
    static const QList<float> all = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    return all;
}

QString PlayerPane::rateLabel(float rate)
{
    // Rounded to hundredths first so a float such as 1.1f does not show its binary tail.
    const double shown = std::round(double(rate) * 100.0) / 100.0;
    // The shortest form drops needless zeros: 1.0 gives "1×", 1.25 gives "1.25×".
    return QLocale(QLocale::Chinese, QLocale::China).toString(shown, 'g', QLocale::FloatingPointShortest)
           + QStringLiteral("×");
}

QString PlayerPane::factsLine(const Recording &row)
{
    // Empty parts are skipped before joining, so no separator is left without a neighbour. The
    // model is named only if its folder is a known one and there are lines it could have written.
    QStringList parts;
    for (const QString &part : {row.source, row.time, row.method})
        if (!part.isEmpty())
            parts << part;
    // Which model wrote the lines, also once they are proofread.
    if (const auto model = row.speechModel ? RecordingStore::SpeechModel::byFolder(*row.speechModel) : std::nullopt;
        model && !row.segments.isEmpty())
        parts << model->label + QStringLiteral("模型转写");
    return parts.join(QStringLiteral(" · "));
}

bool PlayerPane::offersAsk(const Recording &row, bool chat, const QString &scope)
{
    // Not offered without lines to ask about, nor when the chat is already open on this very
    // recording. A scope that merely points here while no chat is open still leaves the offer.
    return !row.segments.isEmpty() && !(chat && scope == row.id);
}

PlayerPane::PlayerPane(Desk &desk, const Recording &row, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
    , m_row(row)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto header = new QWidget(this);
    header->setFixedHeight(62);
    auto headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(22, 0, 22, 0);
    headerRow->setSpacing(8);
    auto mark = new QLabel(header);
    mark->setPixmap(Icons::pixmap(QStringLiteral("waveform"), 16, Theme::stamp(), devicePixelRatioF()));
    headerRow->addWidget(mark);
    auto heading = new QLabel(QStringLiteral("录音详情"), header);
    heading->setFont(Theme::font(16, QFont::DemiBold));
    headerRow->addWidget(heading);
    headerRow->addStretch(1);
    m_ask = new BorderedButton(QStringLiteral("只问这段"), QString(), false, header);
    m_ask->setFont(Theme::font(Theme::Style::Callout));
    headerRow->addWidget(m_ask);
    auto close = new PlainButton(QStringLiteral("xmark"), QStringLiteral("收起录音详情"), header);
    close->setTone(PlainButton::Tone::Secondary);
    close->setSymbolSize(14);
    headerRow->addWidget(close);
    stack->addWidget(header);
    stack->addWidget(new Divider(Qt::Horizontal, this));

    // Details block.
    auto details = new QWidget(this);
    auto block = new QVBoxLayout(details);
    block->setContentsMargins(22, 22, 22, 22);
    block->setSpacing(9);
    auto titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new ElidedLabel(2, details);
    m_title->setFont(Theme::font(19, QFont::DemiBold));
    titleRow->addWidget(m_title, 1);
    // The … menu: what is done to the recording as a whole.
    auto more = new PlainButton(QStringLiteral("ellipsis"), QStringLiteral("更多操作"), details);
    more->setTone(PlainButton::Tone::Secondary);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto moreMenu = new QMenu(more);
    m_edit = moreMenu->addAction(QStringLiteral("编辑录音…"));
    m_exportTranscript = moreMenu->addAction(QStringLiteral("导出转写…"));
    moreMenu->addSeparator();
    m_remove = moreMenu->addAction(QStringLiteral("移除录音…"));
    more->setMenu(moreMenu);
    titleRow->addWidget(more, 0, Qt::AlignTop);
    block->addLayout(titleRow);
    m_facts = new ElidedLabel(1, details);
    m_facts->setFont(Theme::font(Theme::Style::Callout));
    m_facts->setColour(secondaryOf);
    block->addWidget(m_facts);
    block->addSpacing(12);
    m_waveform = new Waveform(desk.playback(), details);
    block->addWidget(m_waveform);
    auto times = new QHBoxLayout;
    m_elapsedLabel = new QLabel(details);
    m_durationLabel = new QLabel(details);
    for (QLabel *label : {m_elapsedLabel, m_durationLabel}) {
        label->setFont(timeFont());
        makeSecondary(label);
    }
    times->addWidget(m_elapsedLabel);
    times->addStretch(1);
    times->addWidget(m_durationLabel);
    block->addLayout(times);

    // Transport in the middle, the rate menu at the trailing edge of the same row.
    auto controls = new QGridLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    auto transport = new QHBoxLayout;
    transport->setSpacing(23);
    auto back = new PlainButton(QStringLiteral("gobackward.5"), QStringLiteral("后退 5 秒"), details);
    m_play = new PlainButton(QStringLiteral("play.circle.fill"), QStringLiteral("播放"), details);
    m_play->setTone(PlainButton::Tone::Stamp);
    m_play->setSymbolSize(43);
    auto forward = new PlainButton(QStringLiteral("goforward.5"), QStringLiteral("前进 5 秒"), details);
    for (PlainButton *step : {back, forward})
        step->setSymbolSize(20);
    transport->addStretch(1);
    transport->addWidget(back);
    transport->addWidget(m_play);
    transport->addWidget(forward);
    transport->addStretch(1);
    // The transport and the rate button share the one grid cell. Side by side, a label changing
    // from "1×" to "1.25×" would push the centred buttons aside.
    controls->addLayout(transport, 0, 0);
    m_rate = new QToolButton(details);
    m_rate->setAutoRaise(true);
    m_rate->setPopupMode(QToolButton::InstantPopup);
    m_rate->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_rate->setFont(Theme::font(Theme::Style::Body, true));
    m_rate->setCursor(Qt::PointingHandCursor);
    m_rate->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 6px; } QToolButton::menu-indicator { image: none; width: 0; }"));
    auto menu = new QMenu(m_rate);
    for (float rate : rates()) {
        QAction *item = menu->addAction(rateLabel(rate));
        // Only sets the rate; the button's label follows through rateChanged and
        // refreshPlayback().
        connect(item, &QAction::triggered, this, [this, rate] { m_desk.playback().setRate(rate); });
    }
    m_rate->setMenu(menu);
    controls->addWidget(m_rate, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    block->addLayout(controls);
    m_playbackNote = new QLabel(details);
    m_playbackNote->setObjectName(QStringLiteral("playbackNote"));
    m_playbackNote->setFont(Theme::font(Theme::Style::Callout));
    m_playbackNote->setWordWrap(true);
    m_playbackNote->setAlignment(Qt::AlignHCenter);
    m_playbackNote->hide();
    block->addWidget(m_playbackNote);
    m_noteFade = new QTimer(this);
    // One shot: when it runs out, the call below finds it inactive and puts the note back in its
    // quiet colour.
    m_noteFade->setSingleShot(true);
    m_noteFade->setInterval(1500);
    connect(m_noteFade, &QTimer::timeout, this, [this] { showPlaybackNote(false); });
    stack->addWidget(details);

    auto rule = new QHBoxLayout;
    rule->setContentsMargins(22, 0, 22, 0);
    rule->addWidget(new Divider(Qt::Horizontal, this));
    stack->addLayout(rule);

    // Transcript header.
    auto transcriptHeader = new QWidget(this);
    transcriptHeader->setFixedHeight(55);
    auto transcriptRow = new QHBoxLayout(transcriptHeader);
    transcriptRow->setContentsMargins(22, 0, 22, 0);
    auto transcriptTitle = new QLabel(QStringLiteral("转写原文"), transcriptHeader);
    transcriptTitle->setFont(Theme::font(15, QFont::DemiBold));
    transcriptRow->addWidget(transcriptTitle);
    transcriptRow->addStretch(1);
    m_restore = new BorderedButton(QStringLiteral("恢复原来的文字"), QString(), false, transcriptHeader);
    m_restore->setFont(Theme::font(Theme::Style::Callout));
    m_restore->setToolTip(QStringLiteral("换回这次转写替换掉的文字"));
    transcriptRow->addWidget(m_restore);
    m_retranscribe = new BorderedButton(QStringLiteral("重新转写"), QString(), false, transcriptHeader);
    m_retranscribe->setFont(Theme::font(Theme::Style::Callout));
    auto models = new QMenu(m_retranscribe);
    for (const RecordingStore::SpeechModel &model : RecordingStore::SpeechModel::all()) {
        const RecordingStore::SpeechModel::Choice choice = model.choice;
        // The choice is copied for the lambda, while the recording is read from m_row at the
        // click. The menu is built once and so acts on whichever recording the pane holds by then.
        models->addAction(QStringLiteral("用%1模型重新转写").arg(model.label), this,
                          [this, choice] { m_desk.transcribe(m_row, choice); });
    }
    m_retranscribe->setMenu(models);
    transcriptRow->addWidget(m_retranscribe);
    m_editTranscript = new BorderedButton(QString(), QString(), false, transcriptHeader);
    m_editTranscript->setFont(Theme::font(Theme::Style::Callout));
    transcriptRow->addWidget(m_editTranscript);
    stack->addWidget(transcriptHeader);

    // Transcript body: the empty state or the lines.
    m_body = new QStackedWidget(this);
    // In a scroll area of its own: its wrapped text would otherwise claim its height from
    // the pane whatever room the pane has.
    auto emptyScroll = new QScrollArea(m_body);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    emptyScroll->viewport()->setAutoFillBackground(false);
    makeSlimScrollBars(emptyScroll);
    auto empty = new QWidget;
    empty->setAutoFillBackground(false);
    auto emptyStack = new QVBoxLayout(empty);
    emptyStack->setContentsMargins(16, 16, 16, 16);
    emptyStack->setSpacing(12);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setFont(Theme::font(Theme::Style::Headline));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(empty);
    m_emptyText->setFont(Theme::font(Theme::Style::Body));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    makeSecondary(m_emptyText);
    m_transcribe = new ProminentButton(QString(), empty);
    emptyStack->addWidget(m_emptyTitle);
    emptyStack->addWidget(m_emptyText);
    emptyStack->addWidget(m_transcribe, 0, Qt::AlignHCenter);
    emptyStack->addStretch(1);
    emptyScroll->setWidget(empty);
    // Page 0 of the body, the lines being page 1. showRow() picks the page by number, so the two
    // must be added in this order.
    m_body->addWidget(emptyScroll);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setBackgroundRole(QPalette::Base);
    makeSlimScrollBars(m_scroll);
    m_body->addWidget(m_scroll);
    // On a low pane the lines and the empty state give up their room first (both scroll),
    // so that the player above is never squeezed into itself.
    m_body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    stack->addWidget(m_body, 1);

    connect(m_ask, &QPushButton::clicked, this, [this] { m_desk.askSelected(); });
    connect(close, &PlainButton::clicked, this, [this] { m_desk.setShowingDetails(false); });
    connect(m_edit, &QAction::triggered, this, [this] { m_desk.setEditing(m_row); });
    connect(m_remove, &QAction::triggered, this, [this] {
        // The answer may come when the pane is gone or shows something else. The callback
        // therefore does not use the pane: it carries its own copy of the recording asked about,
        // and a guarded pointer that is null once the desk no longer exists.
        RemovalQuestion::open(m_row, window(), [desk = QPointer<Desk>(&m_desk), row = m_row] {
            if (desk)
                desk->update(row, true);
        });
    });
    connect(m_exportTranscript, &QAction::triggered, this, [this] { m_desk.takeTranscript(m_row); });
    connect(m_editTranscript, &QPushButton::clicked, this, [this] { m_desk.setEditing(m_row); });
    connect(m_restore, &QPushButton::clicked, this, [this] { m_desk.restoreTranscript(m_row.id); });
    // Both steps pass the present playing state on, so moving about in a paused recording leaves
    // it paused.
    connect(back, &PlainButton::clicked, this, [this] { m_desk.playback().jump(m_desk.playback().elapsed() - 5, m_desk.playback().playing()); });
    connect(forward, &PlainButton::clicked, this, [this] { m_desk.playback().jump(m_desk.playback().elapsed() + 5, m_desk.playback().playing()); });
    connect(m_play, &PlainButton::clicked, this, [this] { m_desk.playback().togglePlay(); });
    // One button for two actions: it cancels while the recording is held and transcribes
    // otherwise. refreshJob() words it to match, so a change to one needs the other.
    connect(m_transcribe, &QPushButton::clicked, this, [this] {
        if (m_desk.held(m_row.id))
            m_desk.jobs().cancel(m_row.id);
        else
            m_desk.transcribe(m_row);
    });
    connect(&m_desk.jobs(), &Jobs::transcriptionsChanged, this, &PlayerPane::refreshJob);
    // The empty state tells whether the speech model is installed, so it has to be rewritten when
    // the models change, not only when the jobs do.
    connect(&m_desk.models(), &Models::modelsChanged, this, &PlayerPane::refreshJob);
    connect(&m_desk.conversation(), &Conversation::chatChanged, this, &PlayerPane::refreshAsk);
    connect(&m_desk.conversation(), &Conversation::scopeChanged, this, &PlayerPane::refreshAsk);
    connect(&m_desk.playback(), &Playback::elapsedChanged, this, &PlayerPane::refreshPlayback);
    connect(&m_desk.playback(), &Playback::playingChanged, this, &PlayerPane::refreshPlayback);
    connect(&m_desk.playback(), &Playback::rateChanged, this, &PlayerPane::refreshPlayback);
    connect(&m_desk.playback(), &Playback::noteChanged, this, [this] { showPlaybackNote(false); });
    // A refusal lights the note even when its text stays the same, a case noteChanged alone would
    // not show.
    connect(&m_desk.playback(), &Playback::refused, this, [this] { showPlaybackNote(true); });
    // Shows a note that was there before the pane was made. It reads m_noteFade, so the timer must
    // exist by now.
    showPlaybackNote(false);
    connect(&m_desk.shownDay(), &ShownDay::currentIDChanged, this, &PlayerPane::followLine);
    connect(&m_desk.shownDay(), &ShownDay::recordsChanged, this, &PlayerPane::followLine);

    // Builds the first list. It comes last because it writes to widgets made throughout the
    // constructor.
    showRow(true);
}

void PlayerPane::setRow(const Recording &row)
{
    if (row == m_row)
        return;
    // Both comparisons need the old m_row, so they stand before the assignment. Another id counts
    // as new lines even if the segments are equal, as with two recordings that have none yet,
    // because the list also remembers whose it is.
    const bool fresh = row.id != m_row.id;
    const bool linesChanged = fresh || row.segments != m_row.segments;
    m_row = row;
    showRow(linesChanged);
}

void PlayerPane::refreshJob()
{
    // Brings the controls and the empty state in line with what may be done now. Two things hold a
    // recording: a transcription job, or being recorded at this moment. If both were true, the
    // recording's reason would be the one given.
    const std::optional<QueuedTranscription> job = m_desk.transcriptionOf(m_row.id);
    // Being recorded, it is only looked at: changed, transcribed and played once it stops.
    const bool recording = m_row.capturing.has_value();
    const bool held = job || recording;
    const QString reason = recording ? QStringLiteral("正在录音，停止后才能回听、转写和修改。") : Desk::heldReason();
    // Read and played while a job holds it, changed only once it is done or cancelled.
    m_editTranscript->setEnabled(!held);
    m_editTranscript->setToolTip(held ? reason : QString());
    // A disabled action carries the reason as its tooltip, and the tooltip is emptied again once
    // it is enabled.
    for (QAction *change : {m_edit, m_remove}) {
        change->setEnabled(!held);
        change->setToolTip(held ? reason : QString());
    }
    // A held recording can still be read, so its transcript can be saved.
    m_exportTranscript->setEnabled(!m_row.segments.isEmpty());
    for (QPushButton *change : {m_retranscribe, m_restore}) {
        change->setEnabled(!held);
        change->setToolTip(held ? reason : QString());
    }
    m_play->setEnabled(!recording);
    // Another process's job is its own to cancel.
    m_transcribe->setEnabled(!recording && (!job || !job->elsewhere));
    m_transcribe->setVisible(!recording);
    // The first case that fits wins, from the most current to the least. A recording that failed
    // earlier and is queued again shows its job, and the old failure only comes back if it is
    // still set when the job has gone.
    if (recording) {
        m_emptyTitle->setText(QStringLiteral("录音中"));
        m_emptyText->setText(reason);
    } else if (job) {
        m_emptyTitle->setText(job->label());
        m_emptyText->setText(QStringLiteral("转写完成后，文字会出现在这里；这期间可以回听。"));
        m_transcribe->setText(QStringLiteral("取消转写"));
    } else if (m_row.failure) {
        m_emptyTitle->setText(QStringLiteral("转写失败"));
        m_emptyText->setText(*m_row.failure);
        m_transcribe->setText(QStringLiteral("重新转写"));
    } else {
        m_emptyTitle->setText(QStringLiteral("待转写"));
        // Declining the speech download leaves recordings here; this says what they wait for.
        const bool recogniser = m_desk.models().modelStatus(LocalModel::Kind::speech).state == LocalModel::State::installed;
        m_emptyText->setText(recogniser ? QStringLiteral("识别中文语音，或导入已有文字。")
                                        : QStringLiteral("本机中文语音模型未安装：可在“文件 › 本机模型…”里安装后转写，或导入已有文字。"));
        m_transcribe->setText(QStringLiteral("本机转写"));
    }
}

void PlayerPane::showRow(bool fresh)
{
    // Writes the whole recording into the widgets. The argument says that the lines themselves
    // changed; without it the rows are kept, so a new title does not disturb the reader's place in
    // the transcript.
    m_title->setText(m_row.title);
    m_facts->setText(factsLine(m_row));
    m_waveform->setRecording(m_row.peaks, m_row.duration);
    m_durationLabel->setText(durationLabel(m_row.duration));
    m_editTranscript->setText(m_row.segments.isEmpty() ? QStringLiteral("导入或填写") : QStringLiteral("校对"));
    m_retranscribe->setVisible(!m_row.segments.isEmpty());
    m_restore->setVisible(m_row.canRestore());
    m_body->setCurrentIndex(m_row.segments.isEmpty() ? 0 : 1);
    refreshJob();

    if (fresh) {
        // Another recording, or other lines: a fresh list, scrolled to its top.
        const int keep = m_scroll->verticalScrollBar()->value();
        // m_row is already the new recording here, so the old list's own property tells whose
        // lines it held. Proofread lines of the same recording keep the scroll position; another
        // recording, or the first lines after an empty state, start at the top.
        const bool sameRecording = !m_lines.isEmpty() && m_listContent && m_listContent->property("recording") == m_row.id;
        // Taking the widget out hands its ownership back, so it must be deleted here.
        // deleteLater() leaves it valid until control is back in the event loop.
        QWidget *old = m_scroll->takeWidget();
        if (old)
            old->deleteLater();
        // The old rows go with their parent, so their pointers are dropped at once. With m_current
        // at -1, followLine() takes the playing line as newly reached and lights it in the new
        // list.
        m_lines.clear();
        m_current = -1;
        m_listContent = new QWidget;
        m_listContent->setProperty("recording", m_row.id);
        m_listContent->setBackgroundRole(QPalette::Base);
        m_listLayout = new QVBoxLayout(m_listContent);
        m_listLayout->setContentsMargins(10, 0, 10, 20);
        m_listLayout->setSpacing(4);
        for (qsizetype i = 0; i < m_row.segments.size(); ++i) {
            auto line = new LineRow(m_row.segments[i], m_listContent);
            const double start = m_row.segments[i].start;
            // Passes true where the five second steps pass the present state: clicking a line
            // plays from its start even if playback was paused.
            connect(line, &LineRow::clicked, this, [this, start] { m_desk.playback().jump(start, true); });
            m_listLayout->addWidget(line);
            m_lines << line;
        }
        // Takes up the spare height, so a short transcript stays at the top instead of spreading
        // its rows.
        m_listLayout->addStretch(1);
        m_scroll->setWidget(m_listContent);
        if (sameRecording)
            m_scroll->verticalScrollBar()->setValue(keep);
    }
    // These follow the rebuilding because refreshPlayback() ends in followLine(), which goes
    // through m_lines.
    refreshAsk();
    refreshPlayback();
}

void PlayerPane::refreshAsk()
{
    m_ask->setVisible(offersAsk(m_row, m_desk.conversation().chat(), m_desk.conversation().scope()));
    m_ask->setToolTip(QStringLiteral("只问「") + m_row.title + QStringLiteral("」"));
}

void PlayerPane::refreshPlayback()
{
    // Runs at each elapsedChanged, so it also carries the highlight along: the line is looked up
    // again at the end.
    m_elapsedLabel->setText(durationLabel(m_desk.playback().elapsed()));
    const bool playing = m_desk.playback().playing();
    m_play->setSymbol(playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"));
    // Set before the tooltip, which is put together from this name.
    m_play->setAccessibleName(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_play->setToolTip(m_play->accessibleName() + QStringLiteral("（Ctrl+P）"));
    m_rate->setText(rateLabel(m_desk.playback().rate()));
    followLine();
}

void PlayerPane::showPlaybackNote(bool pressed)
{
    // Called with true for a refused press, and with false when the text changes or the timer runs
    // out. A text changed while the note is lit stays lit, since the timer is still active then.
    const QString note = m_desk.playback().note();
    m_playbackNote->setText(note);
    m_playbackNote->setVisible(!note.isEmpty());
    // Each refused press lights the note again, so a second press is seen to be answered.
    const bool lit = pressed || m_noteFade->isActive();
    // Starting a running timer begins its 1.5 seconds anew: presses at 0 and 1 second keep the
    // note lit until 2.5.
    if (pressed)
        m_noteFade->start();
    // The colours are taken from the pane's palette, because the label's own text colour is the
    // one overwritten here.
    QPalette palette = m_playbackNote->palette();
    palette.setColor(QPalette::WindowText, lit ? Theme::stampInk(this->palette()) : Theme::secondary(this->palette()));
    m_playbackNote->setPalette(palette);
}

void PlayerPane::followLine()
{
    // The playing line counts only if this pane's recording is the current one; otherwise -1
    // clears the highlight.
    const int line = m_desk.shownDay().currentID() == m_row.id ? m_desk.line() : -1;
    // Nothing lit and nothing to light: the usual case for a recording that is not playing.
    if (line == m_current && line < 0)
        return;
    // Scrolls only when the line changes. Otherwise each elapsed update within one line would pull
    // back a reader who has scrolled elsewhere.
    const bool moved = line != m_current;
    m_current = line;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        m_lines[i]->setCurrent(i == line);
    if (line < 0 || line >= m_lines.size() || !moved)
        return;
    // After the layout has placed the rows, so the row's position is known.
    QTimer::singleShot(0, this, [this, line] {
        // Checked again because the line may have moved on, or the list been rebuilt shorter,
        // before this runs. A negative line has already returned above.
        if (line == m_current && line < m_lines.size())
            m_scroll->ensureWidgetVisible(m_lines[line], 0, 0);
    });
}
