/*
 * Serves the words command group: it prints the user's speech words and adds to or removes from
 * them through Preferences. wordsCommands() ties each command name to its handler. A change is
 * passed to changeSpeechWords as a function from the current list to the new one, and a false
 * result is reported as the list being busy. Handlers print their own message and return failed,
 * while bare words throws a UsageError instead.
 */
#include "app/cli/Commands.h"

#include "app/cli/Context.h"
#include "app/cli/Output.h"
#include "library/base/Preferences.h"
#include "records/PlainText.h"

#include <algorithm>

namespace cli {

namespace {

int words(Context &context)
{
    throw UsageError(QStringLiteral("请指明 list、add 或 remove。"), context.options().command);
}

int wordsList(Context &context)
{
    for (const QString &word : context.preferences().speechWords())
        out(word);
    return success;
}

const QString wordsBusy = QStringLiteral("用户词表正被另一个 Norva 修改，请稍后再试。");

int wordsAdd(Context &context)
{
    const QStringList given = context.options().positional;
    // A word goes to the recogniser and is printed by words list: it is text, nothing else.
    for (const QString &word : given) {
        // Every word is checked before the list is touched, so one bad word among several means
        // that none is added.
        if (std::ranges::any_of(word, [](QChar c) { return PlainText::steers(c.unicode()); })) {
            err(QStringLiteral("「%1」含有控制字符，没有加入用户词表。").arg(word));
            return failed;
        }
    }
    if (!context.preferences().changeSpeechWords([&given](const QStringList &words) { return words + given; })) {
        err(wordsBusy);
        return failed;
    }
    return success;
}

int wordsRemove(Context &context)
{
    std::optional<QString> missing;
    const bool changed = context.preferences().changeSpeechWords([&](const QStringList &stored) {
        QStringList words = stored;
        for (const QString &word : context.options().positional) {
            // simplified() trims the word and collapses inner whitespace before the match.
            // removeAll takes out all equal entries at once, so 0 means the word was not there.
            if (words.removeAll(word.simplified()) == 0) {
                missing = word;
                // One missing word undoes the whole request. With A and B stored, removing A and C
                // drops A from the copy, misses C and returns the stored list, so A stays.
                return stored;
            }
        }
        return words;
    });
    if (!changed) {
        err(wordsBusy);
        return failed;
    }
    if (missing) {
        err(QStringLiteral("用户词表里没有「%1」。").arg(*missing));
        return failed;
    }
    return success;
}

} // namespace

QList<Spec> wordsCommands()
{
    return {
        {QStringLiteral("words"), {}, {}, 0, 0,
            QStringLiteral("用法：norva words list | add 词... | remove 词..."),
            {{QStringLiteral("words list|add|remove"), QStringLiteral("查看或修改用户词表（人名、客户、产品、地名）")}},
            &atOnce<&words>},
        {QStringLiteral("words list"), {}, {}, 0, 0,
            QStringLiteral("用法：norva words list\n用户词表：转写时提示给模型的人名、客户、产品和地名，每行一个。"),
            {},
            &atOnce<&wordsList>},
        {QStringLiteral("words add"), {}, {}, 1, -1,
            QStringLiteral("用法：norva words add 词...\n把这些词加进用户词表，例如 norva words add 刘锦丽 科锐达 灰度发布。"),
            {},
            &atOnce<&wordsAdd>},
        {QStringLiteral("words remove"), {}, {}, 1, -1,
            QStringLiteral("用法：norva words remove 词...\n把这些词从用户词表里去掉。"),
            {},
            &atOnce<&wordsRemove>},
    };
}

} // namespace cli
