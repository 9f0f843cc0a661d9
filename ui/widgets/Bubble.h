#pragma once

#include <QLabel>

/// Selectable wrapped text on a softly filled rounded rectangle, as a question in the
/// discussion is shown.
class Bubble final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Bubble)

public:
    explicit Bubble(const QString &text, QWidget *parent = nullptr);

    /// As wide as the text on one line, up to the widest a bubble gets; wraps beyond.
    QSize sizeHint() const override;
    /// The widest a bubble gets, in points.
    static constexpr int widest = 520;

protected:
    void paintEvent(QPaintEvent *event) override;
};
