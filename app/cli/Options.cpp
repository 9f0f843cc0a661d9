#include "app/cli/Options.h"

#include "library/models/LocalModel.h"

#include <QDate>

#include <algorithm>

namespace cli {

namespace {

// Parses the options of one command, already split from the command's name.
CommandOptions parseCommand(const QString &command, const QStringList &arguments)
{
    const Spec &accepted = spec(command);
    CommandOptions options;
    options.command = command;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        if (onlyPositional || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            options.positional.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyPositional = true;
            continue;
        }
        if (argument == QLatin1String("-h"))
            argument = QStringLiteral("--help");
        std::optional<QString> inlineValue;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0) {
            inlineValue = argument.mid(equals + 1);
            argument = argument.left(equals);
        }
        if (argument == QLatin1String("--help")) {
            options.flags.insert(argument);
        } else if (accepted.valued.contains(argument)) {
            if (inlineValue) {
                options.values.insert(argument, *inlineValue);
            } else if (i + 1 < arguments.size()) {
                options.values.insert(argument, arguments.at(++i));
            } else {
                throw UsageError(QStringLiteral("选项 %1 需要一个值。").arg(argument), command);
            }
        } else if (accepted.flags.contains(argument) && !inlineValue) {
            options.flags.insert(argument);
        } else {
            throw UsageError(QStringLiteral("未知的选项：%1").arg(arguments.at(i)), command);
        }
    }
    if (options.flags.contains(QStringLiteral("--help")))
        return options;
    const qsizetype n = options.positional.size();
    if (n < accepted.minimum)
        throw UsageError(QStringLiteral("缺少参数。"), command);
    if (accepted.maximum >= 0 && n > accepted.maximum)
        throw UsageError(QStringLiteral("多余的参数：%1").arg(options.positional.at(accepted.maximum)), command);
    return options;
}

} // namespace

QString overview()
{
    return QStringLiteral(
        "用法：norva [命令] [选项]\n"
        "不带命令时打开 Norva 窗口。\n"
        "\n"
        "命令：\n"
        "  import FILE...            导入录音（默认在本机转写）\n"
        "  days                      列出有录音的日子和数量\n"
        "  list [DAY]                列出一天的录音（默认今天）\n"
        "  transcribe ID...          在本机转写这些录音\n"
        "  transcribe --day DAY      转写这一天待转写的录音\n"
        "  transcribe --pending      完成上次没有转写完的录音\n"
        "  transcript ID             带时间的转写文字（--format srt、vtt 为字幕）\n"
        "  transcript ID --set FILE  用 TXT、SRT 或 VTT 文件（- 为标准输入）替换转写\n"
        "  transcript ID --restore   换回上一次转写替换掉的文字\n"
        "  report DAY                这一天的日报（--format md、pdf、odt 为文档）\n"
        "  report --week DAY         这一天所在一周的周报\n"
        "  ask DAY QUESTION          就这一天提问\n"
        "  ask --week DAY QUESTION   就这一天所在的一周提问\n"
        "  search TEXT...            在所有录音里查找说过的话\n"
        "  model status              本机模型的状态和占用的空间\n"
        "  model install             下载并安装本机模型（--from 从本地文件安装）\n"
        "  model remove              移除本机模型\n"
        "  model source [URL]        查看或设置模型的下载地址（镜像）\n"
        "  model use standard|accurate  选择转写用的中文转写模型（标准或高精度）\n"
        "  words list|add|remove     查看或修改用户词表（人名、客户、产品、地名）\n"
        "\n"
        "每个命令都可加 --help 查看说明。日期写成 YYYY-MM-DD。\n"
        "退出状态：0 成功，1 失败，2 用法有误。");
}

const QList<Spec> &specs()
{
    static const QList<Spec> all = {
        {QStringLiteral("import"), {QStringLiteral("--date"), QStringLiteral("--time"), QStringLiteral("--source")},
         {QStringLiteral("--no-transcribe"), QStringLiteral("--yes"), QStringLiteral("--again")}, 1, -1,
         QStringLiteral("用法：norva import FILE... [--date YYYY-MM-DD] [--time HH:MM] [--source 来源] [--no-transcribe] [--yes] [--again]\n"
                        "把 M4A、MP3、WAV、AAC、FLAC、AIFF 或 CAF 录音导入资料库，来源相同。\n"
                        "不给 --date 和 --time 时，每个文件用它自己的录音时间：录音文件里记下的时间，\n"
                        "没有时用文件名里的日期和时间，再没有时用文件的修改时间。\n"
                        "  --date           录音日期（所有文件同一天），默认今天\n"
                        "  --time           开始时间（所有文件同一时间），默认现在\n"
                        "  --source         录音来源，默认“录音卡”\n"
                        "  --no-transcribe  导入后不在本机转写\n"
                        "  --yes            需要时同意下载中文转写模型\n"
                        "  --again          资料库里已有的文件也再导入一次\n"
                        "每段新录音输出一行：标识、日期、时间、标题；导入失败或已在库中而跳过的文件在标准错误输出一行。")},
        {QStringLiteral("search"), {QStringLiteral("--from"), QStringLiteral("--to")}, {}, 1, -1,
         QStringLiteral("用法：norva search TEXT... [--from DAY] [--to DAY]\n"
                        "在所有录音的转写、标题和来源里查找；几个词用空格分开时，找同时含有它们的句子。\n"
                        "  --from  从这一天起\n"
                        "  --to    到这一天为止\n"
                        "每句输出一行：日期、时间、录音标识、开始秒数、原话；新的日子在前。")},
        {QStringLiteral("days"), {}, {}, 0, 0,
         QStringLiteral("用法：norva days\n列出每个有录音的日子和它的录音数量，每行一天。")},
        {QStringLiteral("list"), {}, {}, 0, 1,
         QStringLiteral("用法：norva list [DAY]\n"
                        "列出这一天（默认今天）的录音：标识、时间、标题、来源、时长、状态（“失败”、“待转写”或转写方式）。")},
        {QStringLiteral("transcribe"), {QStringLiteral("--day"), QStringLiteral("--model")},
         {QStringLiteral("--yes"), QStringLiteral("--pending"), QStringLiteral("--replace")}, 0, -1,
         QStringLiteral("用法：norva transcribe ID... | norva transcribe --day DAY | norva transcribe --pending "
                        "[--model standard|accurate] [--replace] [--yes]\n"
                        "在本机转写这些录音，或这一天所有待转写的录音；进度写到标准错误。\n"
                        "  --pending  完成上次没有转写完的录音（窗口或命令退出时还在排队或转写的）\n"
                        "  --model    这一次用标准（standard）或高精度（accurate）模型，默认用 model use 选的\n"
                        "  --replace  同意替换校对过的文字（替换前的文字留着，可以撤销一步）\n"
                        "  --yes      需要时同意下载中文转写模型")},
        {QStringLiteral("transcript"), {QStringLiteral("--set"), QStringLiteral("--format"), QStringLiteral("--out")},
         {QStringLiteral("--restore")}, 1, 1,
         QStringLiteral("用法：norva transcript ID [--format txt|srt|vtt] [--out FILE] | norva transcript ID --set FILE"
                        " | norva transcript ID --restore\n"
                        "输出录音带时间的转写文字，或导出为字幕。\n"
                        "  --format    txt（默认，和编辑器里的文字一样）、srt 或 vtt 字幕；不写时按 --out 的扩展名\n"
                        "  --out FILE  写入文件而不输出\n"
                        "  --set FILE  读入 TXT、SRT 或 VTT 文件（- 为标准输入），检查后保存为“已校对”的转写\n"
                        "  --restore   换回上一次转写替换掉的文字（只能退一步）")},
        {QStringLiteral("report"), {QStringLiteral("--template"), QStringLiteral("--out"), QStringLiteral("--format")},
         {QStringLiteral("--smart"), QStringLiteral("--yes"), QStringLiteral("--week")}, 1, 1,
         QStringLiteral("用法：norva report [--week] DAY [--template 模板] [--smart] [--format txt|md|pdf|odt] [--out FILE] [--yes]\n"
                        "按导出日报的格式输出这一天的日报。\n"
                        "  --week      改为这一天所在一周（周一到周日）的周报，原话按日子分组\n"
                        "  --template  每日回顾（默认）、承诺与待办或沟通复盘\n"
                        "  --smart     用本机模型整理，而不只是摘录原话\n"
                        "  --format    txt（默认）、md、pdf 或 odt；不写时按 --out 的扩展名；pdf 和 odt 须有 --out\n"
                        "  --out FILE  写入文件而不输出\n"
                        "  --yes       需要时同意下载本机分析模型")},
        {QStringLiteral("ask"), {QStringLiteral("--recording")},
         {QStringLiteral("--smart"), QStringLiteral("--yes"), QStringLiteral("--week")}, 2, -1,
         QStringLiteral("用法：norva ask [--week] DAY QUESTION [--recording ID] [--smart] [--yes]\n"
                        "就这一天（或其中一段录音）提问：先输出回答，再每行一句原话和它的时间、录音。\n"
                        "  --week          改问这一天所在的一周（周一到周日），原话前写上星期\n"
                        "  --recording ID  只问这一段录音\n"
                        "  --smart         用本机模型回答，而不只是查找原话\n"
                        "  --yes           需要时同意下载本机分析模型")},
        {QStringLiteral("model"), {}, {}, 0, 0,
         QStringLiteral("用法：norva model status | install | remove | source | use")},
        {QStringLiteral("model status"), {}, {}, 0, 0,
         QStringLiteral("用法：norva model status\n"
                        "每个模型一行：名称、状态（已安装、未安装或文件不完整）、在这台电脑上占用的空间、安装后的大小、位置。")},
        {QStringLiteral("model install"), {QStringLiteral("--from")},
         {QStringLiteral("--speech"), QStringLiteral("--speech-accurate"), QStringLiteral("--llm"), QStringLiteral("--yes")}, 0, 0,
         QStringLiteral("用法：norva model install [--speech] [--speech-accurate] [--llm] [--yes] | "
                        "norva model install --llm|--speech|--speech-accurate --from 路径\n"
                        "下载、核对并安装本机模型；都不指定时装本机分析模型和标准的中文转写模型。进度写到标准错误。\n"
                        "  --speech     中文转写模型 · 标准（约 1 GB，转写时占内存约 850 MB）\n"
                        "  --speech-accurate  中文转写模型 · 高精度（约 1.6 GB，错字更少，转写时占内存约 1.9 GB，用时约为标准的四倍）\n"
                        "  --llm        本机分析模型\n"
                        "  --yes        同意下载；不加时只说明要下载什么\n"
                        "  --from 路径  不下载，从已有的文件安装：本机分析模型给 .gguf 文件，中文转写模型给含\n"
                        "               config.json、vocab.json、model.safetensors 的文件夹；大小和 SHA-256 都须相符")},
        {QStringLiteral("model remove"), {}, {QStringLiteral("--speech"), QStringLiteral("--speech-accurate"), QStringLiteral("--llm")}, 0, 0,
         QStringLiteral("用法：norva model remove --llm|--speech|--speech-accurate\n"
                        "从这台电脑上删除本机分析模型（--llm）、标准（--speech）或高精度（--speech-accurate）中文转写模型的文件。")},
        {QStringLiteral("model use"), {}, {}, 0, 1,
         QStringLiteral("用法：norva model use [standard|accurate]\n"
                        "选择以后转写用的中文转写模型：standard 标准（默认），accurate 高精度。不带参数时输出现在用的。")},
        {QStringLiteral("words"), {}, {}, 0, 0,
         QStringLiteral("用法：norva words list | add 词... | remove 词...")},
        {QStringLiteral("words list"), {}, {}, 0, 0,
         QStringLiteral("用法：norva words list\n用户词表：转写时提示给模型的人名、客户、产品和地名，每行一个。")},
        {QStringLiteral("words add"), {}, {}, 1, -1,
         QStringLiteral("用法：norva words add 词...\n把这些词加进用户词表，例如 norva words add 刘锦丽 科锐达 灰度发布。")},
        {QStringLiteral("words remove"), {}, {}, 1, -1,
         QStringLiteral("用法：norva words remove 词...\n把这些词从用户词表里去掉。")},
        {QStringLiteral("model source"), {}, {}, 0, 1,
         QStringLiteral("用法：norva model source [URL]\n"
                        "不带地址时输出模型的下载地址；带地址时改用它（例如 https://hf-mirror.com），以后每次下载都从这里。\n"
                        "地址之后的路径（仓库、版本、文件）不变，大小和 SHA-256 照样核对。改回默认：norva model source ")
             + ModelHub::standard().toString()},
    };
    return all;
}

const Spec &spec(const QString &command)
{
    for (const Spec &one : specs()) {
        if (one.name == command)
            return one;
    }
    throw UsageError(QStringLiteral("未知的命令：%1").arg(command));
}

CommandOptions parse(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h")
        || arguments.first() == QLatin1String("help")) {
        CommandOptions options;
        options.flags.insert(QStringLiteral("--help"));
        return options;
    }
    QString command = arguments.first();
    QStringList rest = arguments.mid(1);
    const bool grouped = command == QLatin1String("model") || command == QLatin1String("words");
    if (grouped && !rest.isEmpty() && !rest.first().startsWith(QLatin1Char('-'))) {
        const QString subcommand = command + QLatin1Char(' ') + rest.first();
        if (std::ranges::none_of(specs(), [&subcommand](const Spec &one) { return one.name == subcommand; }))
            throw UsageError(QStringLiteral("未知的命令：%1").arg(subcommand), command);
        command = subcommand;
        rest.removeFirst();
    }
    return parseCommand(command, rest);
}

QString dayArgument(const QString &text, const QString &command)
{
    if (text.size() != 10 || !QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid())
        throw UsageError(QStringLiteral("日期须写成 YYYY-MM-DD，例如 2025-03-07：%1").arg(text), command);
    return text;
}

} // namespace cli
