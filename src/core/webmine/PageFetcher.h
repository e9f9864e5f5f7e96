#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <stop_token>

// A page as text through the shared HTTP client. Every function may be called from any thread.
class PageFetcher
{
public:
    // The page body as text, or the empty string on any failure (not an http(s) address, non-2xx
    // status, time-out, too large, network, decoding). Blocks the calling thread; a stop request ends it
    // early.
    static QString GetHtml(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                           std::stop_token stop = {});
    static QFuture<QString> GetHtmlAsync(const QString& url, const QString& userAgent,
                                         int timeoutMilliseconds);
    // Charset of the content type, else byte-order mark, else UTF-8. An unknown charset reads as UTF-8.
    static QString DecodeBody(const QByteArray& body, const QByteArray& contentType);
};
