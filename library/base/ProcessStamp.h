#pragma once

#include <QString>

/// Names a process so that it can be told apart from any other, across reboots and reused
/// process ids: "boot id:pid:start time". A job note carries its owner's, so that another
/// process on the same library leaves that job alone while its owner runs.
namespace ProcessStamp {

/// This process's stamp.
QString mine();

/// The stamp of the process with that id now; empty when there is none.
QString of(qint64 pid);

/// Whether the process the stamp names runs now; false for an empty or foreign stamp.
bool alive(const QString &stamp);

} // namespace ProcessStamp
