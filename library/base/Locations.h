#pragma once

#include <QString>

/// Where the program, its resources and the user's data live.
/// The real ones are worked out once per process; tests build their own.
struct Locations
{
    QString executableFolder; ///< holds norva and the link to node
    QString resources;        ///< scripts and other files shipped with the program
    QString root;             ///< the storage root: the library and the local models

    /// The library folder, one subfolder per recording.
    QString library() const { return root + QStringLiteral("/mine"); }
    /// The search index, a cache of what the library's records say.
    QString searchIndex() const { return root + QStringLiteral("/search.sqlite"); }
    /// The catalogue: what finds a day without reading every record.
    QString catalogue() const { return root + QStringLiteral("/catalogue.sqlite"); }
    /// The files of an import batch not yet taken, while one runs.
    QString pendingImport() const { return root + QStringLiteral("/import-pending.json"); }

    /// The locations of this process; needs a QCoreApplication.
    static const Locations &standard();
};
