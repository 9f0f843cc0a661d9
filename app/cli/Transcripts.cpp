#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "desk/Desk.h"
#include "library/TextFile.h"
#include "records/RecordingError.h"
#include "records/TranscriptText.h"

#include <QFile>

namespace cli {

QCoro::Task<int> transcribe(Context &context)
{
    const CommandOptions &options = context.options();
    Desk &desk = context.desk();
    const QString command = options.command;
    const std::optional<QString> day = options.value(QStringLiteral("--day"));
    if (day && !options.positional.isEmpty())
        throw UsageError(QStringLiteral("请只给出录音标识或 --day 之一。"), command);
    if (!day && options.positional.isEmpty())
        throw UsageError(QStringLiteral("缺少参数。"), command);
    if (day)
        dayArgument(*day, command);

    const QList<Recording> recordings = context.loadLibrary();
    QList<Recording> chosen;
    if (day) {
        for (const Recording &recording : recordings) {
            if (recording.date == *day)
                chosen.append(recording);
        }
        if (chosen.isEmpty()) {
            err(emptyDay(*day));
            co_return failed;
        }
    } else {
        for (const QString &id : options.positional) {
            const auto recording = findRecording(recordings, id);
            if (!recording) {
                err(noRecording(id));
                co_return failed;
            }
            chosen.append(*recording);
        }
    }

    QCoro::Task<int> checking = ensureSpeech(options.has(QStringLiteral("--yes")), false);
    const int ready = co_await checking;
    if (ready != success)
        co_return ready;

    bool failures = false;
    if (day) {
        int before = context.settled();
        desk.load(Day::parse(*day), std::nullopt, false);
        if (context.reportError())
            co_return failed;
        QCoro::Task<> waiting = context.settle(before);
        co_await waiting;
        desk.setError(std::nullopt); // the excerpt report is not what was asked for
        before = context.settled();
        QCoro::Task<> running = desk.transcribePending();
        co_await running;
        failures = context.reportError();
        QCoro::Task<> settling = context.settle(before);
        co_await settling;
    } else {
        const qsizetype n = chosen.size();
        for (qsizetype i = 0; i < n; ++i) {
            const Recording &recording = chosen.at(i);
            if (n > 1)
                err(QStringLiteral("%1 / %2 · %3").arg(i + 1).arg(n).arg(recording.title));
            const int before = context.settled();
            QCoro::Task<> running = desk.transcribe(recording);
            co_await running;
            failures = context.reportError() || failures;
            QCoro::Task<> settling = context.settle(before);
            co_await settling;
        }
    }
    desk.setError(std::nullopt);

    const QList<Recording> after = context.loadLibrary();
    for (const Recording &recording : chosen) {
        if (const auto now = findRecording(after, recording.id))
            out(row({now->id, now->title, stateText(*now)}));
    }
    co_return failures ? failed : success;
}

QCoro::Task<int> transcript(Context &context)
{
    const CommandOptions &options = context.options();
    Desk &desk = context.desk();
    const QString id = options.positional.first();
    const QList<Recording> recordings = context.loadLibrary();
    const auto recording = findRecording(recordings, id);
    if (!recording) {
        err(noRecording(id));
        co_return failed;
    }
    const std::optional<QString> file = options.value(QStringLiteral("--set"));
    if (!file) {
        if (!recording->segments.isEmpty())
            out(TranscriptText::format(recording->segments));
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
    try {
        updated.segments = TranscriptText::parse(text, recording->duration);
    } catch (const RecordingError &error) {
        err(error.message());
        co_return failed;
    }
    updated.method = QStringLiteral("已校对");
    updated.failure.reset();

    const int before = context.settled();
    desk.update(updated);
    const bool failures = context.reportError();
    QCoro::Task<> settling = context.settle(before);
    co_await settling;
    desk.setError(std::nullopt);
    co_return failures ? failed : success;
}

} // namespace cli
