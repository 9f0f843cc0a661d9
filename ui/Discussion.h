#pragma once

#include "analysis/ResultPage.h"
#include "analysis/Turn.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class Desk;
class QVBoxLayout;

/// The questions asked about the shown day, or about one recording, with their answers;
/// the results pane shows it in place of the daily report. It is drawn from the desk as it
/// stands when made; the pane makes a new one when the turns, the scope or the material
/// change.
class Discussion final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Discussion)

public:
    explicit Discussion(Desk &desk, QWidget *parent = nullptr);

    /// The suggested questions, in the order shown.
    static QStringList suggestions();
    /// Whether an answer shows its summary: not when it only repeats its one quote.
    static bool showsSummary(const std::optional<QString> &summary, const QList<Quote> &items);

    /// The block of a turn; null when that turn is not shown.
    QWidget *turnBlock(const QUuid &id) const;

Q_SIGNALS:
    /// Is emitted when a control put a question into the composer and the field should
    /// take the keyboard focus.
    void writeRequested();

private:
    QWidget *titleRow();
    QWidget *turnView(const Turn &turn);
    void addAnswer(QVBoxLayout *column, const std::optional<QString> &summary, const QList<Quote> &items,
                   bool stale);

    Desk &m_desk;
    QList<QPair<QUuid, QWidget *>> m_blocks;
};
