#pragma once

#include "library/Locations.h"
#include "library/ServiceModel.h"
#include "records/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// On-device transcription of recordings: the part the window and the command line share.
namespace TranscriptionFlow {

/// Told on the main thread what is being done: "正在本机转写 · 2 / 5 · 31%".
using Progress = std::function<void(const QString &)>;

/// Transcribes the recordings one after another with the speech model's files; each
/// outcome is saved in its record as soon as it is known. One line for each recording that
/// got no transcript: "title · reason".
QCoro::Task<QStringList> run(QList<Recording> recordings, Locations where, QList<ServiceModel> model,
                             Progress progress);

} // namespace TranscriptionFlow
