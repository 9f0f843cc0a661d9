#pragma once

#include <QPushButton>

class QLabel;

/// A bordered button whose small symbol follows its text, such as a suggestion that fills
/// in a question.
class TrailingSymbolButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrailingSymbolButton)

public:
    TrailingSymbolButton(const QString &text, const QString &symbol, QWidget *parent = nullptr);

    QString title() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintSymbol();

    QString m_symbol;
    QLabel *m_title;
    QLabel *m_mark;
};
