// The Desk's part for the local models: offering one when a flow needs it, the damage
// check after a smart request fell back to excerpts, and the models dialog's operations.

#include "desk/Desk.h"

#include "library/OffThread.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

using Kind = LocalModel::Kind;

// Kept out of the coroutines: g++ 12 destroys twice what a lambda inside one captures.
QFuture<Outcome<bool>> installOffThread(const LocalModel &model, const QString &root, const QString &from)
{
    return offThread([model, root, from] {
        model.installFrom(root, from);
        return true;
    });
}

// Two layers of result: the Outcome carries what the check threw, the optional inside it the text
// of the damage found. An empty optional means the file is sound.
QFuture<Outcome<std::optional<QString>>> damageOffThread(const LocalModel &model, const QString &root)
{
    return offThread([model, root] { return model.damage(root); });
}

// The user's own copy: the analysis model's file, or the folder with the speech model's files.
std::optional<QString> pickOwnFiles(Dialogs &dialogs, Kind kind)
{
    if (kind == Kind::analysis)
        return dialogs.chooseExisting(QStringLiteral("选择本机分析模型文件（GGUF）"), QStringLiteral("GGUF 模型 (*.gguf)"));
    return dialogs.chooseExisting(QStringLiteral("选择中文转写模型所在的文件夹"), QString());
}

QString megabytes(qint64 bytes)
{
    // Decimal megabytes, rounded, and never less than 1: 300,000 bytes read as 1 and 1,600,000 as
    // 2.
    return QString::number(std::max<qint64>(1, qRound64(double(bytes) / 1e6)));
}

} // namespace

LocalModel Desk::localModel(Kind kind) const
{
    return kind == Kind::analysis ? LocalModel{kind, {m_analysisModel}} : LocalModel{kind, m_speechModel};
}

ModelStatus Desk::modelStatus(Kind kind) const
{
    return localModel(kind).status(m_locations.root);
}

void Desk::setModelHub(const QString &text)
{
    // The hub is set only after the text has parsed, so a text that fails leaves the current one
    // in use. Setting the same hub again tells nobody.
    try {
        const QUrl hub = ModelHub::parse(text);
        if (hub == ModelHub::current())
            return;
        ModelHub::set(hub);
        Q_EMIT modelsChanged();
    } catch (const std::exception &failure) {
        setError(errorText(failure));
    }
}

// A text comes back only when fetching failed. Nothing missing, the offer declined and a model
// fetched all give nullopt, so a caller that must know whether the model is there has to look
// again itself.
QCoro::Task<std::optional<QString>> Desk::offerModel(Kind kind)
{
    const LocalModel model = localModel(kind);
    const QList<ServiceModel> missing = model.missing(m_locations.root);
    // Without a model of this build there is nothing to offer; the flow then says so.
    if (missing.isEmpty())
        co_return std::nullopt;
    // Only what is missing counts, so a model partly there is offered at the size of the rest. The
    // sum is shown for the speech model; the analysis text has its own fixed figure.
    qint64 bytes = 0;
    for (const ServiceModel &file : missing)
        bytes += file.bytes;
    const bool analysis = kind == Kind::analysis;
    // The answer is the index of the button: 0 downloads, 1 takes the user's own files, and
    // anything else leaves things as they are. A new button must keep this order or change the
    // tests below.
    const int chosen = m_dialogs.choose(
        analysis ? QStringLiteral("下载本机分析模型？") : QStringLiteral("下载本机中文语音模型？"),
        QStringLiteral("首次使用需从 ") + ModelHub::apply(missing.first()).host() + QStringLiteral(" 下载约 ")
            + (analysis ? QStringLiteral("640") : megabytes(bytes)) + QStringLiteral(" MB。")
            + (analysis ? QStringLiteral("下载后可在本机提问和整理日报") : QStringLiteral("下载后可在本机转写中文录音"))
            + QStringLiteral("，录音与文字都留在这台电脑上。"),
        {QStringLiteral("下载并继续"), QStringLiteral("选择文件…"), QStringLiteral("稍后")});
    // Left empty, this tells fetchModel to download.
    std::optional<QString> from;
    if (chosen == 1) {
        from = pickOwnFiles(m_dialogs, kind);
        if (!from)
            co_return std::nullopt;
    } else if (chosen != 0) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> fetching = fetchModel(model, from);
    std::optional<QString> failure = co_await fetching;
    co_return failure;
}

// Installs from the user's files when from is set, else downloads what is missing, and returns the
// error text or nullopt. The model is taken by value because callers pass a temporary that is gone
// once the coroutine first suspends.
QCoro::Task<std::optional<QString>> Desk::fetchModel(LocalModel model, std::optional<QString> from)
{
    QPointer<Desk> self(this);
    // Copied, so that nothing after a co_await needs the Desk, which may be gone by then.
    const QString root = m_locations.root;
    // offerModel comes here without testing the busy line, so another flow's text may be showing;
    // it is put back at the end.
    const QString remembered = m_busy;
    std::optional<QString> failure;
    if (from) {
        setBusy(QStringLiteral("正在检查本机模型…"));
        QFuture<Outcome<bool>> job = installOffThread(model, root, *from);
        Outcome<bool> outcome = co_await job;
        try {
            unwrap(std::move(outcome));
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
    } else {
        // Progress can still arrive after the window has closed, hence the guarded pointer instead
        // of this.
        const std::function<void(const QString &)> progress = [self](const QString &text) {
            if (self)
                self->setBusy(text);
        };
        // The list is taken once, before the first download, while the hub is applied per file: a
        // hub changed midway holds from the next file on. The first failure ends the loop.
        for (const ServiceModel &file : model.missing(root)) {
            try {
                QCoro::Task<> preparing = ServiceModel::prepare(root, ModelHub::apply(file), progress);
                co_await preparing;
            } catch (const std::exception &error) {
                failure = errorText(error);
            }
            if (failure)
                break;
        }
    }
    if (self) {
        setBusy(remembered);
        // Told after a failure too, since some of the files may have arrived before it.
        Q_EMIT modelsChanged();
    }
    co_return failure;
}

QCoro::Task<> Desk::checkDamage()
{
    const QString root = m_locations.root;
    const QFileInfo file(m_analysisModel.file(root));
    // Path and time of change together, so a file replaced at the same path has a new stamp and is
    // checked again.
    const QString stamp = file.absoluteFilePath() + QLatin1Char('@')
        + QString::number(file.lastModified().toMSecsSinceEpoch());
    // Checked once per file: 640 MB take seconds to read.
    if (!ServiceModel::installed(root, m_analysisModel) || stamp == m_soundModel)
        co_return;
    QPointer<Desk> self(this);
    const LocalModel model = localModel(Kind::analysis);
    const QString remembered = m_busy;
    setBusy(QStringLiteral("正在检查本机模型…"));
    QFuture<Outcome<std::optional<QString>>> job = damageOffThread(model, root);
    Outcome<std::optional<QString>> outcome = co_await job;
    if (!self)
        co_return;
    setBusy(remembered);
    std::optional<QString> damage;
    try {
        // A check that throws is handled like damage found, with its error as the text.
        damage = unwrap(std::move(outcome));
    } catch (const std::exception &error) {
        damage = errorText(error);
    }
    if (!damage) {
        // Only a sound file is remembered; one found damaged and still there is read again at the
        // next check.
        m_soundModel = stamp;
        co_return;
    }
    // Of no use as it is; once it is gone the next smart request offers the model again.
    QString removed = QStringLiteral("已移除这个文件，");
    // When removal fails, the message below must not claim it: the sentence is emptied and the
    // rest stays.
    try {
        model.remove(root);
    } catch (const std::exception &) {
        removed.clear();
    }
    Q_EMIT modelsChanged();
    setError(QStringLiteral("本机分析模型已损坏：") + *damage + removed
             + QStringLiteral("这次先给出按关键词摘出的原话。请重新安装：在“文件 › 本机模型…”里下载或从本地文件安装，"
                              "或运行 norva model install --llm --yes（已有文件时用 --from 文件）。"));
}

QCoro::Task<> Desk::downloadModel(Kind kind)
{
    // The busy line doubles as the lock of the dialog's operations: while it holds a text, no
    // download, install or removal starts from here.
    if (!m_busy.isEmpty())
        co_return;
    QPointer<Desk> self(this);
    QCoro::Task<std::optional<QString>> fetching = fetchModel(localModel(kind), std::nullopt);
    const std::optional<QString> failure = co_await fetching;
    if (self && failure)
        setError(*failure);
}

QCoro::Task<> Desk::installModelFrom(Kind kind)
{
    if (!m_busy.isEmpty())
        co_return;
    const std::optional<QString> from = pickOwnFiles(m_dialogs, kind);
    if (!from)
        co_return;
    QPointer<Desk> self(this);
    QCoro::Task<std::optional<QString>> fetching = fetchModel(localModel(kind), from);
    const std::optional<QString> failure = co_await fetching;
    if (self && failure)
        setError(*failure);
}

void Desk::removeModel(Kind kind)
{
    if (!m_busy.isEmpty())
        return;
    const LocalModel model = localModel(kind);
    const ModelStatus status = model.status(m_locations.root);
    // Both must hold: files left from an incomplete install take up space and can still be
    // removed, though the model does not work.
    if (status.onDisk == 0 && status.state == LocalModel::State::missing)
        return;
    if (!m_dialogs.ask(QStringLiteral("移除") + status.name + QStringLiteral("？"),
                       QStringLiteral("将从这台电脑上删除「") + status.place + QStringLiteral("」。之后需要重新下载或从本地文件安装才能使用。"),
                       QStringLiteral("移除"), QStringLiteral("取消")))
        return;
    try {
        model.remove(m_locations.root);
    } catch (const std::exception &failure) {
        setError(errorText(failure));
    }
    // Also after a failed removal, so that the dialog reads the state afresh.
    Q_EMIT modelsChanged();
}
