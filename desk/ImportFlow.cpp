#include "desk/ImportFlow.h"

#include "library/OffThread.h"
#include "library/RecordingStore.h"
#include "records/RecordingError.h"

#include <QCoroFuture>
#include <QFileInfo>

namespace ImportFlow {

namespace {

// Kept out of the coroutine (see offThread).
QFuture<::Outcome<Recording>> addOffThread(const QString &file, const QString &library, const QString &day,
                                           const QString &time, const QString &source)
{
    return offThread([=] {
        return RecordingStore::add(file, library, QFileInfo(file).completeBaseName(), day, time, source);
    });
}

} // namespace

QCoro::Task<Outcome> run(QStringList files, QString day, QString time, QString source, QString library)
{
    Outcome outcome;
    for (const QString &file : files) {
        std::exception_ptr failure;
        try {
            QFuture<::Outcome<Recording>> adding = addOffThread(file, library, day, time, source);
            ::Outcome<Recording> made = co_await adding;
            outcome.added.append(unwrap(std::move(made)));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            outcome.errors.append(QFileInfo(file).fileName() + QStringLiteral("  ") + errorText(failure));
    }
    co_return outcome;
}

} // namespace ImportFlow
