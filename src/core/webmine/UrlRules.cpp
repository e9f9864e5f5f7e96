/*
 * Decides which addresses count as company websites, web pages or media files, and cuts a website
 * address down to scheme, host and port. FormatWebsiteUrl and WebsiteRefusal both go through
 * normaliseWebsite, one for the address and one for the reason, so they agree on what is refused.
 * LinkHost takes the host out of a link as plain text, while the other checks parse with QUrl.
 * HostIsOrUnder is the shared test of a host against a domain.
 */
#include "UrlRules.h"

#include "common/Diag.h"
#include "common/Lang.h"

#include <QUrl>

const QStringList& UrlRules::MediaExtensions()
{
    // The list is built on the first call and never freed, so it stays usable while other static
    // objects are destroyed at exit.
    static const QStringList& list =
        *new QStringList{".webp", ".bmp", ".mp4", ".mp3",  ".wav", ".avi", ".mov", ".zip",
                         ".rar",  ".pdf", ".jpg", ".jpeg", ".png", ".gif", ".svg", ".ico"};
    return list;
}

const QStringList& UrlRules::PlatformDomains()
{
    static const QStringList& list = *new QStringList{
        "facebook.com", "fb.com",     "linkedin.com", "youtube.com",   "youtu.be",     "instagram.com",
        "twitter.com",  "x.com",      "tiktok.com",   "pinterest.com", "snapchat.com", "reddit.com",
        "tumblr.com",   "wechat.com", "whatsapp.com", "wa.me"};
    return list;
}

bool UrlRules::IsValidCompanyWebsite(const QString& website)
{
    QString w = website.trimmed().toLower();
    if (w.isEmpty())
        return false;
    if (!w.startsWith(QLatin1String("http")))
        w.prepend(QLatin1String("http://"));
    const QUrl url(w, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    QString host = url.host();
    if (host.isEmpty())
        return false;
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    // By host: "wax.company" holds "x.com" as text, not as a domain.
    for (const QString& d : PlatformDomains())
        if (HostIsOrUnder(host, d))
            return false;
    return true;
}

namespace {

enum class WebsiteCheck
{
    Taken,
    Empty,
    TooLong,
    NotWeb,
    Unreadable,
};

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The scheme an address names, lower case; empty when it names none. "acme.com:8080/x" is a host
// with a port, not the scheme "acme.com".
QString explicitScheme(const QString& s)
{
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and a leading one (0); a scheme has to start with a letter.
    if (colon <= 0 || !isAsciiLetter(s.at(0)))
        return QString();
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = s.at(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return QString();
    }
    const QStringView rest = QStringView(s).sliced(colon + 1);
    // Without "//", digits that run to the end or up to "/", "?" or "#" are a port.
    // "acme.com:8080/x" therefore names no scheme, while in "mailto:12ab" the digits stop at "a"
    // and "mailto" is returned.
    if (!rest.startsWith(QLatin1String("//"))) {
        qsizetype digits = 0;
        while (digits < rest.size() && isAsciiDigit(rest.at(digits)))
            ++digits;
        if (digits > 0 && (digits == rest.size() || rest.at(digits) == QLatin1Char('/') ||
                           rest.at(digits) == QLatin1Char('?') || rest.at(digits) == QLatin1Char('#')))
            return QString();
    }
    return s.left(colon).toLower();
}

WebsiteCheck normaliseWebsite(const QString& inputUrl, bool forceHttps, QString* out)
{
    QString s = inputUrl.trimmed();
    if (s.isEmpty())
        return WebsiteCheck::Empty;
    if (s.size() > UrlRules::MaxWebsiteLength)
        return WebsiteCheck::TooLong;
    const QString scheme = explicitScheme(s);
    if (scheme.isEmpty())
        s.prepend(QLatin1String("http://"));
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return WebsiteCheck::NotWeb;
    const QUrl url(s, QUrl::StrictMode);
    // The fully encoded form turns an international host name into its ASCII form, so the result
    // holds no raw non-ASCII host.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const QString parsedScheme = url.scheme().toLower();
    if (!url.isValid() || host.isEmpty() ||
        (parsedScheme != QLatin1String("http") && parsedScheme != QLatin1String("https")))
        return WebsiteCheck::Unreadable;
    const int defaultPort = parsedScheme == QLatin1String("https") ? 443 : 80;
    const int port = url.port();
    *out = (forceHttps ? QStringLiteral("https") : parsedScheme) + QStringLiteral("://") + host;
    if (port != -1 && port != defaultPort)
        *out += QLatin1Char(':') + QString::number(port);
    return WebsiteCheck::Taken;
}

} // namespace

QString UrlRules::FormatWebsiteUrl(const QString& inputUrl, bool forceHttps)
{
    QString out;
    const WebsiteCheck check = normaliseWebsite(inputUrl, forceHttps, &out);
    // An empty website is no failure worth a line; the caller gets an empty string for it as for a
    // refused one.
    if (check != WebsiteCheck::Taken && check != WebsiteCheck::Empty)
        Diag::Line(QStringLiteral("格式化网址失败: ") + WebsiteRefusal(inputUrl) + QStringLiteral(": ") +
                   inputUrl.trimmed().left(200));
    return out;
}

QString UrlRules::WebsiteRefusal(const QString& website)
{
    QString out;
    switch (normaliseWebsite(website, false, &out)) {
    case WebsiteCheck::Taken:
        return QString();
    case WebsiteCheck::Empty:
        return Lang::T(QStringLiteral("FormMain_map_runtext_website_empty"),
                       QStringLiteral("No website, skipped"));
    case WebsiteCheck::TooLong:
        return Lang::T(QStringLiteral("Website_refused_too_long"),
                       QStringLiteral("The website address is longer than %1 characters"))
            .arg(MaxWebsiteLength);
    case WebsiteCheck::NotWeb:
        return Lang::T(QStringLiteral("Website_refused_not_web"),
                       QStringLiteral("The website address is not an http or https address"));
    case WebsiteCheck::Unreadable:
        break;
    }
    return Lang::T(QStringLiteral("Website_refused_unreadable"),
                   QStringLiteral("The website address cannot be read"));
}

bool UrlRules::IsWebAddress(const QString& url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !u.host().isEmpty();
}

bool UrlRules::IsMediaFile(const QString& href)
{
    const QUrl url(href);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString path = url.path().toLower();
    for (const QString& ext : MediaExtensions())
        if (path.endsWith(ext))
            return true;
    return false;
}

QString UrlRules::LinkHost(const QString& link)
{
    qsizetype start = -1;
    const qsizetype sep = link.indexOf(QLatin1String("://"));
    if (link.startsWith(QLatin1String("//"))) {
        start = 2;
    } else if (sep > 0) {
        // Only a real scheme counts: "/out?to=http://x" is a relative link.
        bool scheme = link.at(0).isLetter();
        for (qsizetype i = 1; scheme && i < sep; ++i) {
            const QChar c = link.at(i);
            scheme = c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                     c == QLatin1Char('.');
        }
        if (!scheme)
            return QString();
        start = sep + 3;
    } else {
        return QString();
    }
    // The host part ends at the first "/", "?", "#" or backslash; browsers read a backslash in web
    // links as a slash.
    qsizetype end = start;
    while (end < link.size()) {
        const QChar c = link.at(end);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('\\'))
            break;
        ++end;
    }
    QString authority = link.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority.remove(0, at + 1);
    // An IPv6 host has colons of its own and must return before the port cut below: "[::1]:80"
    // gives "[::1]".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return close > 0 ? authority.left(close + 1) : authority;
    }
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        authority.truncate(colon);
    // "acme.com." names the same host as "acme.com"; without this the comparison with a domain
    // would fail.
    while (authority.endsWith(QLatin1Char('.')))
        authority.chop(1);
    return authority.toLower();
}

// Compares case-sensitively, so both arguments must already be in lower case. The character before
// the matching end has to be a dot: "m.x.com" is under "x.com", "wax.com" is not.
bool UrlRules::HostIsOrUnder(const QString& host, const QString& domain)
{
    if (host.size() == domain.size())
        return host == domain;
    return host.size() > domain.size() && host.endsWith(domain) &&
           host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
}
