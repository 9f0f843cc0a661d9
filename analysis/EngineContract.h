#pragma once

#include "library/models/ServiceModel.h"

#include <QStringList>
#include <QStringView>

#include <array>
#include <span>

/// What the C++ side and the analysis engine must spell alike: the report templates, the
/// headings a template's page can carry and where the engine finds its model. The engine has
/// its own copy of each; the engine_contract test holds the two together.
namespace EngineContract {

/// The report templates, as requests name them and the user picks them.
inline constexpr QStringView dailyReview = u"每日回顾";
inline constexpr QStringView commitments = u"承诺与待办";
inline constexpr QStringView conversationReview = u"沟通复盘";

/// The section headings of result pages.
namespace Heading {
inline constexpr QStringView keyPoints = u"要点";
inline constexpr QStringView decisions = u"决定";
inline constexpr QStringView nextSteps = u"接下来要做";
inline constexpr QStringView toConfirm = u"待确认";
inline constexpr QStringView firmCommitments = u"明确的承诺";
inline constexpr QStringView notSettled = u"还没说定";
inline constexpr QStringView arrangements = u"分工与安排";
inline constexpr QStringView followUps = u"沟通与跟进";
} // namespace Heading

/// A template and its headings in the order its page shows them; a page leaves out the
/// sections it has nothing for.
struct ReportTemplate
{
    QStringView name;
    std::span<const QStringView> headings;
};

inline constexpr std::array dailyReviewHeadings{Heading::keyPoints, Heading::decisions, Heading::nextSteps,
                                                Heading::toConfirm};
inline constexpr std::array commitmentsHeadings{Heading::firmCommitments, Heading::nextSteps, Heading::notSettled,
                                                Heading::toConfirm};
inline constexpr std::array conversationReviewHeadings{Heading::arrangements, Heading::followUps,
                                                       Heading::decisions, Heading::toConfirm};

/// The templates in the order they are offered; the first is the default.
inline constexpr std::array reportTemplates{
    ReportTemplate{dailyReview, dailyReviewHeadings},
    ReportTemplate{commitments, commitmentsHeadings},
    ReportTemplate{conversationReview, conversationReviewHeadings},
};

/// The engine's language model, relative to the storage root.
inline constexpr QStringView modelFile = ServiceModel::languageModelPath;

/// The template names in offered order.
inline QStringList templateNames()
{
    QStringList names;
    for (const ReportTemplate &report : reportTemplates)
        names.append(report.name.toString());
    return names;
}

/// The headings of a template in display order; empty for a name that is no template.
inline QStringList headings(QStringView templateName)
{
    QStringList result;
    for (const ReportTemplate &report : reportTemplates) {
        if (report.name != templateName)
            continue;
        for (QStringView heading : report.headings)
            result.append(heading.toString());
    }
    return result;
}

} // namespace EngineContract
