#pragma once

#include "app/cli/Options.h"
#include "library/store/Catalogue.h"
#include "library/base/Locations.h"
#include "library/base/Preferences.h"
#include "records/Clock.h"
#include "records/Recording.h"

#include <QList>
#include <QStringList>

#include <memory>

class HeadlessDialogs;

namespace cli {

/// What every command is given: its options, the dialogs that answer from them, the
/// library's locations, the user's preferences and the clock. One for each run.
class Context final
{
public:
    /// The arguments after the program's name; the preferences and the clock outlive the context.
    Context(QStringList arguments, Locations locations, Preferences &preferences, const Clock &clock);
    ~Context();
    Q_DISABLE_COPY_MOVE(Context)

    /// As given; a command that must be run again with --yes repeats them.
    const QStringList &arguments() const { return m_arguments; }
    /// Of the command being run, parsed before any work.
    const CommandOptions &options() const { return m_options; }
    void setOptions(CommandOptions options);
    HeadlessDialogs &dialogs() { return *m_dialogs; }
    const Locations &locations() const { return m_locations; }
    Preferences &preferences() { return m_preferences; }
    const Clock &clock() const { return m_clock; }

    /// The catalogue brought up to date with the records; damaged records are told of once.
    Catalogue &catalogue() { return *sharedCatalogue(); }
    std::shared_ptr<Catalogue> sharedCatalogue();
    /// The recordings of the days from..to (day keys, both included), read through the catalogue.
    QList<Recording> loadDays(const QString &from, const QString &to);
    /// The recording with the id, read from its own record; nothing when there is none.
    std::optional<Recording> loadOne(const QString &id);

private:
    void tellNoted(const QList<Recording> &recordings);
    QStringList m_arguments;
    CommandOptions m_options;
    Locations m_locations;
    Preferences &m_preferences;
    const Clock &m_clock;
    std::unique_ptr<HeadlessDialogs> m_dialogs;
    std::shared_ptr<Catalogue> m_catalogue;
    bool m_toldSkipped = false;
};

} // namespace cli
