#pragma once

#include "library/base/Locations.h"

#include <QString>

/// What interrupted work leaves: an import's staging folder in the library, a model
/// download's temporary file under models/ and a save's temporary file (a record's in the
/// library, the import note's in the storage root). Each name carries the id of the process that
/// made it, so that only what no running process owns is removed.
namespace Leftovers {

/// A hidden name for work of this process: "." + kind + "-" + pid + "-" + a random part.
QString ownName(const QString &kind);

/// Removes the staging folders and save temporaries in the library, the download
/// temporaries under the storage root's models/ and the save temporaries in the storage
/// root whose process has ended. Never fails; what cannot be removed stays.
void removeAbandoned(const Locations &locations);

} // namespace Leftovers
