#pragma once

#include <QAbstractButton>

/// A small rounded button with a symbol and one line of text, such as the play chip of a
/// quote. The text is elided (in the middle unless told otherwise) when the chip is held
/// narrower than its text.
/// A current chip is drawn in stamp, the others in the secondary text colour.
class Chip final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Chip)

public:
    /// symbol is a name known to Icons; it may be empty for a chip with text only.
    Chip(const QString &symbol, const QString &text, QWidget *parent = nullptr);

    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    void setElideMode(Qt::TextElideMode mode)
    {
        m_elide = mode;
        update();
    }

    /// The text as drawn at the chip's present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int textRoom() const;

    QString m_symbol;
    bool m_current = false;
    Qt::TextElideMode m_elide = Qt::ElideMiddle;
};
