/*
 * Builds the alert that asks before a recording is removed and returns it already open, without
 * waiting: the answer arrives through the callback, and the alert deletes itself on closing.
 */
#include "ui/RemovalQuestion.h"

#include "library/store/Trash.h"
#include "records/Recording.h"
#include "ui/SheetStyle.h"

#include <QMessageBox>
#include <QPushButton>

QString RemovalQuestion::explanation()
{
    // The number of days comes from Trash, so the promise follows the constant kept there.
    return QStringLiteral("录音和转写会移到「最近删除」，%1 天内可以恢复。导入前的原文件不受影响。").arg(Trash::keptDays);
}

QMessageBox *RemovalQuestion::open(const Recording &recording, QWidget *parent, std::function<void()> confirmed)
{
    auto alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Norva"));
    alert->setText(QStringLiteral("从录音库移除「") + recording.title + QStringLiteral("」？"));
    alert->setInformativeText(explanation());
    // The question reads as the alert's title; the explanation gets room for one line.
    alert->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: 600; }"
                                        "QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    QPushButton *cancel = alert->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(QStringLiteral("移除"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("remove"));
    // Focus alone must not make this the button Return presses; 取消 keeps that role.
    remove->setAutoDefault(false);
    remove->setStyleSheet(SheetStyle::redText(alert->palette()));
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // The callback moves into the connection and lives as long as it does, since open() returns
    // before the user answers.
    QObject::connect(remove, &QPushButton::clicked, alert, [confirmed = std::move(confirmed)] { confirmed(); });
    alert->open();
    SheetStyle::wrapMessage(alert); // a long title
    return alert;
}
