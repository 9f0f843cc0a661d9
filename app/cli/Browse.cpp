/*
 * Answers the browsing commands by printing rows, and pairs each function with the Spec that
 * carries its name, options and usage text. days and list read through the Context's catalogue,
 * while search brings an index of its own up to date and prints matches as they are found. Notices
 * about damaged records go through err, apart from the rows. The functions return a plain status,
 * which atOnce wraps in the coroutine that a Spec runs.
 */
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
#include <cmath>
#include <cstdio>

namespace cli {


int days(Context &context)
{
    // With no days to show, nothing is printed and the command still succeeds.
    for (const CatalogueDay &day : context.catalogue().days())
        out(day.key + QLatin1Char('\t') + ReportText::coverage(day.recordings, day.transcribed));
    return success;
}

int search(Context &context)
{
    const CommandOptions &options = context.options();
    const QString command = options.command;
    // An absent option leaves its end of the range unset. Both days are parsed outside the try, so
    // whatever dayArgument throws reaches the caller instead of being reported as a failed search.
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
        QByteArray fields;
        index.each(options.positional.join(QLatin1Char(' ')), from, to, [&](const FoundLine &found) {
            // The date, time and id columns are built once for a run of lines from one recording.
            // The empty check makes sure they are built for the very first line, whatever its id.
            if (recording != found.id || fields.isEmpty()) {
                recording = found.id;
                fields = row({found.date, found.time, found.id}).toUtf8() + '\t';
            }
            if (!Listing::plain(found.text)) {
                // Must give the same columns in the same order as the addPlain branch; a start of
                // 12.5 becomes 12.50 here.
                listing.add(row({found.date, found.time, found.id, QString::number(found.start, 'f', 2), QString::fromUtf8(found.text)}));
                return true;
            }
            char seconds[secondsRoom];
            listing.addPlain({fields, QByteArrayView(seconds, writeSeconds(seconds, found.start)), "\t", found.text});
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
    // Both ends are included, so the same key twice reads exactly one day. A day without
    // recordings prints nothing and succeeds.
    for (const Recording &recording : context.loadDays(key, key)) {
        out(row({recording.id, recording.time, recording.title, recording.source, durationLabel(recording.duration),
                 stateText(recording)}));
    }
    return success;
}

Spec daysCommand()
{
    return {QStringLiteral("days"), {}, {}, 0, 0,
        QStringLiteral("用法：norva days\n列出每个有录音的日子和它的录音数量，每行一天。"),
        {{QStringLiteral("days"), QStringLiteral("列出有录音的日子和数量")}},
        &atOnce<&days>};
}

Spec listCommand()
{
    return {QStringLiteral("list"), {}, {}, 0, 1,
        QStringLiteral("用法：norva list [DAY]\n"
                       "列出这一天（默认今天）的录音：标识、时间、标题、来源、时长、状态（“失败”、“待转写”或转写方式）。"),
        {{QStringLiteral("list [DAY]"), QStringLiteral("列出一天的录音（默认今天）")}},
        &atOnce<&list>};
}

Spec searchCommand()
{
    // Needs at least one word and sets no upper limit, because search joins the words with spaces
    // into one query: the arguments red and car become "red car".
    return {QStringLiteral("search"), {QStringLiteral("--from"), QStringLiteral("--to")}, {}, 1, -1,
        QStringLiteral("用法：norva search TEXT... [--from DAY] [--to DAY]\n"
                       "在所有录音的转写、标题和来源里查找；几个词用空格分开时，找同时含有它们的句子。\n"
                       "  --from  从这一天起\n"
                       "  --to    到这一天为止\n"
                       "每句输出一行：日期、时间、录音标识、开始秒数、原话；新的日子在前。"),
        {{QStringLiteral("search TEXT..."), QStringLiteral("在所有录音里查找说过的话")}},
        &atOnce<&search>};
}

} // namespace cli
