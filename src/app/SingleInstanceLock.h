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

    // False when another holder has the lock, or the file cannot be opened (then OpenError() says why).
    bool TryAcquire();
    // Why the last TryAcquire could not open the lock file; empty when it could.
    const QString& OpenError() const { return m_openError; }
    void Release();
    bool IsHeld() const;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    QString m_openError;
    qintptr m_handle = -1; // Platform::LockHandle
};

#include <QObject>

class QLocalServer;

// How a second start reaches the running copy: a local socket beside the lock in the data folder,
// open to the same user only. The running copy listens; a second start asks it to come to the front.
class RunningCopyChannel : public QObject
{
    Q_OBJECT
public:
    // The socket's name for a data folder file path (the path itself when the system allows one
    // that long, else a name derived from it).
    static QString ServerName(const QString& socketPath);

    explicit RunningCopyChannel(QString serverName, QObject* parent = nullptr);
    ~RunningCopyChannel() override;
    // Listens; only the holder of the single-instance lock calls this, so a stale socket is removed.
    bool Listen();
    // From a second start: true when the running copy took the request.
    static bool AskToShow(const QString& serverName, int timeoutMs = 3000);

signals:
    void showRequested();

private:
    void accept();

    QString m_name;
    QLocalServer* m_server = nullptr;
};
