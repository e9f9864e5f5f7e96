/*
 * Keeps named secrets, trying the desktop keyring first and an encrypted file second. Store() and
 * Load() run a keyring job through runJob() and turn to fileStore() or fileLoad() when that does
 * not settle it; Remove() goes to both places. The file side derives its key from the
 * installation's database key, which must be available before a secret can be sealed or opened,
 * and rewrites secrets.ini as a whole. One mutex covers the file's read-change-write steps, and
 * two atomics hold the keyring switch and the last place used.
 */
#include "SecretStore.h"

#include "common/Lang.h"
#include "config/DataPaths.h"
#include "storage/DatabaseKey.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSaveFile>
#include <qt6keychain/keychain.h>
#include <QTimer>

namespace {

// GCM is built around a 12-byte nonce, and 16 bytes is its full tag. open() cuts stored values by
// both sizes, so changing either makes existing ones unreadable.
constexpr int NonceBytes = 12;
constexpr int TagBytes = 16;
constexpr int KeyringWaitMs = 5000;
const QString kService = QStringLiteral("Trevasko");
const QByteArray kPrefix = "enc:";

std::atomic<bool> s_keyringAllowed{true};
std::atomic<SecretStore::Place> s_lastPlace{SecretStore::Place::SealedFile};
// Not recursive: fileStore(), fileLoad() and fileRemove() take it themselves, so none of them may
// be called with it held.
std::mutex s_fileMutex;

QString failText(const QString& key, const QString& fallback, const QString& detail = {})
{
    QString text = Lang::T(key, fallback);
    return detail.isEmpty() ? text : text.arg(detail);
}

// A key of its own for the secrets, so the database key itself never meets a second cipher use.
QByteArray sealingKey()
{
    // 64 hex digits give 32 bytes. Any other length means no usable key, which callers recognise
    // by the empty result.
    const QByteArray installation = QByteArray::fromHex(DatabaseKey::hex().toLatin1());
    if (installation.size() != 32)
        return {};
    // HMAC-SHA256 of the label under the installation's key gives 32 bytes, just what AES-256
    // takes. Another label would give another key, and values already sealed could not be opened.
    return QMessageAuthenticationCode::hash("trevasko secret store v1", installation,
                                            QCryptographicHash::Sha256);
}

struct CipherContext
{
    // Null when the allocation fails, so users test ctx first; freeing null does nothing.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// nonce | ciphertext | tag; the name is bound in as associated data, so a sealed value cannot be
// moved to another name unnoticed.
QByteArray seal(const QByteArray& key, const QString& name, const QByteArray& plain)
{
    QByteArray nonce(NonceBytes, '\0');
    // A fresh random nonce for each call, because GCM loses its protection when a nonce repeats
    // under the same key.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), NonceBytes) != 1)
        return {};
    CipherContext c;
    const QByteArray aad = name.toUtf8();
    QByteArray out(plain.size() + 16, '\0');
    int len = 0, total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The order matters: cipher, nonce length, key and nonce, then the name with a null output,
    // which makes it associated data, and the plaintext last.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, o, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) != 1)
        return {};
    total = len;
    if (EVP_EncryptFinal_ex(c.ctx, o + total, &len) != 1)
        return {};
    total += len;
    out.truncate(total);
    QByteArray tag(TagBytes, '\0');
    // The tag can be fetched only after the final step. A 10-byte password ends up as 12 + 10 + 16
    // = 38 bytes.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TagBytes, tag.data()) != 1)
        return {};
    return nonce + out + tag;
}

bool open(const QByteArray& key, const QString& name, const QByteArray& sealed, QByteArray* plain)
{
    // Fewer than 28 bytes cannot hold a nonce and a tag; exactly 28 is a sealed empty text.
    if (sealed.size() < NonceBytes + TagBytes)
        return false;
    const QByteArray nonce = sealed.left(NonceBytes);
    const QByteArray body = sealed.mid(NonceBytes, sealed.size() - NonceBytes - TagBytes);
    QByteArray tag = sealed.right(TagBytes);
    const QByteArray aad = name.toUtf8();
    CipherContext c;
    QByteArray out(body.size() + 16, '\0');
    int len = 0, total = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, o, &len, reinterpret_cast<const unsigned char*>(body.constData()),
                          static_cast<int>(body.size())) != 1)
        return false;
    total = len;
    // The final step checks the tag, so the decrypted bytes are unproven until it succeeds, and
    // *plain is written only after that. A wrong key, another name or a changed byte ends here.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, o + total, &len) != 1)
        return false;
    total += len;
    out.truncate(total);
    *plain = out;
    return true;
}

// secrets.ini: one "name=enc:<base64>" a line. Names are the program's own, never user input.
using Lines = QList<QPair<QString, QByteArray>>;

bool readLines(Lines* lines, QString* error)
{
    QFile f(SecretStore::SealedFilePath());
    // No file yet is an empty store, not an error. A file that exists but cannot be opened is one,
    // or fileStore() would replace it and lose the other secrets.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = failText(QStringLiteral("Secret_error_read"),
                          QStringLiteral("The stored passwords in %1 cannot be read."), f.fileName());
        return false;
    }
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // The first '=' splits the line, as base64 may end in more of them. Lines without a name
        // or '=' are skipped and so do not survive the next rewrite.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        lines->append({QString::fromUtf8(line.left(eq)), line.mid(eq + 1)});
    }
    return true;
}

bool writeLines(const Lines& lines, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves the old secrets whole.
    QSaveFile f(SecretStore::SealedFilePath());
    if (!f.open(QIODevice::WriteOnly)) {
        *error = failText(QStringLiteral("Secret_error_write"),
                          QStringLiteral("The password cannot be stored in %1."), f.fileName());
        return false;
    }
    // Set before any value is written, so the file is limited to its owner by the time it holds
    // one.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const auto& [name, value] : lines)
        f.write(name.toUtf8() + '=' + value + '\n');
    if (!f.commit()) {
        *error = failText(QStringLiteral("Secret_error_write"),
                          QStringLiteral("The password cannot be stored in %1."), f.fileName());
        return false;
    }
    return true;
}

SecretStore::Result fileStore(const QString& name, const QString& secret)
{
    SecretStore::Result r;
    const QByteArray key = sealingKey();
    if (key.isEmpty()) {
        r.error =
            failText(QStringLiteral("Secret_error_no_key"),
                     QStringLiteral("No keyring answers and the installation's key is not loaded, so the "
                                    "password cannot be stored safely."));
        return r;
    }
    const QByteArray sealed = seal(key, name, secret.toUtf8());
    if (sealed.isEmpty()) {
        r.error = failText(QStringLiteral("Secret_error_cipher"),
                           QStringLiteral("The password could not be encrypted."));
        return r;
    }
    // Held from reading to writing; otherwise two stores at once could each write back a list
    // without the other's entry.
    std::lock_guard lock(s_fileMutex);
    Lines lines;
    if (!readLines(&lines, &r.error))
        return r;
    // Dropping the old entry keeps one line per name; fileLoad() stops at the first match and
    // would return the older secret.
    lines.removeIf([&name](const auto& l) { return l.first == name; });
    lines.append({name, kPrefix + sealed.toBase64()});
    r.ok = writeLines(lines, &r.error);
    return r;
}

SecretStore::Result fileLoad(const QString& name)
{
    SecretStore::Result r;
    std::lock_guard lock(s_fileMutex);
    Lines lines;
    if (!readLines(&lines, &r.error))
        return r;
    for (const auto& [n, value] : lines) {
        if (n != name)
            continue;
        QByteArray plain;
        const QByteArray key = sealingKey();
        if (!value.startsWith(kPrefix) || key.isEmpty() ||
            !open(key, name, QByteArray::fromBase64(value.mid(kPrefix.size())), &plain)) {
            r.error =
                failText(QStringLiteral("Secret_error_open"),
                         QStringLiteral("The stored password cannot be decrypted with this installation's "
                                        "key. Enter it again in Settings."));
            return r;
        }
        r.secret = QString::fromUtf8(plain);
        break;
    }
    // Also reached when no line matches, which leaves secret empty; a failed decryption has
    // already returned with ok false.
    r.ok = true;
    return r;
}

SecretStore::Result fileRemove(const QString& name)
{
    SecretStore::Result r;
    std::lock_guard lock(s_fileMutex);
    Lines lines;
    if (!readLines(&lines, &r.error))
        return r;
    // With nothing to remove, the file is neither rewritten nor created.
    if (lines.removeIf([&name](const auto& l) { return l.first == name; }) == 0) {
        r.ok = true;
        return r;
    }
    r.ok = writeLines(lines, &r.error);
    return r;
}

// Runs a keyring job to its end. Answers false when no keyring answers in time or at all.
struct KeyringAnswer
{
    // To be tested before error, which stays at NoError after a timeout.
    bool reached = false;
    QKeychain::Error error = QKeychain::NoError;
    QString secret;
};

// Makes the asynchronous job a blocking call by way of a local event loop, in which the thread's
// other events are still handled. Pass reading as true only with a ReadPasswordJob, because of the
// cast at the end.
KeyringAnswer runJob(QKeychain::Job* job, bool reading)
{
    KeyringAnswer a;
    // The unique_ptr deletes the job; with auto-delete on, it would be deleted twice.
    job->setAutoDelete(false);
    std::unique_ptr<QKeychain::Job> owner(job);
    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(KeyringWaitMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already called quit(), which has no effect before
    // exec(); entering the loop then would wait the full 5 seconds.
    if (!done)
        loop.exec();
    if (!done)
        return a;
    a.error = job->error();
    // A missing entry is still an answer from the keyring; other errors count as no keyring.
    a.reached = a.error == QKeychain::NoError || a.error == QKeychain::EntryNotFound;
    if (reading && a.error == QKeychain::NoError)
        a.secret = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
    return a;
}

} // namespace

QString SecretStore::SealedFilePath()
{
    return QFileInfo(DataPaths::settingsFile()).dir().filePath(QStringLiteral("secrets.ini"));
}

void SecretStore::SetKeyringAllowed(bool allowed)
{
    s_keyringAllowed = allowed;
}

SecretStore::Place SecretStore::LastPlace()
{
    return s_lastPlace.load();
}

SecretStore::Result SecretStore::Store(const QString& name, const QString& secret)
{
    if (s_keyringAllowed) {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(name);
        job->setTextData(secret);
        if (runJob(job, false).reached) {
            // The keyring holds it now: no sealed copy may linger beside it.
            fileRemove(name);
            s_lastPlace = Place::Keyring;
            return {true, {}, {}};
        }
    }
    Result r = fileStore(name, secret);
    // A failed store leaves the last place as it was, so LastPlace() speaks of a secret that was
    // really kept.
    if (r.ok)
        s_lastPlace = Place::SealedFile;
    return r;
}

SecretStore::Result SecretStore::Load(const QString& name)
{
    if (s_keyringAllowed) {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(name);
        const KeyringAnswer a = runJob(job, true);
        // A missing entry goes on to the file as well: the secret may have been sealed there while
        // no keyring answered.
        if (a.reached && a.error == QKeychain::NoError)
            return {true, a.secret, {}};
    }
    return fileLoad(name);
}

SecretStore::Result SecretStore::Remove(const QString& name)
{
    // Both places are tried, since Store() may have used either one.
    if (s_keyringAllowed) {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(name);
        runJob(job, false);
    }
    return fileRemove(name);
}
