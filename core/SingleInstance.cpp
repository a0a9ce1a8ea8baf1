#include "core/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kActivateRequest = "activate\n";
const QByteArray kActivateReply = "ok\n";

QString defaultSocketFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

} // namespace

SingleInstance::SingleInstance(const QString &applicationName, const QString &socketFolder, QObject *parent)
    : QObject(parent)
{
    // The name may hold spaces and accents; a digest keeps the socket name short and portable.
    const QByteArray digest =
        QCryptographicHash::hash(applicationName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString folder = socketFolder.isEmpty() ? defaultSocketFolder() : socketFolder;
    m_socketPath = QDir(folder).filePath(u"quorvia-%1-%2.sock"_s.arg(getuid()).arg(QString::fromLatin1(digest)));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

bool SingleInstance::tryBecomePrimary()
{
    if (activateRunningCopy(m_socketPath))
        return false;
    // Nobody answered: whatever socket file is left belongs to a copy that died.
    QLocalServer::removeServer(m_socketPath);
    if (m_server.listen(m_socketPath))
        return true;
    // Another copy started in the same instant and won the socket.
    return !activateRunningCopy(m_socketPath);
}

bool SingleInstance::activateRunningCopy(const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivateRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Wait for the reply so that a half-dead listener does not count as a running copy.
    while (socket.bytesAvailable() < kActivateReply.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll().startsWith(kActivateReply);
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine();
            if (request == kActivateRequest) {
                socket->write(kActivateReply);
                socket->flush();
                Q_EMIT activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
