#pragma once

#include <QDialog>

class Desk;
class QLabel;
class QListWidget;
class QPushButton;

/// "最近删除…": the removed recordings the trash still holds, each with when it was removed,
/// to restore one or empty the trash. Everything it does goes through the Desk; it follows
/// trashChanged.
class TrashDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrashDialog)

public:
    explicit TrashDialog(Desk &desk, QWidget *parent = nullptr);

    /// Opens the dialog over window, or brings the open one forward.
    static TrashDialog *present(Desk &desk, QWidget *window);

    QListWidget *list() const { return m_list; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *emptyButton() const { return m_empty; }

private:
    void refresh();

    Desk &m_desk;
    QListWidget *m_list = nullptr;
    QLabel *m_none = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_empty = nullptr;
};
