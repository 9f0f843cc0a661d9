#pragma once

#include <QWidget>

class Desk;
class QLabel;
class QPushButton;

/// The line that tells how many of the shown recordings wait for their transcript, with a
/// button that transcribes them.
class PendingLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingLine)

public:
    explicit PendingLine(Desk &desk, QWidget *parent = nullptr);

    /// Shows what the desk holds now.
    void sync();

    /// "N 段待转写".
    static QString pendingText(int pending);
    /// The button: everything, or the rest.
    static QString pendingAction(int pending, int recordings);

    QLabel *label() const { return m_label; }
    QPushButton *button() const { return m_button; }

private:
    Desk &m_desk;
    QLabel *m_label;
    QPushButton *m_button;
};
