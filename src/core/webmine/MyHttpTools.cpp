/*
 * Fetches pages as text and judges or reduces website addresses and links. GetHtml checks the
 * address, asks the shared client and passes the body with its content type to DecodeBody, which
 * picks the charset. FormatWebsiteUrl and WebsiteRefusal both rest on normaliseWebsite, so the
 * address produced and the reason shown to the user cannot disagree. The link helpers work on the
 * text of an address alone, without network access.
 */
#include "MyHttpTools.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "webmine/MyHttpClientManager.h"

#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <iconv.h>

#include <cerrno>

const QString MyHttpTools::FieldSeparator = QStringLiteral(";");

// The list is allocated once and never freed, so code that still runs while statics are being
// destroyed can read it. PlatformDomains does the same.
const QStringList& MyHttpTools::MediaExtensions()
{
    static const QStringList& list = *new QStringList{".webp", ".bmp", ".mp4", ".mp3", ".wav", ".avi", ".mov", ".zip",
                                     ".rar",  ".pdf", ".jpg", ".jpeg", ".png", ".gif", ".svg", ".ico"};
    return list;
}

const QStringList& MyHttpTools::PlatformDomains()
{
    static const QStringList& list = *new QStringList{"facebook.com", "fb.com",      "linkedin.com", "youtube.com",
                                     "youtu.be",     "instagram.com", "twitter.com", "x.com",
                                     "tiktok.com",   "pinterest.com", "snapchat.com", "reddit.com",
                                     "tumblr.com",   "wechat.com",  "whatsapp.com", "wa.me"};
    return list;
}

namespace {

// Reads the charset parameter of a Content-Type header: text/html; Charset="ISO-8859-1" gives
// iso-8859-1. The search starts at part 1 because part 0 is the media type. Empty when the header
// names no charset.
QByteArray charsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts.at(i).trimmed();
        if (p.size() > 8 && p.left(8).toLower() == "charset=") {
            QByteArray v = p.mid(8).trimmed();
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\''))
                v = v.mid(1, v.size() - 2);
            return v.trimmed().toLower();
        }
    }
    return {};
}

// Legacy charsets through iconv; a byte that does not decode becomes U+FFFD.
std::optional<QString> iconvDecode(const QByteArray& body, const QByteArray& charset)
{
    // An unknown charset name fails here. The caller needs nullopt to tell that from a page that
    // is really empty.
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    out.reserve(body.size() * 2 + 16);
    char buf[16384];
    char* in = const_cast<char*>(body.constData());
    size_t inLeft = static_cast<size_t>(body.size());
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<qsizetype>(sizeof buf - oLeft));
        if (rc == static_cast<size_t>(-1)) {
            // The output buffer is full, not the input bad: iconv has already moved in and inLeft
            // forward, so the next pass goes on with an empty buffer.
            if (errno == E2BIG)
                continue;
            // U+FFFD in UTF-8. One input byte is skipped for each failure, also for a character
            // cut off at the end of the body, so the loop is sure to finish. The iconv call with
            // null pointers puts the converter back into its initial shift state.
            out.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}

// skip is the length of the byte order mark to leave out. It must not exceed the body size;
// callers pass 2 only after they have matched a two-byte mark.
QString decodeUtf16(const QByteArray& body, bool bigEndian, qsizetype skip)
{
    QStringDecoder dec(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return dec.decode(QByteArrayView(body).sliced(skip));
}

QString decodeUtf8(const QByteArray& body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(body).sliced(3));
    return QString::fromUtf8(body);
}

} // namespace

// A charset named in the header decides first, then a byte order mark, then UTF-8 is assumed. A
// charset declared inside the page's own markup is not looked at.
QString MyHttpTools::DecodeBody(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray cs = charsetOf(contentType);
    if (!cs.isEmpty()) {
        if (cs == "utf-8" || cs == "utf8")
            return decodeUtf8(body);
        // A byte order mark outranks the header's byte order: a body labelled utf-16le that starts
        // with FE FF is read as big-endian. Without a mark, plain utf-16 is read as little-endian.
        if (cs == "utf-16" || cs == "utf-16le" || cs == "utf-16be") {
            if (body.startsWith("\xFE\xFF"))
                return decodeUtf16(body, true, 2);
            if (body.startsWith("\xFF\xFE"))
                return decodeUtf16(body, false, 2);
            return decodeUtf16(body, cs == "utf-16be", 0);
        }
        if (auto text = iconvDecode(body, cs))
            return *text;
        // An unknown charset name: reading the page as UTF-8 loses less than dropping it.
        return decodeUtf8(body);
    }
    if (body.startsWith("\xFE\xFF"))
        return decodeUtf16(body, true, 2);
    if (body.startsWith("\xFF\xFE"))
        return decodeUtf16(body, false, 2);
    return decodeUtf8(body);
}

// A refused address, a failed request and a status outside 200 to 299 all give an empty string,
// just as an empty page does, so callers cannot tell these cases apart by the result.
QString MyHttpTools::GetHtml(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                             std::stop_token stop)
{
    if (!IsWebAddress(url)) {
        Diag::Line(QStringLiteral("GetHtml: not an http(s) address, not fetched: ") + url.left(200));
        return QString();
    }
    const MyHttpClientManager::Response r = MyHttpClientManager::Client().Get(url, userAgent, timeoutMilliseconds, stop);
    if (!r.ok || r.status < 200 || r.status > 299)
        return QString();
    return DecodeBody(r.body, r.contentType);
}

// Runs GetHtml in Qt's global thread pool. The arguments are captured by value because the
// caller's strings may be gone before the task starts. No stop token is passed on.
QFuture<QString> MyHttpTools::GetHtmlAsync(const QString& url, const QString& userAgent, int timeoutMilliseconds)
{
    return QtConcurrent::run([url, userAgent, timeoutMilliseconds] {
        return GetHtml(url, userAgent, timeoutMilliseconds);
    });
}

bool MyHttpTools::IsValidCompanyWebsite(const QString& website)
{
    QString w = website.trimmed().toLower();
    if (w.isEmpty())
        return false;
    // Without a scheme QUrl would take "acme.com" for a relative path and find no host in it.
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
    for (const QString& d : PlatformDomains())
        if (host.contains(d))
            return false;
    return true;
}

namespace {

// Outcome of normaliseWebsite. Taken is the one value with which an address is written; each of
// the others has its own text in WebsiteRefusal.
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
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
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
    if (colon <= 0 || !isAsciiLetter(s.at(0)))
        return QString();
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = s.at(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-')
            && c != QLatin1Char('.'))
            return QString();
    }
    const QStringView rest = QStringView(s).sliced(colon + 1);
    if (!rest.startsWith(QLatin1String("//"))) {
        qsizetype digits = 0;
        while (digits < rest.size() && isAsciiDigit(rest.at(digits)))
            ++digits;
        if (digits > 0
            && (digits == rest.size() || rest.at(digits) == QLatin1Char('/') || rest.at(digits) == QLatin1Char('?')
                || rest.at(digits) == QLatin1Char('#')))
            return QString();
    }
    return s.left(colon).toLower();
}

WebsiteCheck normaliseWebsite(const QString& inputUrl, bool forceHttps, QString* out)
{
    QString s = inputUrl.trimmed();
    if (s.isEmpty())
        return WebsiteCheck::Empty;
    if (s.size() > MyHttpTools::MaxWebsiteLength)
        return WebsiteCheck::TooLong;
    const QString scheme = explicitScheme(s);
    if (scheme.isEmpty())
        s.prepend(QLatin1String("http://"));
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return WebsiteCheck::NotWeb;
    const QUrl url(s, QUrl::StrictMode);
    // The encoded form turns an international name into ASCII: "müller.de" becomes
    // "xn--mller-kva.de".
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const QString parsedScheme = url.scheme().toLower();
    if (!url.isValid() || host.isEmpty()
        || (parsedScheme != QLatin1String("http") && parsedScheme != QLatin1String("https")))
        return WebsiteCheck::Unreadable;
    const int defaultPort = parsedScheme == QLatin1String("https") ? 443 : 80;
    const int port = url.port();
    *out = (forceHttps ? QStringLiteral("https") : parsedScheme) + QStringLiteral("://") + host;
    if (port != -1 && port != defaultPort)
        *out += QLatin1Char(':') + QString::number(port);
    return WebsiteCheck::Taken;
}

} // namespace

QString MyHttpTools::FormatWebsiteUrl(const QString& inputUrl, bool forceHttps)
{
    QString out;
    const WebsiteCheck check = normaliseWebsite(inputUrl, forceHttps, &out);
    // A blank field is not logged, only an address that was given and refused. The result is empty
    // in both cases.
    if (check != WebsiteCheck::Taken && check != WebsiteCheck::Empty)
        Diag::Line(QStringLiteral("格式化网址失败: ") + WebsiteRefusal(inputUrl) + QStringLiteral(": ")
                   + inputUrl.trimmed().left(200));
    return out;
}

// An empty return means that FormatWebsiteUrl takes the address. Passing false for forceHttps does
// not affect the verdict, since that flag changes only the text written.
QString MyHttpTools::WebsiteRefusal(const QString& website)
{
    QString out;
    switch (normaliseWebsite(website, false, &out)) {
    case WebsiteCheck::Taken:
        return QString();
    case WebsiteCheck::Empty:
        return Lang::T(QStringLiteral("FormMain_map_runtext_website_empty"), QStringLiteral("No website, skipped"));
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

// Unlike normaliseWebsite this adds no scheme, so a bare "acme.com" is refused here.
bool MyHttpTools::IsWebAddress(const QString& url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

bool MyHttpTools::IsMediaFile(const QString& href)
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

QString MyHttpTools::LinkHost(const QString& link)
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
            scheme = c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
        }
        if (!scheme)
            return QString();
        start = sep + 3;
    } else {
        return QString();
    }
    qsizetype end = start;
    while (end < link.size()) {
        const QChar c = link.at(end);
        // The backslash ends the host too, as browsers treat it like a slash in web addresses.
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('\\'))
            break;
        ++end;
    }
    QString authority = link.mid(start, end - start);
    // The last @ is the one that separates the user part from the host, so an @ inside the user
    // part does no harm.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority.remove(0, at + 1);
    // An IPv6 host contains colons itself, so it must be handled before the port is cut off:
    // "[::1]:8080" gives "[::1]".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return close > 0 ? authority.left(close + 1) : authority;
    }
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        authority.truncate(colon);
    // "acme.com." names the same host as "acme.com"; without this step the two would not compare
    // equal.
    while (authority.endsWith(QLatin1Char('.')))
        authority.chop(1);
    return authority.toLower();
}

// The dot before the suffix is what separates a subdomain from a mere namesake: for "acme.com",
// "shop.acme.com" has a dot at index 4 and matches, while "myacme.com" has a "y" at index 1 and
// does not. The comparison is case-sensitive, so both names must come in the same case.
bool MyHttpTools::HostIsOrUnder(const QString& host, const QString& domain)
{
    if (host.size() == domain.size())
        return host == domain;
    return host.size() > domain.size() && host.endsWith(domain) && host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
}
