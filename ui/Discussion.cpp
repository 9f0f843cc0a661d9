/*
 * Builds a column of questions and answers for one scope from what the desk holds at construction.
 * The constructor adds the title row, then either a prompt to transcribe, the suggested questions,
 * or neither, and after that one block for each turn whose scope matches. turnView() lays out a
 * block and hands its answers to addAnswer(), which adds the summary and the quotes. Buttons that
 * fill in a question first change the desk's conversation and then emit writeRequested(), so the
 * text is in place when the focus moves. The widgets hold no live link to the turns, so a later
 * change does not show here.
 */
#include "ui/Discussion.h"

#include "analysis/Turn.h"
#include "desk/Desk.h"
#include "ui/Controls.h"
#include "ui/Icons.h"
#include "ui/QuoteView.h"
#include "ui/Theme.h"
#include "ui/widgets/BorderedButton.h"
#include "ui/widgets/Bubble.h"
#include "ui/widgets/TrailingSymbolButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

/// The symbol and text of a status line, in the secondary colour.
QWidget *statusLabel(const QString &symbol, const QString &text, QWidget *parent)
{
    auto box = new QWidget(parent);
    auto row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QFont callout = Theme::font(Theme::Style::Callout);
    auto mark = new QLabel(box);
    // The colour and the pixel ratio are read from the parent and fixed into the picture here: 12
    // points at a ratio of 2 give a 24-pixel drawing. A later change of palette does not recolour
    // it.
    mark->setPixmap(Icons::pixmap(symbol, 12, Theme::secondary(parent->palette()), parent->devicePixelRatioF()));
    row->addWidget(mark);
    row->addWidget(quietLabel(text, callout, box));
    return box;
}


} // namespace

// m_desk has to be set before the body runs, because titleRow() and turnView() read it.
Discussion::Discussion(Desk &desk, QWidget *parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setFont(Theme::font(15));
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(titleRow());

    const QList<Recording> scoped = desk.scoped();
    const QString scope = desk.conversation().scope();
    const QList<Turn> turns = desk.conversation().turns();
    // The conversation's list can hold turns of other scopes, so a list with entries may still
    // have nothing to show here, and then the suggestions are offered.
    const bool anyInScope = std::any_of(turns.cbegin(), turns.cend(), [&](const Turn &t) { return t.scope == scope; });

    // The missing transcript is tested first, so the suggestions do not appear while there is no
    // text to ask about. Turns already asked in this scope are still added below in either case.
    if (!Recording::anyTranscribed(scoped)) {
        auto missing = new QWidget(this);
        auto rows = new QVBoxLayout(missing);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(12);
        rows->addWidget(quietLabel(QStringLiteral("先为录音转写或导入文字。"), font(), missing));
        // The button needs a single recording to act on: an empty scope stands for the whole day
        // and weekScope for the week, so both go without it. The check on scoped also guards
        // first(), which must not be called on an empty list.
        if (!scope.isEmpty() && scope != Conversation::weekScope && !scoped.isEmpty()) {
            auto transcribe = new BorderedButton(QStringLiteral("转写这段录音"), QString(), false, missing);
            // Copied, since scoped ends with the constructor while the click comes later.
            const Recording first = scoped.first();
            connect(transcribe, &QPushButton::clicked, this, [this, first] { m_desk.transcribe(first); });
            rows->addWidget(transcribe, 0, Qt::AlignLeft);
        }
        column->addWidget(missing);
    } else if (!anyInScope) {
        auto offers = new QWidget(this);
        auto rows = new QVBoxLayout(offers);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(12);
        for (const QString &suggestion : suggestions()) {
            auto button = new TrailingSymbolButton(suggestion, QStringLiteral("arrow.down.right"), offers);
            button->setFont(Theme::font(15));
            button->setToolTip(QStringLiteral("填入问题"));
            // The suggestion is set as the question before the signal goes out, so whoever takes
            // the focus finds the field filled. Nothing is asked by the click itself.
            connect(button, &QPushButton::clicked, this, [this, suggestion] {
                m_desk.conversation().setQuestion(suggestion);
                Q_EMIT writeRequested();
            });
            rows->addWidget(button, 0, Qt::AlignLeft);
        }
        column->addWidget(offers);
    }

    for (const Turn &turn : turns) {
        if (turn.scope != scope)
            continue;
        QWidget *block = turnView(turn);
        // Recorded for turnBlock(). The block belongs to this widget as its child, and the list
        // merely points to it.
        m_blocks.append({turn.id, block});
        column->addWidget(block);
    }
}

QStringList Discussion::suggestions()
{
    return {QStringLiteral("有哪些需要跟进的事？"), QStringLiteral("最后决定了什么？")};
}

// The comparison is exact: a summary "周五交稿" over one quote with the same text is hidden, but with
// a second quote, or one more space in either text, it is shown. A missing or empty summary is
// never shown.
bool Discussion::showsSummary(const std::optional<QString> &summary, const QList<Quote> &items)
{
    if (!summary || summary->isEmpty())
        return false;
    return !(items.size() == 1 && items.first().text == *summary);
}

QWidget *Discussion::turnBlock(const QUuid &id) const
{
    for (const auto &[turnID, block] : m_blocks) {
        if (turnID == id)
            return block;
    }
    return nullptr;
}

QWidget *Discussion::titleRow()
{
    auto box = new QWidget(this);
    auto row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QString scope = m_desk.conversation().scope();
    // A past week by its dates: "3月3日 – 9日 问答".
    const QString dayKey = Day::key(m_desk.shownDay().day());
    // Today comes from the desk's clock, the same date for both the test and the label, so the two
    // cannot disagree around midnight.
    const QDate today = m_desk.clock().today();
    const QString weekTitle = Day::inThisWeek(dayKey, today) ? QStringLiteral("本周问答")
                                                             : Day::weekLabel(dayKey, today) + QStringLiteral(" 问答");
    auto title = new QLabel(scope.isEmpty()                 ? QStringLiteral("全天问答")
                            : scope == Conversation::weekScope ? weekTitle
                                                       : QStringLiteral("单段问答"),
                            box);
    title->setFont(Theme::font(21, QFont::Bold));
    row->addWidget(title, 0, Qt::AlignBaseline);
    row->addWidget(quietLabel(Desk::coverage(m_desk.scoped()), Theme::font(Theme::Style::Callout), box), 0,
                   Qt::AlignBaseline);
    row->addStretch(1);
    return box;
}

QWidget *Discussion::turnView(const Turn &turn)
{
    auto block = new QWidget(this);
    // The id without braces doubles as the object name, so a block can also be found through
    // findChild().
    block->setObjectName(turn.id.toString(QUuid::WithoutBraces));
    auto column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto asked = new QHBoxLayout;
    asked->setSpacing(0);
    // The stretch before the bubble pushes the question to the right edge.
    asked->addStretch(1);
    auto bubble = new Bubble(turn.question, block);
    bubble->setFont(Theme::font(15));
    asked->addWidget(bubble, 0);
    column->addLayout(asked);

    auto status = new QHBoxLayout;
    status->setSpacing(8);
    // A stale turn gets the note and the retry button in place of its mode and notice, which are
    // left out.
    if (turn.stale) {
        status->addWidget(statusLabel(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("资料已更新 · 旧回答"), block));
        status->addStretch(1);
        auto retry = new BorderedButton(QStringLiteral("重新提问"), QString(), false, block);
        retry->setFont(Theme::font(Theme::Style::Callout));
        retry->setToolTip(QStringLiteral("填回原问题"));
        // The turn is captured by value, because the reference passed in need not live until the
        // click.
        connect(retry, &QPushButton::clicked, this, [this, turn] {
            m_desk.conversation().retry(turn);
            Q_EMIT writeRequested();
        });
        status->addWidget(retry);
    } else {
        status->addWidget(statusLabel(QStringLiteral("waveform"), turn.result.mode(), block));
        // A notice takes the spare width itself; without one a stretch does, so the mode label
        // stays at the left.
        if (turn.result.notice)
            status->addWidget(quietLabel(*turn.result.notice, Theme::font(Theme::Style::Callout), block), 1);
        else
            status->addStretch(1);
    }
    column->addLayout(status);

    const ResultPage &page = turn.result;
    // With parts, each gets its own heading and answer, and the page's own summary and items are
    // not drawn. An absent or empty list of parts falls back to those two, with absent items read
    // as no quotes.
    if (page.parts && !page.parts->isEmpty()) {
        for (const AnswerPart &part : *page.parts) {
            auto heading = quietLabel(part.question, Theme::font(Theme::Style::Headline), block);
            heading->setWordWrap(true);
            column->addWidget(heading);
            addAnswer(column, part.summary, part.items, turn.stale);
        }
    } else {
        addAnswer(column, page.summary, page.items.value_or(QList<Quote>()), turn.stale);
    }
    return block;
}

void Discussion::addAnswer(QVBoxLayout *column, const std::optional<QString> &summary, const QList<Quote> &items,
                           bool stale)
{
    // The layout must already be installed on a widget, as turnView() does by constructing it with
    // the block; otherwise the labels and quotes would start without a parent.
    QWidget *owner = column->parentWidget();
    if (showsSummary(summary, items)) {
        auto text = new QLabel(*summary, owner);
        // Plain text keeps characters such as < and & in a summary as they are, where automatic
        // detection could read them as markup.
        text->setTextFormat(Qt::PlainText);
        text->setFont(Theme::font(16, QFont::DemiBold));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setCursor(Qt::IBeamCursor);
        text->setObjectName(QStringLiteral("summary"));
        // The label's own palette is copied and one role changed, so the other colours stay. Stale
        // answers take the secondary tone.
        QPalette tone = text->palette();
        tone.setColor(QPalette::WindowText, stale ? Theme::secondary(palette()) : Theme::primary(palette()));
        text->setPalette(tone);
        column->addWidget(text);
    }
    for (const Quote &quote : items)
        column->addWidget(new QuoteView(m_desk, quote, stale, owner, m_desk.conversation().scope() == Conversation::weekScope));
}
