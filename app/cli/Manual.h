#pragma once

#include <QString>

/// The manual page and the shell completion, made from the command table itself, so that a
/// command's help, its section of the page and its completion never disagree.
namespace cli {

/// norva(1) in troff (man macros).
QString manualPage(const QString &version);
/// A bash completion script for norva.
QString bashCompletion();

} // namespace cli
