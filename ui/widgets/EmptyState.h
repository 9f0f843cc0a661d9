#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

/// The centred placeholder of an empty view: a large symbol, a title, a line of description
/// and, when given, one prominent action.
class EmptyState final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmptyState)

public:
    /// action may be empty for a placeholder without a button.
    EmptyState(const QString &symbol, const QString &title, const QString &description,
               const QString &action = QString(), QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    QString description() const;
    /// Null when the placeholder has no action.
    QPushButton *actionButton() const { return m_action; }

Q_SIGNALS:
    /// Is emitted when the user presses the action.
    void triggered();

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    QString m_symbol;
    QLabel *m_mark;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_action = nullptr;
};
