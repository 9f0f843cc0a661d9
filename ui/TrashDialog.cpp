/*
 * Lists the recordings in the trash and passes requests to restore one or empty it on to the Desk.
 * The dialog keeps no copy of the items: refresh() rebuilds the list from m_desk.trashed(), once
 * at the end of construction and again on each Desk::trashChanged. A row number is therefore an
 * index into that same list, and the restore handler relies on this when it looks the recording
 * up. present() keeps a window from showing two of these dialogs at once.
 */
#include "ui/TrashDialog.h"

#include "desk/Desk.h"
#include "library/store/Trash.h"
#include "ui/Controls.h"
#include "ui/Theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int padding = 20;

} // namespace

TrashDialog::TrashDialog(Desk &desk, QWidget *parent)
    : QDialog(parent)
    , m_desk(desk)
{
    setWindowTitle(QStringLiteral("最近删除"));
    setWindowModality(Qt::WindowModal);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    resize(460, 420);

    auto column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);
    auto heading = new QLabel(QStringLiteral("最近删除"), this);
    heading->setFont(Theme::font(17, QFont::Bold));
    column->addWidget(heading);
    auto note = new QLabel(QStringLiteral("移除的录音在这里保留 %1 天，之后永久删除。").arg(Trash::keptDays), this);
    note->setWordWrap(true);
    makeSecondary(note);
    column->addWidget(note);

    m_list = new QListWidget(this);
    m_list->setAccessibleName(QStringLiteral("最近删除的录音"));
    column->addWidget(m_list, 1);
    m_none = new QLabel(QStringLiteral("没有最近删除的录音"), this);
    makeSecondary(m_none);
    column->addWidget(m_none);

    auto buttons = new QDialogButtonBox(this);
    m_restore = buttons->addButton(QStringLiteral("恢复"), QDialogButtonBox::ActionRole);
    m_empty = buttons->addButton(QStringLiteral("全部永久删除…"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(QStringLiteral("完成"), QDialogButtonBox::AcceptRole);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could set off a
    // restore or an emptying.
    for (QPushButton *button : {m_restore, m_empty})
        button->setAutoDefault(false);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no row is current, and at() needs an index inside the list, so
        // the row is checked against the items as they are now.
        const QList<Trash::Item> items = m_desk.trashed();
        const int row = m_list->currentRow();
        if (row >= 0 && row < items.size())
            m_desk.restoreFromTrash(items.at(row).recording);
    });
    connect(m_empty, &QPushButton::clicked, this, [this] { m_desk.emptyTrash(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_restore->setEnabled(row >= 0); });
    connect(&m_desk, &Desk::trashChanged, this, &TrashDialog::refresh);
    // Comes last because refresh() uses the list, the empty label and both buttons, which must
    // exist by then.
    refresh();
}

void TrashDialog::refresh()
{
    m_list->clear();
    const QList<Trash::Item> items = m_desk.trashed();
    // One reading of the clock serves all rows, so their labels agree on what today is.
    const QDateTime now = m_desk.clock().now();
    for (const Trash::Item &item : items) {
        const Recording &r = item.recording;
        const QString removed = Trash::removedLabel(item.removed, now);
        const QString day = Day::label(r.date, now.date());
        m_list->addItem(r.title + QStringLiteral("\n") + day + QLatin1Char(' ') + r.time + QStringLiteral(" · 移除于 ")
                        + removed);
    }
    m_none->setVisible(items.isEmpty());
    m_list->setVisible(!items.isEmpty());
    // clear() dropped the current row and adding items sets none, so restoring stays off until a
    // row becomes current again.
    m_restore->setEnabled(m_list->currentRow() >= 0);
    m_empty->setEnabled(!items.isEmpty());
}

TrashDialog *TrashDialog::present(Desk &desk, QWidget *window)
{
    // A closed dialog is deleted only once control is back in the event loop, so it can still be a
    // child here; the visibility test passes over it.
    for (TrashDialog *open : window->findChildren<TrashDialog *>(Qt::FindDirectChildrenOnly)) {
        if (open->isVisible()) {
            open->raise();
            return open;
        }
    }
    auto dialog = new TrashDialog(desk, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the caller gets a live dialog, but the pointer dangles after the
    // dialog is closed and deletes itself.
    dialog->open();
    return dialog;
}
