#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class Desk;
class Divider;
class LibraryPane;
class PlayerPane;
class QLabel;
class ResultsPane;
class DropOverlay;
class ExportNotice;
class QueueNotice;
class QAbstractButton;

/// The root view of the main window: the pane row (library, results, details) fitted to the
/// width, the drop overlay, the sheets, the error alert and the playback clock. Holds no data beyond whether files are being dragged over it.
class Workspace final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Workspace)

public:
    /// Which panes show and how wide, for a content width W.
    struct Arrangement
    {
        bool compact = false; ///< W < 1070
        bool details = false; ///< the details column shows
        bool library = true;
        double libraryWidth = 0; ///< 0.203 × W within 230…274
        double detailsWidth = 0; ///< 0.28 × W within 310…430

        bool operator==(const Arrangement &) const = default;
    };

    static Arrangement arrange(double width, bool showingDetails, bool hasSelection);
    /// The designed minimum, and the lowest the window goes to on a small screen.
    static constexpr QSize designedMinimum{790, 570};
    static constexpr int smallestHeight = 440;
    /// The dropped items that are local files; folders and web links are left out.
    static QStringList droppedFiles(const QList<QUrl> &urls);

    explicit Workspace(Desk &desk, QWidget *parent = nullptr);
    ~Workspace() override;

    const Arrangement &arrangement() const { return m_arrangement; }
    bool dropping() const { return m_dropping; }

    QWidget *paneRow() const { return m_row; }
    LibraryPane *libraryPane() const { return m_library; }
    ResultsPane *resultsPane() const { return m_results; }
    /// The details column; null while it is not shown.
    PlayerPane *playerPane() const { return m_player; }
    QWidget *dropOverlay() const;
    /// "已导出到 …" after a report or transcript was saved, with 打开文件夹.
    QWidget *exportNotice() const;
    QString exportNoticeText() const;
    /// The background work (imports, downloads, transcriptions) while the library pane, whose
    /// footer tells of it, is hidden; with 取消 and 全部取消 for the transcriptions.
    QWidget *queueNotice() const;
    QString queueNoticeText() const;
    QAbstractButton *openFolderButton() const;
    /// The alert showing an error, while one shows.
    QMessageBox *alert() const { return m_alert; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    /// The widgets Tab goes through, as the panes are read: left to right, each top to bottom.
    QList<QWidget *> readingOrder() const;
    void relayout();
    void refreshDetails();
    void refreshError();
    void setDropping(bool dropping);
    void placeNotice();
    void refreshQueue();

    Desk &m_desk;
    QWidget *m_row;
    LibraryPane *m_library;
    Divider *m_libraryDivider;
    ResultsPane *m_results;
    Divider *m_detailsDivider;
    PlayerPane *m_player = nullptr;
    DropOverlay *m_overlay;
    ExportNotice *m_notice;
    QueueNotice *m_queue;
    QPointer<QMessageBox> m_alert;
    QTimer m_clock;
    Arrangement m_arrangement;
    bool m_dropping = false;
};
