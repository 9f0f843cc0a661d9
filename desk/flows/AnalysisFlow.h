#pragma once

#include "analysis/ResultPage.h"
#include "library/base/Locations.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

/// Reports and answers from the analysis engine: the part the window and the command line
/// share. Quick pages are excerpts; smart ones come from the local model, which must be
/// installed (see ModelFlow). A page may carry the engine's own error; a failure of the
/// engine itself throws.
namespace AnalysisFlow {

/// What the user is told while a report of the day or the week is being made.
QString makingReport(bool week);
/// What the user is told while a question is being answered.
QString answering();

/// What a smart request made without the model says on its page (the excerpts it gives).
QString withoutModel();

/// What a request of the window came to: its page, or what to tell instead.
struct Outcome
{
    std::optional<ResultPage> page;
    std::optional<QString> failure; ///< the engine's own error, or why the engine failed
};

/// A request as the window makes it: the answer to question when there is one, else the
/// report in the template. smart is what the user asked for and useModel whether the model
/// is there for it; a smart page made from excerpts says so.
QCoro::Task<Outcome> request(QList<Recording> recordings, std::optional<QString> question, QString templateName,
                             bool smart, bool useModel, Locations where, bool allowRemote);

/// The report of the recordings (a day or a week) in the template.
QCoro::Task<ResultPage> report(QList<Recording> span, QString templateName, bool smart, Locations where,
                               bool allowRemote = false);

/// The answer to the question about the recordings.
QCoro::Task<ResultPage> answer(QList<Recording> recordings, QString question, bool smart, Locations where,
                               bool allowRemote = false);

} // namespace AnalysisFlow
