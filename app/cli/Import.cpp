#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "desk/Desk.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>

namespace cli {

QCoro::Task<int> importFiles(Context &context)
{
    const CommandOptions &options = context.options();
    Desk &desk = context.desk();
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
        QCoro::Task<int> checking = ensureSpeech(options.has(QStringLiteral("--yes")), true);
        const int ready = co_await checking;
        if (ready != success)
            co_return ready;
    }

    context.loadLibrary(); // tells of damaged records before the import

    const int settledBefore = context.settled();
    desk.setImports(files);
    QCoro::Task<> adding = desk.addFiles(QDateTime(date, time), source, transcribing);
    co_await adding;
    const bool failures = context.reportError();
    // What this run imported; other runs may be importing into the same library.
    const QStringList imported = desk.lastImported();
    for (const Recording &recording : desk.records()) {
        if (imported.contains(recording.id))
            out(row({recording.id, recording.date, recording.time, recording.title}));
    }
    QCoro::Task<> settling = context.settle(settledBefore);
    co_await settling;
    desk.setError(std::nullopt);
    co_return failures ? failed : success;
}

} // namespace cli
