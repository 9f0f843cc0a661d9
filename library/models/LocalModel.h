#pragma once

#include "library/models/ServiceModel.h"
#include "library/base/Preferences.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

struct ModelStatus;

/// A model as the user sees it, 本机分析模型 or one of the two 中文转写模型: the files it is made of and
/// what lies on disk for it. Every file is checked by its size and SHA-256, whether it
/// comes from a hub or from the user's own copy.
struct LocalModel
{
    /// speech is the standard speech model, accurateSpeech the high-accuracy one.
    enum class Kind { analysis, speech, accurateSpeech };
    enum class State { missing, incomplete, installed };

    Kind kind = Kind::analysis;
    QList<ServiceModel> files;

    bool operator==(const LocalModel &) const = default;

    QString name() const;
    static QString text(State state);

    /// What belongs to the model under the root: its file, or for a model of several files
    /// their folder, which also holds what the recogniser makes from them.
    QString place(const QString &root) const;
    /// Installed when every file is in place at its exact size, missing when nothing of
    /// it is on disk, incomplete otherwise.
    State state(const QString &root) const;
    /// Bytes of everything at place(root).
    qint64 onDisk(const QString &root) const;
    /// Bytes of all its files.
    qint64 bytes() const;
    /// Its files that are not installed.
    QList<ServiceModel> missing(const QString &root) const;
    /// What lies on disk for it now.
    ModelStatus status(const QString &root) const;

    /// Copies the model in from the user's files: from a folder, each file by its name; a
    /// model of one file may also be given that file under any name. Every file is checked
    /// (present, size, SHA-256) and only when all pass are they renamed into place, so a
    /// wrong file, or something other than a file in the way, changes nothing; a failure
    /// on the way leaves none of the files and no folder it made. Blocking (it reads every
    /// byte); throws RecordingError saying which check failed, or std::runtime_error with
    /// the system's reason for what could not be written.
    void installFrom(const QString &root, const QString &from) const;

    /// Deletes place(root). Throws RecordingError when something stays.
    void remove(const QString &root) const;

    /// Why the installed model is unusable (a file's SHA-256 differs), or nothing when it
    /// is sound. Blocking; only looks at files that are in place.
    std::optional<QString> damage(const QString &root) const;
};

/// A model's row in the models dialog and in `norva model status`.
struct ModelStatus
{
    QString name;
    LocalModel::State state = LocalModel::State::missing;
    qint64 onDisk = 0; ///< bytes of everything at place
    qint64 bytes = 0;  ///< bytes of its files when installed, with what was made from them
    QString place;

    bool operator==(const ModelStatus &) const = default;
};

/// The address the model files are downloaded from: huggingface.co as the build pins it,
/// or a mirror the user set, kept in the preferences.
namespace ModelHub {

/// The build's own host (scheme, host and port of the analysis model's address).
QUrl standard();
/// The user's mirror, or standard().
QUrl current(const Preferences &preferences);
/// Reads what the user typed ("hf-mirror.com" means https); throws RecordingError saying
/// what is wrong with it.
QUrl parse(const QString &text);
/// Keeps the address for every later download, in this and later runs; the standard
/// address removes the user's choice.
void set(Preferences &preferences, const QUrl &hub);
/// The file as it is fetched now: from current() when its address is on the standard hub,
/// else (a server of a test, a build's own host) from where it says.
ServiceModel apply(const ServiceModel &file, const Preferences &preferences);

} // namespace ModelHub
