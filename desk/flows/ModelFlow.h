#pragma once

#include "analysis/ResultPage.h"
#include "desk/flows/Dialogs.h"
#include "library/models/LocalModel.h"
#include "library/base/Preferences.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

/// Getting a local model onto this computer when a flow needs it, and noticing a damaged
/// one: the part the window and the command line share.
namespace ModelFlow {

/// Told on the main thread what is being done ("正在下载… 12%", "正在检查本机模型…").
using Progress = std::function<void(const QString &)>;

/// What the user chose when asked for a missing model.
struct Answer
{
    bool fetch = false;           ///< false: later, or nothing was missing
    std::optional<QString> from;  ///< the user's own file or folder; none to download
};

/// Asks, when files of the model are missing, whether to download them, install them from
/// the user's own files or leave it for later; no question when nothing is missing.
Answer ask(Dialogs &dialogs, const LocalModel &model, const QString &root, const Preferences &preferences);

/// Gets what was chosen of a model onto this computer (see fetch); the window's way shares
/// one download among all who wait for the same model. The failure's message, if any.
using Fetch = std::function<QCoro::Task<std::optional<QString>>(LocalModel model, std::optional<QString> from)>;

/// What offering a model came to.
struct Offered
{
    bool installed = false;         ///< every file of the model is in place now
    std::optional<QString> failure; ///< why the download or the install failed
};

/// Asks (see ask) and gets what was chosen with fetch; nothing fails when the user chose
/// later or nothing was missing.
QCoro::Task<Offered> offer(Dialogs &dialogs, LocalModel model, QString root, const Preferences &preferences,
                           Fetch fetch);

/// Downloads the missing files from the hub the preferences name, or installs them from
/// the user's file or folder, checked by size and digest. The failure's message, if any.
QCoro::Task<std::optional<QString>> fetch(LocalModel model, std::optional<QString> from, QString root,
                                          const Preferences &preferences, Progress progress);

/// The user's own copy of the model: its file, or the folder of the speech model's files.
std::optional<QString> pickOwnFiles(Dialogs &dialogs, LocalModel::Kind kind);

/// Whether a smart page calls for reading the model through: it fell back to excerpts
/// while the model was installed, which a damaged model does.
bool worthChecking(const ResultPage &page, const LocalModel &model, const QString &root);

/// Reads the installed model through to find whether its digest is right. A damaged one is
/// removed and the message to tell the user is returned; nothing for a sound model.
QCoro::Task<std::optional<QString>> removeIfDamaged(LocalModel model, QString root, Progress progress);

} // namespace ModelFlow
