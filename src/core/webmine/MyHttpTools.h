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

    // The page body as text, or the empty string on any failure (not an http(s) address, non-2xx
    // status, time-out, too large, network, decoding). Blocks the calling thread; a stop request ends it early.
    static QString GetHtml(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                           std::stop_token stop = {});
    static QFuture<QString> GetHtmlAsync(const QString& url, const QString& userAgent, int timeoutMilliseconds);
    // Charset of the content type, else byte-order mark, else UTF-8. An unknown charset reads as UTF-8.
    static QString DecodeBody(const QByteArray& body, const QByteArray& contentType);

    // Longest website address taken at import and at mining; the common limit of browsers and servers.
    static constexpr qsizetype MaxWebsiteLength = 2048;

    static bool IsValidCompanyWebsite(const QString& website);
    // Scheme, host and a non-default port of a website address, lower case; no scheme reads as http.
    // Empty when the address is refused (see WebsiteRefusal).
    static QString FormatWebsiteUrl(const QString& inputUrl, bool forceHttps);
    // Why FormatWebsiteUrl refuses the address, in the user's language; empty when it is taken.
    static QString WebsiteRefusal(const QString& website);
    // Only web pages are fetched, loaded or followed: an absolute http or https address.
    static bool IsWebAddress(const QString& url);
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
