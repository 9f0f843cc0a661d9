#pragma once

#include "analysis/ResultPage.h"
#include "library/base/Locations.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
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
    bool withoutModel = false;      ///< a smart report was asked for and the model is not there: none was made
    bool gone = false;              ///< the one who asked went away on the way: nothing more was done
};

/// What a smart request of the window needs of the local model.
struct ModelSteps
{
    /// Offers the model when it is not installed; whether it is there afterwards.
    std::function<QCoro::Task<bool>()> offer;
    /// Looks at the model after a page made with it.
    std::function<QCoro::Task<>(ResultPage)> check;
};

/// A request as the window makes it: the answer to question when there is one, else the
/// report in the template. smart is what the user asked for and useModel whether the model
/// is there for it; a smart page made from excerpts says so.
QCoro::Task<Outcome> request(QList<Recording> recordings, std::optional<QString> question, QString templateName,
                             bool smart, bool useModel, Locations where, bool allowRemote);

/// A request of the window (see request), the model offered first when it is smart: without
/// the model a question is answered from excerpts and says why, and a report is not made.
/// The steps are taken only while owner is there.
QCoro::Task<Outcome> requestWithModel(QPointer<QObject> owner, ModelSteps steps, QList<Recording> recordings,
                                      std::optional<QString> question, QString templateName, bool smart,
                                      Locations where, bool allowRemote);

/// The report of the recordings (a day or a week) in the template.
QCoro::Task<ResultPage> report(QList<Recording> span, QString templateName, bool smart, Locations where,
                               bool allowRemote = false);

/// The answer to the question about the recordings.
QCoro::Task<ResultPage> answer(QList<Recording> recordings, QString question, bool smart, Locations where,
                               bool allowRemote = false);

} // namespace AnalysisFlow
