/*
 * Takes the recordings through RecordingStore::transcribe one at a time, relaying its progress to
 * the application's thread and collecting a line for each failure, so that one recording that
 * fails does not stop the next.
 */
#include "desk/TranscriptionFlow.h"

#include "library/Transcription.h"
#include "records/RecordingError.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

namespace TranscriptionFlow {

QCoro::Task<QStringList> run(QList<Recording> recordings, Locations where, QList<ServiceModel> model,
                             Progress progress)
{
    QStringList lines;
    const qsizetype n = recordings.size();
    for (qsizetype i = 0; i < n; ++i) {
        // The reference stays good across the co_await because the list is a by-value parameter,
        // kept in the coroutine's frame.
        const Recording &recording = recordings.at(i);
        const QString position = QStringLiteral("正在本机转写 · %1 / %2").arg(i + 1).arg(n);
        if (progress)
            progress(position);
        // Progress arrives on a worker thread and is told on this one; a share that arrives
        // after this recording is done is dropped.
        const auto current = std::make_shared<std::atomic<bool>>(true);
        RecordingStore::SpeechWatch watch;
        watch.progress = [progress, position, current](double share) {
            // The share is cut, not rounded, to whole percent: 0.319 for the second of five
            // recordings is told as "正在本机转写 · 2 / 5 · 31%".
            const QString text = position + QStringLiteral(" · %1%").arg(int(share * 100));
            // The application outlives every batch.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [progress, text, current] {
                if (progress && *current)
                    progress(text);
            }, Qt::QueuedConnection);
        };
        std::exception_ptr failure;
        try {
            QCoro::Task<Recording> running = RecordingStore::transcribe(recording, where.library(), where, model, watch);
            const Recording done = co_await running;
            // A transcription can also fail without throwing; the reason then comes back in the
            // recording itself.
            if (done.failure)
                lines.append(recording.title + QStringLiteral(" · ") + *done.failure);
        } catch (...) {
            failure = std::current_exception();
        }
        *current = false;
        if (failure)
            lines.append(recording.title + QStringLiteral(" · ") + errorText(failure));
    }
    co_return lines;
}

} // namespace TranscriptionFlow
