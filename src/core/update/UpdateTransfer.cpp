/*
 * Fetches one address with libcurl, into memory (Fetch) or into a file with its SHA-256
 * (Download). Both fill in a Sink and pass it to run, which blocks until the transfer ends;
 * writeCb counts the bytes and hands each piece to the sink's write function. The sink also
 * carries back why writeCb stopped a transfer. When a transfer fails, the partial body is cleared
 * or the partial file removed.
 */
#include "UpdateTransfer.h"

#include "UpdateManifest.h"

#include <curl/curl.h>
#include <functional>
#include <mutex>
#include <QCryptographicHash>
#include <QFile>

namespace {

// State of one transfer, so each run needs a new one. The cap is inclusive: an answer of exactly
// cap bytes passes.
struct Sink
{
    std::function<bool(const char*, size_t)> write;
    qint64 cap = 0;
    qint64 received = 0;
    bool overCap = false;
    bool writeFailed = false;
};

size_t writeCb(char* data, size_t size, size_t count, void* user)
{
    auto* s = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Counted before writing, so the piece that crosses the cap is not stored: with a cap of 65536
    // and 60000 bytes received, a piece of 8000 makes 68000 and stops the transfer.
    s->received += static_cast<qint64>(n);
    if (s->received > s->cap) {
        s->overCap = true;
        return 0; // aborts the transfer
    }
    if (!s->write(data, n)) {
        s->writeFailed = true;
        // Any return value other than n makes curl end the transfer with a write error.
        return 0;
    }
    return n;
}

// The first request over https (plain http only for an allowed loopback source), every redirect
// over https. CURLOPT_PROTOCOLS_STR came with libcurl 7.85; older ones take the bit mask.
bool limitProtocols(CURL* easy, bool plainLoopback)
{
#if LIBCURL_VERSION_NUM >= 0x075500
    // False when this libcurl rejects a setting, for example because it was built without https;
    // run then gives up before connecting.
    return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, plainLoopback ? "http" : "https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
#else
    return curl_easy_setopt(easy, CURLOPT_PROTOCOLS,
                            static_cast<long>(plainLoopback ? CURLPROTO_HTTP : CURLPROTO_HTTPS)) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)) == CURLE_OK;
#endif
}

// The error pointer must not be null, since each failure writes its reason there. The sink must
// outlive the call, as curl holds its address during the transfer.
bool run(const QUrl& url, int timeoutMs, Sink& sink, QString* error, bool loopbackHttp)
{
    if (!UpdateManifest::IsAllowedSource(url, loopbackHttp)) {
        *error = QStringLiteral("refused address (not https): ") + url.toDisplayString().left(200);
        return false;
    }
    // Transfers can run on several pool threads at once, and global setup is not thread-safe in
    // every libcurl, so it happens once before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* easy = curl_easy_init();
    if (!easy) {
        *error = QStringLiteral("no transfer handle");
        return false;
    }
    const QByteArray u = url.toString(QUrl::FullyEncoded).toUtf8();
    const bool plainLoopback = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if (!limitProtocols(easy, plainLoopback)) {
        curl_easy_cleanup(easy);
        *error = QStringLiteral("transfers cannot be limited to https");
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_URL, u.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name; the option above checks its
    // chain.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Keeps curl from using signals for timeouts, which is unsuitable on worker threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // Limits the whole transfer, connecting included. The checker's default of 30 minutes is
    // 1800000 ms, which fits a 32-bit long.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Trevasko-Updater");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCb);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    // The sink's flags come before rc, because curl reports both cases as the same write error.
    if (sink.overCap) {
        *error = QStringLiteral("answer larger than %1 bytes").arg(sink.cap);
        return false;
    }
    if (sink.writeFailed) {
        *error = QStringLiteral("could not write the download");
        return false;
    }
    if (rc != CURLE_OK) {
        *error = QString::fromUtf8(curl_easy_strerror(rc));
        return false;
    }
    // An error page is a completed transfer to curl: a 404 arrives here with CURLE_OK and its text
    // already in the sink.
    if (status != 200) {
        *error = QStringLiteral("HTTP status %1").arg(status);
        return false;
    }
    return true;
}

} // namespace

bool UpdateTransfer::Fetch(const QUrl& url, qint64 maxBytes, int timeoutMs, QByteArray* body, QString* error,
                           bool loopbackHttp)
{
    body->clear();
    Sink sink;
    sink.cap = maxBytes;
    sink.write = [body](const char* d, size_t n) {
        body->append(d, static_cast<qsizetype>(n));
        return true;
    };
    if (run(url, timeoutMs, sink, error, loopbackHttp))
        return true;
    body->clear();
    return false;
}

bool UpdateTransfer::Download(const QUrl& url, const QString& path, qint64 maxBytes, int timeoutMs,
                              QByteArray* sha256Hex, QString* error, bool loopbackHttp)
{
    // Removing an older file first makes the open create a new one, rather than reuse the old file
    // with its permissions.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot create ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    Sink sink;
    sink.cap = maxBytes;
    sink.write = [&](const char* d, size_t n) {
        // Hashed as the bytes arrive, so the file need not be read back. A short write counts as a
        // failure.
        hash.addData(QByteArrayView(d, static_cast<qsizetype>(n)));
        return file.write(d, static_cast<qint64>(n)) == static_cast<qint64>(n);
    };
    const bool ok = run(url, timeoutMs, sink, error, loopbackHttp);
    // QFile buffers its writes, so a full disk may show only here; a failed flush is treated like
    // a failed transfer.
    const bool flushed = file.flush();
    file.close();
    if (!ok || !flushed) {
        if (ok)
            *error = QStringLiteral("could not write the download");
        QFile::remove(path);
        return false;
    }
    *sha256Hex = hash.result().toHex();
    return true;
}
