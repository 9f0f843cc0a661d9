/*
 * Gets a missing local model onto the computer and checks an installed one for damage. offer
 * chains the first part: ask turns the user's choice into an Answer, the Fetch it was given acts
 * on that, and the model's state under root is read afterwards. fetch does the actual download or
 * install, and removeIfDamaged is a separate path, for when worthChecking says a page calls for
 * it. Installing from the user's files and reading a model through go through offThread; their
 * failures come back as message text. Nothing is remembered between calls.
 */
#include "desk/flows/ModelFlow.h"

#include "library/base/OffThread.h"
#include "records/RecordingError.h"

#include <QCoroFuture>

#include <algorithm>

namespace ModelFlow {

namespace {

using Kind = LocalModel::Kind;

// Kept out of the coroutines (see offThread).
QFuture<Outcome<bool>> installOffThread(const LocalModel &model, const QString &root, const QString &from)
{
    // Captured by value, so the job does not depend on the caller's variables. The true only gives
    // Outcome a value to hold; fetch discards it.
    return offThread([model, root, from] {
        model.installFrom(root, from);
        return true;
    });
}

QFuture<Outcome<std::optional<QString>>> damageOffThread(const LocalModel &model, const QString &root)
{
    return offThread([model, root] { return model.damage(root); });
}

QString megabytes(qint64 bytes)
{
    // Millions of bytes, rounded, and at least 1: 487,600,000 gives 488, while 300,000 would round
    // to 0 and shows as 1.
    return QString::number(std::max<qint64>(1, qRound64(double(bytes) / 1e6)));
}

} // namespace

std::optional<QString> pickOwnFiles(Dialogs &dialogs, Kind kind)
{
    if (kind == Kind::analysis)
        return dialogs.chooseExisting(QStringLiteral("选择本机分析模型文件（GGUF）"), QStringLiteral("GGUF 模型 (*.gguf)"));
    return dialogs.chooseExisting(QStringLiteral("选择中文转写模型所在的文件夹"), QString());
}

Answer ask(Dialogs &dialogs, const LocalModel &model, const QString &root, const Preferences &preferences)
{
    const QList<ServiceModel> missing = model.missing(root);
    // Without a model of this build there is nothing to offer; the flow then says so.
    if (missing.isEmpty())
        return {};
    // Only missing files count, so a partly installed speech model shows just what is left to
    // download.
    qint64 bytes = 0;
    for (const ServiceModel &file : missing)
        bytes += file.bytes;
    const bool analysis = model.kind == Kind::analysis;
    // The high-accuracy one is a choice beside the standard one: named, and the way back told.
    const bool accurate = model.kind == Kind::accurateSpeech;
    const int chosen = dialogs.choose(
        analysis ? QStringLiteral("下载本机分析模型？")
                 : accurate ? QStringLiteral("下载中文转写模型 · 高精度？") : QStringLiteral("下载中文转写模型？"),
        QStringLiteral("首次使用需从 ") + ModelHub::apply(missing.first(), preferences).host()
            + QStringLiteral(" 下载约 ") + (analysis ? QStringLiteral("640") : megabytes(bytes)) + QStringLiteral(" MB。")
            + (analysis   ? QStringLiteral("下载后可在本机提问和整理日报")
               : accurate ? QStringLiteral("下载后用高精度模型（Whisper large-v3-turbo，错字更少，用时约为标准的四倍）在本机转写中文录音")
                          : QStringLiteral("下载后可在本机转写中文录音"))
            + QStringLiteral("，录音与文字都留在这台电脑上。")
            + (accurate ? QStringLiteral("不想下载时，可在“文件 › 本机模型…”里换回标准模型。") : QString()),
        {QStringLiteral("下载并继续"), QStringLiteral("选择文件…"), QStringLiteral("稍后")});
    if (chosen == 0)
        return {true, std::nullopt};
    // 0 and 1 are the positions of the first two buttons; every other result counts as later.
    if (chosen != 1)
        return {};
    // A picker closed without a choice gives fetch = false. Returning true with no path would mean
    // a download instead.
    const std::optional<QString> from = pickOwnFiles(dialogs, model.kind);
    return {from.has_value(), from};
}

QCoro::Task<Offered> offer(Dialogs &dialogs, LocalModel model, QString root, const Preferences &preferences,
                           Fetch fetch)
{
    Offered offered;
    const Answer answer = ask(dialogs, model, root, preferences);
    if (answer.fetch) {
        QCoro::Task<std::optional<QString>> fetching = fetch(model, answer.from);
        offered.failure = co_await fetching;
    }
    // Read whatever the answer was, so it also holds when nothing was fetched or the fetch failed.
    offered.installed = model.state(root) == LocalModel::State::installed;
    co_return offered;
}

QCoro::Task<std::optional<QString>> fetch(LocalModel model, std::optional<QString> from, QString root,
                                          const Preferences &preferences, Progress progress)
{
    std::optional<QString> failure;
    // The lines name the model, so a download before a transcription says which one it is.
    if (progress) {
        // The capture copies the old callback before the assignment replaces it, so the wrapper
        // calls that one and not itself.
        progress = [progress, name = model.name()](const QString &text) {
            progress(QString(text).replace(QStringLiteral("本机模型"), name));
        };
    }
    if (from) {
        if (progress)
            progress(QStringLiteral("正在检查本机模型…"));
        QFuture<Outcome<bool>> job = installOffThread(model, root, *from);
        Outcome<bool> outcome = co_await job;
        try {
            // Rethrows here what failed in the job, to be turned into the message.
            unwrap(std::move(outcome));
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        co_return failure;
    }
    // An empty std::function throws when called, so a do-nothing one stands in.
    const std::function<void(const QString &)> told = progress ? progress : [](const QString &) {};
    QList<ServiceModel> files;
    // preferences is a reference, read only before this path first suspends; later use would need
    // it to outlive the wait.
    for (const ServiceModel &file : model.missing(root))
        files.append(ModelHub::apply(file, preferences));
    try {
        QCoro::Task<> preparing = ServiceModel::prepareAll(root, files, told);
        co_await preparing;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    co_return failure;
}

bool worthChecking(const ResultPage &page, const LocalModel &model, const QString &root)
{
    return page.fallback.value_or(false) && model.state(root) == LocalModel::State::installed;
}

QCoro::Task<std::optional<QString>> removeIfDamaged(LocalModel model, QString root, Progress progress)
{
    if (progress)
        progress(QStringLiteral("正在检查本机模型…"));
    QFuture<Outcome<std::optional<QString>>> job = damageOffThread(model, root);
    Outcome<std::optional<QString>> outcome = co_await job;
    std::optional<QString> damage;
    try {
        damage = unwrap(std::move(outcome));
    } catch (const std::exception &error) {
        // A check that itself fails counts as damage, with the error as the reason.
        damage = errorText(error);
    }
    if (!damage)
        co_return std::nullopt;
    // Of no use as it is; once it is gone the next smart request offers the model again.
    QString removed = QStringLiteral("已移除这个文件，");
    try {
        model.remove(root);
    } catch (const std::exception &) {
        // The message must not claim a removal that failed.
        removed.clear();
    }
    co_return QStringLiteral("本机分析模型已损坏：") + *damage + removed
        + QStringLiteral("这次先给出按关键词摘出的原话。请重新安装：在“文件 › 本机模型…”里下载或从本地文件安装，"
                         "或运行 norva model install --llm --yes（已有文件时用 --from 文件）。");
}

} // namespace ModelFlow
