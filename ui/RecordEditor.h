#pragma once

#include "records/Recording.h"

#include <QDialog>

#include <functional>
#include <optional>

class Desk;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

/// The sheet in which the user corrects one recording: title, start, source and the
/// transcript as timestamped text, or removes the recording. It never touches the
/// library itself; its results leave through onSave and onDelete.
class RecordEditor final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordEditor)

public:
    /// Asks for one text file. Returns its path, nothing when the user cancelled;
    /// throws when choosing failed.
    using TextChooser = std::function<std::optional<QString>(QWidget *parent)>;

    /// The sources offered, in the editor's order.
    static const QStringList fixedSources;

    /// A record whose own date and time cannot be read starts at now.
    RecordEditor(Recording recording, std::function<void(const Recording &)> onSave,
                 std::function<void()> onDelete, const QDateTime &now, QWidget *parent = nullptr);

    /// Opens the sheet over window for desk.editing(): saving stores the edited record
    /// (Desk::update), removing deletes the record as it was opened, and closing clears
    /// desk.editing. The sheet also closes when desk.editing is cleared or replaced
    /// elsewhere. Returns nullptr when nothing is being edited.
    static RecordEditor *present(Desk &desk, QWidget *window);
    /// Presents the sheet over window whenever desk.editing() becomes a recording.
    static void follow(Desk &desk, QWidget *window);

    /// The record as it was when the sheet opened.
    const Recording &recording() const { return m_recording; }

    /// Replaces the file dialog behind "导入文字…" (tests choose files without one).
    void setTextChooser(TextChooser chooser);

private:
    void save();
    void join();
    void importText();
    void confirmRemoval();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void setText(const QString &text);
    void showError(const std::optional<QString> &message);
    void updateButtons();

    const Recording m_recording;
    const std::function<void(const Recording &)> m_onSave;
    const std::function<void()> m_onDelete;
    TextChooser m_chooser;

    // What the text area holds once loaded; the transcript counts as untouched while it
    // still reads the same (the editor normalises a few characters, so this is compared
    // rather than the formatted segments themselves).
    QString m_untouched;
    /// The timed lines the text was last made from (the record's, or an imported file's),
    /// whose ends the text's lines keep: the editor's layout writes starts only.
    QList<Segment> m_known;
    // Whether the user has placed a cursor since the text was last replaced.
    bool m_cursor = false;
    bool m_replacing = false;

    QLineEdit *m_title;
    QDateTimeEdit *m_start;
    QComboBox *m_source;
    QPushButton *m_join;
    QPushButton *m_import;
    QPlainTextEdit *m_text;
    QLabel *m_error;
    QPushButton *m_remove;
    QPushButton *m_cancel;
    QPushButton *m_save;
};
