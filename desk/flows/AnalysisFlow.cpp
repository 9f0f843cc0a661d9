/*
 * Turns a request for a report or an answer into one call of Agent::run, and what comes back into
 * an Outcome. requestWithModel settles first whether the local model is there, then goes through
 * request, which picks answer or report and folds a thrown error and an error carried on the page
 * into one failure text. After each wait requestWithModel looks whether the owner still exists
 * before it takes another step.
 */
#include "desk/flows/AnalysisFlow.h"

#include "analysis/Agent.h"
#include "records/RecordingError.h"

#include <optional>

namespace AnalysisFlow {

namespace {

QString action(bool smart)
{
    return smart ? QStringLiteral("smart") : QStringLiteral("quick");
}

} // namespace

QString makingReport(bool week)
{
    return week ? QStringLiteral("正在整理周报…") : QStringLiteral("正在整理日报…");
}

QString answering()
{
    return QStringLiteral("正在查找原话…");
}

QString withoutModel()
{
    return QStringLiteral("本机分析模型未安装，先给出按关键词摘出的原话。");
}

QCoro::Task<Outcome> request(QList<Recording> recordings, std::optional<QString> question, QString templateName,
                             bool smart, bool useModel, Locations where, bool allowRemote)
{
    Outcome outcome;
    try {
        // Only an absent question leads to a report; one that is present but empty is still
        // answered. useModel is passed on as smart, so a smart request without the model runs as
        // "quick".
        QCoro::Task<ResultPage> running = question ? answer(recordings, *question, useModel, where, allowRemote)
                                                   : report(recordings, templateName, useModel, where, allowRemote);
        outcome.page = co_await running;
    } catch (...) {
        outcome.failure = errorText(std::current_exception());
    }
    // After a throw there is no page, so this return has to come before the page is dereferenced.
    if (outcome.failure)
        co_return outcome;
    if (outcome.page->error) {
        // The error is copied out before the page is dropped; the caller gets a page or a failure,
        // not both.
        outcome.failure = outcome.page->error;
        outcome.page.reset();
    } else if (smart && !useModel && !outcome.page->notice) {
        // A notice the page already has is kept rather than replaced by this one.
        outcome.page->notice = withoutModel();
    }
    co_return outcome;
}

QCoro::Task<Outcome> requestWithModel(QPointer<QObject> owner, ModelSteps steps, QList<Recording> recordings,
                                      std::optional<QString> question, QString templateName, bool smart,
                                      Locations where, bool allowRemote)
{
    Outcome gone;
    gone.gone = true;
    bool useModel = smart;
    if (smart) {
        QCoro::Task<bool> offering = steps.offer();
        const bool installed = co_await offering;
        if (!owner)
            co_return gone;
        // A missing model ends a report here but not a question: that goes on with useModel false
        // and smart still true, the pair that makes request add its notice.
        if (!installed && !question) {
            Outcome none;
            none.withoutModel = true;
            co_return none;
        }
        useModel = installed;
    }
    QCoro::Task<Outcome> running = request(recordings, question, templateName, smart, useModel, where, allowRemote);
    Outcome outcome = co_await running;
    if (!owner)
        co_return gone;
    // Without a failure request has set the page, so it can be dereferenced here. Pages made from
    // excerpts skip the check.
    if (useModel && !outcome.failure) {
        QCoro::Task<> checking = steps.check(*outcome.page);
        co_await checking;
        if (!owner)
            co_return gone;
    }
    co_return outcome;
}

QCoro::Task<ResultPage> report(QList<Recording> span, QString templateName, bool smart, Locations where,
                               bool allowRemote)
{
    const std::optional<QString> noQuestion;
    const std::optional<QString> asked = templateName;
    QCoro::Task<ResultPage> running = Agent::run(action(smart), span, noQuestion, asked, allowRemote, where);
    ResultPage page = co_await running;
    co_return page;
}

QCoro::Task<ResultPage> answer(QList<Recording> recordings, QString question, bool smart, Locations where,
                               bool allowRemote)
{
    const std::optional<QString> asked = question;
    const std::optional<QString> noTemplate;
    QCoro::Task<ResultPage> running = Agent::run(action(smart), recordings, asked, noTemplate, allowRemote, where);
    ResultPage page = co_await running;
    co_return page;
}

} // namespace AnalysisFlow
