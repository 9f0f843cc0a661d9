#pragma once

#include "analysis/ResultPage.h"
#include "library/base/Locations.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QString>

/// Reports and answers from the analysis engine: the part the window and the command line
/// share. Quick pages are excerpts; smart ones come from the local model, which must be
/// installed (see ModelFlow). A page may carry the engine's own error; a failure of the
/// engine itself throws.
namespace AnalysisFlow {

/// What the user is told while a report of the day or the week is being made.
QString makingReport(bool week);
/// What the user is told while a question is being answered.
QString answering();

/// The report of the recordings (a day or a week) in the template.
QCoro::Task<ResultPage> report(QList<Recording> span, QString templateName, bool smart, Locations where,
                               bool allowRemote = false);

/// The answer to the question about the recordings.
QCoro::Task<ResultPage> answer(QList<Recording> recordings, QString question, bool smart, Locations where,
                               bool allowRemote = false);

} // namespace AnalysisFlow
