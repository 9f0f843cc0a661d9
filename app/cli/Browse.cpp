#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "analysis/ReportText.h"
#include "records/RecordingError.h"
#include "library/RecordingStore.h"
#include "library/SearchIndex.h"

#include <QDateTime>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    try {
        SearchIndex index(where.searchIndex());
        index.update(where.library());
        // The index knows the damaged records, so the library is not read a second time.
        if (const QStringList skipped = index.damaged(); !skipped.isEmpty())
            err(RecordingStore::skippedMessage(skipped));
        if (const std::optional<QString> waiting = index.waiting())
            err(*waiting);
        // Printed as found, newest first: a common word's first lines show at once, and its
        // hundreds of thousands are never held. Nothing else searches here, so it runs to the end.
        // Lines that need no escaping (nearly all) go out as the index holds them.
        Listing listing;
        QString recording;
        QByteArray fields, line;
        index.each(options.positional.join(QLatin1Char(' ')), from, to, [&](const FoundLine &found) {
            if (recording != found.id || fields.isEmpty()) {
                recording = found.id;
                fields = row({found.date, found.time, found.id}).toUtf8() + '\t';
            }
            if (!Listing::plain(found.text)) {
                listing.add(row({found.date, found.time, found.id, QString::number(found.start, 'f', 2), QString::fromUtf8(found.text)}));
                return true;
            }
            line.resize(0);
            line.append(fields);
            appendSeconds(line, found.start);
            line.append('\t').append(found.text.data(), found.text.size());
            listing.addPlain(line);
            return true;
        });
    } catch (const std::exception &failure) {
        err(QStringLiteral("搜索暂不可用：") + errorText(failure));
        return failed;
    }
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
