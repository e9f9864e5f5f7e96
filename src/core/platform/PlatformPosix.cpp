#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {

QString errnoText(int code = errno)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::atomic<bool>* s_stop = nullptr;

extern "C" void onStopSignal(int)
{
    if (s_stop)
        s_stop->store(true);
    // A second signal ends the process at once.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// Runs in the child between fork and exec: only async-signal-safe calls.
void limitChild(rlim_t addressSpace, rlim_t cpuSeconds)
{
    const rlimit as{addressSpace, addressSpace};
    if (addressSpace > 0 && setrlimit(RLIMIT_AS, &as) != 0)
        _exit(126); // never run the reader without its bound
    const rlimit cpu{cpuSeconds, cpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // a crash on a crafted file leaves no core file
    setrlimit(RLIMIT_FSIZE, &none); // the reader writes only to its pipe
#ifdef __linux__
    // Descriptors the program holds open (its databases among them) do not pass into the reader.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
}

} // namespace

QString UserDataRoot()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    const QString home = QDir::homePath();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
}

PrivateFileContent ReadPrivateFile(const QString& path, qint64 maxBytes)
{
    PrivateFileContent out;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.result = errno == ENOENT ? PrivateRead::Missing : PrivateRead::Failed;
        out.error = errnoText();
        return out;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.result = PrivateRead::NotRegular;
        ::close(fd);
        return out;
    }
    if ((st.st_mode & 077) != 0) {
        // Someone widened the rights; the file must stay the user's own.
        out.wasOpenToOthers = true;
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            out.narrowError = errnoText();
    }
    char buf[512];
    while (out.bytes.size() <= maxBytes) {
        const auto want =
            static_cast<size_t>(std::min<qint64>(qint64(sizeof buf), maxBytes + 1 - out.bytes.size()));
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.error = errnoText();
            out.bytes.fill('\0');
            out.bytes.clear();
            ::close(fd);
            return out;
        }
        if (n == 0)
            break;
        out.bytes.append(buf, n);
    }
    std::memset(buf, 0, sizeof buf);
    ::close(fd);
    out.result = PrivateRead::Ok;
    return out;
}

// Writes a private file next to the target, then links it into place: the mode is set at
// creation, and link() fails rather than replace an existing file.
PrivateCreate CreatePrivateFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new-" + QByteArray::number(static_cast<qint64>(::getpid())) + '-' +
                            QByteArray::number(QRandomGenerator::system()->generate());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (error)
            *error = errnoText();
        return PrivateCreate::Failed;
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeErr = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        if (error)
            *error = errnoText(writeErr);
        return PrivateCreate::Failed;
    }
    int linked = ::link(temp.constData(), target.constData());
    int linkErr = errno;
    if (linked != 0 && (linkErr == EPERM || linkErr == EOPNOTSUPP || linkErr == ENOSYS)) {
        // A file system without hard links: rename instead, which only a second instance racing
        // this one at first start could make replace a file.
        linked = ::rename(temp.constData(), target.constData());
        linkErr = errno;
    }
    ::unlink(temp.constData());
    if (linked != 0) {
        if (linkErr == EEXIST)
            return PrivateCreate::Exists;
        if (error)
            *error = errnoText(linkErr);
        return PrivateCreate::Failed;
    }
    // The new name itself reaches the disk with its folder.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return PrivateCreate::Created;
}

bool ProcessIsRunning(qint64 pid)
{
    if (pid <= 0 || pid != static_cast<qint64>(static_cast<pid_t>(pid)))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool StartElevated(const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("this system has no elevation request");
    return false;
}

bool RunsAsSuperUser()
{
    return ::geteuid() == 0;
}

ChildLimits::ChildLimits(qint64 addressSpaceBytes, int cpuSeconds)
    : m_addressSpace(std::max<qint64>(addressSpaceBytes, 0)), m_cpuSeconds(std::max(cpuSeconds, 1))
{
}

ChildLimits::~ChildLimits() = default;

void ChildLimits::Prepare(QProcess& child)
{
    const auto addressSpace = rlim_t(m_addressSpace);
    const auto cpuSeconds = rlim_t(m_cpuSeconds);
    child.setChildProcessModifier([addressSpace, cpuSeconds] { limitChild(addressSpace, cpuSeconds); });
}

bool ChildLimits::Confine(QProcess&)
{
    return true; // set before exec, in the child itself
}

void InstallStopHandler(std::atomic<bool>* stop)
{
    s_stop = stop;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::FILE* DivertStandardOutput(bool toStandardError)
{
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    if (saved < 0)
        return nullptr;
    std::FILE* out = ::fdopen(saved, "w");
    if (!out) {
        ::close(saved);
        return nullptr;
    }
    if (toStandardError) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    return out;
}

bool StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

LockHandle LockFile(const QString& path, QString* openError)
{
    if (openError)
        openError->clear();
    const QByteArray native = QFile::encodeName(path);
    const int fd = path.isEmpty() ? -1 : ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (openError)
            *openError = path.isEmpty() ? QStringLiteral("no data folder") : errnoText();
        return NoLock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return NoLock;
    }
    return fd;
}

void UnlockFile(LockHandle handle)
{
    if (handle == NoLock)
        return;
    const auto fd = static_cast<int>(handle);
    ::flock(fd, LOCK_UN); // a failure here is harmless: close drops the lock as well
    ::close(fd);
}

bool LocalPeerIsSameUser(qintptr socketDescriptor)
{
    const auto fd = static_cast<int>(socketDescriptor);
    if (fd < 0 || socketDescriptor != fd)
        return false;
#if defined(__linux__)
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#endif
}

qsizetype LocalSocketPathLimit()
{
    // sun_path holds the path with its terminator.
    return qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
}

} // namespace Platform
