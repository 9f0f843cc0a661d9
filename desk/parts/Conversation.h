#pragma once

#include "analysis/Turn.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

/// The questions about what is shown: the one being written, what it is about (the whole
/// day, the week or one recording), whether the results pane shows them rather than the
/// report, the turns asked and answered, and whether they go to the local model. Owned by
/// the Desk, which works out what a scope holds and empties the turns when another day shows.
class Conversation final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Conversation)

    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(QList<Turn> turns READ turns NOTIFY turnsChanged)
    Q_PROPERTY(bool useSmart READ useSmart WRITE setUseSmart NOTIFY useSmartChanged)

public:
    explicit Conversation(QObject *parent = nullptr);

    /// The scope of questions about the whole week of the shown day; no recording id looks like it.
    static inline const QString weekScope = QStringLiteral("week");

    QString question() const { return m_question; }
    /// Empty for the whole day, weekScope, or the id of one recording.
    QString scope() const { return m_scope; }
    bool aboutWeek() const { return m_scope == weekScope; }
    bool chat() const { return m_chat; }
    QList<Turn> turns() const { return m_turns; }
    /// Whether questions go to the local model: until the user chooses, only while it is installed.
    bool useSmart() const { return m_useSmart; }

    void setQuestion(const QString &question);
    void setScope(const QString &scope);
    void setChat(bool chat);
    /// The user's choice; from now on the model's state no longer moves it.
    void setUseSmart(bool useSmart);
    /// Follows whether the analysis model is installed, until the user chose.
    void followModel(bool installed);

    /// Shows the questions about the scope.
    void ask(const QString &scope);
    void askDay() { ask({}); }
    /// Makes questions about the whole week of the shown day.
    void askWeek() { ask(weekScope); }
    /// Asks the turn's question again, about what it was about.
    void retry(const Turn &turn);

    /// Counts the times the turns were emptied; an answer asked for before is dropped.
    quint64 round() const { return m_round; }
    /// Another day shows: the turns go, but for those about the week while the week stays
    /// (keepWeek); the question and the scope stay only with a week's question.
    void leaveDay(bool keepWeek);
    /// Adds the answer to a question asked in round and empties the question, unless the
    /// turns it belonged to are gone: those of another day once it no longer shows, those
    /// of a week once another week shows (sameWeek: the week asked about still shows).
    void answered(const Turn &turn, quint64 round, bool sameWeek);
    /// Marks the turns about the whole day, or about one of the recordings named, as made
    /// from what has changed since.
    void markDay(const QSet<QString> &changed);
    /// Marks the turns about the week as made from what has changed since.
    void markWeek();

Q_SIGNALS:
    void questionChanged();
    void scopeChanged();
    void chatChanged();
    void turnsChanged();
    void useSmartChanged();

private:
    void setTurns(const QList<Turn> &turns);

    QString m_question;
    QString m_scope;
    bool m_chat = false;
    QList<Turn> m_turns;
    bool m_useSmart = true;
    bool m_smartChosen = false;
    quint64 m_round = 0;
};
