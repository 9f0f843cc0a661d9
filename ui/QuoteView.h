#pragma once

#include "analysis/ResultPage.h"
#include "records/Recording.h"

#include <QWidget>

class Chip;
class Desk;
class QLabel;

/// One quote of a report or an answer: its marker, its words, and a chip that plays the
/// quoted moment of its recording. Quotes of outdated answers are dimmed and get no chip,
/// nor do quotes whose recording is not on the shown day.
class QuoteView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuoteView)

public:
    QuoteView(Desk &desk, const Quote &item, bool stale, QWidget *parent = nullptr);

    const Quote &item() const { return m_item; }
    bool isStale() const { return m_stale; }
    /// The play chip; null when the quote cannot be played.
    Chip *chip() const { return m_chip; }
    QLabel *textLabel() const { return m_text; }

    /// "回听 " and the recording's time, or its title when another recording of the day
    /// starts at the same time.
    static QString chipText(const QList<Recording> &today, const Recording &recording);
    /// Whether another recording of the day starts at the same time.
    static bool sharesTime(const QList<Recording> &today, const Recording &recording);

private:
    void markCurrent();

    Desk &m_desk;
    Quote m_item;
    bool m_stale;
    QLabel *m_text;
    Chip *m_chip = nullptr;
};
