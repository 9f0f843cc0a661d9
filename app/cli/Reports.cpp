/*
 * Writes the report of a day or week, or answers a question about it. Both commands refuse wrong
 * options before loading recordings, stop when the span is empty, and with --smart make the
 * analysis model ready before AnalysisFlow builds a page. After a smart page the model may be
 * checked for damage, and a damaged one ends the command before the result is printed or written.
 * Progress and refusals go to standard error, apart from the result.
 */
#include "app/cli/Commands.h"
#include "app/cli/Context.h"
#include "app/cli/HeadlessDialogs.h"
#include "app/cli/Output.h"
#include "analysis/ReportText.h"
#include "desk/flows/AnalysisFlow.h"
#include "analysis/EngineContract.h"
#include "desk/flows/ModelFlow.h"
#include "exports/DocumentExport.h"
#include "records/RecordingError.h"

#include <algorithm>

namespace cli {

namespace {

// Said when a smart command was not allowed to fetch the model it needs.
QString analysisModelNeeded()
{
    return QStringLiteral("需要先安装本机分析模型：norva model install --llm --yes，或在命令后加上 --yes；"
                          "已有模型文件时：norva model install --llm --from 文件.gguf。");
}

// The recordings of the day, or of the week that holds it, in library order.
QList<Recording> spanOf(Context &context, const QString &key, bool week)
{
    // A single day is a list of one, so first and last are the same key and one range load serves
    // both cases.
    const QStringList days = week ? Day::week(key) : QStringList{key};
    return context.loadDays(days.first(), days.last());
}

// The one place here that names the model, so that the offer and the later damage check mean the
// same one.
LocalModel analysisModel()
{
    return LocalModel{LocalModel::Kind::analysis, {ServiceModel::release()}};
}

// Offers the analysis model as the window does, the answer given by --yes; false when it is
// not there afterwards, having said why.
QCoro::Task<bool> readyForSmart(Context &context)
{
    const ModelFlow::Progress progress = &err;
    QCoro::Task<ModelFlow::Offered> offering = ModelFlow::offer(
        context.dialogs(), analysisModel(), context.locations().root, context.preferences(),
        [&context, progress](LocalModel model, std::optional<QString> from) {
            return ModelFlow::fetch(std::move(model), std::move(from), context.locations().root,
                                    context.preferences(), progress);
        });
    const ModelFlow::Offered offered = co_await offering;
    // Asked before the outcome is looked at: a refusal gets the message with the commands that
    // install the model, and offered is left unread.
    if (context.dialogs().declined()) {
        err(analysisModelNeeded());
        co_return false;
    }
    // A failure is only told here; what decides the result is whether the model is installed.
    if (offered.failure)
        err(*offered.failure);
    co_return offered.installed;
}

// After a smart page that fell back to excerpts: a damaged model is removed and told of.
QCoro::Task<bool> soundAfterFallback(Context &context, const ResultPage &page)
{
    const QString root = context.locations().root;
    // When the page gives no grounds to check the model, the page stands. False comes back only
    // once damage was found, and report and ask then give up the page they already have.
    if (!ModelFlow::worthChecking(page, analysisModel(), root))
        co_return true;
    const ModelFlow::Progress progress = &err;
    QCoro::Task<std::optional<QString>> checking = ModelFlow::removeIfDamaged(analysisModel(), root, progress);
    const std::optional<QString> damage = co_await checking;
    if (damage)
        err(*damage);
    co_return !damage;
}

} // namespace

// --format wins over the ending of --out, and txt is used when neither is given: --format md --out
// a.pdf writes md.
DocumentExport::Format reportFormat(const CommandOptions &options)
{
    const std::optional<QString> saveTo = options.value(QStringLiteral("--out"));
    const std::optional<QString> named = options.value(QStringLiteral("--format"));
    std::optional<DocumentExport::Format> format = DocumentExport::Format::txt;
    if (named) {
        format = DocumentExport::named(named->toLower());
        if (!format)
            throw UsageError(QStringLiteral("没有这种格式：%1。可选：txt、md、pdf、odt。").arg(*named), options.command);
    } else if (saveTo) {
        format = DocumentExport::ofFile(*saveTo);
    }
    // These formats go to a file only; report relies on this when it turns the bytes into text for
    // standard output.
    if (DocumentExport::needsGui(*format) && (!saveTo || saveTo->isEmpty()))
        throw UsageError(QStringLiteral("PDF 和 ODT 文档须用 --out FILE 写入文件。"), options.command);
    return *format;
}

// Goes from the option checks to the span, the page and the outline, which is then printed or
// written. The day is taken with first(), so one positional must be there.
QCoro::Task<int> report(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    const QString key = dayArgument(options.positional.first(), command);
    const QString templateName = options.value(QStringLiteral("--template")).value_or(EngineContract::templateNames().first());
    if (!EngineContract::templateNames().contains(templateName))
        throw UsageError(QStringLiteral("没有这个日报模板：%1。可选：%2。")
                             .arg(templateName, EngineContract::templateNames().join(QStringLiteral("、"))),
                         command);
    const std::optional<QString> saveTo = options.value(QStringLiteral("--out"));
    // An empty name is refused before reportFormat looks at its extension.
    if (saveTo && saveTo->isEmpty())
        throw UsageError(QStringLiteral("选项 --out 需要一个文件名。"), command);
    const DocumentExport::Format format = reportFormat(options);

    const bool week = options.has(QStringLiteral("--week"));
    const QList<Recording> span = spanOf(context, key, week);
    if (span.isEmpty()) {
        err(week ? emptyWeek(key) : emptyDay(key));
        co_return failed;
    }

    // Comes after the empty-span check, so that a day without recordings does not lead to a model
    // download.
    const bool smart = options.has(QStringLiteral("--smart"));
    if (smart) {
        QCoro::Task<bool> preparing = readyForSmart(context);
        const bool ready = co_await preparing;
        if (!ready)
            co_return failed;
        err(AnalysisFlow::makingReport(week));
    }
    // As the window shows it: excerpts need a transcript to quote from, the model does not.
    std::optional<ResultPage> page;
    // page stays empty when nothing is transcribed and --smart is absent; the outline is still
    // made, from the span.
    if (smart || Recording::anyTranscribed(span)) {
        QCoro::Task<ResultPage> making = AnalysisFlow::report(span, templateName, smart, context.locations());
        page = co_await making;
        // Without --smart an error on the page does not end the command: the page goes on to the
        // outline.
        if (smart && page->error) {
            err(*page->error);
            co_return failed;
        }
        if (smart) {
            QCoro::Task<bool> checking = soundAfterFallback(context, *page);
            const bool sound = co_await checking;
            if (!sound)
                co_return failed;
        }
    }

    const ReportText::Outline outline = ReportText::outline(page, span, key, templateName, week, context.clock().today());
    if (!saveTo) {
        // reportFormat has turned away the formats that need a file, so the bytes here can be read
        // as UTF-8 text.
        QString text = QString::fromUtf8(DocumentExport::bytes(outline, format));
        if (text.endsWith(QLatin1Char('\n'))) // out() ends the line itself
            text.chop(1);
        out(text);
        co_return success;
    }
    DocumentExport::write(outline, format, *saveTo);
    co_return success;
}

// Takes the first positional as the day and the rest as the question, and prints the answer only
// once the page has no error and the model has passed its check.
QCoro::Task<int> ask(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    const QString key = dayArgument(options.positional.first(), command);
    // The question needs no quotes in the shell: 谁 and 来了 as two words become the question 谁 来了.
    // Trimming makes one of spaces alone count as missing.
    const QString question = options.positional.mid(1).join(QLatin1Char(' ')).trimmed();
    if (question.isEmpty())
        throw UsageError(QStringLiteral("请写下要问的问题。"), command);
    const std::optional<QString> scope = options.value(QStringLiteral("--recording"));
    const bool week = options.has(QStringLiteral("--week"));
    if (week && scope)
        throw UsageError(QStringLiteral("--week 和 --recording 只能选一个。"), command);

    QList<Recording> asked = spanOf(context, key, week);
    if (asked.isEmpty()) {
        err(week ? emptyWeek(key) : emptyDay(key));
        co_return failed;
    }
    if (scope) {
        // The filter works on the day already loaded, so an ID that belongs to another day is
        // reported as not found.
        asked.removeIf([&scope](const Recording &r) { return r.id != *scope; });
        if (asked.isEmpty()) {
            err(noRecording(*scope));
            co_return failed;
        }
    }

    const bool smart = options.has(QStringLiteral("--smart"));
    if (smart) {
        QCoro::Task<bool> preparing = readyForSmart(context);
        const bool ready = co_await preparing;
        if (!ready)
            co_return failed;
    }
    err(AnalysisFlow::answering());
    QCoro::Task<ResultPage> answering = AnalysisFlow::answer(asked, question, smart, context.locations());
    const ResultPage page = co_await answering;
    // Unlike in report, an error on the page ends the command with or without --smart.
    if (page.error) {
        err(*page.error);
        co_return failed;
    }
    if (smart) {
        QCoro::Task<bool> checking = soundAfterFallback(context, page);
        const bool sound = co_await checking;
        if (!sound)
            co_return failed;
    }
    for (const QString &line : ReportText::answer(page, asked, week))
        out(line);
    co_return success;
}

// One positional, the day, as report reads no other.
Spec reportCommand()
{
    return {QStringLiteral("report"), {QStringLiteral("--template"), QStringLiteral("--out"), QStringLiteral("--format")},
        {QStringLiteral("--smart"), QStringLiteral("--yes"), QStringLiteral("--week")}, 1, 1,
        QStringLiteral("用法：norva report [--week] DAY [--template 模板] [--smart] [--format txt|md|pdf|odt] [--out FILE] [--yes]\n"
                       "按导出日报的格式输出这一天的日报。\n"
                       "  --week      改为这一天所在一周（周一到周日）的周报，原话按日子分组\n"
                       "  --template  每日回顾（默认）、承诺与待办或沟通复盘\n"
                       "  --smart     用本机模型整理，而不只是摘录原话\n"
                       "  --format    txt（默认）、md、pdf 或 odt；不写时按 --out 的扩展名；pdf 和 odt 须有 --out\n"
                       "  --out FILE  写入文件而不输出\n"
                       "  --yes       需要时同意下载本机分析模型"),
        {{QStringLiteral("report DAY"), QStringLiteral("这一天的日报（--format md、pdf、odt 为文档）")}, {QStringLiteral("report --week DAY"), QStringLiteral("这一天所在一周的周报")}},
        &report};
}

// At least two positionals, the day and a first word of the question; -1 leaves the number open,
// as ask joins the words that follow.
Spec askCommand()
{
    return {QStringLiteral("ask"), {QStringLiteral("--recording")},
        {QStringLiteral("--smart"), QStringLiteral("--yes"), QStringLiteral("--week")}, 2, -1,
        QStringLiteral("用法：norva ask [--week] DAY QUESTION [--recording ID] [--smart] [--yes]\n"
                       "就这一天（或其中一段录音）提问：先输出回答，再每行一句原话和它的时间、录音。\n"
                       "  --week          改问这一天所在的一周（周一到周日），原话前写上星期\n"
                       "  --recording ID  只问这一段录音\n"
                       "  --smart         用本机模型回答，而不只是查找原话\n"
                       "  --yes           需要时同意下载本机分析模型"),
        {{QStringLiteral("ask DAY QUESTION"), QStringLiteral("就这一天提问")}, {QStringLiteral("ask --week DAY QUESTION"), QStringLiteral("就这一天所在的一周提问")}},
        &ask};
}

} // namespace cli
