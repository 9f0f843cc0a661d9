#pragma once

#include <QWidget>

class Desk;
class GrowingTextEdit;
class QToolButton;
class SegmentedPicker;
class PlainButton;

/// The foot of the results pane where a question is written, its scope and method chosen,
/// and sent. The field is bound to the conversation's question, the method picker to its useSmart.
class Composer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Composer)

public:
    explicit Composer(Desk &desk, QWidget *parent = nullptr);

    /// Some recording in scope has transcript lines.
    static bool hasText(const Desk &desk);
    /// hasText, and the question is not blank.
    static bool canSend(const Desk &desk);

    /// Puts the keyboard focus into the question field.
    void focusField();
    /// Sends the question when canSend; otherwise nothing happens.
    void send();

    GrowingTextEdit *field() const { return m_field; }
    /// Null while no single recording is in scope.
    QToolButton *recordingMenu() const { return m_menu; }
    SegmentedPicker *scopePicker() const { return m_scope; }
    SegmentedPicker *methodPicker() const { return m_method; }
    PlainButton *sendButton() const { return m_send; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void fillMenu();

    Desk &m_desk;
    QToolButton *m_menu;
    GrowingTextEdit *m_field;
    SegmentedPicker *m_scope;
    SegmentedPicker *m_method;
    PlainButton *m_send;
};
