/*
 * Puts a proxy model between the dialog's file system model and its view, which rewrites the
 * display text of the type and date columns and the column headers. apply() installs the proxy,
 * sizes the columns and replaces three field labels. Other cells and roles pass through unchanged,
 * so icons, names and sizes still come from the source model.
 */
#include "ui/FileDialogLook.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

class ChineseColumns final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The proxy needs QFileSystemModel for the file details, so over another kind of model it
        // passes everything through. Columns 2 and 3 are the type and the modification date.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != 2 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        // The file model understands its own indexes only, so the proxy's index is mapped back
        // before the queries below.
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3)
            return QLocale(QLocale::Chinese, QLocale::China).toString(files->lastModified(source),
                                                                      QStringLiteral("yyyy-MM-dd HH:mm"));
        // Folders are tested first, because a folder name may contain a dot too. suffix() takes
        // what follows the last dot: "a.tar.gz" gives "GZ 文件", and "README" gives "文件".
        const QFileInfo info = files->fileInfo(source);
        if (info.isDir())
            return QStringLiteral("文件夹");
        return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix().toUpper() + QStringLiteral(" 文件");
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList names{QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                                       QStringLiteral("修改日期")};
        // The range check keeps at() within the four names; a further section, a vertical header
        // or another role gets the base answer.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < names.size())
            return names.at(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

namespace FileDialogLook {

void apply(QFileDialog &dialog)
{
    dialog.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // The dialog does not take ownership of a proxy, so the dialog is made its parent and deletes
    // it.
    dialog.setProxyModel(new ChineseColumns(&dialog));
    // The view is found by the object name Qt gives it. Without a match the widths stay as they
    // are and the labels below are still set.
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < 4; ++column)
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
}

} // namespace FileDialogLook
