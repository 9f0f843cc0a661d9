/*
 * Turns the words after the program's name into a CommandOptions, or throws UsageError. parse()
 * settles the program's own options and finds the command, joining "model" or "words" with its
 * sub-command. parseCommand() then reads the rest against that command's Spec, which alone decides
 * which options exist, which take a value and how many positional arguments are allowed.
 */
#include "app/cli/Options.h"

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
        // A lone "-" is an ordinary argument, and after "--" even words that begin with a hyphen
        // are, so a file named -a.wav can be given.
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
        // "--date=2025-03-07" splits into --date and its value at the first equals sign, so the
        // value may contain more of them. "--date=" gives an empty value, not a missing one.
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
                // Takes the next word whatever it looks like: "--source --yes" sets the source to
                // "--yes". When an option is repeated, the last value wins.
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
    // Help needs no arguments, so the counts are not checked. Unknown options on the same line
    // have already thrown.
    if (options.flags.contains(QStringLiteral("--help")))
        return options;
    const qsizetype n = options.positional.size();
    if (n < accepted.minimum)
        throw UsageError(QStringLiteral("缺少参数。"), command);
    // A negative maximum means no limit. Otherwise the index of the first surplus argument equals
    // the maximum: with 1 allowed and "a b" given, the message names b.
    if (accepted.maximum >= 0 && n > accepted.maximum)
        throw UsageError(QStringLiteral("多余的参数：%1").arg(options.positional.at(accepted.maximum)), command);
    return options;
}

} // namespace

const Spec &spec(const QString &command)
{
    // The returned reference points into the list behind specs(), so it is valid as long as that
    // list is.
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
    if (arguments.first() == QLatin1String("--version") || arguments.first() == QLatin1String("-V")) {
        if (arguments.size() > 1)
            throw UsageError(QStringLiteral("多余的参数：%1").arg(arguments.at(1)));
        CommandOptions options;
        options.flags.insert(QStringLiteral("--version"));
        return options;
    }
    // The program's own options come before any command; anything else there is not one.
    if (arguments.first().startsWith(QLatin1Char('-')))
        throw UsageError(QStringLiteral("未知的选项：%1").arg(arguments.first()));
    QString command = arguments.first();
    QStringList rest = arguments.mid(1);
    const bool grouped = command == QLatin1String("model") || command == QLatin1String("words");
    // "norva model --help" keeps "model" as the command and leaves the option to parseCommand().
    // Any other word after a group name must complete a known name, or the error carries the
    // group, whose usage then fits.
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
    // Both tests count: "2025-3-7" fails on length, and "2025-02-30" has ten characters but is no
    // real date. Callers can therefore parse the returned text without checking it again.
    if (text.size() != 10 || !QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid())
        throw UsageError(QStringLiteral("日期须写成 YYYY-MM-DD，例如 2025-03-07：%1").arg(text), command);
    return text;
}

} // namespace cli
