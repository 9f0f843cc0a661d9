#pragma once

#include "library/store/Catalogue.h"
#include "library/audio/RecordingTime.h"
#include "records/Recording.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

/// What a file offered for import is, before it is imported: when it was recorded and
/// whether the library holds it already.
struct ImportCandidate
{
    QString file;
    RecordingTime::Found time;
    /// The recording made from the same file (same size and SHA-256), if any.
    std::optional<Recording> existing;
    /// An earlier file of the same batch with the same bytes, if any: the batch imports
    /// those bytes once.
    std::optional<QString> duplicateOf;
    /// Why the file could not be read; it is offered all the same and its import says more.
    std::optional<QString> problem;

    /// Whether the import leaves it out unless asked again: the library or the batch holds it.
    bool duplicate() const { return existing || duplicateOf; }

    bool operator==(const ImportCandidate &) const = default;
};

namespace ImportCheck {

/// Reads each file's time and digest and looks for it in the library, through its catalogue.
/// Recordings imported before their digest was kept get it now, where their original is
/// still there. Blocking (it reads every file through); run it off the main thread. Never
/// throws: what cannot be read is only not found.
QList<ImportCandidate> check(const QStringList &files, const QString &library, Catalogue &catalogue);

/// check() on the thread pool.
QFuture<QList<ImportCandidate>> checkOffThread(const QStringList &files, const QString &library,
                                               std::shared_ptr<Catalogue> catalogue);

/// "已在库中：4月2日 周四 15:00 · 周会", the day named as everywhere for today.
QString alreadyText(const Recording &recording, const QDate &today);

/// Why a duplicate candidate is left out: alreadyText() of what the library holds, or
/// "与本次导入的「a.wav」相同" for a file that repeats an earlier one of its batch.
QString duplicateText(const ImportCandidate &candidate, const QDate &today);

} // namespace ImportCheck
