#pragma once

#include "app/cli/Options.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

class Desk;
class HeadlessDialogs;

namespace cli {

/// What every command is given: its options, the dialogs that answer from them, the Desk
/// it drives, and the few things all commands do with these. One for each run.
class Context final
{
public:
    /// The arguments after the program's name.
    explicit Context(QStringList arguments);
    ~Context();
    Q_DISABLE_COPY_MOVE(Context)

    /// As given; a command that must be run again with --yes repeats them.
    const QStringList &arguments() const { return m_arguments; }
    /// Of the command being run, parsed before any work.
    const CommandOptions &options() const { return m_options; }
    void setOptions(CommandOptions options);
    HeadlessDialogs &dialogs() { return *m_dialogs; }
    Desk &desk() { return *m_desk; }

    /// The library's recordings; damaged records are skipped and told of once.
    QList<Recording> loadLibrary();
    /// Prints the Desk's error, if any, and clears it; true when there was one.
    bool reportError();
    /// How many background excerpt reports have settled so far; `settle` takes it.
    int settled() const { return m_settled; }
    /// Waits for the background excerpt report that a reload started after `before`.
    QCoro::Task<> settle(int before);

private:
    bool excerptPending() const;

    QStringList m_arguments;
    CommandOptions m_options;
    std::unique_ptr<HeadlessDialogs> m_dialogs;
    std::unique_ptr<Desk> m_desk;
    int m_settled = 0;
    bool m_toldSkipped = false;
};

/// The recording with this id, if the list holds it.
std::optional<Recording> findRecording(const QList<Recording> &recordings, const QString &id);

} // namespace cli
