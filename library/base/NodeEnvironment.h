#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

/// The whole environment of a node process we start (the analysis engine, the speech
/// recogniser): its home and temporary folder are the storage root, and nothing of our
/// own environment leaks in.
QProcessEnvironment nodeEnvironment(const QString &root);

/// How a child we start may take the machine.
enum class ChildPriority { normal, background };

/// Makes the process, once started, end with us whatever way we end (a parent-death
/// signal, in its own process group so a signal to ours does not reach it halfway), and,
/// for background work, run at a lower scheduling priority so the window and the rest of
/// the machine stay responsive. Call before start().
void endWithParent(QProcess &process, ChildPriority priority = ChildPriority::normal);
