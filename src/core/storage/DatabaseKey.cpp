#include "DatabaseKey.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "config/DataPaths.h"
#include "storage/DatabaseKey.h"
#include "storage/SqlCipherConnection.h"

#include <array>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 MaxKeyFileSize = 4096;
const QString Prefix = QStringLiteral("[database key] ");

enum class ReadResult
{
    Ok,
    Missing,
    Damaged
};

// Accepts the 64 hex digits with surrounding blanks (a line feed, say); nothing else.
ReadResult parseKey(const QByteArray& content, QString& hex, QString& why)
{
    const QString text = QString::fromLatin1(content).trimmed();
    if (!SqlCipherConnection::isValidHexKey(text)) {
        why = text.size() == 64 ? QStringLiteral("it holds characters other than hex digits")
                                : QStringLiteral("it does not hold 64 hex digits");
        return ReadResult::Damaged;
    }
    hex = text.toLower();
    return ReadResult::Ok;
}

QString makeHexKey()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(sizeof(words)));
    QString hex = QString::fromLatin1(raw.toHex());
    words.fill(0);
    return hex;
}

#if defined(Q_OS_UNIX)

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

ReadResult readKeyFile(const QString& path, QString& hex, QString& why)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        why = QStringLiteral("cannot be read: ") + errnoText();
        return ReadResult::Damaged;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = QStringLiteral("it is not a regular file");
        ::close(fd);
        return ReadResult::Damaged;
    }
    if ((st.st_mode & 077) != 0) {
        // Someone widened the rights; the key must stay the user's own.
        if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0)
            Diag::Line(
                Prefix +
                QStringLiteral("the key file %1 was readable by others; its mode is now 0600").arg(path));
        else
            Diag::Line(
                Prefix +
                QStringLiteral("the key file %1 is readable by others and its mode cannot be changed: %2")
                    .arg(path, errnoText()));
    }
    QByteArray content;
    char buf[512];
    while (content.size() <= MaxKeyFileSize) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = QStringLiteral("cannot be read: ") + errnoText();
            ::close(fd);
            return ReadResult::Damaged;
        }
        if (n == 0)
            break;
        content.append(buf, n);
    }
    ::close(fd);
    const ReadResult r = parseKey(content, hex, why);
    content.fill('\0');
    return r;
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

// Writes a private file next to the key file, then links it into place: the key file appears whole
// or not at all, is never readable by others (the mode is set at creation), and an existing key
// file is never replaced.
bool createKeyFile(const QString& path, const QString& hex, bool& existed, QString& why)
{
    existed = false;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new-" + QByteArray::number(static_cast<qint64>(::getpid())) + '-' +
                            QByteArray::number(QRandomGenerator::system()->generate());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        why = errnoText();
        return false;
    }
    QByteArray line = hex.toLatin1() + '\n';
    const bool written = writeAll(fd, line) && ::fsync(fd) == 0;
    line.fill('\0');
    if (!written) {
        why = errnoText();
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    ::close(fd);
    int linked = ::link(temp.constData(), target.constData());
    int linkErr = errno;
    if (linked != 0 && (linkErr == EPERM || linkErr == EOPNOTSUPP || linkErr == ENOSYS)) {
        // A file system without hard links: rename instead, which only a second instance racing
        // this one at first start could make replace a key.
        linked = ::rename(temp.constData(), target.constData());
        linkErr = errno;
    }
    ::unlink(temp.constData());
    if (linked != 0) {
        if (linkErr == EEXIST) {
            existed = true;
            return false;
        }
        why = QString::fromLocal8Bit(std::strerror(linkErr));
        return false;
    }
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

#else

ReadResult readKeyFile(const QString& path, QString& hex, QString& why)
{
    QFile f(path);
    if (!f.exists())
        return ReadResult::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot be read: ") + f.errorString();
        return ReadResult::Damaged;
    }
    QByteArray content = f.read(MaxKeyFileSize + 1);
    const ReadResult r = parseKey(content, hex, why);
    content.fill('\0');
    return r;
}

// The data folder is the user's own profile folder, whose rights the file inherits.
bool createKeyFile(const QString& path, const QString& hex, bool& existed, QString& why)
{
    existed = false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        existed = f.exists();
        why = f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray line = hex.toLatin1() + '\n';
    const bool ok = f.write(line) == line.size() && f.flush();
    line.fill('\0');
    f.close();
    if (!ok) {
        why = f.errorString();
        f.remove();
    }
    return ok;
}

#endif

// Set by EnsureLoaded, which start-up and tests call on one thread.
DatabaseKey::Problem s_problem;
QString s_hex; // never logged, shown or written to settings.ini

bool failWith(DatabaseKey::Problem::Kind kind, const QString& detail, const QString& line)
{
    s_problem = {kind, detail};
    Diag::Line(Prefix + line);
    return false;
}

// An empty file holds no data, so a new key cannot lock anything away.
bool databaseHoldsData(const QString& dbPath)
{
    const QFileInfo info(dbPath);
    return !dbPath.isEmpty() && info.exists() && info.size() > 0;
}

} // namespace

QString DatabaseKey::hex()
{
    return s_hex;
}

void DatabaseKey::setHex(const QString& hex)
{
    s_hex = hex;
}

QString DatabaseKey::KeyFilePath()
{
    return OrnUtils::GetAppDataFullPathByFileName(DataPaths::KeyFileName);
}

DatabaseKey::Problem DatabaseKey::LastProblem()
{
    return s_problem;
}

bool DatabaseKey::EnsureLoaded()
{
    using Kind = Problem::Kind;
    DatabaseKey::setHex(QString());
    s_problem = {};
    const QString path = KeyFilePath();
    if (path.isEmpty())
        return failWith(Kind::NoDataFolder, {},
                        QStringLiteral("the data folder is not available; the lead database stays closed"));

    // Two rounds: a second instance may make the file between our read and our create.
    for (int round = 0; round < 2; ++round) {
        QString hex;
        QString why;
        switch (readKeyFile(path, hex, why)) {
        case ReadResult::Ok:
            DatabaseKey::setHex(hex);
            return true;
        case ReadResult::Damaged:
            return failWith(Kind::Damaged, why,
                            QStringLiteral("the key file %1 is damaged (%2); the lead database stays closed. "
                                           "Restore the key file from a backup, or remove it together with "
                                           "the databases to start afresh.")
                                .arg(path, why));
        case ReadResult::Missing:
            break;
        }
        if (databaseHoldsData(DataPaths::leadDatabase()))
            return failWith(
                Kind::MissingBesideDatabase, {},
                QStringLiteral("the key file %1 is missing but the lead database %2 exists; no new key "
                               "is made. Restore the key file from a backup, or remove the "
                               "database to start afresh.")
                    .arg(path, DataPaths::leadDatabase()));
        hex = makeHexKey();
        bool existed = false;
        if (createKeyFile(path, hex, existed, why)) {
            DatabaseKey::setHex(hex);
            return true;
        }
        if (!existed)
            return failWith(Kind::CannotCreate, why,
                            QStringLiteral("cannot create the key file %1: %2").arg(path, why));
    }
    return failWith(Kind::CannotCreate, QStringLiteral("it cannot be read back"),
                    QStringLiteral("the key file %1 cannot be read back").arg(path));
}
