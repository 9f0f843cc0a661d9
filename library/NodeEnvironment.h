#pragma once

#include <QProcessEnvironment>
#include <QString>

/// The whole environment of a node process we start (the analysis engine, the speech
/// recogniser): its home and temporary folder are the storage root, and nothing of our
/// own environment leaks in.
QProcessEnvironment nodeEnvironment(const QString &root);
