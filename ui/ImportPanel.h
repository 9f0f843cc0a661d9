#pragma once

#include <QDialog>
#include <QList>

#include <functional>

class Desk;
class QAbstractButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ImportFileRow;

/// The small sheet between choosing audio files and importing them: every file waiting in
/// desk.importSheet().imports() with its own time (read from the file, editable) and whether the library
/// holds it already, or one start for all; one source and whether to transcribe.
class ImportPanel final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportPanel)

public:
    /// The sources offered, in the panel's order.
    static const QStringList fixedSources;

    /// dismiss closes the panel after confirming or cancelling; by default the sheet
    /// closes itself.
    explicit ImportPanel(Desk &desk, std::function<void()> dismiss = {}, QWidget *parent = nullptr);

    /// Opens a fresh panel over window for the files in desk.importSheet().imports(); closing it sets
    /// desk.importSheet back to false, and clearing importSheet elsewhere closes it.
    static ImportPanel *present(Desk &desk, QWidget *window);
    /// Presents a panel over window whenever desk.importSheet().importSheet() becomes true.
    static void follow(Desk &desk, QWidget *window);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showFiles();
    void fitRows();
    void updateConfirm();
    void confirm();

    Desk &m_desk;
    std::function<void()> m_dismiss;

    QLabel *m_files;
    QScrollArea *m_rowsArea;
    QVBoxLayout *m_rows;
    QList<ImportFileRow *> m_fileRows;
    QAbstractButton *m_oneTime;
    QWidget *m_startRow;
    QDateTimeEdit *m_start;
    QComboBox *m_source;
    QAbstractButton *m_transcribe;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};
