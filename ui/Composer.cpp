/*
 * Keeps the controls of the question card in step with the desk it is given, which must outlive
 * it. User actions go out through the connections made in the constructor to the desk or its
 * conversation; change signals from the shown day and the conversation come back to sync, which
 * rereads the whole state and rewrites the controls. canSend decides both whether the send button
 * is enabled and whether send goes ahead.
 */
#include "ui/Composer.h"

#include "desk/Desk.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/widgets/GrowingTextEdit.h"
#include "ui/widgets/SegmentedPicker.h"
#include "ui/widgets/PlainButton.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Room around the card for its shadow; the pane's paddings are measured to the card.
constexpr int shadowRoom = 6;
constexpr int padding = 13;
constexpr qreal corner = 17;
constexpr int menuWidth = 280;

QString recordingName(const Recording &recording)
{
    return recording.time + QLatin1Char(' ') + recording.title;
}

} // namespace

Composer::Composer(Desk &desk, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
    , m_menu(new QToolButton(this))
    , m_field(new GrowingTextEdit(this))
    , m_scope(new SegmentedPicker(QStringLiteral("提问范围"), {QStringLiteral("问全天"), QStringLiteral("只问这段"), QStringLiteral("问本周")},
                                 this))
    , m_method(new SegmentedPicker(QStringLiteral("提问方式"), {QStringLiteral("本地查找"), QStringLiteral("智能提问")}, this))
    , m_send(new PlainButton(QStringLiteral("arrow.up.circle.fill"), QStringLiteral("发送问题"), this))
{
    auto column = new QVBoxLayout(this);
    // The margins include shadowRoom, so the contents start inside the painted card: 6 + 13 = 19
    // at the sides, 17 at the top and 21 at the bottom.
    column->setContentsMargins(shadowRoom + padding, shadowRoom + padding - 2, shadowRoom + padding,
                               shadowRoom + padding + 2);
    column->setSpacing(12);

    m_menu->setAutoRaise(true);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_menu->setMaximumWidth(menuWidth);
    m_menu->setFont(Theme::font(Theme::Style::Body));
    m_menu->setIconSize(QSize(14, 14));
    m_menu->setAccessibleName(QStringLiteral("选择录音"));
    m_menu->setMenu(new QMenu(m_menu));
    column->addWidget(m_menu, 0, Qt::AlignLeft);

    m_field->setFont(Theme::font(15));
    m_field->setMaximumLines(4);
    m_field->setAccessibleName(QStringLiteral("问题"));
    column->addWidget(m_field);

    auto row = new QHBoxLayout;
    row->setSpacing(8);
    m_scope->setFixedWidth(204);
    row->addWidget(m_scope);
    row->addWidget(m_method);
    row->addStretch(1);
    m_send->setTone(PlainButton::Tone::Stamp);
    m_send->setSymbolSize(30);
    m_send->setAccessibleName(QStringLiteral("发送问题"));
    row->addWidget(m_send);
    column->addLayout(row);

    // A questionChanged that follows makes sync write the question back into this field, so
    // setQuestion or setText has to stay quiet on an unchanged value, or the two would call each
    // other without end.
    connect(m_field, &GrowingTextEdit::textChanged, this, [this] { m_desk.conversation().setQuestion(m_field->toPlainText()); });
    connect(m_field, &GrowingTextEdit::submitted, this, &Composer::send);
    connect(m_send, &PlainButton::clicked, this, &Composer::send);
    // The indexes follow the order of the labels given to m_scope: 0 is the day, 1 the selected
    // recording, 2 the week. sync maps the scope back to the same numbers, so both places must
    // change together.
    connect(m_scope, &SegmentedPicker::activated, this, [this](int index) {
        if (index == 1)
            m_desk.askSelected();
        else if (index == 2)
            m_desk.conversation().askWeek();
        else
            m_desk.conversation().askDay();
        // askSelected may change nothing (no recording selected); show what holds.
        sync();
    });
    connect(m_method, &SegmentedPicker::activated, this, [this](int index) { m_desk.conversation().setUseSmart(index == 1); });

    for (auto changed : {&ShownDay::recordsChanged, &ShownDay::dayChanged})
        connect(&desk.shownDay(), changed, this, &Composer::sync);
    for (auto changed : {&Conversation::questionChanged, &Conversation::scopeChanged, &Conversation::useSmartChanged})
        connect(&desk.conversation(), changed, this, &Composer::sync);
    sync();
}

bool Composer::hasText(const Desk &desk)
{
    return Recording::anyTranscribed(desk.scoped());
}

bool Composer::canSend(const Desk &desk)
{
    return hasText(desk) && !desk.conversation().question().trimmed().isEmpty();
}

void Composer::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->moveCursor(QTextCursor::End);
}

void Composer::send()
{
    // The field's submitted signal arrives here without passing the send button, so disabling the
    // button alone would not stop a blank question.
    if (!canSend(m_desk))
        return;
    m_desk.analyze(QStringLiteral("ask"), false);
}

void Composer::sync()
{
    // An empty scope stands for the whole day and weekScope for the week; another value is a
    // recording's id, which fillMenu compares with recording.id.
    const QString scope = m_desk.conversation().scope();
    const QList<Recording> scoped = m_desk.scoped();
    const bool text = hasText(m_desk);

    const bool week = scope == Conversation::weekScope;
    // The last condition also guards scoped.first() below, which must not be called on an empty
    // list.
    const bool menuShown = !scope.isEmpty() && !week && !scoped.isEmpty();
    m_menu->setVisible(menuShown);
    if (menuShown) {
        const QString name = recordingName(scoped.first());
        const QFontMetrics metrics(m_menu->font());
        // Leave room for the symbol, the arrow and the paddings inside the button.
        m_menu->setText(metrics.elidedText(name, Qt::ElideRight, menuWidth - 60));
        m_menu->setToolTip(name);
        m_menu->setIcon(Icons::icon(QStringLiteral("waveform"), Theme::primary(palette())));
        fillMenu();
    }

    m_field->setText(m_desk.conversation().question());
    m_field->setEnabled(text);
    if (!text)
        m_field->setPlaceholderText(QStringLiteral("所选录音还没有转写"));
    else if (scope.isEmpty())
        m_field->setPlaceholderText(QStringLiteral("问问这一天的录音…"));
    else if (week)
        m_field->setPlaceholderText(QStringLiteral("问问这一周的录音…"));
    else
        m_field->setPlaceholderText(QStringLiteral("问问这段录音…"));

    const QStringList scopes{QStringLiteral("问全天"), QStringLiteral("只问这段"),
                             Day::inThisWeek(Day::key(m_desk.shownDay().day()), m_desk.clock().today()) ? QStringLiteral("问本周")
                                                                                              : QStringLiteral("问这一周")};
    if (m_scope->options() != scopes)
        m_scope->setOptions(scopes);
    m_scope->setCurrentIndex(scope.isEmpty() ? 0 : week ? 2 : 1);
    m_method->setCurrentIndex(m_desk.conversation().useSmart() ? 1 : 0);
    m_send->setEnabled(canSend(m_desk));
}

void Composer::fillMenu()
{
    QMenu *menu = m_menu->menu();
    // clear deletes the actions the menu owns, and their connections go with them, so filling it
    // again on a later sync leaves no duplicates.
    menu->clear();
    for (const Recording &recording : m_desk.shownDay().today()) {
        QAction *action = menu->addAction(recordingName(recording));
        action->setCheckable(true);
        action->setChecked(recording.id == m_desk.conversation().scope());
        const QString id = recording.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // Look the recording up again: the day may have been reloaded since the menu was filled.
            const QList<Recording> today = m_desk.shownDay().today();
            // today is a copy of the list, so found stays valid while select runs, even if the
            // desk replaces its own list.
            const auto found = std::find_if(today.cbegin(), today.cend(), [&](const Recording &r) { return r.id == id; });
            if (found == today.cend())
                return;
            // Select first: askSelected works on the desk's selected recording and may do nothing
            // without one.
            m_desk.select(*found);
            m_desk.askSelected();
        });
    }
}

void Composer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    // A soft shadow, black at 5 %, 2 points down, spread over about 7 points.
    painter.setPen(Qt::NoPen);
    // Drawn from the largest to the smallest, the overlapping shapes add up to a shadow that
    // darkens towards the card. The alpha is cut to a whole number: steps 7 and 6 give 0, step 5
    // gives 1, step 1 gives 3. Step 5 reaches 5 * 0.7 + 2 = 5.5 points below the card, within
    // shadowRoom.
    for (int step = 7; step >= 1; --step) {
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.05 / 7 * (8 - step) / 4)));
        painter.drawRoundedRect(card.translated(0, 2).adjusted(-step * 0.7, -step * 0.7, step * 0.7, step * 0.7),
                                corner + step * 0.7, corner + step * 0.7);
    }
    painter.setBrush(Theme::paper(palette()));
    painter.setPen(QPen(Theme::faded(Theme::primary(palette()), 0.12), 1));
    // A pen 1 wide is centred on its path, so moving the path in by 0.5 keeps the whole outline
    // inside the card.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), corner, corner);
}
