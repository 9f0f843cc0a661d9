#pragma once

#include "analysis/ResultPage.h"
#include "records/Recording.h"

#include <QWidget>

class Chip;
class Desk;
class QLabel;

/// One quote of a report or an answer: its marker, its words, and a chip that plays the
/// quoted moment of its recording. Quotes of outdated answers are dimmed and get no chip,
/// nor do quotes whose recording is not on the shown day (or, for a week's quote, in its week).
class QuoteView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuoteView)

public:
    /// A week's quote (of a week report or answer) names the day it was said on its chip.
    QuoteView(Desk &desk, const Quote &item, bool stale, QWidget *parent = nullptr, bool week = false);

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
    /// "回听 周二 09:30": the chip of a week's quote, its day before the time (or title).
    static QString weekChipText(const QList<Recording> &week, const Recording &recording);

private:
    void markCurrent();

    Desk &m_desk;
    Quote m_item;
    bool m_stale;
    QLabel *m_text;
    Chip *m_chip = nullptr;
};
