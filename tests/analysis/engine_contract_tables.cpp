// Prints what the C++ side tells the engine, as JSON, for engine_contract.mjs to hold against
// the engine's own tables.
#include "analysis/EngineContract.h"
#include "library/models/ServiceModel.h"
#include "library/speech/Transcription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main()
{
    QJsonArray templates;
    for (const QString &name : EngineContract::templateNames())
        templates.append(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("headings"), QJsonArray::fromStringList(EngineContract::headings(name))}});
    // The standard model first: what a job that names no model is given.
    QJsonArray speechModels;
    for (const RecordingStore::SpeechModel &model : RecordingStore::SpeechModel::all()) {
        QJsonArray files;
        for (const ServiceModel &file : model.files())
            files.append(file.path);
        speechModels.append(QJsonObject{{QStringLiteral("folder"), model.folder},
                                        {QStringLiteral("memoryBytes"), double(model.memoryBytes)},
                                        {QStringLiteral("files"), files}});
    }
    const QJsonObject tables{
        {QStringLiteral("templates"), templates},
        {QStringLiteral("modelFile"), EngineContract::modelFile.toString()},
        // Where the library actually installs the model, which is what the engine must find.
        {QStringLiteral("installedModelFile"), ServiceModel::release().path},
        {QStringLiteral("speechModels"), speechModels},
    };
    const QByteArray json = QJsonDocument(tables).toJson(QJsonDocument::Compact);
    return std::fwrite(json.constData(), 1, json.size(), stdout) == size_t(json.size()) ? 0 : 1;
}
