/*
 * Decides which local models are in use and runs their download, installation, checking and
 * removal. Choices and words are stored in the preferences and then handed to the transcription
 * queue by applySpeechChoice. Fetches go through startFetch, which records each one by kind in
 * m_fetches; offerModel joins a recorded fetch, while modelInUse refuses to touch its model.
 * Progress gathers in m_busyLines, and problems are told through the failed signal.
 */
#include "desk/parts/Models.h"

#include "desk/flows/ModelFlow.h"
#include "desk/flows/TranscriptionQueue.h"
#include "desk/parts/Assign.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>

using Kind = LocalModel::Kind;
using RecordingStore::SpeechModel;

Models::Models(Dialogs &dialogs, Locations locations, Preferences &preferences, TranscriptionQueue &transcriptions,
               std::function<bool()> analysing, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_locations(std::move(locations))
    , m_preferences(preferences)
    , m_transcriptions(transcriptions)
    , m_analysing(std::move(analysing))
    , m_analysisModel(ServiceModel::release())
    , m_speechModel(RecordingStore::speechModelFiles())
{
}

void Models::setAnalysisModel(const ServiceModel &model)
{
    m_analysisModel = model;
    Q_EMIT analysisModelChanged();
}

void Models::setSpeechModel(const QList<ServiceModel> &model)
{
    m_speechModel = model;
    // The queue holds its own setting of the files, so it has to be given the new ones.
    applySpeechChoice();
}

// Only the standard speech model and the analysis model can be replaced through the setters; the
// accurate one takes its files from SpeechModel.
LocalModel Models::localModel(Kind kind) const
{
    switch (kind) {
    case Kind::speech:
        return LocalModel{kind, m_speechModel};
    case Kind::accurateSpeech:
        return LocalModel{kind, SpeechModel::of(SpeechModel::Choice::accurate).files()};
    case Kind::analysis:
        break;
    }
    return LocalModel{kind, {m_analysisModel}};
}

Kind Models::kindOf(SpeechModel::Choice choice)
{
    return choice == SpeechModel::Choice::accurate ? Kind::accurateSpeech : Kind::speech;
}

// No stored option, or one that byOption does not recognise, counts as the standard model.
SpeechModel::Choice Models::speechChoice() const
{
    const std::optional<QString> option = m_preferences.speechModel();
    const std::optional<SpeechModel> chosen = option ? SpeechModel::byOption(*option) : std::nullopt;
    return chosen ? chosen->choice : SpeechModel::Choice::standard;
}

void Models::setSpeechChoice(SpeechModel::Choice choice)
{
    if (choice == speechChoice())
        return;
    // The standard model is stored as no option at all, which speechChoice reads back as standard.
    m_preferences.setSpeechModel(choice == SpeechModel::Choice::standard ? std::nullopt
                                                                         : std::optional(SpeechModel::of(choice).option));
    applySpeechChoice();
    Q_EMIT modelsChanged();
}

void Models::setSpeechWords(const QStringList &words)
{
    editSpeechWords(speechWords(), words);
}

bool Models::editSpeechWords(const QStringList &shown, const QStringList &edited)
{
    // Under the same lock as the command line's, so that neither loses the other's words.
    const bool saved = m_preferences.changeSpeechWords(
        [&](const QStringList &stored) { return Preferences::editedWords(stored, shown, edited); });
    // A failed save does not return early: the queue and the views still go back to the words that
    // are stored, and the caller learns of it from the result.
    if (!saved)
        Q_EMIT failed(QStringLiteral("用户词表正被另一个 Norva 修改，没有保存。请稍后再试。"));
    applySpeechChoice();
    Q_EMIT modelsChanged();
    return saved;
}

// Needed after each change of choice, files or words, since the queue does not read the
// preferences through this part.
void Models::applySpeechChoice()
{
    const SpeechModel::Choice choice = speechChoice();
    m_transcriptions.setModel(localModel(kindOf(choice)).files, SpeechModel::of(choice).folder);
    m_transcriptions.setWords(m_preferences.speechWords());
}

ModelStatus Models::modelStatus(Kind kind) const
{
    return localModel(kind).status(m_locations.root);
}

QUrl Models::modelHub() const
{
    return ModelHub::current(m_preferences);
}

void Models::setModelHub(const QString &text)
{
    // Whatever parse or set throws is told through failed. An address equal to the current one is
    // neither stored nor announced.
    try {
        const QUrl hub = ModelHub::parse(text);
        if (hub == ModelHub::current(m_preferences))
            return;
        ModelHub::set(m_preferences, hub);
        Q_EMIT modelsChanged();
    } catch (const std::exception &failure) {
        Q_EMIT failed(errorText(failure));
    }
}

namespace {

// Both speech kinds give the same key, so they share one line in m_busyLines.
QString workOf(Kind kind)
{
    return kind == Kind::analysis ? QStringLiteral("analysis model") : QStringLiteral("speech model");
}

} // namespace

std::function<void(const QString &)> Models::busyProgress(const QString &work)
{
    // The returned function may be called after this part is gone; it then does nothing.
    QPointer<Models> self(this);
    return [self, work](const QString &text) {
        if (self)
            self->setBusyLine(work, text);
    };
}

void Models::setBusyLine(const QString &work, const QString &text)
{
    // One line is kept per work, and empty text takes it away. With "check" and "speech model"
    // both under way, busy holds two lines; when one ends, the other stays.
    if (text.isEmpty())
        m_busyLines.remove(work);
    else
        m_busyLines.insert(work, text);
    // Those who show the models' own lines hear first, the whole window's busy after.
    assignNotifying(this, m_busy, QStringList(m_busyLines.values()).join(QLatin1Char('\n')), &Models::busyChanged);
    Q_EMIT busyLine(work, text);
}

QCoro::Task<ModelFlow::Offered> Models::offerModel(Kind kind)
{
    const LocalModel model = localModel(kind);
    // Asked for again while it downloads: the same download, not a second question.
    if (m_fetches.contains(kind)) {
        QFuture<std::optional<QString>> fetching = m_fetches.value(kind);
        ModelFlow::Offered offered;
        offered.failure = co_await fetching;
        offered.installed = model.state(m_locations.root) == LocalModel::State::installed;
        co_return offered;
    }
    // The fetch starts before the offer first waits, while this part is surely there.
    QCoro::Task<ModelFlow::Offered> offering =
        ModelFlow::offer(m_dialogs, model, m_locations.root, m_preferences,
                         [this](LocalModel model, std::optional<QString> from) {
                             return fetchModel(std::move(model), std::move(from));
                         });
    ModelFlow::Offered offered = co_await offering;
    co_return offered;
}

// The result is returned even if the part has gone meanwhile; only the signal needs it to be
// alive.
QCoro::Task<bool> Models::readyForAnalysis()
{
    QPointer<Models> self(this);
    QCoro::Task<ModelFlow::Offered> offering = offerModel(Kind::analysis);
    const ModelFlow::Offered offered = co_await offering;
    if (self && offered.failure)
        Q_EMIT failed(*offered.failure);
    co_return offered.installed;
}

QFuture<std::optional<QString>> Models::startFetch(LocalModel model, std::optional<QString> from)
{
    const Kind kind = model.kind;
    auto told = std::make_shared<QPromise<std::optional<QString>>>();
    told->start();
    // Recorded before the fetch begins, so that a second request finds it, and so that a fetch
    // ending at once cannot be removed first and recorded afterwards.
    m_fetches.insert(kind, told->future());
    QPointer<Models> self(this);
    const QString work = workOf(kind);
    QCoro::Task<std::optional<QString>> fetching =
        ModelFlow::fetch(model, from, m_locations.root, m_preferences, busyProgress(work));
    fetching.then([self, kind, work, told](const std::optional<QString> &failure) {
        // The entry goes before the promise finishes, so whoever waited on the future no longer
        // finds the model being fetched. The promise is finished even when this part is gone, or
        // those waiting would never resume.
        if (self) {
            self->m_fetches.remove(kind);
            self->setBusyLine(work, {});
            Q_EMIT self->modelsChanged();
        }
        told->addResult(failure);
        told->finish();
    });
    return told->future();
}

// Wraps startFetch as a task, the form that the offer, the download and the installation wait on.
QCoro::Task<std::optional<QString>> Models::fetchModel(LocalModel model, std::optional<QString> from)
{
    QFuture<std::optional<QString>> fetching = startFetch(std::move(model), std::move(from));
    const std::optional<QString> failure = co_await fetching;
    co_return failure;
}

QCoro::Task<> Models::checkDamage(ResultPage page)
{
    const QString root = m_locations.root;
    const LocalModel model = localModel(Kind::analysis);
    const QFileInfo file(m_analysisModel.file(root));
    // Path and time of change together name one state of the file: one at /m/a changed a second
    // after the epoch gives "/m/a@1000". A file installed anew has another time and is checked
    // again.
    const QString stamp = file.absoluteFilePath() + QLatin1Char('@')
        + QString::number(file.lastModified().toMSecsSinceEpoch());
    // Checked once per file: 640 MB take seconds to read.
    if (!ModelFlow::worthChecking(page, model, root) || stamp == m_soundModel)
        co_return;
    QPointer<Models> self(this);
    const QString work = QStringLiteral("check");
    QCoro::Task<std::optional<QString>> checking = ModelFlow::removeIfDamaged(model, root, busyProgress(work));
    const std::optional<QString> damage = co_await checking;
    if (!self)
        co_return;
    // Cleared before the result is looked at, so the progress line goes whether or not damage was
    // found.
    setBusyLine(work, {});
    if (!damage) {
        // Only a file without damage is remembered. The stamp dates from before the check, so a
        // file replaced meanwhile does not pass as checked.
        m_soundModel = stamp;
        co_return;
    }
    Q_EMIT modelsChanged();
    Q_EMIT failed(*damage);
}

// Tells the user the reason itself, so callers only have to return when it gives true.
bool Models::modelInUse(Kind kind)
{
    if (m_fetches.contains(kind)) {
        Q_EMIT failed(QStringLiteral("这个模型正在下载或安装，完成后才能再次安装或移除它。"));
        return true;
    }
    const bool speech = kind != Kind::analysis;
    // A job waiting or running blocks both speech kinds, whichever of them it uses. For analysis
    // the function given to the constructor decides.
    const bool inUse = speech ? !m_transcriptions.jobs().isEmpty() : m_analysing();
    if (inUse)
        Q_EMIT failed(speech ? QStringLiteral("正在用中文转写模型转写录音，转写结束或取消后才能更换或移除它。")
                                      : QStringLiteral("本机分析模型正在整理，完成后才能更换或移除它。"));
    return inUse;
}

// Starts without the question offerModel asks, and refuses while the same kind is being fetched
// instead of joining it.
QCoro::Task<> Models::downloadModel(Kind kind)
{
    if (modelInUse(kind))
        co_return;
    QPointer<Models> self(this);
    QCoro::Task<std::optional<QString>> fetching = fetchModel(localModel(kind), std::nullopt);
    const std::optional<QString> failure = co_await fetching;
    if (self && failure)
        Q_EMIT failed(*failure);
}

QCoro::Task<> Models::installModelFrom(Kind kind)
{
    // Tested before the file dialog, so that nobody picks files for an installation that would be
    // refused.
    if (modelInUse(kind))
        co_return;
    const std::optional<QString> from = ModelFlow::pickOwnFiles(m_dialogs, kind);
    if (!from)
        co_return;
    QPointer<Models> self(this);
    QCoro::Task<std::optional<QString>> fetching = fetchModel(localModel(kind), from);
    const std::optional<QString> failure = co_await fetching;
    if (self && failure)
        Q_EMIT failed(*failure);
}

void Models::removeModel(Kind kind)
{
    if (modelInUse(kind))
        return;
    const LocalModel model = localModel(kind);
    const ModelStatus status = model.status(m_locations.root);
    // Both conditions count: a model that is missing but still has bytes on disk, such as 5 MB of
    // it, can be removed.
    if (status.onDisk == 0 && status.state == LocalModel::State::missing)
        return;
    if (!m_dialogs.askDestructive(QStringLiteral("移除") + status.name + QStringLiteral("？"),
                                  QStringLiteral("将从这台电脑上删除「") + status.place
                                      + QStringLiteral("」。之后需要重新下载或从本地文件安装才能使用。"),
                                  QStringLiteral("移除"), QStringLiteral("取消")))
        return;
    try {
        model.remove(m_locations.root);
    } catch (const std::exception &failure) {
        Q_EMIT failed(errorText(failure));
    }
    // Emitted after a failed removal too, so that the views read the status from disk again.
    Q_EMIT modelsChanged();
}
