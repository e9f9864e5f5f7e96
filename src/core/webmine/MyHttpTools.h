#pragma once

#include "webmine/ContactCollections.h"

class HtmlDocument;

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

// Page fetch, URL rules, contact extraction and second-level link selection. Stateless apart from
// the shared client; every function may be called from any thread.
class MyHttpTools
{
public:
    // Joins the distinct values of one contact field in the record.
    static const QString FieldSeparator;

    static const QStringList& MediaExtensions();
    static const QStringList& PlatformDomains();

    // The page body as text, or the empty string on any failure (non-2xx status, time-out, too
    // large, network, decoding). Blocks the calling thread; a stop request ends it early.
    static QString GetHtml(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                           std::stop_token stop = {});
    static QFuture<QString> GetHtmlAsync(const QString& url, const QString& userAgent, int timeoutMilliseconds);
    // Charset of the content type, else byte-order mark, else UTF-8. An unknown charset reads as UTF-8.
    static QString DecodeBody(const QByteArray& body, const QByteArray& contentType);

    static bool IsValidCompanyWebsite(const QString& website);
    static QString FormatWebsiteUrl(const QString& inputUrl, bool forceHttps);
    static bool IsMediaFile(const QString& href);

    static void ExtractContactInfo(const QString& html, ContactBag& emailList, ContactBag& phone2List,
                                   ContactBag& whatsappList, ContactBag& facebookList, ContactBag& linkedinList,
                                   ContactBag& twitterList, ContactBag& instagramList, ContactBag& tiktokList);
    static void ExtractContactInfo(const QString& html, ContactCollections& c);
    // The same on a page parsed once for both extraction and link selection.
    static void ExtractContactInfo(const HtmlDocument& doc, ContactCollections& c);
    static std::optional<QString> CleanEmail(const QString& email);
    static bool IsValidEmail(const QString& email);

    static QStringList GetAll2LinksByWebsit(const QString& baseUrl, const QString& html,
                                            const QStringList& ignorePrefixList, int maxCount);
    static QStringList GetAll2LinksByWebsit(const QString& baseUrl, const HtmlDocument& doc,
                                            const QStringList& ignorePrefixList, int maxCount);
    static int ScoreUrl(const QString& url);
    static const QString PriorityKeyword;
    static const QList<QPair<QString, int>>& KeywordScores();

    // Host of a link as written (scheme or "//" form), lower case; empty for relative and
    // opaque links such as mail links.
    static QString LinkHost(const QString& link);
    static bool HostIsOrUnder(const QString& host, const QString& domain);
};
