#pragma once

#include "records/RecordingError.h"

#include <QCoroTask>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>

/// The least a download must bring in each window of time to count as going on; one that
/// falls below it (a stalled or trickling server) fails as a network failure.
struct DownloadPace
{
    int windowMs = 60'000;
    qint64 minimumBytes = 64 * 1024;
};

/// A model file that the program downloads on first use: where it comes from, where it
/// goes under the storage root, and the exact size and SHA-256 the downloaded file must have.
struct ServiceModel
{
    class Failure;
    class Meter;
    /// Where a file stands in a larger install, for one progress over all of it; {} for a
    /// file alone (no member initialisers, so that {} can be the default below).
    struct Share
    {
        qint64 before; ///< bytes of the install that come before this file
        qint64 total;  ///< of the whole install; 0 for the file alone
    };

    /// Where the engine's language model lies under the storage root; the engine looks there
    /// too, and analysis/EngineContract.h passes it on as the contract with the engine.
    static constexpr QStringView languageModelPath = u"models/Qwen3-0.6B-Q8_0.gguf";

    QUrl source;                                 ///< https, or http on loopback only
    QString path = languageModelPath.toString(); ///< relative to the storage root
    qint64 bytes = 0;                            ///< exact size; never 0
    QString sha256;                              ///< 64 lowercase hex digits

    bool operator==(const ServiceModel &) const = default;

    /// The language model the engine runs; its values are settings of the build.
    static ServiceModel release();

    /// Where the model lies once installed.
    QString file(const QString &root) const { return root + QLatin1Char('/') + path; }

    /// The host the download comes from, for asking the user's consent.
    QString host() const { return source.host(); }

    /// The same file from another hub (a mirror): the hub's scheme, host, port and any path
    /// of its own, followed by the path this build pins (repository, revision, file).
    ServiceModel from(const QUrl &hub) const;

    /// Whether files may be fetched from the address: https, or http to this machine only.
    static bool allowedSource(const QUrl &url);

    /// A hidden name in folder for a file on its way in; a later start removes it when the
    /// process that made it is gone.
    static QString temporaryName(const QString &folder);

    /// True when a regular file of exactly model.bytes lies at model.file(root).
    /// The digest is only checked when downloading.
    static bool installed(const QString &root, const ServiceModel &model);

    /// Downloads, verifies and installs the model unless it is installed already.
    /// Runs on the main thread; progress gets the texts shown to the user, also on the
    /// main thread. Throws Failure. Whatever happens, an earlier file stays in place unless
    /// a verified download replaces it. A body longer than the model stops the download at
    /// once as invalid; one slower than pace fails it as a network failure.
    static QCoro::Task<void> prepare(QString root, ServiceModel model,
                                     std::function<void(const QString &)> progress = {}, DownloadPace pace = {},
                                     Share share = {});

    /// Prepares the files one after another (a model of several files, or several models)
    /// with one progress over all that is missing of them: it does not start again at 0 %
    /// for each file, and says 100 % only when the last one is in place. Throws Failure at
    /// the first file that fails.
    static QCoro::Task<void> prepareAll(QString root, QList<ServiceModel> models,
                                        std::function<void(const QString &)> progress = {}, DownloadPace pace = {});
};

/// Why a download did not install the model; the message is what the user reads.
class ServiceModel::Failure final : public RecordingError
{
public:
    /// refused: the server answered, with an error status (403 from a hub that does not
    /// serve the file, 404, 500); the network is not to blame then.
    enum class Kind { network, invalid, storage, refused };

    explicit Failure(Kind kind)
        : RecordingError(text(kind))
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    static QString text(Kind kind);

private:
    Kind m_kind;
};

/// Turns the number of bytes written so far into the download texts: one per new whole
/// percentage of the expected size (never of what the server announces), at most 99
/// until the file has been verified.
class ServiceModel::Meter final
{
public:
    /// A file of bytes; or, with total, the part of a larger install that begins after
    /// before bytes, the percentage then being of the whole.
    explicit Meter(qint64 bytes, qint64 before = 0, qint64 total = 0)
        : m_bytes(bytes)
        , m_before(before)
        , m_total(total > 0 ? total : bytes)
        , m_lastPercent(percentOf(before))
    {
    }

    /// The percentage to start from.
    int start() const { return m_lastPercent; }

    /// The text to show after total bytes have been written, or an empty string when the
    /// percentage has not grown.
    QString written(qint64 total);

    static QString text(int percent);

private:
    int percentOf(qint64 done) const;

    qint64 m_bytes;
    qint64 m_before;
    qint64 m_total;
    int m_lastPercent = 0;
};
