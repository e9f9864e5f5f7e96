#pragma once

#include "webmine/FetchFailure.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <stop_token>

// A page fetched as text: its text, or why there is none.
struct FetchedPage
{
    QString html;
    FetchFailure failure = FetchFailure::None;
    long httpStatus = 0;
    bool cancelled = false; // a stop request ended the fetch: neither read nor failed

    bool failed() const { return failure != FetchFailure::None; }
    // The stored code of the failure; null when there is none.
    QString cause() const { return FetchFailures::Code(failure, httpStatus); }
};

// A page as text through the shared HTTP client. Every function may be called from any thread.
class PageFetcher
{
public:
    // The page body as text, or the failure: not an http(s) address, non-2xx status, time-out, too
    // large, name, connection, TLS. A 2xx answer is read even when its body is empty.
    static FetchedPage Fetch(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                             std::stop_token stop = {});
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
