#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

/// Text as search matches it: folded, so that full-width and half-width letters and digits,
/// and upper and lower case, find each other; ideographs and Chinese punctuation stay as
/// they are.
namespace TextFolding {

/// Letters and digits in their half-width, case-folded form, a NUL as a space; the rest as
/// it is.
QString fold(const QString &text);

/// Characters, as a trigram counts them: one outside the basic plane is one, not two.
qsizetype length(const QString &text);

/// The folded words of a query, split at spaces of any width.
QStringList words(const QString &query);

/// Where the query's words are in the text, as (start, length) in the text as stored,
/// in order and not overlapping.
QList<std::pair<qsizetype, qsizetype>> matches(const QString &text, const QString &query);

} // namespace TextFolding
