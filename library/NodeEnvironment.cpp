/*
 * Builds the environment for a Node process from an empty one, so that nothing is inherited, with
 * root as both home and temporary directory.
 */
#include "NodeEnvironment.h"

QProcessEnvironment nodeEnvironment(const QString &root)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("TMPDIR"), root);
    environment.insert(QStringLiteral("NODE_NO_WARNINGS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("DSH_TELEMETRY_DISABLED"), QStringLiteral("1"));
    return environment;
}
