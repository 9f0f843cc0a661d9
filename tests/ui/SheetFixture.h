#pragma once

// What the sheet tests share: a Desk over a temporary library, with dialogs that are never
// answered and a player that plays nothing.

#include "support/Fixtures.h"

#include "desk/Desk.h"
#include "library/store/RecordingStore.h"

#include <QDir>

#include <memory>

namespace sheets {

using support::write;

/// One second of a 440 Hz tone as a 16 kHz mono 16-bit WAV.
inline QByteArray tone()
{
    return support::tone(1);
}

/// A Desk over a fresh storage root; preferences go to the same temporary folder.
struct World
{
    QTemporaryDir dir;
    support::FakeDialogs dialogs;
    support::TemporaryPreferences preferences;
    support::SetClock clock;
    std::unique_ptr<Desk> desk;

    World()
    {
        support::isolatePreferences(dir);
        // A quiet engine, so the background report of a reloaded day never turns into an error.
        const Locations locations = support::installAt(
            dir.path(), "process.stdin.resume(); process.stdin.on('end', () => process.stdout.write('{\"groups\":[]}'));");
        QDir().mkpath(locations.library());
        desk = std::make_unique<Desk>(dialogs, support::silentPlayers(1), locations, preferences.preferences, clock);
    }

    /// Writes a recording's folder with its record and a short working copy.
    void put(const Recording &recording) const { support::store(recording, desk->library(), tone()); }
};

} // namespace sheets
