/*
 * Holds the state of the question pane and decides which turns outlive a change of the shown day.
 * Setters go through assignNotifying, so an equal value raises no signal. A question's round is
 * handed back to answered, which compares it with the counter that leaveDay raises.
 */
#include "desk/parts/Conversation.h"

#include "desk/parts/Assign.h"

Conversation::Conversation(QObject *parent)
    : QObject(parent)
{
}

void Conversation::setQuestion(const QString &question) { assignNotifying(this, m_question, question, &Conversation::questionChanged); }
void Conversation::setScope(const QString &scope) { assignNotifying(this, m_scope, scope, &Conversation::scopeChanged); }
void Conversation::setChat(bool chat) { assignNotifying(this, m_chat, chat, &Conversation::chatChanged); }
void Conversation::setTurns(const QList<Turn> &turns) { assignNotifying(this, m_turns, turns, &Conversation::turnsChanged); }

void Conversation::setUseSmart(bool useSmart)
{
    // Set even when the value stays the same: choosing what is already in force also stops
    // followModel.
    m_smartChosen = true;
    assignNotifying(this, m_useSmart, useSmart, &Conversation::useSmartChanged);
}

void Conversation::followModel(bool installed)
{
    if (!m_smartChosen)
        assignNotifying(this, m_useSmart, installed, &Conversation::useSmartChanged);
}

void Conversation::ask(const QString &scope)
{
    setScope(scope);
    setChat(true);
}

void Conversation::retry(const Turn &turn)
{
    setQuestion(turn.question);
    ask(turn.scope);
}

void Conversation::leaveDay(bool keepWeek)
{
    // Raised even when the week's turns stay, so that a late answer about the day left behind is
    // dropped.
    ++m_round;
    if (keepWeek) {
        QList<Turn> turns = m_turns;
        turns.removeIf([](const Turn &turn) { return turn.scope != weekScope; });
        setTurns(turns);
        if (!aboutWeek()) {
            setQuestion({});
            setScope({});
            setChat(false);
        }
    } else {
        setQuestion({});
        setScope({});
        setTurns({});
        setChat(false);
    }
}

void Conversation::answered(const Turn &turn, quint64 round, bool sameWeek)
{
    // A day's question asked in round 3 is dropped once leaveDay has made it 4; a week's question
    // is still added then, provided sameWeek holds.
    if (turn.scope == weekScope ? !sameWeek : round != m_round)
        return;
    QList<Turn> turns = m_turns;
    turns.append(turn);
    setTurns(turns);
    setQuestion({});
}

void Conversation::markDay(const QSet<QString> &changed)
{
    // Whole-day turns match by their empty scope, so without this return an empty set would mark
    // them stale.
    if (changed.isEmpty())
        return;
    QList<Turn> turns = m_turns;
    for (Turn &turn : turns) {
        if (turn.scope.isEmpty() || changed.contains(turn.scope))
            turn.stale = true;
    }
    setTurns(turns);
}

void Conversation::markWeek()
{
    QList<Turn> turns = m_turns;
    for (Turn &turn : turns) {
        if (turn.scope == weekScope)
            turn.stale = true;
    }
    setTurns(turns);
}
