#pragma once

#include <QString>

/// Characters that steer what shows a text instead of being read: the C0 and C1 controls
/// and DEL, with which a terminal is made to set its title or move its cursor, and the
/// bidirectional marks, embeddings, overrides and isolates, which turn a line round.
/// Line breaks and tabs are not among them.
namespace PlainText {

bool steers(char32_t c);

/// The text without them.
QString stripped(const QString &text);

/// The text with each written as \xHH (below U+0100) or \uHHHH, so that it shows instead.
QString escaped(const QString &text);

} // namespace PlainText
