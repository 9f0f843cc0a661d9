#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/HeadlessDialogs.h"
#include "app/cli/Output.h"
#include "desk/Desk.h"

#include <algorithm>

namespace cli {

namespace {

// Said when a smart command was not allowed to fetch the model it needs.
QString analysisModelNeeded()
{
    return QStringLiteral("需要先安装本机分析模型：norva model install --llm --yes，或在命令后加上 --yes；"
                          "已有模型文件时：norva model install --llm --from 文件.gguf。");
}

bool hasDay(const QList<Recording> &recordings, const QString &key)
{
    return std::ranges::find(recordings, key, &Recording::date) != recordings.end();
}

bool hasWeek(const QList<Recording> &recordings, const QString &key)
{
    const QStringList days = Day::week(key);
    return std::ranges::any_of(recordings, [&days](const Recording &r) { return days.contains(r.date); });
}

} // namespace

QCoro::Task<int> report(Context &context)
{
    const CommandOptions &options = context.options();
    Desk &desk = context.desk();
    const QString command = options.command;
    const QString key = dayArgument(options.positional.first(), command);
    const QString templateName = options.value(QStringLiteral("--template")).value_or(Desk::templates().first());
    if (!Desk::templates().contains(templateName))
        throw UsageError(QStringLiteral("没有这个日报模板：%1。可选：%2。")
                             .arg(templateName, Desk::templates().join(QStringLiteral("、"))),
                         command);
    const std::optional<QString> saveTo = options.value(QStringLiteral("--out"));
    if (saveTo && saveTo->isEmpty())
        throw UsageError(QStringLiteral("选项 --out 需要一个文件名。"), command);

    const bool week = options.has(QStringLiteral("--week"));
    const QList<Recording> recordings = context.loadLibrary();
    if (week ? !hasWeek(recordings, key) : !hasDay(recordings, key)) {
        err(week ? emptyWeek(key) : emptyDay(key));
        co_return failed;
    }

    desk.setTemplateName(templateName);
    desk.setWeek(week);
    const int before = context.settled();
    desk.load(Day::parse(key), std::nullopt, false);
    if (context.reportError())
        co_return failed;
    QCoro::Task<> waiting = context.settle(before);
    co_await waiting;
    if (context.reportError())
        co_return failed;

    if (options.has(QStringLiteral("--smart"))) {
        QCoro::Task<> analyzing = desk.analyze(QStringLiteral("report"));
        co_await analyzing;
        if (context.dialogs().declined()) {
            err(analysisModelNeeded());
            co_return failed;
        }
        if (context.reportError())
            co_return failed;
    }

    context.dialogs().setSaveLocation(saveTo);
    desk.takeReport(saveTo.has_value());
    co_return context.reportError() ? failed : success;
}

QCoro::Task<int> ask(Context &context)
{
    const CommandOptions &options = context.options();
    Desk &desk = context.desk();
    const QString command = options.command;
    const QString key = dayArgument(options.positional.first(), command);
    const QString question = options.positional.mid(1).join(QLatin1Char(' ')).trimmed();
    if (question.isEmpty())
        throw UsageError(QStringLiteral("请写下要问的问题。"), command);
    const std::optional<QString> scope = options.value(QStringLiteral("--recording"));
    const bool week = options.has(QStringLiteral("--week"));
    if (week && scope)
        throw UsageError(QStringLiteral("--week 和 --recording 只能选一个。"), command);

    const QList<Recording> recordings = context.loadLibrary();
    if (week ? !hasWeek(recordings, key) : !hasDay(recordings, key)) {
        err(week ? emptyWeek(key) : emptyDay(key));
        co_return failed;
    }
    if (scope) {
        const auto recording = findRecording(recordings, *scope);
        if (!recording || recording->date != key) {
            err(noRecording(*scope));
            co_return failed;
        }
    }

    const int before = context.settled();
    desk.load(Day::parse(key), std::nullopt, false);
    if (context.reportError())
        co_return failed;
    if (scope)
        desk.setScope(*scope);
    if (week)
        desk.askWeek();
    desk.setQuestion(question);
    desk.setUseSmart(options.has(QStringLiteral("--smart")));
    const qsizetype asked = desk.turns().size();
    QCoro::Task<> analyzing = desk.analyze(QStringLiteral("ask"));
    co_await analyzing;

    int status = success;
    if (context.dialogs().declined()) {
        err(analysisModelNeeded());
        status = failed;
    } else if (context.reportError() || desk.turns().size() == asked) {
        status = failed;
    } else {
        const ResultPage page = desk.turns().last().result;
        const QList<Recording> today = week ? desk.thisWeek() : desk.today();
        if (page.summary)
            out(*page.summary);
        for (const Quote &quote : page.items.value_or(QList<Quote>()))
            out(quoteLine(quote, findRecording(today, quote.id), week));
        for (const AnswerPart &part : page.parts.value_or(QList<AnswerPart>())) {
            out(QString());
            out(part.question);
            if (!part.summary.isEmpty())
                out(part.summary);
            for (const Quote &quote : part.items)
                out(quoteLine(quote, findRecording(today, quote.id), week));
        }
        if (page.notice)
            out(*page.notice);
    }
    QCoro::Task<> settling = context.settle(before);
    co_await settling;
    desk.setError(std::nullopt);
    co_return status;
}

} // namespace cli
