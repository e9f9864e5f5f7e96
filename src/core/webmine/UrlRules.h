#pragma once

#include <QString>
#include <QStringList>

// Rules for website and link addresses. Stateless; every function may be called from any thread.
class UrlRules
{
public:
    static const QStringList& MediaExtensions();
    static const QStringList& PlatformDomains();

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

    // Host of a link as written (scheme or "//" form), lower case; empty for relative and
    // opaque links such as mail links.
    static QString LinkHost(const QString& link);
    static bool HostIsOrUnder(const QString& host, const QString& domain);
};
