#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Blocking GETs of the update path, for pool threads. Only sources UpdateManifest::IsAllowedSource
// accepts (with the same loopbackHttp) are fetched; redirects may only lead to HTTPS; certificates
// are verified.
class UpdateTransfer
{
public:
    // The body of a 200 answer, at most maxBytes; false and *error otherwise.
    static bool Fetch(const QUrl& url, qint64 maxBytes, int timeoutMs, QByteArray* body, QString* error,
                      bool loopbackHttp = false);

    // Streams a 200 answer into path (replaced), at most maxBytes, and gives the SHA-256 of what was
    // written as lower-case hex. On failure the file is removed.
    static bool Download(const QUrl& url, const QString& path, qint64 maxBytes, int timeoutMs,
                         QByteArray* sha256Hex, QString* error, bool loopbackHttp = false);
};
