#include "app/Handover.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <memory>

#include <unistd.h>

namespace {

// Ends the file list; a later start writes the files one per line, then this.
const QByteArray endOfList = "\n";

} // namespace

Handover::Handover(const QString &root, QObject *parent)
    : QObject(parent)
    , m_name(QStringLiteral("norva-%1-%2")
                 .arg(::getuid())
                 .arg(QString::fromLatin1(QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16))))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->endsWith("\n" + endOfList) && *buffer != endOfList)
                    return;
                QStringList files;
                for (const QByteArray &line : buffer->split('\n')) {
                    if (!line.isEmpty())
                        files.append(QString::fromUtf8(line));
                }
                buffer->clear();
                socket->disconnectFromServer();
                Q_EMIT received(files);
            });
        }
    });
}

bool Handover::sendToRunning(const QStringList &files) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(1000))
        return false;
    QByteArray message;
    for (const QString &file : files)
        message += file.toUtf8() + '\n';
    socket.write(message + endOfList);
    if (!socket.waitForBytesWritten(3000))
        return false;
    // The window closes the connection once it has the list.
    socket.waitForDisconnected(3000);
    return true;
}

bool Handover::listen()
{
    if (m_server.listen(m_name))
        return true;
    // Nobody answered before this was called, so the name is a leftover of a crash.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}
