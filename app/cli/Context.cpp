/*
 * Holds the state of one run and gives the commands their way to the recordings. Ranges of days go
 * through a catalogue made on first use, and a single id is read straight from its record. Both
 * paths report what the store noted about the recordings through tellNoted.
 */
#include "app/cli/Context.h"

#include "app/cli/HeadlessDialogs.h"
#include "app/cli/Output.h"
#include "library/store/RecordingStore.h"

#include <QFileInfo>

namespace cli {

Context::Context(QStringList arguments, Locations locations, Preferences &preferences, const Clock &clock)
    : m_arguments(std::move(arguments))
    , m_locations(std::move(locations))
    , m_preferences(preferences)
    , m_clock(clock)
    , m_dialogs(std::make_unique<HeadlessDialogs>())
{
}

// Defined here because the header only forward-declares HeadlessDialogs, and unique_ptr needs the
// complete type to delete it.
Context::~Context() = default;

void Context::setOptions(CommandOptions options)
{
    m_options = std::move(options);
}

std::shared_ptr<Catalogue> Context::sharedCatalogue()
{
    if (!m_catalogue)
        m_catalogue = std::make_shared<Catalogue>(m_locations.catalogue(), m_locations.library());
    // Runs on every request, not just the first, so repeated calls to catalogue() repeat this
    // work.
    m_catalogue->refresh();
    // Told once on stderr; the command goes on with the records that can be read.
    if (const QStringList skipped = m_catalogue->skipped(); !skipped.isEmpty() && !m_toldSkipped) {
        err(RecordingStore::skippedMessage(skipped));
        m_toldSkipped = true;
    }
    return m_catalogue;
}

QList<Recording> Context::loadDays(const QString &from, const QString &to)
{
    QList<Recording> recordings = catalogue().read(from, to);
    tellNoted(recordings);
    return recordings;
}

void Context::tellNoted(const QList<Recording> &recordings)
{
    if (const QString noted = RecordingStore::notedMessage(recordings); !noted.isEmpty())
        err(noted);
}

// Refuses ids such as "", ".." and "a/b" before any path is built from them.
std::optional<Recording> Context::loadOne(const QString &id)
{
    // An id names a folder of the library, never a path out of it.
    if (id.isEmpty() || id.startsWith(QLatin1Char('.')) || id.contains(QLatin1Char('/')))
        return std::nullopt;
    QString problem;
    std::optional<Recording> recording = RecordingStore::read(m_locations.library(), id, &problem);
    // An id without a record.json returns nothing silently; one whose file exists but could not be
    // read is also reported, with the reason.
    if (!recording && QFileInfo::exists(m_locations.library() + QLatin1Char('/') + id + QStringLiteral("/record.json")))
        err(RecordingStore::skippedMessage({problem}));
    if (recording)
        tellNoted({*recording});
    return recording;
}

} // namespace cli
