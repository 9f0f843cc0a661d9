#pragma once

#include <QFileDevice>
#include <QString>

/// Why a file operation failed, in the words the user reads (the platform's own texts are
/// English): from an errno value, or from a file whose operation just failed.
QString systemReason(int error);
QString systemReason(const QFileDevice &file);
