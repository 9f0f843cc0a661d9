#pragma once

#include <QPushButton>

/// The one emphasised action of a place: white text (after a white icon, when set) on a
/// stamp-filled rounded button.
class ProminentButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProminentButton)

public:
    explicit ProminentButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
