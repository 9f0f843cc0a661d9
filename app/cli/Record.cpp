/*
 * Records from the microphone until a signal, the time limit or an interruption ends it, then
 * prints one row for what was kept. The options are checked and the speech model made ready before
 * the capture starts, so a refusal there leaves no new recording behind. Signals, the limit and
 * interruptions meet in one flag, which a loop looks at about every 100 ms. What was kept then
 * goes to transcribeAll unless --no-transcribe was given. The clock, the spoken lines and problems
 * go to standard error.
 */
#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "desk/flows/CaptureFlow.h"
#include "desk/flows/TranscriptionQueue.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

// At file level because a signal handler is given nothing but the signal number: askedToStop
// writes to [1], and the notifier in record watches [0]. Both are -1 until pipe2 has filled them.
int stopPipe[2] = {-1, -1};

// Runs in signal context, so it keeps to write and signal, which may be called there. Setting the
// flag is left to the event loop, which the byte wakes.
void askedToStop(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
    // A second Ctrl-C ends the process at once, as it would any other program.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// Whole seconds, rounded down, as HH:MM:SS: 3725.9 becomes 3725, which gives 1, 62 % 60 = 2 and 5,
// so 01:02:05.
QString elapsed(double seconds)
{
    const qint64 whole = qint64(std::floor(seconds));
    return QStringLiteral("%1:%2:%3").arg(whole / 3600, 2, 10, QLatin1Char('0')).arg(whole / 60 % 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace {

QCoro::Task<int> record(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    std::optional<double> seconds;
    if (const std::optional<QString> given = options.value(QStringLiteral("--seconds"))) {
        bool number = false;
        seconds = given->toDouble(&number);
        if (!number || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > Recording::maxSeconds)
            throw UsageError(QStringLiteral("--seconds 须是正的秒数：%1").arg(*given), command);
    }
    const bool transcribing = !options.has(QStringLiteral("--no-transcribe"));
    const bool live = options.has(QStringLiteral("--transcribe"));
    if (live && !transcribing)
        throw UsageError(QStringLiteral("--transcribe 和 --no-transcribe 不能一起用。"), command);
    if (transcribing) {
        QCoro::Task<int> ensuring = ensureSpeech(context, true);
        const int ready = co_await ensuring;
        if (ready != success)
            co_return ready;
    }
    // What a recording cut off before left, before this one starts beside it.
    for (const QString &line : mendCutOff(context.catalogue().withCaptures(), context.locations().library()))
        err(line);

    CaptureFlow flow(context.locations().library(), context.clock());
    // When live transcription is not available the recording still goes ahead; transcribing stays
    // true, so transcribeAll is run on it afterwards.
    if (live) {
        const RecordingStore::SpeechModel model = speechModelFor(context);
        if (RecordingStore::speechAvailable(context.locations(), model.files()))
            flow.transcribeLive(LiveSpeech{context.locations(), model.folder, context.preferences().speechWords(), TranscriptionQueue::cores()});
        else
            err(QStringLiteral("本机中文转写不可用，录完后再转写。"));
    }
    const std::optional<Recording> begun = flow.start(options.value(QStringLiteral("--title")).value_or(QString()),
                                                      options.value(QStringLiteral("--source")).value_or(QString()));
    if (!begun) {
        err(flow.problem());
        co_return failed;
    }

    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        err(QStringLiteral("无法设置 Ctrl-C 的处理。"));
        co_return failed;
    }
    QSocketNotifier stopNotifier(stopPipe[0], QSocketNotifier::Read);
    // Set only now that the pipe is open and watched, since the handler writes to it.
    std::signal(SIGINT, askedToStop);
    std::signal(SIGTERM, askedToStop);
    err(seconds ? QStringLiteral("正在录音「%1」，录满 %2 秒或按 Ctrl-C 结束。").arg(begun->title).arg(*seconds)
                : QStringLiteral("正在录音「%1」，按 Ctrl-C 结束。").arg(begun->title));

    bool stopping = false;
    // The limit is a count of samples, rounded to the nearest. The loop below does not compare
    // times itself: limitReached is what ends it.
    if (seconds)
        flow.capture().setLimit(qint64(std::llround(*seconds * Capture::sampleRate)));
    QObject::connect(&flow.capture(), &Capture::limitReached, &flow, [&stopping] { stopping = true; });
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &flow, [&stopping] { stopping = true; });
    QObject::connect(&flow, &CaptureFlow::interrupted, &flow, [&stopping](const QString &message) {
        err(message);
        stopping = true;
    });
    // Without a window to press 继续 in, a lost input or a sleep is waited out: it goes on
    // when an input is there again.
    QString told;
    QObject::connect(&flow.capture(), &Capture::stateChanged, &flow, [&flow, &told] {
        const QString problem = flow.capture().problem();
        if (!problem.isEmpty() && problem != told)
            err(told = problem);
        if (problem.isEmpty())
            told.clear();
    });
    const bool terminal = ::isatty(STDERR_FILENO);
    // Each line as it is heard, on stderr beside the time, so that stdout keeps to the row.
    qsizetype said = 0;
    // The signal brings the whole recording, so said remembers how many segments are printed: with
    // 1 said and 3 present, the second and third are written.
    QObject::connect(&flow, &CaptureFlow::recordingChanged, &flow, [&said, terminal](const Recording &recording) {
        for (; said < recording.segments.size(); ++said) {
            const Segment &line = recording.segments.at(said);
            if (terminal)
                ::fprintf(stderr, "\r\033[K");
            err(QStringLiteral("%1  %2").arg(elapsed(line.start), line.text));
        }
    });
    QObject::connect(&flow, &CaptureFlow::linesFailed, &flow, [](const QString &message) {
        err(QStringLiteral("边录边转写出错，录完后再转写剩下的部分：%1").arg(message));
    });
    QTimer tick;
    tick.start(100);
    int shown = -1;
    int ticks = 0;
    while (!stopping) {
        co_await qCoro(&tick, &QTimer::timeout);
        Capture &capture = flow.capture();
        // ticks goes up only while the capture is paused over a problem, as && stops at the first
        // false test. So resume is tried at every 20th such tick, about every 2 seconds, and a
        // pause without a problem is left alone.
        if (capture.state() == Capture::State::Paused && !capture.problem().isEmpty() && ++ticks % 20 == 0)
            capture.resume();
        if (terminal && int(capture.seconds()) != shown) {
            shown = int(capture.seconds());
            ::fprintf(stderr, "\r录音中 %s", elapsed(capture.seconds()).toLocal8Bit().constData());
            ::fflush(stderr);
        }
    }
    if (terminal)
        ::fprintf(stderr, "\n");

    QCoro::Task<std::optional<Recording>> closing = flow.stop();
    const std::optional<Recording> kept = co_await closing;
    // The handlers go before the pipe is closed, so that none can write to a descriptor that is
    // closed or already used for something else.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    if (!kept) {
        err(flow.problem().isEmpty() ? QStringLiteral("没有录下声音。") : flow.problem());
        co_return failed;
    }
    bool transcribed = true;
    if (transcribing) {
        QCoro::Task<bool> running = transcribeAll(context, {*kept});
        transcribed = co_await running;
    }
    // Printed even when transcription failed: the recording is kept, and the return value carries
    // the failure.
    out(row({kept->id, kept->date, kept->time, kept->title}));
    co_return transcribed ? success : failed;
}

} // namespace

// A new option belongs in the first list when record reads it with options.value, in the second
// when it asks options.has.
Spec recordCommand()
{
    return {QStringLiteral("record"), {QStringLiteral("--title"), QStringLiteral("--source"), QStringLiteral("--seconds")},
        {QStringLiteral("--transcribe"), QStringLiteral("--no-transcribe"), QStringLiteral("--yes")}, 0, 0,
        QStringLiteral("用法：norva record [--title 标题] [--source 来源] [--seconds N] [--transcribe | --no-transcribe] [--yes]\n"
                       "用默认的录音设备录一段今天的录音，从现在开始；按 Ctrl-C 结束。录音随录随存，\n"
                       "进程意外结束时，下次启动（窗口或 norva transcribe --pending）保留已经录下的部分。\n"
                       "  --title          标题，默认“录音 HH:MM”\n"
                       "  --source         录音来源，默认“本机录音”\n"
                       "  --seconds N      录满 N 秒（暂停的时间不算）就结束\n"
                       "  --transcribe     边录边转写：每段话说完就转写，文字随录随出（写到标准错误），\n"
                       "                   录完后只转写剩下的部分\n"
                       "  --no-transcribe  录完后不在本机转写\n"
                       "  --yes            需要时同意下载中文转写模型\n"
                       "录完输出一行：标识、日期、时间、标题。设备断开或电脑休眠时暂停，设备回来后接着录。"),
        {{QStringLiteral("record"), QStringLiteral("用这台电脑的麦克风录音（默认录完后在本机转写）")}},
        &record};
}

} // namespace cli
