#include "library/models/ServiceModel.h"

#include "library/base/Leftovers.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using Kind = ServiceModel::Failure::Kind;

// Reply and manager may be finishing a signal when the coroutine ends, so they go later.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Removes the temporary name on every way out; after the rename nothing is left there.
struct RemoveOnExit
{
    QString name;
    ~RemoveOnExit()
    {
        if (!name.isEmpty())
            QFile::remove(name);
    }
};

} // namespace

ServiceModel ServiceModel::release()
{
    ServiceModel model;
    model.source = QUrl(QStringLiteral(NORVA_MODEL_URL));
    model.bytes = NORVA_MODEL_BYTES;
    model.sha256 = QStringLiteral(NORVA_MODEL_SHA256);
    return model;
}

// Plain http is only for a server on this machine (the tests run one); anything else
// must come over TLS.
bool ServiceModel::allowedSource(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback();
}

// It names this process, so that a later start can tell an abandoned one.
QString ServiceModel::temporaryName(const QString &folder)
{
    return folder + QLatin1Char('/') + Leftovers::ownName(QStringLiteral("download")) + QStringLiteral(".download");
}

ServiceModel ServiceModel::from(const QUrl &hub) const
{
    ServiceModel moved = *this;
    QUrl url = source;
    url.setScheme(hub.scheme());
    url.setHost(hub.host());
    url.setPort(hub.port());
    QString prefix = hub.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + source.path());
    moved.source = url;
    return moved;
}

bool ServiceModel::installed(const QString &root, const ServiceModel &model)
{
    const QFileInfo info(model.file(root));
    // QFileInfo follows links; a link to a regular file of the right size counts.
    return info.exists() && info.isFile() && info.size() == model.bytes;
}

QString ServiceModel::Failure::text(Kind kind)
{
    switch (kind) {
    case Kind::network:
        return QStringLiteral("模型下载中断，请检查网络后重试。");
    case Kind::invalid:
        return QStringLiteral("下载的模型不完整，请重试。");
    case Kind::refused:
        return QStringLiteral("下载地址拒绝提供模型文件。请在“文件 › 本机模型…”里换一个下载地址（镜像），或从本地文件安装。");
    case Kind::storage:
        break;
    }
    return QStringLiteral("无法保存模型，请检查可用磁盘空间后重试。");
}

QString ServiceModel::Meter::text(int percent)
{
    return QStringLiteral("正在下载本机模型 ") + QString::number(percent) + QLatin1Char('%');
}

int ServiceModel::Meter::percentOf(qint64 done) const
{
    return m_total > 0 ? int(std::min<qint64>(done * 100 / m_total, 99)) : 99;
}

QString ServiceModel::Meter::written(qint64 total)
{
    const int percent = percentOf(m_before + total);
    if (percent <= m_lastPercent)
        return {};
    m_lastPercent = percent;
    return text(percent);
}

QCoro::Task<void> ServiceModel::prepareAll(QString root, QList<ServiceModel> models,
                                           std::function<void(const QString &)> progress, DownloadPace pace)
{
    models.removeIf([&root](const ServiceModel &m) { return installed(root, m); });
    qint64 total = 0;
    for (const ServiceModel &model : models)
        total += model.bytes;
    qint64 before = 0;
    for (const ServiceModel &model : models) {
        QCoro::Task<void> preparing = prepare(root, model, progress, pace, Share{before, total});
        co_await preparing;
        before += model.bytes;
    }
}

QCoro::Task<void> ServiceModel::prepare(QString root, ServiceModel model,
                                        std::function<void(const QString &)> progress, DownloadPace pace,
                                        Share share)
{
    if (installed(root, model))
        co_return;
    const auto tell = [&progress](const QString &text) {
        if (progress && !text.isEmpty())
            progress(text);
    };
    if (!allowedSource(model.source))
        throw Failure(Kind::network);

    Meter meter(model.bytes, share.before, share.total);
    tell(Meter::text(meter.start()));

    const QString destination = model.file(root);
    const QString folder = QFileInfo(destination).absolutePath();

    // A manager of its own: nothing cached, no cookies or passwords kept from before.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    QNetworkRequest request(model.source);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(60'000); // of silence, not of the whole download
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager->get(request));
    reply->setReadBufferSize(4 << 20);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 written = 0;
    RemoveOnExit cleanup; // declared first so the file is closed before its name goes
    QFile file;
    bool storageFailed = false;
    bool tooLong = false;
    bool stalled = false;

    // Aborting from inside one of the reply's own signals would resume this coroutine
    // there, so the abort is queued.
    QPointer<QNetworkReply> guarded(reply.get());
    const auto stop = [guarded] {
        QMetaObject::invokeMethod(guarded, [guarded] {
            if (guarded)
                guarded->abort();
        }, Qt::QueuedConnection);
    };

    // Redirects only ever lead to https; the file servers behind the host all speak it.
    QNetworkReply *const current = reply.get();
    QObject::connect(current, &QNetworkReply::redirected, current, [current, stop](const QUrl &target) {
        if (current->url().resolved(target).scheme() == QLatin1String("https"))
            Q_EMIT current->redirectAllowed();
        else
            stop();
    });

    const auto consume = [&]() {
        if (storageFailed)
            return;
        // An error page comes through here too: nothing is kept unless the answer is 200.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            reply->skip(reply->bytesAvailable());
            return;
        }
        if (!file.isOpen()) {
            cleanup.name = temporaryName(folder);
            file.setFileName(cleanup.name);
            if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                storageFailed = true;
                stop();
                return;
            }
        }
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // A server that never stops would fill the disk; more than the model is not it.
        if (written + chunk.size() > model.bytes) {
            tooLong = true;
            stop();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            storageFailed = true;
            stop();
            return;
        }
        hash.addData(chunk);
        written += chunk.size();
        tell(meter.written(written));
    };
    const auto connection = QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), consume);

    // A byte now and then resets the transfer timeout, so the pace is watched as well.
    QTimer pacer;
    qint64 mark = 0;
    QObject::connect(&pacer, &QTimer::timeout, reply.get(), [&] {
        if (written - mark < pace.minimumBytes) {
            stalled = true;
            stop();
        }
        mark = written;
    });
    pacer.start(pace.windowMs);

    co_await reply.get();
    QObject::disconnect(connection);
    pacer.stop();

    if (tooLong)
        throw Failure(Kind::invalid);
    if (storageFailed)
        throw Failure(Kind::storage);
    if (stalled)
        throw Failure(Kind::network);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        throw Failure(Kind::refused);
    if (reply->error() != QNetworkReply::NoError || status != 200)
        throw Failure(Kind::network);
    consume(); // anything that arrived together with the end
    if (tooLong)
        throw Failure(Kind::invalid);
    if (storageFailed)
        throw Failure(Kind::storage);

    tell(QStringLiteral("正在检查本机模型…"));
    if (!file.isOpen() || written != model.bytes || QString::fromLatin1(hash.result().toHex()) != model.sha256)
        throw Failure(Kind::invalid);

    // On disk before it gets the real name, so a crash cannot leave a half-written model there.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        throw Failure(Kind::storage);
    file.close();
    if (std::rename(QFile::encodeName(cleanup.name).constData(),
                    QFile::encodeName(destination).constData()) != 0)
        throw Failure(Kind::storage);

    // Ready only once the last file of the install is.
    if (share.total == 0 || share.before + model.bytes >= share.total)
        tell(QStringLiteral("本机模型已就绪 100%"));
}
