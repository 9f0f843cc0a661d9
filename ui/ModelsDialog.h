#pragma once

#include "library/LocalModel.h"

#include <QDialog>
#include <QList>

class Desk;
class QLabel;
class QLineEdit;
class QPushButton;

/// "本机模型…": each local model with its state and the room it takes, the ways to install
/// it (download, the user's own files) or remove it, and the address downloads come from.
/// Everything it does goes through the Desk; it follows modelsChanged and busy.
class ModelsDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelsDialog)

public:
    /// The widgets of one model's row.
    struct Row
    {
        LocalModel::Kind kind;
        QLabel *state = nullptr;
        QLabel *size = nullptr;
        QPushButton *download = nullptr;
        QPushButton *fromFiles = nullptr;
        QPushButton *remove = nullptr;
    };

    explicit ModelsDialog(Desk &desk, QWidget *parent = nullptr);

    /// Opens the dialog over window, or brings the open one forward.
    static ModelsDialog *present(Desk &desk, QWidget *window);

    Row row(LocalModel::Kind kind) const;
    QLineEdit *hubField() const { return m_hub; }
    QPushButton *hubButton() const { return m_saveHub; }
    QLabel *busyLabel() const { return m_busy; }

private:
    void refresh();

    Desk &m_desk;
    QList<Row> m_rows;
    QLineEdit *m_hub = nullptr;
    QPushButton *m_saveHub = nullptr;
    QLabel *m_busy = nullptr;
};
