/*
 * Generates the troff manual page and the bash completion script by walking specs(), so a new
 * command appears in both without a change here. The page takes each command's name and help text,
 * escaped for troff. The script takes the names and option lists and turns them into shell case
 * branches. Both functions only build and return text.
 */
#include "app/cli/Manual.h"

#include "app/cli/Options.h"

#include <QSet>
#include <QStringList>

namespace cli {

namespace {

// Text as troff shows it as it is: backslashes doubled, and a line that would start with a
// control character ('.' or ') escaped.
QString roff(const QString &text)
{
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Backslashes must go first: replaced later, they would also catch the ones that the
        // hyphen step and the \& prefix add. For example, a\b-c becomes a\eb\-c.
        line.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
        line.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QStringLiteral("\\&"));
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// The result ends up inside single quotes in the script and is split at spaces by compgen, so no
// item may contain a space or a single quote.
QString words(const QStringList &list)
{
    return list.join(QLatin1Char(' '));
}

} // namespace

QString manualPage(const QString &version)
{
    // The literals here and below already carry troff markup and must not pass through roff();
    // only text from the command table does.
    QString page = QStringLiteral(".TH NORVA 1 \"\" \"norva %1\" \"用户命令\"\n").arg(version);
    page += QStringLiteral(".SH 名称\nnorva \\- 本机整理每天的录音：转写、日报、问答\n");
    page += QStringLiteral(".SH 用法\n.B norva\n[\\fIFILE\\fR...]\n.br\n.B norva\n\\fI命令\\fR [\\fI选项\\fR]\n");
    // Chinese has no spaces for troff to break at: a sentence a line.
    page += QStringLiteral(".SH 说明\n不带命令时打开 Norva 窗口；给出音频文件时，窗口打开后把它们放进导入面板。\n.br\n"
                           "带命令时不开窗口，在同一个资料库上工作。\n.br\n"
                           "录音、转写和日报都留在这台电脑上，只有模型下载会连网。\n");
    page += QStringLiteral(".SH 命令\n");
    for (const Spec &command : specs()) {
        page += QStringLiteral(".SS %1\n").arg(roff(command.name));
        // No-fill mode keeps the line breaks and aligned columns of the help text, which troff
        // would otherwise run together into paragraphs. The closing .fi restores filling for the
        // next section.
        page += QStringLiteral(".nf\n") + roff(command.help) + QStringLiteral("\n.fi\n");
    }
    page += QStringLiteral(".SH 选项\n.TP\n.B \\-\\-help\n列出命令；在命令之后，说明这个命令。\n"
                           ".TP\n.B \\-\\-version\n输出版本。\n");
    page += QStringLiteral(".SH 环境\n.TP\n.B XDG_DATA_HOME\n资料库所在的位置（默认 ~/.local/share）。\n"
                           ".TP\n.B XDG_CONFIG_HOME\n设置和用户词表所在的位置（默认 ~/.config）。\n");
    page += QStringLiteral(".SH 退出状态\n0 成功，1 失败（导入的任何一个文件失败也算），2 用法有误。\n");
    return page;
}

QString bashCompletion()
{
    // One line per command name ("model install") with what it takes; the script looks the
    // words typed so far up in it.
    QStringList top;
    QString table;
    for (const Spec &command : specs()) {
        // "model status" and "model install" both give "model", which is kept once, in table
        // order.
        const QString first = command.name.section(QLatin1Char(' '), 0, 0);
        if (!top.contains(first))
            top.append(first);
        // A case label has to be one word, so "model install" becomes model_install, the same form
        // the script builds from the second and third words typed.
        const QString key = QString(command.name).replace(QLatin1Char(' '), QLatin1Char('_'));
        // For import this yields options='--date --time --source --no-transcribe --yes --again
        // --help' and valued='--date --time --source'. Valued options are in both lists: the first
        // offers their names, the second tells when a value is due.
        table += QStringLiteral("        %1) options='%2 --help'; valued='%3' ;;\n")
                     .arg(key, words(command.valued + command.flags), words(command.valued));
    }
    QString groups;
    for (const QString &first : top) {
        QStringList subcommands;
        // The trailing space keeps out the group's own entry and any command that merely begins
        // with the same letters. A command without sub-commands gets no line, which leaves
        // subcommands empty in the script.
        for (const Spec &command : specs())
            if (command.name.startsWith(first + QLatin1Char(' ')))
                subcommands.append(command.name.section(QLatin1Char(' '), 1));
        if (!subcommands.isEmpty())
            groups += QStringLiteral("        %1) subcommands='%2' ;;\n").arg(first, words(subcommands));
    }
    // The first word may be a command or a file; the second word of a group is a sub-command.
    // After that the options apply: for "norva model install --f" the command becomes
    // model_install and --from is offered. The three texts are filled in by one arg() call, so a
    // percent sign inside one of them is not taken for a placeholder.
    return QStringLiteral(
               "# bash completion for norva, made from its command table\n"
               "_norva()\n"
               "{\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
               "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
               "        COMPREPLY=($(compgen -W '%1 --help --version' -- \"$cur\"))\n"
               "        [[ $cur == -* ]] || COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    local command=${COMP_WORDS[1]} subcommands=''\n"
               "    case $command in\n"
               "%2"
               "    esac\n"
               "    if [[ -n $subcommands && $COMP_CWORD -eq 2 ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$subcommands --help\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    [[ -n $subcommands ]] && command=${command}_${COMP_WORDS[2]}\n"
               "    local options='' valued=''\n"
               "    case $command in\n"
               "%3"
               "    esac\n"
               "    # After an option that takes a value, the value: a file name is as good a guess as any.\n"
               "    if [[ \" $valued \" == *\" $prev \"* ]]; then\n"
               "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    if [[ $cur == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
               "    else\n"
               "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "    fi\n"
               "}\n"
               "complete -o filenames -F _norva norva\n")
        .arg(words(top), groups, table);
}

} // namespace cli
