/*
 * Checks the command line's parser, its printed output and the texts made from its table of
 * commands. Most tests are pairs: a data slot fills rows and its partner runs once for each, so a
 * new case is usually just a new row. The parser's rows hold either the expected options or the
 * expected usage error. The fields used for testing printed rows are used again for the plain-text
 * check, which must agree with row. The overview, manual page and completion are held against
 * cli::specs() or lists of expected words, and completion is tried in a real bash.
 */
#include "app/cli/Manual.h"
#include "app/cli/Options.h"
#include "app/cli/Output.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// What one command line parses to, or the usage error it raises.
struct Parsed
{
    // A sub-command is held with its group, separated by a space, as in "model install".
    QString command;
    QStringList positional;
    // Keyed by the option's name with its dashes, as in "--out".
    QMap<QString, QString> values;
    // Compared without regard to order; -h is expected here as "--help".
    QStringList flags;
    QString error; ///< empty when the line parses
    QString usageOf; ///< the command whose usage follows the error
};

// Takes its list by value, so the caller's keeps its order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Lets Parsed be a column of test data. The macro specialises a Qt template, so it stands outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Parsed)

class tst_Options final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: it calls parse_data first, then parse once for each row.
    // The slots run in the order of these declarations, not of the definitions below.
    void parse_data();
    void parse();
    void rowKeepsEveryFieldOnItsLine_data();
    void rowKeepsEveryFieldOnItsLine();
    void everyCommandRunsAndIsInTheOverview();
    void manualAndCompletionFollowTheTable_data();
    void manualAndCompletionFollowTheTable();
    void plainTextIsWhatRowLeavesAsItIs_data();
    void plainTextIsWhatRowLeavesAsItIs();
    void secondsAreWrittenAsQtWritesThem_data();
    void secondsAreWrittenAsQtWritesThem();
};

void tst_Options::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The values in each row follow the order of the members: command, positional, values, flags,
    // error, usageOf. For a row with an error, only the last two are compared.
    QTest::addColumn<Parsed>("expected");

    const QString day = QStringLiteral("2025-03-07");
    const QString report = QStringLiteral("report");
    const QString template_ = QStringLiteral("--template");

    // A value after a space, and one after "=" that itself holds "=" and would look like an option.
    QTest::newRow("valued options, spaced and with =")
        << QStringList{report, day, template_, QStringLiteral("承诺与待办"), QStringLiteral("--out=-a=b.txt"),
                       QStringLiteral("--week")}
        << Parsed{report, {day}, {{template_, QStringLiteral("承诺与待办")}, {QStringLiteral("--out"), QStringLiteral("-a=b.txt")}},
                  {QStringLiteral("--week")}, {}, {}};
    // "-" is standard input, and a valued option takes the next argument whatever it looks like.
    QTest::newRow("- as a positional and as a value")
        << QStringList{QStringLiteral("transcript"), QStringLiteral("-"), QStringLiteral("--set"), QStringLiteral("-")}
        << Parsed{QStringLiteral("transcript"), {QStringLiteral("-")}, {{QStringLiteral("--set"), QStringLiteral("-")}}, {}, {}, {}};
    // The "--" itself is dropped, and the -h after it is a word to search for, not a call for
    // help.
    QTest::newRow("after -- everything is positional")
        << QStringList{QStringLiteral("search"), QStringLiteral("--"), QStringLiteral("--from"), QStringLiteral("-h")}
        << Parsed{QStringLiteral("search"), {QStringLiteral("--from"), QStringLiteral("-h")}, {}, {}, {}, {}};
    // Help needs none of the command's arguments.
    QTest::newRow("-h before missing positionals")
        << QStringList{QStringLiteral("ask"), QStringLiteral("-h")}
        << Parsed{QStringLiteral("ask"), {}, {}, {QStringLiteral("--help")}, {}, {}};
    // The command stays empty and the word after help is not kept as a positional.
    QTest::newRow("help on its own is the program's")
        << QStringList{QStringLiteral("help"), QStringLiteral("days")} << Parsed{{}, {}, {}, {QStringLiteral("--help")}, {}, {}};
    QTest::newRow("a model sub-command with its options")
        << QStringList{QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--llm"), QStringLiteral("--from=a.gguf")}
        << Parsed{QStringLiteral("model install"), {}, {{QStringLiteral("--from"), QStringLiteral("a.gguf")}},
                  {QStringLiteral("--llm")}, {}, {}};
    // The next word starts with a dash, so it is not taken for a sub-command.
    QTest::newRow("model with an option is model itself")
        << QStringList{QStringLiteral("model"), QStringLiteral("--help")}
        << Parsed{QStringLiteral("model"), {}, {}, {QStringLiteral("--help")}, {}, {}};

    QTest::newRow("missing value") << QStringList{report, day, template_}
                                   << Parsed{{}, {}, {}, {}, QStringLiteral("选项 --template 需要一个值。"), report};
    // An option of another command, and a flag given a value, are both unknown here.
    QTest::newRow("option of another command")
        << QStringList{QStringLiteral("list"), QStringLiteral("--week")}
        << Parsed{{}, {}, {}, {}, QStringLiteral("未知的选项：--week"), QStringLiteral("list")};
    // The message quotes the argument whole, with its "=no", and not just the option's name.
    QTest::newRow("flag with a value")
        << QStringList{QStringLiteral("import"), QStringLiteral("a.wav"), QStringLiteral("--yes=no")}
        << Parsed{{}, {}, {}, {}, QStringLiteral("未知的选项：--yes=no"), QStringLiteral("import")};
    QTest::newRow("too few positionals")
        << QStringList{QStringLiteral("ask"), day} << Parsed{{}, {}, {}, {}, QStringLiteral("缺少参数。"), QStringLiteral("ask")};
    QTest::newRow("too many positionals names the first extra one")
        << QStringList{QStringLiteral("list"), day, QStringLiteral("b"), QStringLiteral("c")}
        << Parsed{{}, {}, {}, {}, QStringLiteral("多余的参数：b"), QStringLiteral("list")};
    QTest::newRow("unknown command has no usage of its own")
        << QStringList{QStringLiteral("export"), day} << Parsed{{}, {}, {}, {}, QStringLiteral("未知的命令：export"), {}};
    // The message names both words, but the usage shown is the group's, since the sub-command has
    // none.
    QTest::newRow("unknown model sub-command")
        << QStringList{QStringLiteral("model"), QStringLiteral("start")}
        << Parsed{{}, {}, {}, {}, QStringLiteral("未知的命令：model start"), QStringLiteral("model")};
}

void tst_Options::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Parsed, expected);
    try {
        const cli::CommandOptions options = cli::parse(arguments);
        // A line that parses although an error was expected stops here and names that error,
        // before the empty expected fields could give a confusing mismatch.
        QVERIFY2(expected.error.isEmpty(), qPrintable(QStringLiteral("parsed, expected: ") + expected.error));
        QCOMPARE(options.command, expected.command);
        QCOMPARE(options.positional, expected.positional);
        QCOMPARE(options.values, expected.values);
        // The flags come from the parser in no promised order, so both sides are sorted.
        QCOMPARE(sorted(options.flags.values()), sorted(expected.flags));
    } catch (const cli::UsageError &error) {
        // A line that should have parsed but raised an error fails here too, because its expected
        // message is empty.
        QCOMPARE(error.message(), expected.error);
        QCOMPARE(error.command(), expected.usageOf);
        // The usage line printed after the message comes from that command's help.
        if (!error.command().isEmpty())
            QVERIFY(cli::spec(error.command()).help.startsWith(QStringLiteral("用法：norva ") + error.command()));
    }
}

void tst_Options::rowKeepsEveryFieldOnItsLine_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("printed");
    QTest::newRow("tab") << QStringLiteral("周\t会") << QStringLiteral("周\\t会");
    QTest::newRow("line feed and carriage return") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
    // The backslash is doubled so that this text, a backslash and a zero, prints differently from
    // the NUL in the next row, which becomes a single backslash and a zero.
    QTest::newRow("backslash") << QStringLiteral("a\\0") << QStringLiteral("a\\\\0");
    QTest::newRow("NUL") << QString(QStringLiteral("周") + QChar(u'\0') + QStringLiteral("会")) << QStringLiteral("周\\0会");
    // Shown, not obeyed: a title that sets the terminal's, one that turns the line round.
    QTest::newRow("escape sequence and bell") << QStringLiteral("周会\x1b]0;pwned\x07") << QStringLiteral("周会\\x1b]0;pwned\\x07");
    QTest::newRow("DEL and a C1 control") << QStringLiteral("a\x7f\u009bb") << QStringLiteral("a\\x7f\\x9bb");
    QTest::newRow("right-to-left override") << QStringLiteral("报价\u202Egpj.exe") << QStringLiteral("报价\\u202egpj.exe");
}

// A NUL printed raw ends the field for most readers of the line.
void tst_Options::rowKeepsEveryFieldOnItsLine()
{
    QFETCH(QString, field);
    QFETCH(QString, printed);
    // The second field shows that the one real tab left in the line is the separator, and that row
    // adds no line end.
    QCOMPARE(cli::row({field, QStringLiteral("x")}), printed + QStringLiteral("\tx"));
}

// What a manual page and completion will be made from: every command has its usage, its
// handler and a line of the overview (a group's line may name its sub-commands).
void tst_Options::everyCommandRunsAndIsInTheOverview()
{
    const QStringList overview = cli::overview().split(QLatin1Char('\n'));
    for (const cli::Spec &command : cli::specs()) {
        QVERIFY2(command.run, qPrintable(command.name));
        QVERIFY2(command.help.startsWith(QStringLiteral("用法：norva ") + command.name), qPrintable(command.name));
        // A command is a group when another's name begins with its own and a space, as "model"
        // does for "model install". Without the space, a command would pass for a group whenever a
        // longer name merely began with the same letters.
        const bool group = std::ranges::any_of(cli::specs(), [&command](const cli::Spec &other) {
            return other.name.startsWith(command.name + QLatin1Char(' '));
        });
        if (group)
            continue;
        // "transcribe --day DAY" lists transcribe; "words list|add|remove" lists words add.
        const QStringList name = command.name.split(QLatin1Char(' '));
        // For "words add", the line "  words list|add|remove" splits into "words" and
        // "list|add|remove"; the first word matches and the second, split at the bars, contains
        // "add". A command of one word needs only the first. Lines without the two-space indent
        // are not entries.
        const bool listed = std::ranges::any_of(overview, [&name](const QString &line) {
            if (!line.startsWith(QStringLiteral("  ")))
                return false;
            const QStringList usage = line.simplified().split(QLatin1Char(' '));
            if (usage.first() != name.first())
                return false;
            return name.size() == 1 || (usage.size() > 1 && usage.at(1).split(QLatin1Char('|')).contains(name.at(1)));
        });
        QVERIFY2(listed, qPrintable(command.name));
    }
}

// A search's hits are printed as the index holds them when Listing::plain says so: exactly
// when row would leave the field unchanged.
void tst_Options::plainTextIsWhatRowLeavesAsItIs_data()
{
    // This call also makes the columns, so it has to come before the rows added below.
    rowKeepsEveryFieldOnItsLine_data(); // field and how row prints it, unused here

    // These quotes, dashes and dots begin with the bytes E2 80 in UTF-8, as the direction marks
    // do, so a check on those bytes alone would wrongly refuse them.
    QTest::newRow("Chinese and its punctuation") << QStringLiteral("“报价单”——已经发了…，好。") << QString();
    QTest::newRow("emoji outside the basic plane") << QStringLiteral("收到😀👍𠮷") << QString();
    // C1 controls are C2 80 to C2 9F in UTF-8, while ± is C2 B1 and ° is C2 B0: the second byte
    // decides.
    QTest::newRow("Latin-1 letters, C2 and not C1") << QStringLiteral("café ± 5 °C") << QString();
    QTest::newRow("Arabic letter mark") << QStringLiteral("a\u061Cb") << QString();
    QTest::newRow("left-to-right mark") << QStringLiteral("a\u200Eb") << QString();
    QTest::newRow("isolate") << QStringLiteral("a\u2067b") << QString();
    // U+2030 is E2 80 B0, just past the marks that end at E2 80 AE; U+2069 after it is E2 81 A9.
    QTest::newRow("next to a direction mark") << QStringLiteral("a\u2030\u2069") << QString();
    QTest::newRow("a C1 control at the end") << QStringLiteral("a\u0085") << QString();
    // Longer lines are looked at sixteen bytes at a time, the last sixteen overlapping.
    const QString long_ = QStringLiteral("报价单已经发给客户了，下周再确认合同第三条。");
    // 22 characters of three bytes make 66: four blocks of sixteen reach byte 64, and the last
    // sixteen start at byte 50 to take in the other two.
    QTest::newRow("a long line") << long_ << QString();
    QTest::newRow("a long line, a mark at its end") << long_ + QStringLiteral("\u200F") << QString();
    QTest::newRow("a long line, a tab near its end") << long_ + QStringLiteral("\t好") << QString();
    // Fourteen letters put the mark's three bytes at 14, 15 and 16, so the first block of sixteen
    // ends inside it.
    QTest::newRow("a mark across sixteen bytes") << QStringLiteral("abcdefghijklmn\u202Bxyz") << QString();
    // Fifteen letters put C2 at byte 15 and 90 at byte 16, on either side of the boundary.
    QTest::newRow("a C1 control across sixteen bytes") << QStringLiteral("abcdefghijklmno\u0090pqrstu") << QString();
}

void tst_Options::plainTextIsWhatRowLeavesAsItIs()
{
    QFETCH(QString, field);
    // Only agreement is tested, so a row need not say which answer is right. With a single field
    // row adds no separator, and any difference comes from escaping.
    QCOMPARE(cli::Listing::plain(field.toUtf8()), cli::row({field}) == field);
}

void tst_Options::secondsAreWrittenAsQtWritesThem_data()
{
    QTest::addColumn<double>("seconds");
    // Many of these lie near a rounding edge, where the stored double decides: 2.675 is held
    // slightly below its decimal value and gives 2.67, while 59.999 carries over to 60.00.
    // Seventeen digits in the row's name tell any two doubles apart.
    for (const double seconds : {0.0, 6.0, 1.5, 12.34, 12.345, 12.355, 0.005, 0.015, 2.675, 59.999, 3599.994, 1.0 / 3, 1e-9,
                                 123456.789, 359999.0})
        QTest::newRow(qPrintable(QString::number(seconds, 'g', 17))) << seconds;
}

void tst_Options::secondsAreWrittenAsQtWritesThem()
{
    QFETCH(double, seconds);
    QByteArray line;
    cli::appendSeconds(line, seconds);
    QCOMPARE(QString::fromUtf8(line), QString::number(seconds, 'f', 2));
}

void tst_Options::manualAndCompletionFollowTheTable_data()
{
    // The words after "norva"; the last is the one being completed.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("commands") << QStringList{QStringLiteral("re")} << QStringList{QStringLiteral("record"), QStringLiteral("report")};
    QTest::newRow("a group's commands") << QStringList{QStringLiteral("model"), QStringLiteral("in")} << QStringList{QStringLiteral("install")};
    QTest::newRow("a command's options") << QStringList{QStringLiteral("record"), QStringLiteral("--s")}
                                         << QStringList{QStringLiteral("--source"), QStringLiteral("--seconds")};
    // One option is the beginning of another here, and both must be offered.
    QTest::newRow("a sub-command's options") << QStringList{QStringLiteral("model"), QStringLiteral("install"), QStringLiteral("--sp")}
                                             << QStringList{QStringLiteral("--speech"), QStringLiteral("--speech-accurate")};
}

// The manual page has a section for every command with its help; bash completes from the
// same table.
void tst_Options::manualAndCompletionFollowTheTable()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, offered);
    const QString page = cli::manualPage(QStringLiteral("0.1"));
    // .SS opens a subsection in a manual page. The line feed after the name keeps the section of
    // "model install" from passing for that of "model".
    for (const cli::Spec &command : cli::specs())
        QVERIFY2(page.contains(QStringLiteral(".SS ") + command.name + QLatin1Char('\n')), qPrintable(command.name));
    QTemporaryDir folder;
    QFile script(folder.filePath(QStringLiteral("norva.bash")));
    QVERIFY(script.open(QIODevice::WriteOnly) && script.write(cli::bashCompletion().toUtf8()) > 0);
    // Closing writes out what is buffered, so bash reads the whole script.
    script.close();
    QStringList words{QStringLiteral("norva")};
    words += typed;
    QProcess bash;
    bash.setWorkingDirectory(folder.path()); // no file there to be offered
    // Calls the completion function as bash would on Tab, with the words in COMP_WORDS and the
    // index of the last in COMP_CWORD: norva, model, in gives 2. The words are put into the script
    // unquoted, so typed may hold only plain words without spaces or shell signs.
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                        QStringLiteral("source norva.bash; COMP_WORDS=(%1); COMP_CWORD=%2; _norva; printf '%s\\n' \"${COMPREPLY[@]}\"")
                                            .arg(words.join(QLatin1Char(' '))).arg(words.size() - 1)});
    QVERIFY(bash.waitForFinished(10000));
    // With nothing to offer, printf still writes one empty line, which is dropped here.
    QStringList got = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The script is the one file in the working folder, so a completion that also offers file
    // names may list it.
    got.removeAll(QStringLiteral("norva.bash"));
    // Both lists are sorted, so the order of the offers is not tested.
    got.sort();
    offered.sort();
    QCOMPARE(got, offered);
}

QTEST_GUILESS_MAIN(tst_Options)
#include "tst_Options.moc"
