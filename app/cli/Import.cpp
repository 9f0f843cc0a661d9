#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "desk/ImportFlow.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>

namespace cli {

QCoro::Task<int> importFiles(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    QDate date = QDate::currentDate();
    QTime time = QTime::currentTime();
    if (const auto given = options.value(QStringLiteral("--date")))
        date = QDate::fromString(dayArgument(*given, command), QStringLiteral("yyyy-MM-dd"));
    if (const auto given = options.value(QStringLiteral("--time"))) {
        time = QTime::fromString(*given, QStringLiteral("HH:mm"));
        if (!time.isValid())
            throw UsageError(QStringLiteral("时间须写成 HH:MM，例如 09:30：%1").arg(*given), command);
    }
    const QString source = options.value(QStringLiteral("--source")).value_or(QStringLiteral("录音卡"));
    const bool transcribing = !options.has(QStringLiteral("--no-transcribe"));
    QStringList files;
    for (const QString &file : options.positional)
        files.append(QFileInfo(file).absoluteFilePath());

    if (transcribing) {
        QCoro::Task<int> checking = ensureSpeech(context, true);
        const int ready = co_await checking;
        if (ready != success)
            co_return ready;
    }

    context.loadLibrary(); // tells of damaged records before the import
    err(QStringLiteral("正在导入…"));
    QCoro::Task<ImportFlow::Outcome> importing =
        ImportFlow::run(files, date.toString(QStringLiteral("yyyy-MM-dd")), time.toString(QStringLiteral("HH:mm")),
                        source, context.locations().library(), context.locations().pendingImport());
    const ImportFlow::Outcome outcome = co_await importing;
    if (!outcome.errors.isEmpty())
        err(outcome.errors.join(QLatin1Char('\n')));
    bool transcribed = true;
    if (transcribing && !outcome.added.isEmpty()) {
        QCoro::Task<bool> running = transcribeAll(context, outcome.added);
        transcribed = co_await running;
    }
    // What this run imported, in library order; other runs may be importing into the same library.
    for (const Recording &recording : context.loadLibrary()) {
        if (Recording::find(outcome.added, recording.id))
            out(row({recording.id, recording.date, recording.time, recording.title}));
    }
    co_return outcome.errors.isEmpty() && transcribed ? success : failed;
}

} // namespace cli
