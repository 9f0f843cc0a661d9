#pragma once

#include <QTextEdit>

/// A plain multi-line field without a frame that grows with its text from one line up to a
/// limit and scrolls beyond it. Return sends the text (submitted()); Shift+Return starts a
/// new line.
class GrowingTextEdit final : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GrowingTextEdit)

public:
    explicit GrowingTextEdit(QWidget *parent = nullptr);

    void setMaximumLines(int lines);
    /// Replaces the text only when it differs, keeping the cursor at the end, so a model that
    /// echoes the field's own edits back does not disturb typing.
    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// Is emitted when Return is pressed without modifiers.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int heightFor(int lines) const;
    void fit();

    int m_maximumLines = 4;
};
