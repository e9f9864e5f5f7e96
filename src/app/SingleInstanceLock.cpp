/*
 * Keeps the program to one running copy with two parts that work together. A file lock decides
 * which process is the running copy, and a local socket lets a later start reach it. The lock's
 * holder calls Listen, and accept then serves the connections; a start that did not get the lock
 * calls the static AskToShow, which sends one line and waits for the answer.
 */
#include "SingleInstanceLock.h"

#include "common/Diag.h"
#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

SingleInstanceLock::SingleInstanceLock(QString path) : m_path(std::move(path))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

bool SingleInstanceLock::TryAcquire()
{
    // A repeated call keeps the handle it has; locking again would overwrite m_handle and lose the
    // means to unlock the first one.
    if (m_handle != Platform::NoLock)
        return true;
    m_handle = Platform::LockFile(m_path, &m_openError);
    return m_handle != Platform::NoLock;
}

void SingleInstanceLock::Release()
{
    // The destructor comes here even when nothing was locked, so UnlockFile also receives NoLock.
    // The reset below keeps a later call from unlocking the same handle twice.
    Platform::UnlockFile(m_handle);
    m_handle = Platform::NoLock;
}

bool SingleInstanceLock::IsHeld() const
{
    return m_handle != Platform::NoLock;
}

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");

// The peer of an accepted connection runs as this process's user. The socket's access option
// already keeps other users out; this is the check on the sender itself.
bool peerIsSameUser(QLocalSocket* socket)
{
    return Platform::LocalPeerIsSameUser(socket->socketDescriptor());
}

} // namespace

QString RunningCopyChannel::ServerName(const QString& socketPath)
{
    // The limit is compared with the encoded bytes, not the characters. A limit of 0 or less, or a
    // longer path, leads to the derived name: 9 characters of prefix and 24 hex digits of the
    // hash, 33 in all. Both processes must pass the same path to arrive at the same name.
    if (const qsizetype limit = Platform::LocalSocketPathLimit();
        limit > 0 && QFile::encodeName(socketPath).size() <= limit)
        return socketPath;
    return QStringLiteral("trevasko-") +
           QString::fromLatin1(
               QCryptographicHash::hash(socketPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

RunningCopyChannel::RunningCopyChannel(QString serverName, QObject* parent)
    : QObject(parent), m_name(std::move(serverName))
{
}

RunningCopyChannel::~RunningCopyChannel() = default;

bool RunningCopyChannel::Listen()
{
    // The server object stays after a failed listen, so later calls return false and do not try
    // again.
    if (m_server)
        return m_server->isListening();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Left by a copy that ended without closing it; the lock says no copy uses it now.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name)) {
        Diag::Line(QStringLiteral("Second-start channel not open: ") + m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &RunningCopyChannel::accept);
    return true;
}

void RunningCopyChannel::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Connected before the peer check, so that a refused socket is freed by its abort too.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            Diag::Line(QStringLiteral("Second-start channel: a connection from another user was refused"));
            socket->abort();
            continue;
        }
        auto read = [this, socket] {
            // A request may arrive in pieces: an unfinished line waits for the next readyRead,
            // unless more than 64 bytes came without a line end.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) // not our request
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kShowRequest) {
                Diag::Line(QStringLiteral("A second start asked this window to come to the front"));
                socket->write("ok\n");
                // The answer leaves before the signal, so slow slots do not use up the second
                // start's waiting time.
                socket->flush();
                emit showRequested();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        if (socket->bytesAvailable() > 0) // arrived before the connection above
            read();
    }
}

bool RunningCopyChannel::AskToShow(const QString& serverName, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // Blocks without needing an event loop. The timeout applies to each wait separately, so the
    // whole call can take longer than timeoutMs.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine(64) == QByteArrayLiteral("ok\n");
}
