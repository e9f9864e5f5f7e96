/*
 * Takes the data folder's lock and leaves a note of the holder in the lock file. TryAcquire writes
 * the tag and process id once it has the lock; a process that is refused reads them back through
 * holderText to name the holder. The note is only for the message: the lock itself decides who may
 * go on.
 */
#include "DataFolderLock.h"

#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QFile>

namespace {

const QByteArray HolderTag = "trevasko-cli ";

// The command line that holds the lock, when the file names a live one; else the window.
QString holderText(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray content = f.read(64).trimmed();
        if (content.startsWith(HolderTag)) {
            bool ok = false;
            const qint64 pid = content.mid(HolderTag.size()).toLongLong(&ok);
            // A note left by a process that has ended does not count, and the window is named
            // instead.
            if (ok && pid > 0 && Platform::ProcessIsRunning(pid))
                return Lang::T(QStringLiteral("Cli_lock_holder_cli"),
                               QStringLiteral("trevasko-cli (process %1)"))
                    .arg(pid);
        }
    }
    return Lang::T(QStringLiteral("Cli_lock_holder_window"), QStringLiteral("the Trevasko window"));
}

void writeHolder(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

} // namespace

QString DataFolderLock::LockFilePath()
{
    return OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("trevasko.lock"));
}

DataFolderLock::DataFolderLock() : m_lock(LockFilePath())
{
}

DataFolderLock::~DataFolderLock()
{
    // Only the holder empties the file, or a refused process would wipe the other's note. The lock
    // is still held here, as m_lock is released after this body.
    if (m_lock.IsHeld())
        writeHolder(m_lock.Path(), {});
}

bool DataFolderLock::TryAcquire(QString* error)
{
    if (m_lock.Path().isEmpty() || !m_lock.TryAcquire()) {
        if (error)
            *error =
                Lang::T(QStringLiteral("Cli_lock_refused"),
                        QStringLiteral("the data folder is in use by %1; try again when it has finished"))
                    .arg(holderText(m_lock.Path()));
        return false;
    }
    writeHolder(m_lock.Path(), HolderTag + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    return true;
}
