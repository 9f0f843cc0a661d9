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

    /// "回听 14:03": the moment the quote was said, its recording's start and the quote's
    /// offset. A week's quote names the day first ("回听 周二 14:03"), a day's quote said
    /// after midnight "次日"; a quote of another recording than the selected one adds its
    /// title ("回听 14:03 · 晨会").
    static QString chipText(const Recording &recording, double start, bool week, bool selected);

private:
    void markCurrent();
    /// Names the moment again: the selected recording or the recording's title changed.
    void relabel();

    Desk &m_desk;
    Quote m_item;
    bool m_stale;
    bool m_week;
    QLabel *m_text;
    Chip *m_chip = nullptr;
};
