#include "SingleInstanceLock.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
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
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(m_path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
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
    const QByteArray native = QFile::encodeName(m_path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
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
