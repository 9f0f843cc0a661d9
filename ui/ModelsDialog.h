#pragma once

#include "library/models/LocalModel.h"

#include <QDialog>
#include <QList>

class Models;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

/// "本机模型…": each local model with its state and the room it takes, the ways to install
/// it (download, the user's own files) or remove it, which speech model transcribes, the
/// user's own words (用户词表), and the address downloads come from.
/// Everything it does goes through the models part; it follows its modelsChanged and busy.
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

    explicit ModelsDialog(Models &models, QWidget *parent = nullptr);

    /// Opens the dialog over window, or brings the open one forward.
    static ModelsDialog *present(Models &models, QWidget *window);

    Row row(LocalModel::Kind kind) const;
    QLineEdit *hubField() const { return m_hub; }
    QPushButton *hubButton() const { return m_saveHub; }
    QLabel *busyLabel() const { return m_busy; }
    /// 标准 first, then 高精度.
    QComboBox *speechChoice() const { return m_speechChoice; }
    QPlainTextEdit *wordsField() const { return m_words; }
    QPushButton *wordsButton() const { return m_saveWords; }
    /// "已保存 3 个" once the list is kept, until it is changed.
    QLabel *wordsSavedLabel() const { return m_wordsSaved; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    Models &m_models;
    QList<Row> m_rows;
    QLineEdit *m_hub = nullptr;
    QPushButton *m_saveHub = nullptr;
    QLabel *m_busy = nullptr;
    QComboBox *m_speechChoice = nullptr;
    QPlainTextEdit *m_words = nullptr;
    QStringList m_shownWords; ///< the words as the editor was last given them
    QPushButton *m_saveWords = nullptr;
    QLabel *m_wordsSaved = nullptr;
};
