/*
 * Loads the installation's database key from its file, or makes one, and holds it in s_hex.
 * EnsureLoaded drives the work: readKeyFile fetches the bytes and parseKey checks them, and when
 * the file is missing and the lead database holds no data, makeHexKey and createKeyFile supply a
 * new key. Its failures go through failWith, which records them for LastProblem and writes a
 * diagnostic line, while s_hex stays empty. Neither static is locked, so loading must be finished
 * before other threads ask for the key.
 */
#include "DatabaseKey.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "config/DataPaths.h"
#include "platform/Platform.h"
#include "storage/DatabaseKey.h"
#include "storage/SqlCipherConnection.h"

#include <array>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// A well-formed file is 65 bytes, 64 digits and a line feed, so this leaves ample room for stray
// blanks.
constexpr qint64 MaxKeyFileSize = 4096;
const QString Prefix = QStringLiteral("[database key] ");

// Missing is the one answer that lets EnsureLoaded go on to make a key; Damaged stops it, so an
// unreadable file is never taken for an absent one.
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
        // The reason speaks of length or character set only and never quotes the content, since it
        // ends up in the diagnostic output.
        why = text.size() == 64 ? QStringLiteral("it holds characters other than hex digits")
                                : QStringLiteral("it does not hold 64 hex digits");
        return ReadResult::Damaged;
    }
    // Lower case matches what makeHexKey produces, so a key has one spelling whichever way it
    // came.
    hex = text.toLower();
    return ReadResult::Ok;
}

// Eight 32-bit words from the system's random source make 32 bytes, which toHex writes as 64
// digits.
QString makeHexKey()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(sizeof(words)));
    QString hex = QString::fromLatin1(raw.toHex());
    words.fill(0);
    return hex;
}

// Rights that were too wide are reported but do not stop the key from loading. why is filled for
// Damaged; Missing leaves it alone.
ReadResult readKeyFile(const QString& path, QString& hex, QString& why)
{
    Platform::PrivateFileContent file = Platform::ReadPrivateFile(path, MaxKeyFileSize);
    if (file.wasOpenToOthers) {
        if (file.narrowError.isEmpty())
            Diag::Line(Prefix + QStringLiteral(
                                    "the key file %1 was readable by others; now only its owner can read it")
                                    .arg(path));
        else
            Diag::Line(
                Prefix +
                QStringLiteral("the key file %1 is readable by others and its rights cannot be changed: %2")
                    .arg(path, file.narrowError));
    }
    switch (file.result) {
    case Platform::PrivateRead::Missing:
        return ReadResult::Missing;
    case Platform::PrivateRead::NotRegular:
        why = QStringLiteral("it is not a regular file");
        return ReadResult::Damaged;
    case Platform::PrivateRead::Failed:
        why = QStringLiteral("cannot be read: ") + file.error;
        return ReadResult::Damaged;
    case Platform::PrivateRead::Ok:
        break;
    }
    const ReadResult r = parseKey(file.bytes, hex, why);
    // Must come after parseKey, which has put its own copy of the digits in hex.
    file.bytes.fill('\0');
    return r;
}

// The key file appears whole or not at all, is never readable by others, and an existing key file
// is never replaced.
bool createKeyFile(const QString& path, const QString& hex, bool& existed, QString& why)
{
    QByteArray line = hex.toLatin1() + '\n';
    const Platform::PrivateCreate made = Platform::CreatePrivateFile(path, line, &why);
    line.fill('\0');
    // Lets the caller tell a file that is already there, which is worth reading again, from a real
    // failure to create one.
    existed = made == Platform::PrivateCreate::Exists;
    return made == Platform::PrivateCreate::Created;
}

// Set by EnsureLoaded, which start-up and tests call on one thread.
DatabaseKey::Problem s_problem;
QString s_hex; // never logged, shown or written to settings.ini

// Always returns false, so that callers can return its result directly. Neither text may contain
// the key.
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
    // Cleared first, so that a repeated call that fails does not leave the earlier key or problem
    // in place.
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
        // Tested in each round before a key is made, since data encrypted under the lost key could
        // not be opened with a new one.
        if (databaseHoldsData(DataPaths::leadDatabase()))
            return failWith(
                Kind::MissingBesideDatabase, {},
                QStringLiteral("the key file %1 is missing but the lead database %2 exists; no new key "
                               "is made. Restore the key file from a backup, or remove the "
                               "database to start afresh.")
                    .arg(path, DataPaths::leadDatabase()));
        hex = makeHexKey();
        bool existed = false;
        // The key is published only once it is on disk; otherwise a database could be encrypted
        // with a key that is lost when the program ends.
        if (createKeyFile(path, hex, existed, why)) {
            DatabaseKey::setHex(hex);
            return true;
        }
        // When the file already existed, the key made here is dropped. For example, round 0 finds
        // no file, creation answers Exists, and round 1 reads the other instance's key.
        if (!existed)
            return failWith(Kind::CannotCreate, why,
                            QStringLiteral("cannot create the key file %1: %2").arg(path, why));
    }
    // Reached only when both rounds found the file missing on reading yet present on creating.
    return failWith(Kind::CannotCreate, QStringLiteral("it cannot be read back"),
                    QStringLiteral("the key file %1 cannot be read back").arg(path));
}
