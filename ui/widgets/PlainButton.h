#pragma once

#include <QToolButton>

/// A plain, borderless button showing a symbol from Icons, optionally with a title beside
/// it. The symbol is redrawn in the tone's colour whenever the appearance changes.
class PlainButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainButton)

public:
    enum class Tone { Primary, Secondary, Stamp };

    PlainButton(const QString &symbol, const QString &toolTip, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    void setTone(Tone tone);
    /// Size of the symbol in points.
    void setSymbolSize(int size);
    /// A title drawn after the symbol; empty for a symbol alone.
    void setTitle(const QString &title);

protected:
    void changeEvent(QEvent *event) override;
    /// Adds a focus ring: round for a symbol alone in a square, rounded otherwise.
    void paintEvent(QPaintEvent *event) override;

private:
    void paintSymbol();

    QString m_symbol;
    Tone m_tone = Tone::Primary;
};
