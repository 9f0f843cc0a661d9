#pragma once

#include <QPushButton>

/// A quiet bordered button: the text (and an optional symbol before it) on a lightly
/// filled rounded rectangle, drawn from the palette so it follows the appearance.
class BorderedButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BorderedButton)

public:
    /// symbol is a name known to Icons, or empty; stampSymbol draws it in stamp.
    explicit BorderedButton(const QString &text, const QString &symbol = QString(), bool stampSymbol = false,
                            QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    /// The rounded background every bordered button draws, shared with similar buttons.
    static void paintFace(QPainter &painter, const QAbstractButton &button);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_stampSymbol;
};
