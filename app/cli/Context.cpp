#include "app/cli/Context.h"

#include "app/cli/HeadlessDialogs.h"
#include "app/cli/Output.h"
#include "library/RecordingStore.h"

namespace cli {

Context::Context(QStringList arguments, Locations locations, Preferences &preferences, const Clock &clock)
    : m_arguments(std::move(arguments))
    , m_locations(std::move(locations))
    , m_preferences(preferences)
    , m_clock(clock)
    , m_dialogs(std::make_unique<HeadlessDialogs>())
{
}

Context::~Context() = default;

void Context::setOptions(CommandOptions options)
{
    m_options = std::move(options);
}

QList<Recording> Context::loadLibrary()
{
    QStringList skipped;
    QList<Recording> recordings = RecordingStore::load(m_locations.library(), &skipped);
    // Told once on stderr; the command goes on with the records that could be read.
    if (!skipped.isEmpty() && !m_toldSkipped) {
        err(RecordingStore::skippedMessage(skipped));
        m_toldSkipped = true;
    }
    return recordings;
}

} // namespace cli
