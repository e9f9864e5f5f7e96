#include "SingleInstanceLock.h"

#include "common/Diag.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

SingleInstanceLock::SingleInstanceLock(QString path) : m_path(std::move(path))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

#ifdef Q_OS_WIN

bool SingleInstanceLock::TryAcquire()
{
    if (m_handle)
        return true;
    // No sharing: a second open fails while the first handle lives; the system closes it on exit.
    m_openError.clear();
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(m_path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_SHARING_VIOLATION)
            m_openError = QStringLiteral("error %1").arg(GetLastError());
        return false;
    }
    m_handle = h;
    return true;
}

void SingleInstanceLock::Release()
{
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool SingleInstanceLock::IsHeld() const
{
    return m_handle != nullptr;
}

#else

bool SingleInstanceLock::TryAcquire()
{
    if (m_fd >= 0)
        return true;
    m_openError.clear();
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = m_path.isEmpty() ? -1 : ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_openError = m_path.isEmpty() ? QStringLiteral("no data folder")
                                       : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN); // a failure here is harmless: close drops the lock as well
    ::close(m_fd);
    m_fd = -1;
}

bool SingleInstanceLock::IsHeld() const
{
    return m_fd >= 0;
}

#endif

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");

// The peer of an accepted connection runs as this process's user. The socket's access option
// already keeps other users out; this is the check on the sender itself.
bool peerIsSameUser(QLocalSocket* socket)
{
#if defined(Q_OS_LINUX)
    ucred cred{};
    socklen_t size = sizeof(cred);
    const auto fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true; // UserAccessOption limits the socket to the user
#endif
}

} // namespace

QString RunningCopyChannel::ServerName(const QString& socketPath)
{
#ifndef Q_OS_WIN
    // sun_path holds 108 bytes with its terminator.
    if (QFile::encodeName(socketPath).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return socketPath;
#endif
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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            Diag::Line(QStringLiteral("Second-start channel: a connection from another user was refused"));
            socket->abort();
            continue;
        }
        auto read = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) // not our request
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kShowRequest) {
                Diag::Line(QStringLiteral("A second start asked this window to come to the front"));
                socket->write("ok\n");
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
