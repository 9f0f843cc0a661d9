/*
 * Imports audio files into the library from the command line and declares the command's table
 * entry. Options are checked first, then the files are compared with the library, and duplicates
 * drop out. The speech model is secured before anything is imported. What was added is transcribed
 * and finally listed on standard output, while skips and errors go to standard error. The context
 * is held by reference across every suspension, so it must outlive the task.
 */
#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "desk/flows/ImportFlow.h"
#include "library/store/ImportCheck.h"
#include "library/store/RecordingStore.h"

#include <QCoroFuture>

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>

namespace cli {

QCoro::Task<int> importFiles(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    const std::optional<QString> givenDate = options.value(QStringLiteral("--date"));
    const std::optional<QString> givenTime = options.value(QStringLiteral("--time"));
    // The clock is read once, so the default date, the default time and the wording for duplicates
    // agree even if midnight passes during the run.
    const QDateTime now = context.clock().now();
    QDate date = now.date();
    QTime time = now.time();
    if (givenDate)
        date = QDate::fromString(dayArgument(*givenDate, command), QStringLiteral("yyyy-MM-dd"));
    // One option alone takes its other half from the clock: --date 2025-03-07 given at 14:20 means
    // 2025-03-07 14:20. A time such as 25:00 parses to an invalid QTime and is refused before any
    // file is looked at.
    if (givenTime) {
        time = QTime::fromString(*givenTime, QStringLiteral("HH:mm"));
        if (!time.isValid())
            throw UsageError(QStringLiteral("时间须写成 HH:MM，例如 09:30：%1").arg(*givenTime), command);
    }
    const QString source = options.value(QStringLiteral("--source")).value_or(QStringLiteral("录音卡"));
    const bool transcribing = !options.has(QStringLiteral("--no-transcribe"));
    const bool again = options.has(QStringLiteral("--again"));
    QStringList files;
    for (const QString &file : options.positional)
        files.append(QFileInfo(file).absoluteFilePath());

    context.catalogue(); // tells of damaged records before the import
    // Each file's own time, and whether the library has it already.
    QFuture<QList<ImportCandidate>> checking = ImportCheck::checkOffThread(files, context.locations().library(), context.sharedCatalogue());
    const QList<ImportCandidate> candidates = co_await checking;
    const bool oneTime = givenDate || givenTime;
    // Built from all files, duplicates included, because the loop below reads it with the
    // candidate's index. Leaving skipped files out here would shift the times of the files after
    // them.
    const QList<ImportFlow::Item> atOneTime = ImportFlow::atOneTime(files, QDateTime(date, time));
    QList<ImportFlow::Item> items;
    QStringList skipped;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const ImportCandidate &candidate = candidates.at(i);
        if (candidate.duplicate() && !again) {
            skipped.append(QFileInfo(candidate.file).fileName() + QStringLiteral("  ")
                           + ImportCheck::duplicateText(candidate, now.date()));
            continue;
        }
        if (oneTime) {
            items.append(atOneTime.at(i));
        } else {
            const QDateTime moment = candidate.time.moment;
            items.append({candidate.file, Day::key(moment), moment.toString(QStringLiteral("HH:mm")), candidate.time.source});
        }
    }
    if (!skipped.isEmpty())
        err(skipped.join(QLatin1Char('\n')));
    // Nothing but duplicates counts as success, and returning here means such a run does not ask
    // for a speech model.
    if (items.isEmpty())
        co_return success;

    // Comes before the import so that a missing model or a failed download leaves the library
    // without these files, and the same command can be repeated.
    if (transcribing) {
        QCoro::Task<int> ensuring = ensureSpeech(context, true);
        const int ready = co_await ensuring;
        if (ready != success)
            co_return ready;
    }

    err(QStringLiteral("正在导入…"));
    QCoro::Task<ImportFlow::Outcome> importing =
        ImportFlow::run(items, source, context.locations().library(), context.locations().pendingImport(), context.clock());
    const ImportFlow::Outcome outcome = co_await importing;
    if (!outcome.errors.isEmpty())
        err(outcome.errors.join(QLatin1Char('\n')));
    // Starts true so that --no-transcribe, or an import that added nothing, does not count as a
    // failed transcription.
    bool transcribed = true;
    if (transcribing && !outcome.added.isEmpty()) {
        QCoro::Task<bool> running = transcribeAll(context, outcome.added);
        transcribed = co_await running;
    }
    // What this run imported, in library order; other runs may be importing into the same library.
    QList<Recording> added = outcome.added;
    RecordingStore::sort(added);
    for (const Recording &recording : std::as_const(added))
        out(row({recording.id, recording.date, recording.time, recording.title}));
    // One bad file fails the status without hiding the others: of three files with one error, two
    // are still transcribed and listed, and the command returns failed.
    co_return outcome.errors.isEmpty() && transcribed ? success : failed;
}

Spec importCommand()
{
    // At least one file and no upper limit. --yes is read by ensureSpeech, not by importFiles. As
    // --model is not accepted here, the stored preference decides the speech model.
    return {QStringLiteral("import"), {QStringLiteral("--date"), QStringLiteral("--time"), QStringLiteral("--source")},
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
                       "每段新录音输出一行：标识、日期、时间、标题；导入失败或已在库中而跳过的文件在标准错误输出一行。"),
        {{QStringLiteral("import FILE..."), QStringLiteral("导入录音（默认在本机转写）")}},
        &importFiles};
}

} // namespace cli
