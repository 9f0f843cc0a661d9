#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "library/LocalModel.h"
#include "records/RecordingError.h"
#include "library/RecordingStore.h"
#include "library/ServiceModel.h"
#include "library/Transcription.h"

#include <QFileInfo>

#include <exception>
#include <functional>

namespace cli {

namespace {

// The two models of this build, analysis first.
QList<LocalModel> buildModels()
{
    return {LocalModel{LocalModel::Kind::analysis, {ServiceModel::release()}},
            LocalModel{LocalModel::Kind::speech, RecordingStore::speechModelFiles()}};
}

QList<ServiceModel> notInstalled(const QString &root, QList<ServiceModel> models)
{
    models.removeIf([&root](const ServiceModel &m) { return ServiceModel::installed(root, m); });
    return models;
}

QCoro::Task<int> install(Context &context, QList<ServiceModel> models)
{
    const QString root = context.locations().root;
    const std::function<void(const QString &)> progress = &err;
    for (ServiceModel &model : models)
        model = ModelHub::apply(model, context.preferences());
    std::exception_ptr failure;
    try {
        QCoro::Task<> preparing = ServiceModel::prepareAll(root, models, progress);
        co_await preparing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            err(errorText(error));
        }
        co_return failed;
    }
    co_return success;
}

// What the install leaves: the models asked for that are there now, and the ones that
// are still missing, with how to get them.
QString installedLine(const QString &root, bool speech, bool llm)
{
    QStringList there;
    QStringList missing;
    for (const LocalModel &model : buildModels()) {
        const bool asked = model.kind == LocalModel::Kind::speech ? speech || !llm : llm || !speech;
        if (model.files.isEmpty())
            continue;
        if (model.missing(root).isEmpty())
            there.append(model.name());
        else if (!asked)
            missing.append(model.name() + (model.kind == LocalModel::Kind::speech
                                               ? QStringLiteral("（norva model install --speech --yes）")
                                               : QStringLiteral("（norva model install --llm --yes）")));
    }
    QString line = QStringLiteral("已安装：") + there.join(QStringLiteral("、")) + QStringLiteral("。");
    if (!missing.isEmpty())
        line += QStringLiteral("尚未安装：") + missing.join(QStringLiteral("、")) + QStringLiteral("。");
    return line;
}

} // namespace

int model(Context &context)
{
    throw UsageError(QStringLiteral("请指明 status、install、remove 或 source。"), context.options().command);
}

int modelStatus(Context &context)
{
    const QString root = context.locations().root;
    for (const LocalModel &model : buildModels()) {
        if (model.files.isEmpty()) {
            out(model.name() + QStringLiteral("\t本版本尚未提供"));
            continue;
        }
        const ModelStatus status = model.status(root);
        out(QStringList{status.name, LocalModel::text(status.state), megabytes(status.onDisk), megabytes(status.bytes),
                        status.place}
                .join(QLatin1Char('\t')));
    }
    return success;
}

int modelRemove(Context &context)
{
    const CommandOptions &options = context.options();
    const bool speech = options.has(QStringLiteral("--speech"));
    const bool llm = options.has(QStringLiteral("--llm"));
    if (!speech && !llm)
        throw UsageError(QStringLiteral("请指明 --llm 或 --speech。"), options.command);
    const QString root = context.locations().root;
    for (const LocalModel &model : buildModels()) {
        if ((model.kind == LocalModel::Kind::analysis && !llm) || (model.kind == LocalModel::Kind::speech && !speech))
            continue;
        model.remove(root);
        out(model.name() + QStringLiteral("已移除。"));
    }
    return success;
}

int modelSource(Context &context)
{
    const CommandOptions &options = context.options();
    if (!options.positional.isEmpty())
        ModelHub::set(context.preferences(), ModelHub::parse(options.positional.first()));
    out(ModelHub::current(context.preferences()).toString());
    return success;
}

QCoro::Task<int> modelInstall(Context &context)
{
    const CommandOptions &options = context.options();
    const bool speech = options.has(QStringLiteral("--speech"));
    const bool llm = options.has(QStringLiteral("--llm"));
    const QList<ServiceModel> speechFiles = RecordingStore::speechModelFiles();
    if (speech && speechFiles.isEmpty()) {
        err(QStringLiteral("本版本尚未提供中文转写模型。"));
        co_return failed;
    }
    if (const std::optional<QString> from = options.value(QStringLiteral("--from"))) {
        if (speech == llm)
            throw UsageError(QStringLiteral("从本地文件安装时请只指明 --llm 或 --speech 之一。"), options.command);
        const LocalModel model = buildModels().at(llm ? 0 : 1);
        err(QStringLiteral("正在检查本机模型…"));
        // Nothing else runs meanwhile, so the reading of every byte may block here.
        model.installFrom(context.locations().root, QFileInfo(*from).absoluteFilePath());
        out(model.name() + QStringLiteral("已安装。"));
        co_return success;
    }
    QList<ServiceModel> models;
    if (llm || !speech)
        models.append(ServiceModel::release());
    if (speech || !llm)
        models += speechFiles;
    if (!options.has(QStringLiteral("--yes"))) {
        models = notInstalled(context.locations().root, models);
        if (models.isEmpty()) {
            out(installedLine(context.locations().root, speech, llm));
            co_return success;
        }
        qint64 bytes = 0;
        QStringList hosts;
        for (const ServiceModel &m : models) {
            bytes += m.bytes;
            if (!hosts.contains(ModelHub::apply(m, context.preferences()).host()))
                hosts.append(ModelHub::apply(m, context.preferences()).host());
        }
        QStringList again = context.arguments();
        again.append(QStringLiteral("--yes"));
        err(QStringLiteral("需从 %1 下载约 %2。同意下载请运行：norva %3\n"
                           "已有模型文件时：norva model install --llm --from 文件.gguf 或 --speech --from 文件夹。"
                           "改用镜像：norva model source 地址。")
                .arg(hosts.join(QStringLiteral("、")), megabytes(bytes), again.join(QLatin1Char(' '))));
        co_return failed;
    }
    QCoro::Task<int> installing = install(context, models);
    const int status = co_await installing;
    if (status == success)
        out(installedLine(context.locations().root, speech, llm));
    co_return status;
}

QCoro::Task<int> ensureSpeech(Context &context, bool importing)
{
    const bool consent = context.options().has(QStringLiteral("--yes"));
    const QList<ServiceModel> missing = notInstalled(context.locations().root, RecordingStore::speechModelFiles());
    // Without any model in this build the transcription says itself that speech is unavailable.
    if (missing.isEmpty())
        co_return success;
    if (!consent) {
        err(QStringLiteral("中文转写模型尚未下载：请先运行 norva model install --speech --yes，或在命令后加上 --yes")
            + (importing ? QStringLiteral("，或用 --no-transcribe 只导入。") : QStringLiteral("。"))
            + QStringLiteral("已有模型文件时：norva model install --speech --from 文件夹。"));
        co_return failed;
    }
    QCoro::Task<int> installing = install(context, missing);
    const int status = co_await installing;
    co_return status;
}

} // namespace cli
