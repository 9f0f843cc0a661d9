/*
 * Puts recordings through transcription on this machine, and prints, exports, replaces or restores
 * the text of one. transcribe settles which recordings are meant and whether they may be replaced,
 * has the speech model made ready, and hands them to transcribeAll, which drives a
 * TranscriptionQueue until its jobs are done. transcript starts no transcription: it loads one
 * recording and either writes its text out or saves a changed copy to the library. Progress and
 * failures go to standard error, rows and texts to standard output.
 */
#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "desk/flows/CaptureFlow.h"
#include "desk/flows/TranscriptionQueue.h"
#include "library/base/AtomicFile.h"
#include "library/store/RecordingStore.h"
#include "library/speech/Transcription.h"
#include "library/base/TextFile.h"
#include "records/RecordingError.h"
#include "records/TranscriptText.h"

#include <QFile>

namespace cli {

// Returns true when no failure was gathered. Failures come from two sides: enqueue returns some at
// once, and finished brings others as jobs end.
QCoro::Task<bool> transcribeAll(Context &context, QList<Recording> recordings, bool resume)
{
    const RecordingStore::SpeechModel model = speechModelFor(context);
    TranscriptionQueue queue(context.locations(), model.files(), model.folder, context.clock());
    queue.setWords(context.preferences().speechWords());
    QString told;
    // told holds the last text, so a change of jobs that leaves the text the same prints nothing.
    QObject::connect(&queue, &TranscriptionQueue::jobsChanged, &queue, [&queue, &told] {
        if (const QString text = queue.text(); !text.isEmpty() && text != told)
            err(told = text);
    });
    QStringList failures;
    // Connected before the first job goes in, so that no result can come unheard.
    QObject::connect(&queue, &TranscriptionQueue::finished, &queue,
                     [&failures](const Recording &, const std::optional<QString> &failure) {
                         if (failure)
                             failures.append(*failure);
                     });
    if (resume)
        queue.resume(context.catalogue().withJobs());
    failures += queue.enqueue(recordings);
    // Collected after both resume and enqueue, so that the wait covers jobs taken up again as well
    // as new ones.
    QStringList ids;
    for (const QueuedTranscription &job : queue.jobs())
        ids.append(job.id);
    QCoro::Task<> running = queue.done(ids);
    co_await running;
    if (!failures.isEmpty())
        err(failures.join(QLatin1Char('\n')));
    co_return failures.isEmpty();
}

// Picks recordings by ID, by day or from unfinished jobs, and needs exactly one of the three. The
// checks that can refuse the run come before the first job is queued.
QCoro::Task<int> transcribe(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    const std::optional<QString> day = options.value(QStringLiteral("--day"));
    const bool pending = options.has(QStringLiteral("--pending"));
    if (day && !options.positional.isEmpty())
        throw UsageError(QStringLiteral("请只给出录音标识或 --day 之一。"), command);
    if (pending && (day || !options.positional.isEmpty()))
        throw UsageError(QStringLiteral("--pending 不能和录音标识或 --day 一起用。"), command);
    if (!day && !pending && options.positional.isEmpty())
        throw UsageError(QStringLiteral("缺少参数。"), command);
    if (day)
        dayArgument(*day, command);

    // chosen gets the rows at the end, queued is what transcribeAll is given. For a day of 3
    // recordings with 1 transcribed, 2 are queued and 3 printed. With --pending queued stays
    // empty, since transcribeAll then takes the jobs from the catalogue itself.
    QList<Recording> chosen;
    QList<Recording> queued;
    if (pending) {
        // A recording cut off by a crash is closed first, with what it had recorded.
        for (const QString &line : mendCutOff(context.catalogue().withCaptures(), context.locations().library()))
            err(line);
        // A window (or another command) that runs finishes its own jobs.
        qsizetype elsewhere = 0;
        for (const Recording &recording : context.catalogue().withJobs()) {
            if (recording.job && TranscriptionQueue::heldElsewhere(recording))
                ++elsewhere;
            else if (recording.job)
                chosen.append(recording);
        }
        if (elsewhere > 0)
            err(QStringLiteral("有 %1 段录音正在由另一个 Norva（窗口或命令行）转写，留给它完成。").arg(elsewhere));
        // Nothing left to take up counts as success, and ends before the speech model is asked
        // for.
        if (chosen.isEmpty())
            co_return success;
    } else if (day) {
        chosen = context.loadDays(*day, *day);
        if (chosen.isEmpty()) {
            err(emptyDay(*day));
            co_return failed;
        }
        // As the window's 本机转写 of a day: what has no transcript yet.
        queued = chosen;
        queued.removeIf([](const Recording &r) { return !r.segments.isEmpty(); });
    } else {
        // One unknown ID ends the command before any recording is queued. Unlike with --day,
        // recordings that already have a transcript are queued too.
        for (const QString &id : options.positional) {
            const auto recording = context.loadOne(id);
            if (!recording) {
                err(noRecording(id));
                co_return failed;
            }
            chosen.append(*recording);
        }
        queued = chosen;
    }
    // As the window asks: the user's own corrections are replaced only when they agree.
    if (!options.has(QStringLiteral("--replace"))) {
        // One proofread recording stops the whole batch before it starts. With --pending the list
        // is empty, so nothing is asked.
        for (const Recording &recording : queued) {
            if (recording.proofread()) {
                err(recording.id + QStringLiteral("\t") + recording.title + QStringLiteral("：") + Recording::proofreadWarning()
                    + QStringLiteral("同意替换请加上 --replace；替换前的文字会留着，norva transcript ID --restore 可以换回。"));
                co_return failed;
            }
        }
    }

    // Left until the choice is settled, so that an unknown ID, an empty day or a refused
    // replacement ends the command before a model is asked for.
    QCoro::Task<int> checking = ensureSpeech(context, false);
    const int ready = co_await checking;
    if (ready != success)
        co_return ready;

    QCoro::Task<bool> running = transcribeAll(context, queued, pending);
    const bool done = co_await running;

    // chosen holds what was loaded before the run, so each recording is loaded again for its new
    // state; one that is gone gets no row. The rows are printed after failures too.
    for (const Recording &recording : chosen) {
        if (const auto now = context.loadOne(recording.id))
            out(row({now->id, now->title, stateText(*now)}));
    }
    co_return done ? success : failed;
}

// Does one thing per run, tried in this order: restore, print, export, replace from a file. The ID
// is taken with first(), so one positional must be there.
QCoro::Task<int> transcript(Context &context)
{
    const CommandOptions &options = context.options();
    const QString id = options.positional.first();
    const auto recording = context.loadOne(id);
    if (!recording) {
        err(noRecording(id));
        co_return failed;
    }
    if (options.has(QStringLiteral("--restore"))) {
        // The change is made on a copy, which is saved only when there was a text to put back.
        Recording restored = *recording;
        if (!restored.restoreReplaced()) {
            err(QStringLiteral("这段录音没有可以换回的文字。"));
            co_return failed;
        }
        RecordingStore::save(restored, context.locations().library());
        co_return success;
    }
    const std::optional<QString> file = options.value(QStringLiteral("--set"));
    const std::optional<QString> format = options.value(QStringLiteral("--format"));
    const std::optional<QString> saveTo = options.value(QStringLiteral("--out"));
    if (file && (format || saveTo))
        throw UsageError(QStringLiteral("--set 不能和 --format、--out 一起用。"), options.command);
    if (format && !TranscriptText::formats().contains(format->toLower()))
        throw UsageError(QStringLiteral("没有这种格式：%1。可选：txt、srt、vtt。").arg(*format), options.command);
    if (saveTo && saveTo->isEmpty())
        throw UsageError(QStringLiteral("选项 --out 需要一个文件名。"), options.command);
    // An empty transcript prints nothing, not even a blank line, and is still a success.
    if (!file && !format && !saveTo) {
        if (!recording->segments.isEmpty())
            out(TranscriptText::format(recording->segments));
        co_return success;
    }
    if (!file) {
        // Without --format there must be an --out here, as the case of neither has returned above,
        // so saveTo can be read.
        const QString kind = format ? format->toLower() : TranscriptText::formatOf(*saveTo);
        const QString text = TranscriptText::exported(recording->segments, recording->duration, kind);
        if (saveTo)
            AtomicFile::write(*saveTo, text.toUtf8());
        else
            out(text);
        co_return success;
    }

    QString text;
    try {
        if (*file == QLatin1String("-")) {
            QFile input;
            if (!input.open(stdin, QIODevice::ReadOnly))
                throw RecordingError(QStringLiteral("无法读取标准输入。"));
            text = TextFile::read(input, QStringLiteral("标准输入"));
        } else {
            text = TextFile::read(*file);
        }
    } catch (const RecordingError &error) {
        err(error.message());
        co_return failed;
    }

    // As the record editor saves a text it was given.
    Recording updated = *recording;
    // Parsing comes before the save, so a text that is refused leaves the stored recording as it
    // was.
    try {
        updated.segments = TranscriptText::keepingEnds(TranscriptText::parse(text, recording->duration), recording->segments);
    } catch (const RecordingError &error) {
        err(error.message());
        co_return failed;
    }
    // The new text is marked as proofread, and a failure still noted on the recording is cleared.
    updated.method = TranscriptMethod::proofread;
    updated.failure.reset();

    RecordingStore::save(updated, context.locations().library());
    co_return success;
}

// No positional is required, as --day and --pending go without an ID; transcribe itself throws
// when all three are missing.
Spec transcribeCommand()
{
    return {QStringLiteral("transcribe"), {QStringLiteral("--day"), QStringLiteral("--model")},
        {QStringLiteral("--yes"), QStringLiteral("--pending"), QStringLiteral("--replace")}, 0, -1,
        QStringLiteral("用法：norva transcribe ID... | norva transcribe --day DAY | norva transcribe --pending "
                       "[--model standard|accurate] [--replace] [--yes]\n"
                       "在本机转写这些录音，或这一天所有待转写的录音；进度写到标准错误。\n"
                       "  --pending  完成上次没有转写完的录音（窗口或命令退出时还在排队或转写的）\n"
                       "  --model    这一次用标准（standard）或高精度（accurate）模型，默认用 model use 选的\n"
                       "  --replace  同意替换校对过的文字（替换前的文字留着，可以撤销一步）\n"
                       "  --yes      需要时同意下载中文转写模型"),
        {{QStringLiteral("transcribe ID..."), QStringLiteral("在本机转写这些录音")}, {QStringLiteral("transcribe --day DAY"), QStringLiteral("转写这一天待转写的录音")}, {QStringLiteral("transcribe --pending"), QStringLiteral("完成上次没有转写完的录音")}},
        &transcribe};
}

// One ID and no more, since transcript reads only the first positional.
Spec transcriptCommand()
{
    return {QStringLiteral("transcript"), {QStringLiteral("--set"), QStringLiteral("--format"), QStringLiteral("--out")},
        {QStringLiteral("--restore")}, 1, 1,
        QStringLiteral("用法：norva transcript ID [--format txt|srt|vtt] [--out FILE] | norva transcript ID --set FILE"
                       " | norva transcript ID --restore\n"
                       "输出录音带时间的转写文字，或导出为字幕。\n"
                       "  --format    txt（默认，和编辑器里的文字一样）、srt 或 vtt 字幕；不写时按 --out 的扩展名\n"
                       "  --out FILE  写入文件而不输出\n"
                       "  --set FILE  读入 TXT、SRT 或 VTT 文件（- 为标准输入），检查后保存为“已校对”的转写\n"
                       "  --restore   换回上一次转写替换掉的文字（只能退一步）"),
        {{QStringLiteral("transcript ID"), QStringLiteral("带时间的转写文字（--format srt、vtt 为字幕）")}, {QStringLiteral("transcript ID --set FILE"), QStringLiteral("用 TXT、SRT 或 VTT 文件（- 为标准输入）替换转写")}, {QStringLiteral("transcript ID --restore"), QStringLiteral("换回上一次转写替换掉的文字")}},
        &transcript};
}

} // namespace cli
