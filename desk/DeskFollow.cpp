// The Desk's part that follows the library on disk: what other processes (the command
// line, a script) and this one's jobs change shows within moments, reading again only the
// records whose files changed, and a save never writes over a record changed meanwhile.
// And the trash, where removed recordings wait before they go for good.

#include "desk/Desk.h"

#include "library/base/OffThread.h"
#include "library/store/RecordingStore.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QScopeGuard>

namespace {

// The catalogue brought up to date, and the records of the week from..to read again where
// their files differ from known.
LibraryChanges changesOf(Catalogue &catalogue, const QString &library, const QString &from, const QString &to,
                         const QHash<QString, RecordStamp> &known)
{
    LibraryChanges changes;
    catalogue.refresh();
    catalogue.check(from, to);
    changes.days = catalogue.days();
    changes.skipped = catalogue.skipped();
    changes.week = RecordFiles::between(library, known, catalogue.stamps(from, to));
    return changes;
}

// Kept out of the coroutine (see offThread).
QFuture<Outcome<LibraryChanges>> changesOffThread(std::shared_ptr<Catalogue> catalogue, const QString &library,
                                                 const QStringList &week, const QHash<QString, RecordStamp> &known)
{
    return offThread([catalogue, library, week, known] {
        return changesOf(*catalogue, library, week.first(), week.last(), known);
    });
}

} // namespace

void Desk::watchLibrary()
{
    // Each save passes through the library folder (see RecordFiles), so the folder's own
    // watch sees changes inside the recordings' folders too.
    QDir().mkpath(library());
    if (!m_watcher.directories().contains(library()))
        m_watcher.addPath(library());
}

QCoro::Task<> Desk::followDisk()
{
    if (m_following) {
        m_followAgain = true;
        co_return;
    }
    m_following = true;
    QPointer<Desk> self(this);
    do {
        m_followAgain = false;
        const QHash<QString, RecordStamp> known = m_stamps;
        const QString week = m_loadedWeek;
        QFuture<Outcome<LibraryChanges>> reading = changesOffThread(m_catalogue, library(), Day::week(week), known);
        Outcome<LibraryChanges> outcome = co_await reading;
        if (!self)
            co_return;
        if (m_stamps != known || m_loadedWeek != week) {
            m_followAgain = true; // a load came between: compare with that
            continue;
        }
        LibraryChanges changes;
        try {
            changes = unwrap(std::move(outcome));
        } catch (const std::exception &) {
            continue; // the folder cannot be listed now; the next change tries again
        }
        applyChanges(changes);
    } while (self && m_followAgain);
    if (self)
        m_following = false;
}

void Desk::reloadAfterJob()
{
    // At once, so that whoever waited for the job finds its record shown: one record read,
    // the others only looked at.
    try {
        const QStringList week = Day::week(m_loadedWeek);
        applyChanges(changesOf(*m_catalogue, library(), week.first(), week.last(), m_stamps));
    } catch (const std::exception &) {
        followDisk();
    }
}

void Desk::applyChanges(const LibraryChanges &changes)
{
    const RecordFiles::Changes &week = changes.week;
    m_stamps = week.stamps;
    m_shown->setLibraryDays(changes.days);
    if (!week.isEmpty()) {
        QSet<QString> replaced(week.gone.cbegin(), week.gone.cend());
        for (const Recording &recording : week.changed)
            replaced.insert(recording.id);
        QList<Recording> records = m_shown->records();
        records.removeIf([&replaced](const Recording &r) { return replaced.contains(r.id); });
        records += week.changed;
        // What now names a day of another week is shown there.
        const QStringList days = Day::week(m_loadedWeek);
        records.removeIf([&days](const Recording &r) { return !days.contains(r.date); });
        RecordingStore::sort(records);
        applyRecords(records);
    }
    tellSkipped(changes.skipped, true);
}

void Desk::applyRecords(const QList<Recording> &records)
{
    QList<Recording> shown = m_shown->today();
    QList<Recording> covered = m_shown->span();
    QList<Recording> all = m_shown->records();
    // These hold the last copies of the records replaced: a thousand of them with their lines
    // took the event loop 30 ms and more to free.
    const auto release = qScopeGuard([&] { releaseOffThread(std::move(shown), std::move(covered), std::move(all)); });
    m_shown->setRecords(records);
    m_reports->markWeeks(all, records);
    markWeekTurns(all);
    m_search->refreshIndex();
    markTurns(shown);
    // What is selected stays selected, and playing; only one that is gone is replaced.
    if (const QList<Recording> day = m_shown->today(); !m_shown->currentID().isEmpty() && !m_shown->selected())
        select(day.isEmpty() ? std::nullopt : std::optional(day.first()));
    // A record open in the editor that changed elsewhere is kept as the editor read it: its
    // save is refused (see changedElsewhere) and then the newer one shows.
    // A recording growing as it records changes the reports at most every few seconds.
    if ((m_shown->span() == covered && !m_recorder->reportDueNow()) || m_recorder->holdsBack(covered, m_shown->span()))
        return;
    m_reports->spanChanged();
    refresh();
}

std::optional<QueuedTranscription> Desk::transcriptionOf(const QString &id) const
{
    if (std::optional<QueuedTranscription> own = m_transcriptions->job(id))
        return own;
    const std::optional<Recording> recording = Recording::find(m_shown->records(), id);
    if (!recording || !TranscriptionQueue::heldElsewhere(*recording))
        return std::nullopt;
    QueuedTranscription job;
    job.id = id;
    job.title = recording->title;
    job.state = recording->job->state;
    job.elsewhere = true;
    return job;
}

bool Desk::changedElsewhere(const Recording &base, std::optional<Recording> &stored)
{
    stored = RecordingStore::read(library(), base.id);
    if (!stored)
        return false; // gone or unreadable: the save itself says what is wrong
    // The job note is this program's own bookkeeping, written beside the user's edits.
    Recording compared = *stored;
    compared.job = base.job;
    if (compared == base)
        return false;
    // The newer one shows, in the editor too when it is open on this record.
    QList<Recording> records = m_shown->records();
    records.removeIf([&base](const Recording &r) { return r.id == base.id; });
    if (Day::week(stored->date).first() == m_loadedWeek)
        records.append(*stored);
    RecordingStore::sort(records);
    applyRecords(records);
    if (m_editing && m_editing->id == base.id)
        setEditing(*stored);
    setError(QStringLiteral("这段录音刚在别处改过（例如命令行），为免覆盖，这次的修改没有保存。现在显示的是最新的内容。"));
    return true;
}

// The trash

void Desk::undoRemoval()
{
    if (!m_removed)
        return;
    const Recording recording = *m_removed;
    restoreFromTrash(recording);
}

QList<Trash::Item> Desk::trashed() const
{
    return Trash::list(m_locations.root);
}

void Desk::restoreFromTrash(const Recording &recording)
{
    try {
        Trash::restore(recording, library(), m_locations.root);
    } catch (const std::exception &failure) {
        setError(errorText(failure));
        return;
    }
    if (m_removed && m_removed->id == recording.id)
        assign(m_removed, std::optional<Recording>(), &Desk::removedChanged);
    Q_EMIT trashChanged();
    load(Day::parse(recording.date), recording.id, true);
}

void Desk::emptyTrash()
{
    const QList<Trash::Item> items = trashed();
    if (items.isEmpty())
        return;
    if (!m_dialogs.askDestructive(QStringLiteral("永久删除最近删除的 %1 段录音？").arg(items.size()),
                                  QStringLiteral("删除后无法恢复。导入前的原文件不受影响。"),
                                  QStringLiteral("永久删除"), QStringLiteral("取消")))
        return;
    QStringList failures;
    for (const Trash::Item &item : items) {
        try {
            Trash::erase(item.recording, m_locations.root);
        } catch (const std::exception &failure) {
            failures.append(errorText(failure));
        }
    }
    assign(m_removed, std::optional<Recording>(), &Desk::removedChanged);
    Q_EMIT trashChanged();
    if (!failures.isEmpty())
        setError(failures.join(QLatin1Char('\n')));
}
