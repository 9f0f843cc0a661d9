#pragma once

#include "analysis/ResultPage.h"
#include "library/base/Locations.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

/// Runs the analysis engine, one process per request.
namespace Agent {

/// What the user sees for any failure of the engine itself.
inline QString failureMessage()
{
    return QStringLiteral("分析服务未能完成，请重新打开Norva。");
}

/// Sends one request to `node <resources>/native-agent.mjs <root>` and returns its page.
/// The process runs on a worker thread; the task resumes on the caller's thread.
/// A non-zero exit or output that is not a page fails with RecordingError(failureMessage());
/// failures before or around the engine (encoding, the storage root, launch, the pipes)
/// keep their own description.
QCoro::Task<ResultPage> run(QString action, QList<Recording> records,
                            std::optional<QString> question, std::optional<QString> templateName,
                            bool allowRemote, const Locations &locations);

} // namespace Agent
