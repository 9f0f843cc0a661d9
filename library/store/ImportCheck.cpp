#include "library/store/ImportCheck.h"

#include "library/store/RecordingStore.h"
#include "records/RecordingError.h"

#include <QDate>
#include <QFileInfo>
#include <QtConcurrent>

namespace ImportCheck {

namespace {

// Gives older recordings the digest of their original. The record is read again just
// before it is written and left alone when it changed or a job holds it, so nothing a
// transcription or an edit wrote meanwhile is lost.
void keepDigests(QList<Recording> &recordings, const QString &library)
{
    for (Recording &recording : recordings) {
        if (recording.originalSha256 || recording.job)
            continue;
        try {
            const std::optional<QString> original = RecordingStore::originalOf(recording, library);
            if (!original)
                continue;
            const RecordingStore::Original digest = RecordingStore::digest(*original);
            const std::optional<Recording> now = RecordingStore::read(library, recording.id);
            if (!now || *now != recording)
                continue;
            recording.originalBytes = digest.bytes;
            recording.originalSha256 = digest.sha256;
            RecordingStore::save(recording, library);
        } catch (const std::exception &) {
            // Only the duplicate check misses it; the recording is as it was.
        }
    }
}

} // namespace

QList<ImportCandidate> check(const QStringList &files, const QString &library, Catalogue &catalogue)
{
    // Only the recordings that name no original are read whole; the others are found by digest.
    QList<Recording> recordings;
    try {
        catalogue.refresh();
        recordings = catalogue.withoutOriginal();
    } catch (const std::exception &) {
        // A library that cannot be read holds no duplicate to warn of; the import says why.
    }
    keepDigests(recordings, library);
    QList<ImportCandidate> candidates;
    // The batch's own files so far: two copies of one recording are imported once too.
    QList<std::pair<RecordingStore::Original, QString>> seen;
    for (const QString &file : files) {
        ImportCandidate candidate;
        candidate.file = file;
        candidate.time = RecordingTime::of(file);
        // Only a file is read through; the import itself says what else it is.
        if (!QFileInfo(file).isFile()) {
            candidates.append(candidate);
            continue;
        }
        try {
            const RecordingStore::Original digest = RecordingStore::digest(file);
            for (const Recording &recording : std::as_const(recordings)) {
                if (recording.originalBytes == digest.bytes && recording.originalSha256 == digest.sha256) {
                    candidate.existing = recording;
                    break;
                }
            }
            if (!candidate.existing)
                candidate.existing = catalogue.withOriginal(digest.bytes, digest.sha256);
            for (const auto &[earlier, earlierFile] : std::as_const(seen)) {
                if (!candidate.existing && earlier.bytes == digest.bytes && earlier.sha256 == digest.sha256) {
                    candidate.duplicateOf = earlierFile;
                    break;
                }
            }
            if (!candidate.duplicate())
                seen.append({digest, file});
        } catch (const std::exception &failure) {
            candidate.problem = errorText(failure);
        }
        candidates.append(candidate);
    }
    return candidates;
}

QFuture<QList<ImportCandidate>> checkOffThread(const QStringList &files, const QString &library,
                                               std::shared_ptr<Catalogue> catalogue)
{
    return QtConcurrent::run([files, library, catalogue] { return check(files, library, *catalogue); });
}

QString alreadyText(const Recording &recording, const QDate &today)
{
    return QStringLiteral("已在库中：") + Day::label(recording.date, today) + QLatin1Char(' ') + recording.time
        + QStringLiteral(" · ") + recording.title;
}

QString duplicateText(const ImportCandidate &candidate, const QDate &today)
{
    if (candidate.existing)
        return alreadyText(*candidate.existing, today);
    if (candidate.duplicateOf)
        return QStringLiteral("与本次导入的「%1」相同").arg(QFileInfo(*candidate.duplicateOf).fileName());
    return {};
}

} // namespace ImportCheck
