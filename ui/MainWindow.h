#pragma once

#include <QCoroTask>
#include <QMainWindow>

#include <QScrollArea>

#include <memory>
#include <optional>

class Clock;
class Desk;
class Preferences;
struct Locations;
class QAction;
class WindowDialogs;
class Workspace;

/// The one window of the application: the Workspace, the menus and their shortcuts, and the
/// start-up load once the window first shows.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    /// A window with its own Desk over the locations and preferences, the desktop's dialogs
    /// and the real audio player. The preferences and the clock outlive the window.
    MainWindow(Locations locations, Preferences &preferences, const Clock &clock, QWidget *parent = nullptr);
    /// A window over a Desk made elsewhere (tests give theirs).
    explicit MainWindow(Desk &desk, QWidget *parent = nullptr);
    ~MainWindow() override;

    Desk &desk() const { return *m_desk; }
    Workspace *workspace() const { return m_workspace; }

    QAction *importAction() const { return m_import; }
    QAction *exportAction() const { return m_export; }
    QAction *modelsAction() const { return m_models; }
    QAction *previousDayAction() const { return m_previousDay; }
    QAction *nextDayAction() const { return m_nextDay; }
    QAction *playAction() const { return m_play; }
    QAction *findAction() const { return m_find; }
    QAction *detailsAction() const { return m_details; }
    QAction *removeAction() const { return m_remove; }
    QAction *guideAction() const { return m_guide; }
    QAction *shortcutsAction() const { return m_shortcuts; }
    QAction *aboutAction() const { return m_about; }

    /// Whether "导出日报…" can run: not busy, and the shown report has sections.
    static bool canExport(const Desk &desk);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build();
    void place();
    QSize frameSize() const;
    void fitMinimum();
    /// Holds the workspace in a scroll area while the screen is smaller than it can become.
    void scrollWhen(bool scrolling);
    void fitToScreen();
    void buildMenus();
    void refreshActions();

    std::unique_ptr<WindowDialogs> m_dialogs;
    std::unique_ptr<Desk> m_ownDesk;
    Desk *m_desk;
    Workspace *m_workspace = nullptr;
    QScrollArea *m_scroller = nullptr; ///< while the screen cannot hold the workspace
    std::optional<QCoro::Task<>> m_start;
    bool m_started = false;
    bool m_framed = false; ///< the window manager's frame is known

    QAction *m_import = nullptr;
    QAction *m_record = nullptr;
    QAction *m_export = nullptr;
    QAction *m_models = nullptr;
    QAction *m_previousDay = nullptr;
    QAction *m_nextDay = nullptr;
    QAction *m_play = nullptr;
    QAction *m_find = nullptr;
    QAction *m_remove = nullptr;
    QAction *m_trash = nullptr;
    QAction *m_details = nullptr;
    QAction *m_guide = nullptr;
    QAction *m_shortcuts = nullptr;
    QAction *m_about = nullptr;
};
