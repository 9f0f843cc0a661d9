/*
 * Shows, installs, removes and selects the local models, and gives other commands the speech model
 * they need. The option flags pick from one fixed list of models, and each model's files then
 * decide what is installed, missing or removable. Downloads from both modelInstall and
 * ensureSpeech pass through install(), which applies the configured source and turns failures into
 * an exit status. Without --yes neither of them downloads; they print the command to run instead.
 */
#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "library/models/LocalModel.h"
#include "library/base/ProcessStamp.h"
#include "records/RecordingError.h"
#include "library/store/RecordingStore.h"
#include "library/models/ServiceModel.h"
#include "library/speech/Transcription.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <functional>

namespace cli {

namespace {

using RecordingStore::SpeechModel;
using Choice = SpeechModel::Choice;

// The models of this build, analysis first, then the two speech models.
QList<LocalModel> buildModels()
{
    // modelInstall takes the first two entries as its default set, so the order matters. A model
    // may have an empty file list, which the callers treat as not offered by this build.
    return {LocalModel{LocalModel::Kind::analysis, {ServiceModel::release()}},
            LocalModel{LocalModel::Kind::speech, SpeechModel::of(Choice::standard).files()},
            LocalModel{LocalModel::Kind::accurateSpeech, SpeechModel::of(Choice::accurate).files()}};
}

// Which of the models the options --llm, --speech and --speech-accurate name.
QList<LocalModel> chosenModels(const CommandOptions &options)
{
    // Starts from all models and drops those not named, so the result keeps the order of
    // buildModels() whatever order the options were typed in. With no option it is empty, which
    // modelRemove refuses and modelInstall reads as the default set.
    QList<LocalModel> chosen = buildModels();
    chosen.removeIf([&options](const LocalModel &model) {
        switch (model.kind) {
        case LocalModel::Kind::analysis:
            return !options.has(QStringLiteral("--llm"));
        case LocalModel::Kind::speech:
            return !options.has(QStringLiteral("--speech"));
        case LocalModel::Kind::accurateSpeech:
            return !options.has(QStringLiteral("--speech-accurate"));
        }
        // Reached only by a kind without a case above; such a model is left out, since no option
        // can name it.
        return true;
    });
    return chosen;
}

// Works on its own copy of the list, so the caller's list keeps the installed models too.
QList<ServiceModel> notInstalled(const QString &root, QList<ServiceModel> models)
{
    models.removeIf([&root](const ServiceModel &m) { return ServiceModel::installed(root, m); });
    return models;
}

// Returns success or failed and reports the error itself. The list is taken by value because the
// coroutine changes it and needs it until the download ends, when the caller's list may be gone.
QCoro::Task<int> install(Context &context, QList<ServiceModel> models)
{
    const QString root = context.locations().root;
    const std::function<void(const QString &)> progress = &err;
    // Must precede prepareAll, so that the download uses the source set in the preferences rather
    // than the built-in one.
    for (ServiceModel &model : models)
        model = ModelHub::apply(model, context.preferences());
    // Carries the exception out of the catch-all handler so that it is sorted in one place below.
    // Anything derived from std::exception becomes a message and a failed status; other exceptions
    // pass on to whoever awaits the task.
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
QString installedLine(const QString &root, const QList<LocalModel> &chosen)
{
    QStringList there;
    QStringList missing;
    for (const LocalModel &model : buildModels()) {
        if (model.files.isEmpty())
            continue;
        // An empty choice counts as asking for every model, so the second half of the line then
        // stays away. After "--speech" alone with the analysis model absent, the line names the
        // speech model as installed and gives the --llm command for the other.
        const bool asked = chosen.isEmpty() || chosen.contains(model);
        if (model.missing(root).isEmpty()) {
            there.append(model.name());
        } else if (!asked && model.kind != LocalModel::Kind::accurateSpeech) { // 高精度 is a choice, not a need
            const QString option = model.kind == LocalModel::Kind::analysis ? QStringLiteral("--llm")
                : model.kind == LocalModel::Kind::speech                    ? QStringLiteral("--speech")
                                                                            : QStringLiteral("--speech-accurate");
            missing.append(model.name() + QStringLiteral("（norva model install %1 --yes）").arg(option));
        }
    }
    QString line = QStringLiteral("已安装：") + there.join(QStringLiteral("、")) + QStringLiteral("。");
    if (!missing.isEmpty())
        line += QStringLiteral("尚未安装：") + missing.join(QStringLiteral("、")) + QStringLiteral("。");
    return line;
}

} // namespace

// Runs when "model" is typed without a sub-command. It always throws, so that the caller gets a
// usage error instead of a silent success.
int model(Context &context)
{
    throw UsageError(QStringLiteral("请指明 status、install、remove、source 或 use。"), context.options().command);
}

int modelStatus(Context &context)
{
    const QString root = context.locations().root;
    for (const LocalModel &model : buildModels()) {
        // A model without files has no state on disk to ask for, so it gets a shorter line of two
        // columns instead of five.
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
    const QList<LocalModel> chosen = chosenModels(options);
    // Unlike an install, a removal has no default set: the user has to name what is deleted.
    if (chosen.isEmpty())
        throw UsageError(QStringLiteral("请指明 --llm、--speech 或 --speech-accurate。"), options.command);
    const QString root = context.locations().root;
    // A speech model a running transcription reads (this library's window, another command)
    // stays until that is done, as the window keeps a model it is downloading.
    for (const LocalModel &model : chosen) {
        // Jobs record their model by this folder name, so it is what they are compared with. The
        // analysis model is not used by transcription jobs, and without a folder name there is
        // nothing to match.
        const QString folder = SpeechModel::folderOf(model.files);
        if (model.kind == LocalModel::Kind::analysis || folder.isEmpty())
            continue;
        for (const Recording &recording : context.catalogue().withJobs()) {
            // Both conditions are needed: a job left behind by a process that has ended does not
            // hold its model, and a job on the other speech model does not matter here.
            if (recording.job->model == folder && ProcessStamp::alive(recording.job->owner)) {
                err(QStringLiteral("「%1」正在用%2转写，转写完成或停止后才能移除。").arg(recording.title, model.name()));
                return failed;
            }
        }
    }
    for (const LocalModel &model : chosen) {
        model.remove(root);
        out(model.name() + QStringLiteral("已移除。"));
    }
    return success;
}

int modelSource(Context &context)
{
    const CommandOptions &options = context.options();
    // Stores the new address first and then prints the one read back from the preferences, so the
    // output shows the setting in force with or without an argument.
    if (!options.positional.isEmpty())
        ModelHub::set(context.preferences(), ModelHub::parse(options.positional.first()));
    out(ModelHub::current(context.preferences()).toString());
    return success;
}

int modelUse(Context &context)
{
    const CommandOptions &options = context.options();
    if (!options.positional.isEmpty()) {
        const std::optional<SpeechModel> chosen = SpeechModel::byOption(options.positional.first());
        if (!chosen)
            throw UsageError(QStringLiteral("请指明 standard（标准）或 accurate（高精度）：%1").arg(options.positional.first()),
                             options.command);
        // The standard model is stored as no preference at all, so choosing it clears an earlier
        // choice and the user follows the default. Only the other choice is written down by its
        // option name.
        context.preferences().setSpeechModel(chosen->choice == Choice::standard ? std::nullopt : std::optional(chosen->option));
    }
    // This command does not accept --model, so the lookup reads the preference just stored, or the
    // default.
    const SpeechModel used = speechModelFor(context);
    out(used.option + QLatin1Char('\t') + QStringLiteral("中文转写模型 · ") + used.label);
    return success;
}

// The order is --model, then the stored preference, then the standard model. An unknown name on
// the command line is an error, but an unknown stored name falls back to the standard model, so an
// unusable setting does not stop a command.
RecordingStore::SpeechModel speechModelFor(Context &context)
{
    const CommandOptions &options = context.options();
    if (const std::optional<QString> asked = options.value(QStringLiteral("--model"))) {
        const std::optional<SpeechModel> model = SpeechModel::byOption(*asked);
        if (!model)
            throw UsageError(QStringLiteral("--model 须为 standard 或 accurate：%1").arg(*asked), options.command);
        return *model;
    }
    const std::optional<QString> preferred = context.preferences().speechModel();
    return (preferred ? SpeechModel::byOption(*preferred) : std::nullopt).value_or(SpeechModel::of(Choice::standard));
}

QCoro::Task<int> modelInstall(Context &context)
{
    const CommandOptions &options = context.options();
    const QList<LocalModel> chosen = chosenModels(options);
    if (const std::optional<QString> from = options.value(QStringLiteral("--from"))) {
        // One path can supply only one model, so neither the default set nor a combination of
        // options works with --from.
        if (chosen.size() != 1)
            throw UsageError(QStringLiteral("从本地文件安装时请只指明 --llm、--speech 或 --speech-accurate 之一。"),
                             options.command);
        const LocalModel model = chosen.first();
        err(QStringLiteral("正在检查本机模型…"));
        // Nothing else runs meanwhile, so the reading of every byte may block here.
        model.installFrom(context.locations().root, QFileInfo(*from).absoluteFilePath());
        out(model.name() + QStringLiteral("已安装。"));
        co_return success;
    }
    QList<ServiceModel> models;
    // Without a choice, what the program needs: the analysis model and the standard speech model.
    for (const LocalModel &model : chosen.isEmpty() ? buildModels().mid(0, 2) : chosen)
        models += model.files;
    // This branch ends the command without downloading: success when everything is there already,
    // otherwise failed after naming the hosts and the size. With --yes the full list goes to
    // install(), including models that are already present.
    if (!options.has(QStringLiteral("--yes"))) {
        models = notInstalled(context.locations().root, models);
        if (models.isEmpty()) {
            out(installedLine(context.locations().root, chosen));
            co_return success;
        }
        qint64 bytes = 0;
        QStringList hosts;
        for (const ServiceModel &m : models) {
            bytes += m.bytes;
            // The host is taken after the configured source is applied, so the user agrees to the
            // host that will really be contacted. Several files from one host name it once.
            if (!hosts.contains(ModelHub::apply(m, context.preferences()).host()))
                hosts.append(ModelHub::apply(m, context.preferences()).host());
        }
        // Repeats the user's own arguments with --yes added, so the suggested command installs the
        // same selection.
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
        out(installedLine(context.locations().root, chosen));
    co_return status;
}

// Returns success when transcription may go ahead; callers should stop on any other status. The
// importing flag changes only the message, adding the hint about --no-transcribe.
QCoro::Task<int> ensureSpeech(Context &context, bool importing)
{
    const bool consent = context.options().has(QStringLiteral("--yes"));
    const SpeechModel model = speechModelFor(context);
    // Only the missing files are passed on to install(). A build without files for this model
    // gives an empty list here and so also counts as ready.
    const QList<ServiceModel> missing = notInstalled(context.locations().root, model.files());
    // Without any model in this build the transcription says itself that speech is unavailable.
    if (missing.isEmpty())
        co_return success;
    if (!consent) {
        // The message must name the option for the model chosen by speechModelFor; the wrong one
        // would install a model this command does not use.
        const QString option = model.choice == Choice::accurate ? QStringLiteral("--speech-accurate") : QStringLiteral("--speech");
        err(QStringLiteral("中文转写模型（%1）尚未下载：请先运行 norva model install %2 --yes，或在命令后加上 --yes")
                .arg(model.label, option)
            + (importing ? QStringLiteral("，或用 --no-transcribe 只导入。") : QStringLiteral("。"))
            + QStringLiteral("已有模型文件时：norva model install %1 --from 文件夹。").arg(option));
        co_return failed;
    }
    QCoro::Task<int> installing = install(context, missing);
    const int status = co_await installing;
    co_return status;
}

QList<Spec> modelCommands()
{
    // The two numbers in each entry are the least and the most positional arguments: 0 and 1 for
    // "source" and "use", which print the current setting when given none. Names hold the
    // sub-command after one space, the form parse() looks up. The plain functions returning int
    // are wrapped by atOnce to fit Handler; modelInstall is a coroutine already.
    return {
        {QStringLiteral("model"), {}, {}, 0, 0,
            QStringLiteral("用法：norva model status | install | remove | source | use"),
            {},
            &atOnce<&model>},
        {QStringLiteral("model status"), {}, {}, 0, 0,
            QStringLiteral("用法：norva model status\n"
                           "每个模型一行：名称、状态（已安装、未安装或文件不完整）、在这台电脑上占用的空间、安装后的大小、位置。"),
            {{QStringLiteral("model status"), QStringLiteral("本机模型的状态和占用的空间")}},
            &atOnce<&modelStatus>},
        {QStringLiteral("model install"), {QStringLiteral("--from")},
            {QStringLiteral("--speech"), QStringLiteral("--speech-accurate"), QStringLiteral("--llm"), QStringLiteral("--yes")}, 0, 0,
            QStringLiteral("用法：norva model install [--speech] [--speech-accurate] [--llm] [--yes] | "
                           "norva model install --llm|--speech|--speech-accurate --from 路径\n"
                           "下载、核对并安装本机模型；都不指定时装本机分析模型和标准的中文转写模型。进度写到标准错误。\n"
                           "  --speech     中文转写模型 · 标准（约 1 GB，转写时占内存约 850 MB）\n"
                           "  --speech-accurate  中文转写模型 · 高精度（约 1.6 GB，错字更少，转写时占内存约 1.9 GB，用时约为标准的四倍）\n"
                           "  --llm        本机分析模型\n"
                           "  --yes        同意下载；不加时只说明要下载什么\n"
                           "  --from 路径  不下载，从已有的文件安装：本机分析模型给 .gguf 文件，中文转写模型给含\n"
                           "               config.json、vocab.json、model.safetensors 的文件夹；大小和 SHA-256 都须相符"),
            {{QStringLiteral("model install"), QStringLiteral("下载并安装本机模型（--from 从本地文件安装）")}},
            &modelInstall},
        {QStringLiteral("model remove"), {}, {QStringLiteral("--speech"), QStringLiteral("--speech-accurate"), QStringLiteral("--llm")}, 0, 0,
            QStringLiteral("用法：norva model remove --llm|--speech|--speech-accurate\n"
                           "从这台电脑上删除本机分析模型（--llm）、标准（--speech）或高精度（--speech-accurate）中文转写模型的文件。"),
            {{QStringLiteral("model remove"), QStringLiteral("移除本机模型")}},
            &atOnce<&modelRemove>},
        {QStringLiteral("model source"), {}, {}, 0, 1,
            QStringLiteral("用法：norva model source [URL]\n"
                           "不带地址时输出模型的下载地址；带地址时改用它（例如 https://hf-mirror.com），以后每次下载都从这里。\n"
                           "地址之后的路径（仓库、版本、文件）不变，大小和 SHA-256 照样核对。改回默认：norva model source ")
                + ModelHub::standard().toString(),
            {{QStringLiteral("model source [URL]"), QStringLiteral("查看或设置模型的下载地址（镜像）")}},
            &atOnce<&modelSource>},
        {QStringLiteral("model use"), {}, {}, 0, 1,
            QStringLiteral("用法：norva model use [standard|accurate]\n"
                           "选择以后转写用的中文转写模型：standard 标准（默认），accurate 高精度。不带参数时输出现在用的。"),
            {{QStringLiteral("model use standard|accurate"), QStringLiteral("选择转写用的中文转写模型（标准或高精度）")}},
            &atOnce<&modelUse>},
    };
}

} // namespace cli
