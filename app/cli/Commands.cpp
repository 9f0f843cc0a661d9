/*
 * Gathers the Specs made by the command groups into one table and builds the general help from
 * that same table. A command left out of specs() is therefore also missing from the help.
 */
#include "app/cli/Commands.h"

namespace cli {

const QList<Spec> &specs()
{
    // Built on the first call and kept for the whole process, so the returned reference stays
    // valid.
    static const QList<Spec> all = [] {
        QList<Spec> rows{importCommand(), recordCommand(), daysCommand(), listCommand(), transcribeCommand(), transcriptCommand(),
                         reportCommand(), askCommand(), searchCommand()};
        rows += modelCommands();
        rows += wordsCommands();
        return rows;
    }();
    return all;
}

QString overview()
{
    QString text = QStringLiteral("用法：norva [命令] [选项]\n"
                                  "不带命令时打开 Norva 窗口。\n"
                                  "\n"
                                  "命令：\n");
    for (const Spec &command : specs()) {
        // Usage is padded to 24 characters, never cut: "list [DAY]" has 10 and gets 14 spaces,
        // while a longer one pushes its text to the right.
        for (const Summary &line : command.summary)
            text += QStringLiteral("  ") + line.usage.leftJustified(24) + QStringLiteral("  ") + line.text + QLatin1Char('\n');
    }
    return text + QStringLiteral("\n"
                                 "每个命令都可加 --help 查看说明。日期写成 YYYY-MM-DD。\n"
                                 "退出状态：0 成功，1 失败，2 用法有误。");
}

} // namespace cli
