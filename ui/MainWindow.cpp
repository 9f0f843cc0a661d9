#include "ui/MainWindow.h"

#include "desk/Desk.h"
#include "ui/FinishedNotice.h"
#include "playback/WavPlayer.h"
#include "exports/DocumentExport.h"
#include "library/base/Locations.h"
#include "ui/HelpDialogs.h"
#include "ui/LibraryPane.h"
#include "ui/ModelsDialog.h"
#include "ui/RemovalQuestion.h"
#include "ui/TrashDialog.h"
#include "ui/Workspace.h"
#include "ui/WindowDialogs.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QCloseEvent>
#include <QTimer>

#include <algorithm>

MainWindow::MainWindow(Locations locations, Preferences &preferences, const Clock &clock, QWidget *parent)
    : QMainWindow(parent)
    , m_dialogs(std::make_unique<WindowDialogs>(this, &preferences))
    , m_ownDesk(std::make_unique<Desk>(*m_dialogs, WavPlayer::factory(), std::move(locations), preferences, clock))
    , m_desk(m_ownDesk.get())
{
    build();
}

MainWindow::MainWindow(Desk &desk, QWidget *parent)
    : QMainWindow(parent)
    , m_desk(&desk)
{
    build();
}

// The workspace goes before the Desk it watches.
MainWindow::~MainWindow()
{
    delete takeCentralWidget();
}

void MainWindow::build()
{
    setObjectName(QStringLiteral("norva"));
    setWindowTitle(QStringLiteral("Norva"));
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    const QIcon logo(m_desk->locations().resources + QStringLiteral("/logo.png"));
    if (!logo.isNull())
        setWindowIcon(logo);
    // The window can lay out documents, which the core cannot: reports save as PDF and ODT too.
    m_desk->setReportWriter({DocumentExport::saveFilter(), [](const ReportText::Outline &outline, const QString &path) {
                                 DocumentExport::write(outline, DocumentExport::ofFile(path), path);
                             }});
    m_workspace = new Workspace(*m_desk, this);
    setCentralWidget(m_workspace);
    buildMenus();
    place();
    new FinishedNotice(this, m_desk->transcriptionQueue());
}

// The size and place of the last session, or the designed size where the screen has room
// for it (a small screen gets the window within its bounds).
void MainWindow::place()
{
    fitMinimum();
    const QByteArray saved = m_desk->preferences().windowGeometry();
    if (!saved.isEmpty() && restoreGeometry(saved))
        return;
    const QSize designed(1310, 830 + menuBar()->sizeHint().height());
    const QSize room = screen() ? screen()->availableGeometry().size() - frameSize() : designed;
    resize(designed.boundedTo(room).expandedTo(minimumSizeHint()));
}

QSize MainWindow::frameSize() const
{
    return frameGeometry().size() - geometry().size();
}

// The workspace keeps its designed minimum where the screen has room for it; on a lower
// one (1024 × 600 with a title bar and the menus) it gives way so the window fits. A screen
// smaller still (1366 × 768 at scale 2 is 683 × 384) gets the workspace in a scroll area:
// squeezed further, its panes would cut their own controls.
void MainWindow::fitMinimum()
{
    if (!screen())
        return;
    const QSize room = screen()->availableGeometry().size() - frameSize() - QSize(0, menuBar()->sizeHint().height());
    m_workspace->setMinimumHeight(std::clamp(room.height(), Workspace::smallestHeight, Workspace::designedMinimum.height()));
    scrollWhen(room.width() < Workspace::designedMinimum.width() || room.height() < Workspace::smallestHeight);
    // At once: a resize right after this is held to the window's minimum as it was.
    if (layout())
        layout()->activate();
}

void MainWindow::scrollWhen(bool scrolling)
{
    if (scrolling == (m_scroller != nullptr))
        return;
    const bool focused = m_workspace->isAncestorOf(QApplication::focusWidget());
    QWidget *focus = focused ? QApplication::focusWidget() : nullptr;
    takeCentralWidget();
    if (scrolling) {
        m_scroller = new QScrollArea;
        m_scroller->setFrameShape(QFrame::NoFrame);
        m_scroller->setWidgetResizable(true);
        m_scroller->setWidget(m_workspace);
        setCentralWidget(m_scroller);
    } else {
        m_scroller->takeWidget();
        delete std::exchange(m_scroller, nullptr);
        setCentralWidget(m_workspace);
    }
    m_workspace->show();
    if (focus)
        focus->setFocus();
}

// The frame is the window manager's and known only once the window is on screen: the
// window, frame included, is then brought within the screen's free area.
void MainWindow::fitToScreen()
{
    if (!screen())
        return;
    const QSize frame = frameSize();
    if (!frame.isNull())
        m_framed = true;
    fitMinimum();
    const QRect room = screen()->availableGeometry();
    if (room.contains(frameGeometry()))
        return;
    resize(size().boundedTo(room.size() - frame).expandedTo(minimumSizeHint()));
    QRect outer = frameGeometry();
    outer.moveLeft(std::clamp(outer.left(), room.left(), std::max(room.left(), room.right() - outer.width() + 1)));
    outer.moveTop(std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() - outer.height() + 1)));
    move(outer.topLeft());
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // The frame shows in the window's geometry by the time the window manager has moved
    // it into place or made it active; after that a move is the user's.
    const QEvent::Type type = event->type();
    if (!m_framed && isVisible() && (type == QEvent::Move || type == QEvent::ActivationChange))
        fitToScreen();
    return handled;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_desk->confirmQuit()) {
        event->ignore();
        return;
    }
    m_desk->preferences().setWindowGeometry(saveGeometry());
    QMainWindow::closeEvent(event);
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("文件"));
    m_import = file->addAction(QStringLiteral("导入录音…"));
    m_import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_import, &QAction::triggered, this, [this] { m_desk->importSheet().chooseFiles(); });
    m_record = file->addAction(QStringLiteral("录音"));
    m_record->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_record, &QAction::triggered, this, [this] { m_desk->recorder().start(); });
    connect(&m_desk->recorder(), &Recorder::stateChanged, m_record,
            [this](Recorder::State state) { m_record->setEnabled(state == Recorder::State::idle); });
    m_export = file->addAction(QStringLiteral("导出日报…"));
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_export, &QAction::triggered, this, [this] { m_desk->takeReport(true); });
    m_models = file->addAction(QStringLiteral("本机模型…"));
    connect(m_models, &QAction::triggered, this, [this] { ModelsDialog::present(m_desk->models(), this); });
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("退出"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *recordings = menuBar()->addMenu(QStringLiteral("录音"));
    m_previousDay = recordings->addAction(QStringLiteral("前一天"));
    m_previousDay->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    connect(m_previousDay, &QAction::triggered, this,
            [this] { m_desk->changeDay(Day::offset(m_desk->shownDay().day(), m_desk->shownDay().week() ? -7 : -1)); });
    m_nextDay = recordings->addAction(QStringLiteral("后一天"));
    m_nextDay->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    connect(m_nextDay, &QAction::triggered, this,
            [this] { m_desk->changeDay(Day::offset(m_desk->shownDay().day(), m_desk->shownDay().week() ? 7 : 1)); });
    m_find = recordings->addAction(QStringLiteral("搜索所有录音…"));
    m_find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_find, &QAction::triggered, this, [this] {
        QLineEdit *field = m_workspace->libraryPane()->searchField();
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    });
    m_play = recordings->addAction(QStringLiteral("播放或暂停"));
    // Space too, unless a text field has the focus (it takes the key as text first).
    m_play->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::Key_Space)});
    connect(m_play, &QAction::triggered, this, [this] { m_desk->playback().togglePlay(); });
    // Delete too, unless a text field has the focus (it takes the key first).
    m_remove = recordings->addAction(QStringLiteral("移除录音…"));
    m_remove->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(m_remove, &QAction::triggered, this, [this] {
        const std::optional<Recording> selected = m_desk->shownDay().selected();
        if (!selected || m_desk->held(selected->id))
            return;
        RemovalQuestion::open(*selected, this, [desk = QPointer<Desk>(m_desk), recording = *selected] {
            if (desk)
                desk->update(recording, true);
        });
    });
    m_trash = recordings->addAction(QStringLiteral("最近删除…"));
    connect(m_trash, &QAction::triggered, this, [this] { TrashDialog::present(*m_desk, this); });
    m_details = recordings->addAction(QStringLiteral("录音详情"));
    m_details->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(m_details, &QAction::triggered, this,
            [this] { m_desk->setShowingDetails(!m_desk->showingDetails()); });

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助"));
    m_guide = help->addAction(QStringLiteral("使用说明"));
    m_guide->setShortcut(QKeySequence::HelpContents);
    connect(m_guide, &QAction::triggered, this, [this] { HelpDialogs::showGuide(m_desk->locations().resources, this); });
    m_shortcuts = help->addAction(QStringLiteral("键盘快捷键"));
    connect(m_shortcuts, &QAction::triggered, this, [this] { HelpDialogs::showShortcuts(menuBar(), this); });
    m_about = help->addAction(QStringLiteral("关于 Norva"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, [this] { HelpDialogs::showAbout(*m_desk, this); });

    connect(&m_desk->reports(), &Reports::shownChanged, this, &MainWindow::refreshActions);
    connect(&m_desk->reports(), &Reports::templateNameChanged, this, &MainWindow::refreshActions);
    connect(&m_desk->shownDay(), &ShownDay::weekChanged, this, &MainWindow::refreshActions);
    connect(&m_desk->shownDay(), &ShownDay::currentIDChanged, this, &MainWindow::refreshActions);
    connect(&m_desk->shownDay(), &ShownDay::recordsChanged, this, &MainWindow::refreshActions);
    connect(&m_desk->jobs(), &Jobs::transcriptionsChanged, this, &MainWindow::refreshActions);
    refreshActions();
}

bool MainWindow::canExport(const Desk &desk)
{
    const std::optional<ResultPage> report = desk.reports().report();
    return report && report->groups && !report->groups->isEmpty();
}

void MainWindow::refreshActions()
{
    // Work behind the window holds none of its commands.
    m_export->setEnabled(canExport(*m_desk));
    const std::optional<Recording> selected = m_desk->shownDay().selected();
    m_remove->setEnabled(selected && !m_desk->held(selected->id));
    // In the week view the report and the day steps are a week's.
    const bool week = m_desk->shownDay().week();
    m_export->setText(week ? QStringLiteral("导出周报…") : QStringLiteral("导出日报…"));
    m_previousDay->setText(week ? QStringLiteral("前一周") : QStringLiteral("前一天"));
    m_nextDay->setText(week ? QStringLiteral("后一周") : QStringLiteral("后一天"));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, &MainWindow::fitToScreen);
    // Queued so the first frame is on screen before the library loads.
    QTimer::singleShot(0, this, [this] { m_start = m_desk->start(); });
}
