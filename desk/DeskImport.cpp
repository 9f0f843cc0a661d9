// The Desk's import and transcription: the files the user chose, brought in and, when
// asked, transcribed on this computer.

#include "desk/Desk.h"

#include "desk/flows/ImportFlow.h"
#include "desk/flows/ModelFlow.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

namespace {

const QString importingText = QStringLiteral("正在导入…");

} // namespace

// Import and transcription

QCoro::Task<> Desk::addFiles(QDateTime date, QString source, bool transcribe)
{
    QCoro::Task<> adding = addFiles(ImportFlow::atOneTime(m_importSheet->imports(), date), source, transcribe);
    co_await adding;
}

QCoro::Task<> Desk::addFiles(QList<ImportFlow::Item> items, QString source, bool transcribe)
{
    m_importSheet->setImports({});
    if (items.isEmpty())
        co_return; // every file was in the library already and left out
    // Batches run one after another behind the window, in the order they were asked for.
    QPointer<Desk> self(this);
    const QFuture<void> before = m_importsDone;
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    m_importsDone = ended->future();
    const auto finish = qScopeGuard([ended] { ended->finish(); });
    ++m_importBatches;
    setBusyLine(QStringLiteral("import"), importingText);
    if (before.isValid() && !before.isFinished()) {
        QFuture<void> waiting = before;
        co_await waiting;
        if (!self)
            co_return;
    }
    const QDateTime shownDay = m_shown->day();
    const QString shownID = m_shown->currentID();

    QCoro::Task<ImportFlow::Outcome> importing = ImportFlow::run(items, source, library(), m_locations.pendingImport(), m_clock);
    const ImportFlow::Outcome outcome = co_await importing;
    QStringList errors = outcome.errors;
    const QList<Recording> &added = outcome.added;
    if (!self)
        co_return;
    m_lastImported.clear();
    for (const Recording &recording : added)
        m_lastImported.append(recording.id);

    // The new recordings show where they went, unless the user has moved on meanwhile:
    // then they are only added to what shows.
    if (!added.isEmpty() && m_shown->day() == shownDay && m_shown->currentID() == shownID)
        load(Day::parse(added.last().date), added.last().id, true);
    else if (!added.isEmpty())
        reloadAfterJob();
    // Told as one piece of work until the last batch waiting has ended.
    if (--m_importBatches == 0)
        setBusyLine(QStringLiteral("import"), {});
    if (!errors.isEmpty())
        setError(errors.join(QLatin1Char('\n')));
    if (transcribe && !added.isEmpty()) {
        // The new recordings show, not yet transcribed, while they wait for the recogniser.
        QCoro::Task<> transcribing = m_jobs->transcribe(added);
        co_await transcribing;
    }
}

QCoro::Task<> Desk::transcribe(Recording recording, std::optional<RecordingStore::SpeechModel::Choice> with)
{
    if (held(recording.id))
        co_return;
    // The user's own corrections are not replaced unasked; what is replaced stays for one step back.
    if (recording.proofread()
        && !m_dialogs.ask(Recording::proofreadWarning(),
                          QStringLiteral("校对过的文字会留着：转写后在录音详情里点“恢复原来的文字”即可换回。"),
                          QStringLiteral("重新转写"), QStringLiteral("取消")))
        co_return;
    QList<Recording> one;
    one.append(recording);
    QCoro::Task<> running = m_jobs->transcribe(one, with);
    co_await running;
}

void Desk::restoreTranscript(const QString &id)
{
    std::optional<Recording> recording = Recording::find(m_shown->records(), id);
    if (!recording || !recording->restoreReplaced())
        return;
    update(*recording, false);
}

QCoro::Task<> Desk::transcribePending()
{
    QList<Recording> pending = m_shown->today();
    pending.removeIf([this](const Recording &r) { return !r.segments.isEmpty() || held(r.id); });
    QCoro::Task<> running = m_jobs->transcribe(pending);
    co_await running;
}

bool Desk::confirmQuit()
{
    if (m_recorder->active()) {
        if (!m_dialogs.ask(QStringLiteral("正在录音。"), QStringLiteral("退出会结束录音，已经录下的都会保存。"),
                           QStringLiteral("结束录音并退出"), QStringLiteral("取消")))
            return false;
        m_recorder->stopNow();
    }
    const qsizetype n = m_transcriptions->jobs().size();
    if (n == 0)
        return true;
    if (!m_dialogs.ask(QStringLiteral("还有 %1 段录音在转写。").arg(n), QStringLiteral("退出后，下次启动时会继续。"),
                       QStringLiteral("退出"), QStringLiteral("取消")))
        return false;
    m_jobs->stop();
    return true;
}
