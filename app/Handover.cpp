#include "app/Handover.h"

#include "library/base/SystemReason.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder only this user can enter: a real directory (not a link), owned by the user,
// open to nobody else.
bool privateToMe(const QString &folder)
{
    struct stat info;
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// A socket at path made by this user (anyone else's is never spoken to).
bool mySocket(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

bool peerIsMe(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// What the files were, or nothing while the message is not whole.
std::optional<QStringList> parse(const QByteArray &message)
{
    if (message == QByteArrayView("\0", 1))
        return QStringList();
    if (!message.endsWith(QByteArrayView("\0\0", 2)))
        return std::nullopt;
    QStringList files;
    for (const QByteArray &name : message.chopped(2).split('\0'))
        files.append(QFile::decodeName(name));
    return files;
}

} // namespace

Handover::Handover(const QString &root, QObject *parent)
    : QObject(parent)
    , m_lockPath(root + QStringLiteral("/window.lock"))
{
    const QString folder = privateFolder();
    if (!folder.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        m_path = folder + QStringLiteral("/norva-") + QString::fromLatin1(digest) + QStringLiteral(".sock");
    }
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            take(socket);
    });
    // A listener that stopped (its socket removed, a failure to accept) is started again.
    m_watchdog.setInterval(2000);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (!m_server.isListening() || !mySocket(m_path))
            listen();
    });
}

Handover::~Handover()
{
    close();
    if (m_lock >= 0)
        ::close(m_lock); // the lock goes with it
}

QString Handover::ownFolder()
{
    return QDir::tempPath() + QStringLiteral("/norva-%1").arg(::getuid());
}

QString Handover::privateFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (privateToMe(runtime))
        return runtime;
    const QString own = ownFolder();
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return privateToMe(own) ? own : QString();
}

bool Handover::claim()
{
    if (m_claimed)
        return true;
    m_problem.clear();
    if (m_lock < 0) {
        QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
        // Never through a link (it could make a file anywhere), never waiting on a pipe.
        const int lock = ::open(QFile::encodeName(m_lockPath).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        struct stat info;
        if (lock < 0) {
            m_problem = errno == ELOOP ? QStringLiteral("它是一个链接。") : systemReason(errno);
            return false;
        }
        if (::fstat(lock, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(lock);
            m_problem = QStringLiteral("它不是普通文件。");
            return false;
        }
        m_lock = lock;
    }
    if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0)
        m_claimed = true;
    else if (errno != EWOULDBLOCK)
        m_problem = systemReason(errno);
    return m_claimed;
}

QString Handover::problem() const
{
    if (m_problem.isEmpty())
        return {};
    return QStringLiteral("无法锁定库的窗口锁「%1」：%2为免两个窗口同时改动同一个库，Norva 没有打开。请检查存储目录是否可写。")
        .arg(m_lockPath, m_problem);
}

void Handover::take(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (m_open >= maxConnections || !peerIsMe(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    // A client that stalls is let go; the listener goes on for the others.
    QTimer::singleShot(connectionTime, socket, [socket] { socket->abort(); });
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() > maxMessage) {
            socket->abort();
            return;
        }
        const std::optional<QStringList> files = parse(*buffer);
        if (!files)
            return;
        buffer->clear();
        socket->write("ok"); // the sender knows it arrived; then the connection goes
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT received(*files);
    });
}

bool Handover::sendToRunning(const QStringList &files) const
{
    if (m_path.isEmpty() || !mySocket(m_path))
        return false;
    QByteArray message;
    for (const QString &file : files)
        message += QFile::encodeName(file) + '\0';
    message += '\0';
    if (message.size() > maxMessage)
        return false;
    // A window busy with stalled clients may turn this one away for a moment.
    QElapsedTimer trying;
    trying.start();
    do {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        if (socket.waitForConnected(1000)) {
            socket.write(message);
            QByteArray answer;
            while (answer.size() < 2 && socket.waitForReadyRead(connectionTime + 1000))
                answer += socket.readAll();
            if (answer.startsWith("ok"))
                return true;
        }
        QThread::msleep(100);
    } while (trying.elapsed() < 4000 && mySocket(m_path));
    return false;
}

bool Handover::listen()
{
    if (m_path.isEmpty() || !claim())
        return false;
    m_server.close();
    // Held by this window alone (see claim), so what lies there is a leftover.
    QLocalServer::removeServer(m_path);
    const bool listening = m_server.listen(m_path);
    m_watchdog.start();
    return listening;
}

void Handover::close()
{
    m_watchdog.stop();
    if (m_server.isListening()) {
        m_server.close();
        QFile::remove(m_path);
    }
}
