/*
 * Keeps the field's fixed height equal to that of its laid-out text, between one line and
 * m_maximumLines. Edits, a new limit and a resize, which can wrap the text anew, lead to fit(); it
 * sets the height that sizeHint() then reports to the parent's layout. Return is caught before
 * QTextEdit sees it and becomes submitted().
 */
#include "ui/widgets/GrowingTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

GrowingTextEdit::GrowingTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTabChangesFocus(true);
    document()->setDocumentMargin(2);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fit);
    fit();
}

void GrowingTextEdit::setMaximumLines(int lines)
{
    m_maximumLines = qMax(1, lines);
    fit();
}

void GrowingTextEdit::setText(const QString &text)
{
    // setPlainText() would also clear the undo history and put the cursor at the start, hence the
    // early return here and the cursor move below.
    if (toPlainText() == text)
        return;
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

int GrowingTextEdit::heightFor(int lines) const
{
    const QFontMetrics metrics(font());
    const int margin = int(2 * document()->documentMargin());
    return lines * metrics.lineSpacing() + margin + 2 * frameWidth();
}

void GrowingTextEdit::fit()
{
    // Count the laid-out lines, wrapped ones included.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    const bool overflows = lines > m_maximumLines;
    // Up to the limit the field grows instead, so a scroll bar would only take room.
    setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Measure a line as the document lays it out, which is not quite the font's line spacing.
    const qreal margin = document()->documentMargin();
    const qreal laidOut = document()->size().height() - 2 * margin;
    const qreal perLine = lines > 0 && laidOut > 0 ? laidOut / lines : QFontMetrics(font()).lineSpacing();
    // With a limit of 4, a margin of 2, no frame and 17 per line, two lines give 34 + 4 = 38,
    // while six lines stop at 68 + 4 = 72.
    const int wanted = qCeil(perLine * qBound(1, lines, m_maximumLines) + 2 * margin) + 2 * frameWidth();
    // A new height causes a resize, and resizeEvent() calls fit() again; skipping an unchanged
    // height ends that round.
    if (wanted != height() || minimumHeight() != wanted) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

QSize GrowingTextEdit::sizeHint() const
{
    return {QTextEdit::sizeHint().width(), height()};
}

QSize GrowingTextEdit::minimumSizeHint() const
{
    return {60, heightFor(1)};
}

void GrowingTextEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, which would otherwise make it count as modified.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        Q_EMIT submitted();
        return;
    }
    if (enter && modifiers == Qt::ShiftModifier) {
        // QTextEdit itself would put a line separator inside the same block here; a newline starts
        // a new block.
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void GrowingTextEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    fit();
}
