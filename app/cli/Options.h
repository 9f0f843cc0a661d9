#pragma once

#include "records/RecordingError.h"

#include <QCoroTask>

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

class Context;

/// Runs a command; returns its exit status and may throw UsageError for arguments its Spec
/// cannot judge.
using Handler = QCoro::Task<int> (*)(Context &);

/// One line of `norva --help`: a way to call the command and what it does.
struct Summary
{
    QString usage;
    QString text;
};

/// One command in one place, as git's table of builtins: what it accepts, what its --help
/// says, its lines in the overview and what runs it. Each command's file makes its own.
struct Spec
{
    QString name;
    QStringList valued;
    QStringList flags;
    int minimum = 0;
    int maximum = 0; ///< -1 for any number
    QString help;
    QList<Summary> summary;
    Handler run = nullptr;
};

/// One command's arguments, parsed against its Spec. An empty command with --help is
/// the program's own help.
struct CommandOptions
{
    QString command;
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;

    bool has(const QString &name) const { return flags.contains(name) || values.contains(name); }
    std::optional<QString> value(const QString &name) const
    {
        const auto found = values.constFind(name);
        if (found == values.constEnd())
            return std::nullopt;
        return *found;
    }
};

/// Wrong use of the command line: exit status 2, with the command's usage after the message.
class UsageError final : public RecordingError
{
public:
    UsageError(const QString &message, QString command = {})
        : RecordingError(message)
        , m_command(std::move(command))
    {
    }
    QString command() const { return m_command; }

private:
    QString m_command;
};

/// What `norva --help` prints: the summaries of specs(), in their order.
QString overview();
/// Every command, in the order of the overview, with the sub-commands of model and words as
/// "model status" and so on.
const QList<Spec> &specs();
/// Throws UsageError for a command that does not exist.
const Spec &spec(const QString &command);

/// Parses the arguments after the program's name: the command, a model sub-command, and
/// the command's options and positional arguments. Throws UsageError.
CommandOptions parse(const QStringList &arguments);

/// A day key as typed: exactly YYYY-MM-DD and a real date; else UsageError for the command.
QString dayArgument(const QString &text, const QString &command);

} // namespace cli
