#include "Agent.h"

#include "analysis/Request.h"
#include "library/base/NodeEnvironment.h"
#include "library/base/OffThread.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <exception>
#include <filesystem>
#include <system_error>
#include <variant>

namespace {

[[noreturn]] void failWith(const QString &description)
{
    throw std::runtime_error(description.toStdString());
}

void createRoot(const QString &root)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(root).toStdString()), error);
    if (error)
        failWith(QStringLiteral("%1：%2").arg(root, QString::fromLocal8Bit(error.message())));
}

// An engine that quits without reading all of its input leaves the rest unwritten;
// Qt does not always name that as a write error, so say it ourselves then.
QString writeFailure(const QProcess &process)
{
    if (process.error() == QProcess::WriteError)
        return process.errorString();
    return QStringLiteral("分析请求没能全部写给分析服务（%1）。").arg(process.errorString());
}

// The blocking part; runs on a pool thread, where QProcess's waitFor* calls need no event loop.
ResultPage runBlocking(const Request &request, const Locations &locations)
{
    const QByteArray input = request.toJsonBytes();
    createRoot(locations.root);

    QProcess process;
    process.setProgram(locations.executableFolder + QStringLiteral("/node"));
    process.setArguments({locations.resources + QStringLiteral("/native-agent.mjs"), locations.root});
    process.setWorkingDirectory(locations.root);
    process.setProcessEnvironment(nodeEnvironment(locations.root));
    process.setStandardErrorFile(QProcess::nullDevice());
    endWithParent(process);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        failWith(process.errorString());

    // The whole request goes in before we wait for the answer; QProcess keeps draining
    // the engine's output meanwhile, so neither side can stall on a full pipe.
    if (process.write(input) != input.size())
        failWith(process.errorString());
    while (process.bytesToWrite() > 0) {
        if (!process.waitForBytesWritten(-1)) {
            const QString failure = writeFailure(process);
            // The engine is never killed: let it end on its own before we report.
            process.closeWriteChannel();
            process.waitForFinished(-1);
            failWith(failure);
        }
    }
    process.closeWriteChannel();

    // waitForFinished keeps reading stdout into the process's buffer until the engine exits.
    if (!process.waitForFinished(-1) && process.state() != QProcess::NotRunning)
        failWith(process.errorString());
    if (process.error() == QProcess::ReadError)
        failWith(process.errorString());
    const QByteArray output = process.readAllStandardOutput();

    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw RecordingError(Agent::failureMessage());
    try {
        return ResultPage::fromJsonBytes(output);
    } catch (const ResultDecodingError &) {
        throw RecordingError(Agent::failureMessage());
    }
}

QFuture<Outcome<ResultPage>> start(const QString &action, const QList<Recording> &records,
                                   const std::optional<QString> &question,
                                   const std::optional<QString> &templateName, bool allowRemote,
                                   const Locations &locations)
{
    // Everything is copied into the job: the caller's values need not outlive the call.
    return offThread(childWaits(), [request = Request::make(action, records, question, templateName, allowRemote),
                      where = locations] { return runBlocking(request, where); });
}

} // namespace

namespace Agent {

QCoro::Task<ResultPage> run(QString action, QList<Recording> records,
                            std::optional<QString> question, std::optional<QString> templateName,
                            bool allowRemote, const Locations &locations)
{
    // A named local (see offThread).
    QFuture<Outcome<ResultPage>> job = start(action, records, question, templateName, allowRemote, locations);
    Outcome<ResultPage> outcome = co_await job;
    co_return unwrap(std::move(outcome));
}

} // namespace Agent
