/*
 * Works out the folders on the first call and hands out that same object afterwards, so a later
 * change to the environment does not move them.
 */
#include "Locations.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

const Locations &Locations::standard()
{
    static const Locations locations = [] {
        const QString executable = QCoreApplication::applicationDirPath();
        return Locations{
            executable,
            QDir::cleanPath(executable + QStringLiteral("/../share/norva")),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Norva服务版"),
        };
    }();
    return locations;
}
