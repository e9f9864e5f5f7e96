#pragma once

#include <QString>

// The single-instance rule: an exclusive lock on a file in the data folder. The system frees the
// lock when the holding process ends in any way, so a crashed run never blocks the next start.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(QString path);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another holder has the lock (or the file cannot be opened).
    bool TryAcquire();
    void Release();
    bool IsHeld() const;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
#ifdef Q_OS_WIN
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
