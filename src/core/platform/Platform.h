#pragma once

// Everything the program needs from the operating system beyond portable C++ and Qt. One
// implementation per system family: PlatformPosix.cpp and PlatformWin.cpp (Win32). Code outside
// this folder includes no system header; scripts/portability.sh keeps it that way.

#include <atomic>
#include <cstdio>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QProcess;

namespace Platform {

// The folder under which the program keeps its data folder: $XDG_DATA_HOME or ~/.local/share on
// POSIX systems, %LOCALAPPDATA% on Windows. Empty when the system names none.
QString UserDataRoot();

// ---- Files only the current user may open (the database key)

enum class PrivateRead
{
    Ok,
    Missing,
    NotRegular,
    Failed
};

struct PrivateFileContent
{
    PrivateRead result = PrivateRead::Failed;
    QByteArray bytes;
    QString error;                // why it failed, in the system's words
    bool wasOpenToOthers = false; // other users could read it; its rights were narrowed to the user
    QString narrowError;          // set when those rights could not be narrowed
};

// Reads at most maxBytes + 1 bytes, so a caller sees that a file is too long.
PrivateFileContent ReadPrivateFile(const QString& path, qint64 maxBytes);

enum class PrivateCreate
{
    Created,
    Exists,
    Failed
};

// Makes a file that only the current user can open (mode 0600; a DACL of the user's SID alone),
// holding bytes, flushed to the disk. It appears whole or not at all, and an existing file is
// never replaced. error says why on Failed.
PrivateCreate CreatePrivateFile(const QString& path, const QByteArray& bytes, QString* error);

// ---- Processes

// True while a process with this id exists (on POSIX also when it belongs to another user).
bool ProcessIsRunning(qint64 pid);

// True when the program runs as the POSIX super-user, for whom the embedded browser's sandbox
// cannot start. Windows has no such rule: there the sandbox always stays on.
bool RunsAsSuperUser();

// Starts a program with the administrator's rights, the system asking the user first (Windows:
// the "runas" verb). False with error saying why when it did not start; POSIX systems have no such
// request and always return false.
bool StartElevated(const QString& program, QString* error);

// Bounds for a helper program that reads untrusted files: address space, processor seconds, no
// core dump, no file writes, none of the caller's descriptors or handles. Prepare before start(),
// Confine once it has started; when Confine fails the child must be stopped.
class ChildLimits
{
public:
    ChildLimits(qint64 addressSpaceBytes, int cpuSeconds);
    ~ChildLimits();
    ChildLimits(const ChildLimits&) = delete;
    ChildLimits& operator=(const ChildLimits&) = delete;

    void Prepare(QProcess& child);
    bool Confine(QProcess& child);

private:
    qint64 m_addressSpace;
    int m_cpuSeconds;
    void* m_job = nullptr; // Windows: the job object that holds the child
};

// ---- The command line

// The first interrupt (Ctrl+C, SIGINT, SIGTERM; on Windows also Ctrl+Break and closing the
// console) sets stop; a second one ends the process the system's default way.
void InstallStopHandler(std::atomic<bool>* stop);

// Returns a stream on the original standard output and points the standard output descriptor at
// standard error (toStandardError) or at the null device, so that no library writes into the
// program's own output. Null when the descriptor cannot be duplicated.
std::FILE* DivertStandardOutput(bool toStandardError);

bool StandardErrorIsTerminal();

// ---- The single-instance lock and its channel

using LockHandle = qintptr;
constexpr LockHandle NoLock = -1;

// An exclusive lock on the file (created when missing) that the system frees when the process ends
// in any way. NoLock when another holder has it; then openError stays empty. When the file cannot
// be opened, NoLock with openError saying why.
LockHandle LockFile(const QString& path, QString* openError);
void UnlockFile(LockHandle handle);

// The process at the other end of an accepted local socket (QLocalSocket::socketDescriptor())
// runs as the current user. False when that cannot be told.
bool LocalPeerIsSameUser(qintptr socketDescriptor);

// The longest path (in bytes, without its terminator) the system takes as a local socket name;
// 0 where local sockets take names only (Windows named pipes).
qsizetype LocalSocketPathLimit();

} // namespace Platform
