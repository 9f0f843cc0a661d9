/*
 * Builds the help windows from data gathered at the time of the call. The shortcut list and the
 * about text are turned into HTML, with table() laying out the rows, and shown by present(), which
 * blocks until the dialog closes. showGuide() instead returns at once with a window that deletes
 * itself on closing, loads a Markdown file into a text browser and decides itself what a clicked
 * link does.
 */
#include "ui/HelpDialogs.h"

#include "desk/Desk.h"

#include <algorithm>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QImage>
#include <QVBoxLayout>

namespace HelpDialogs {

namespace {

// An action may have several shortcuts, which are joined as "A 或 B". The space bar is compared
// separately so that it gets its Chinese name.
QString keysOf(const QAction *action)
{
    QStringList keys;
    for (const QKeySequence &key : action->shortcuts())
        keys.append(key == QKeySequence(Qt::Key_Space) ? QStringLiteral("空格") : key.toString(QKeySequence::NativeText));
    return keys.join(QStringLiteral(" 或 "));
}

QString table(const QList<QPair<QString, QString>> &rows)
{
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    // Both cells are escaped, so a label with < or & cannot break the table. The two-argument
    // arg() fills both places in one pass, so a "%2" inside the first text is not replaced.
    for (const auto &[what, how] : rows)
        html += QStringLiteral("<tr><td>%1</td><td style=\"padding-left:18px\">%2</td></tr>")
                    .arg(what.toHtmlEscaped(), how.toHtmlEscaped());
    return html + QStringLiteral("</table>");
}

// A dialog of its own rather than a message box, which cuts a wide table short.
void present(QWidget *parent, const QString &title, const QString &html)
{
    // The dialog lives on the stack: exec() returns after it closes, and its children go with it
    // at the end of the function.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    auto column = new QVBoxLayout(&dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto text = new QLabel(html, &dialog);
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    auto buttons = new QDialogButtonBox(&dialog);
    QPushButton *done = buttons->addButton(QStringLiteral("好"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    column->addWidget(buttons);
    dialog.exec();
}

// The screenshot is as wide as the window it shows; scaled down to the page, keeping its shape.
void fitPictures(QTextBrowser *text, int width)
{
    // Pictures are character formats on text fragments, so the walk goes through each block's
    // fragments and skips those that are not images.
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            // The name in the document may be relative; the browser resolves it against its source
            // and search paths, so both must be set before this runs. The result may be raw bytes
            // or a decoded image, hence the two conversions below.
            const QVariant loaded = text->loadResource(QTextDocument::ImageResource, QUrl(image.name()));
            const QImage picture = loaded.typeId() == QMetaType::QByteArray ? QImage::fromData(loaded.toByteArray())
                                                                             : loaded.value<QImage>();
            // Unreadable pictures are left alone, and smaller ones are not enlarged.
            if (picture.isNull() || picture.width() <= width)
                continue;
            image.setWidth(width);
            // The double keeps the division from being cut to a whole number: a picture of 1600 by
            // 1000 at a width of 800 becomes 500 high.
            image.setHeight(double(picture.height()) * width / picture.width());
            QTextCursor cursor(text->document());
            // The cursor selects exactly the fragment, so the new size applies to that picture and
            // not to the text around it.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

} // namespace

QList<QPair<QString, QString>> shortcuts(const QMenuBar *menus)
{
    QList<QPair<QString, QString>> rows;
    for (const QAction *menu : menus->actions()) {
        // A plain action in the menu bar has no menu to look into.
        if (!menu->menu())
            continue;
        // One level is read: the actions directly in a menu. Commands inside a submenu would not
        // be listed.
        for (const QAction *action : menu->menu()->actions()) {
            // The text is copied before the ellipsis is removed, so the menu keeps its own label.
            if (!action->shortcuts().isEmpty())
                rows.append({QString(action->text()).remove(QStringLiteral("…")), keysOf(action)});
        }
    }
    // These keys do not come from menu actions, so they are written out by hand and must be kept
    // in step with the panes that handle them.
    rows.append({QStringLiteral("发送问题"), QStringLiteral("Return")});
    rows.append({QStringLiteral("问题里换行"), QStringLiteral("Shift+Return")});
    rows.append({QStringLiteral("从搜索框到找到的句子"), QStringLiteral("↓ 或 ↑，Return 回听")});
    rows.append({QStringLiteral("离开搜索"), QStringLiteral("Esc")});
    rows.append({QStringLiteral("在各栏之间移动"), QStringLiteral("Tab 或 Shift+Tab")});
    return rows;
}

QList<QPair<QString, QString>> licences()
{
    return {
        {QStringLiteral("Qt 6（界面、网络、多媒体）"), QStringLiteral("LGPL-3.0")},
        {QStringLiteral("QCoro"), QStringLiteral("MIT")},
        {QStringLiteral("FFmpeg（读取和转换音频）"), QStringLiteral("LGPL-2.1 或更新版本")},
        {QStringLiteral("SoundTouch（变速播放）"), QStringLiteral("LGPL-2.1")},
        {QStringLiteral("SQLite（搜索）"), QStringLiteral("公有领域")},
        {QStringLiteral("Node.js（分析引擎的运行环境）"), QStringLiteral("MIT")},
        {QStringLiteral("node-llama-cpp、llama.cpp"), QStringLiteral("MIT")},
        {QStringLiteral("whisper.cpp、ggml（中文转写）"), QStringLiteral("MIT")},
        {QStringLiteral("opencc-js（繁简转换）"), QStringLiteral("MIT 和 Apache-2.0")},
        {QStringLiteral("Noto Sans CJK SC 字体"), QStringLiteral("SIL Open Font License 1.1")},
        {QStringLiteral("Adwaita 图标"), QStringLiteral("CC-BY-SA-3.0 或 LGPL-3")},
        {QStringLiteral("中文转写模型 · 标准：OpenAI Whisper small"), QStringLiteral("Apache-2.0")},
        {QStringLiteral("中文转写模型 · 高精度：OpenAI Whisper large-v3-turbo"), QStringLiteral("MIT")},
        {QStringLiteral("本机分析模型：Qwen3-0.6B"), QStringLiteral("Apache-2.0")},
    };
}

QString aboutText(const Desk &desk)
{
    // The path is escaped because it goes into rich text, while the table is inserted as finished
    // HTML. Passing the three values in one arg() call keeps a "%3" in a folder name from being
    // taken for a place to fill. NORVA_VERSION has to be a string literal for QStringLiteral.
    return QStringLiteral("<p><b>Norva %1</b></p><p>录音、转写和分析都留在这台电脑上。</p>"
                          "<p>资料库位置：<br>%2</p><p>所用的组件和模型：</p>%3")
        .arg(QStringLiteral(NORVA_VERSION), QDir::toNativeSeparators(desk.library()).toHtmlEscaped(),
             table(licences()));
}

QString guidePath(const QString &resources)
{
    return resources + QStringLiteral("/guide/README.md");
}

// The parent must not be null, as its children and its screen are read. The returned dialog is
// deleted once closed, so a caller must not keep the pointer beyond that.
QDialog *showGuide(const QString &resources, QWidget *parent)
{
    // One guide window: a second 使用说明 brings it forward.
    for (QDialog *open : parent->findChildren<QDialog *>(QStringLiteral("guide"), Qt::FindDirectChildrenOnly)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto dialog = new QDialog(parent);
    // The name the search above looks for; without it a second call would open another window.
    dialog->setObjectName(QStringLiteral("guide"));
    dialog->setWindowTitle(QStringLiteral("使用说明"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 12);
    auto text = new QTextBrowser(dialog);
    text->setFrameShape(QFrame::NoFrame);
    // The browser would otherwise follow links itself; now the handler below decides.
    text->setOpenLinks(false);
    text->document()->setDocumentMargin(20);
    const QString path = guidePath(resources);
    if (QFileInfo(path).isFile()) {
        // Relative names of pictures and files are looked up in the guide's folder.
        text->setSearchPaths({QFileInfo(path).absolutePath()});
        text->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    } else {
        text->setPlainText(QStringLiteral("找不到使用说明：%1\n请重新安装 Norva。").arg(QDir::toNativeSeparators(path)));
    }
    // Web links go to the desktop's browser. A link with a fragment scrolls if the rest of its
    // address is the current page, and an existing local file is opened as Markdown in place. A
    // link that fits none of these does nothing.
    QObject::connect(text, &QTextBrowser::anchorClicked, text, [text](const QUrl &link) {
        if (link.scheme() == QLatin1String("http") || link.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(link);
        else if (link.hasFragment() && link.adjusted(QUrl::RemoveFragment) == text->source().adjusted(QUrl::RemoveFragment))
            text->scrollToAnchor(link.fragment());
        else if (link.isLocalFile() && QFileInfo(link.toLocalFile()).isFile())
            text->setSource(link, QTextDocument::MarkdownResource);
    });
    // A page wide enough for the guide's tables, never wider than the screen.
    const QRect screen = parent->screen()->availableGeometry();
    // A screen 1920 wide gives a dialog of 880 and pictures of at most 800; one 720 wide gives 680
    // and 600.
    const int width = std::min(880, screen.width() - 40);
    // Has to follow setSource(), since it edits the document that call loads.
    fitPictures(text, width - 80);
    column->addWidget(text, 1);
    auto buttons = new QDialogButtonBox(dialog);
    buttons->setContentsMargins(0, 0, 16, 0);
    QPushButton *done = buttons->addButton(QStringLiteral("完成"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    column->addWidget(buttons);
    dialog->resize(width, std::min(760, screen.height() - 60));
    dialog->show();
    return dialog;
}

void showShortcuts(const QMenuBar *menus, QWidget *parent)
{
    present(parent, QStringLiteral("键盘快捷键"), table(shortcuts(menus)));
}

void showAbout(const Desk &desk, QWidget *parent)
{
    present(parent, QStringLiteral("关于 Norva"), aboutText(desk));
}

} // namespace HelpDialogs
