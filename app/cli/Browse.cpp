#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "analysis/ReportText.h"
#include "records/RecordingError.h"
#include "library/store/RecordingStore.h"
#include "library/search/SearchIndex.h"

#include <QDateTime>
#include <QMap>

#include <algorithm>

namespace cli {


int days(Context &context)
{
    for (const CatalogueDay &day : context.catalogue().days())
        out(day.key + QLatin1Char('\t') + ReportText::coverage(day.recordings, day.transcribed));
    return success;
}

int search(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    std::optional<QString> from, to;
    if (const auto given = options.value(QStringLiteral("--from")))
        from = dayArgument(*given, command);
    if (const auto given = options.value(QStringLiteral("--to")))
        to = dayArgument(*given, command);
    const Locations &where = context.locations();
    SearchResults results;
    try {
        SearchIndex index(where.searchIndex());
        index.update(where.library());
        // The index knows the damaged records, so the library is not read a second time.
        if (const QStringList skipped = index.damaged(); !skipped.isEmpty())
            err(RecordingStore::skippedMessage(skipped));
        // Nothing else searches here, so the search is never cut short.
        results = index.search(options.positional.join(QLatin1Char(' ')), from, to).value_or(SearchResults());
    } catch (const std::exception &failure) {
        err(QStringLiteral("搜索暂不可用：") + errorText(failure));
        return failed;
    }
    if (results.waiting)
        err(*results.waiting);
    for (const SearchHit &hit : results.hits)
        out(row({hit.date, hit.time, hit.id, QString::number(hit.start, 'f', 2), hit.text}));
    return success;
}

int list(Context &context)
{
    const CommandOptions &options = context.options();
    const QString key = options.positional.isEmpty() ? Day::key(context.clock().now())
                                                     : dayArgument(options.positional.first(), options.command);
    for (const Recording &recording : context.loadDays(key, key)) {
        out(row({recording.id, recording.time, recording.title, recording.source, durationLabel(recording.duration),
                 stateText(recording)}));
    }
    return success;
}

} // namespace cli
