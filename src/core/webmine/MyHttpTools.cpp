#include "MyHttpTools.h"

#include "common/Diag.h"
#include "webmine/MyHttpClientManager.h"

#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <iconv.h>

#include <cerrno>

const QString MyHttpTools::FieldSeparator = QStringLiteral(";");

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
            if (errno == E2BIG)
                continue;
            out.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}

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

QString MyHttpTools::DecodeBody(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray cs = charsetOf(contentType);
    if (!cs.isEmpty()) {
        if (cs == "utf-8" || cs == "utf8")
            return decodeUtf8(body);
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

QString MyHttpTools::GetHtml(const QString& url, const QString& userAgent, int timeoutMilliseconds,
                             std::stop_token stop)
{
    try {
        const MyHttpClientManager::Response r =
            MyHttpClientManager::Client().Get(url, userAgent, timeoutMilliseconds, stop);
        if (!r.ok || r.status < 200 || r.status > 299)
            return QString();
        return DecodeBody(r.body, r.contentType);
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("GetHtmlAsync异常: ") + QString::fromUtf8(e.what()));
        return QString();
    }
}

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

QString MyHttpTools::FormatWebsiteUrl(const QString& inputUrl, bool forceHttps)
{
    QString s = inputUrl.trimmed();
    if (s.isEmpty())
        return QString();
    if (!s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        s.prepend(QLatin1String("http://"));
    const QUrl url(s, QUrl::StrictMode);
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (!url.isValid() || host.isEmpty()) {
        const QString err = url.isValid() ? QStringLiteral("no host in ") + s : url.errorString();
        Diag::Line(QStringLiteral("格式化网址失败: ") + err);
        return QString();
    }
    const QString parsedScheme = url.scheme().toLower();
    const int defaultPort = parsedScheme == QLatin1String("https") ? 443 : parsedScheme == QLatin1String("http") ? 80 : -1;
    const int port = url.port();
    QString out = (forceHttps ? QStringLiteral("https") : parsedScheme) + QStringLiteral("://") + host;
    if (port != -1 && port != defaultPort)
        out += QLatin1Char(':') + QString::number(port);
    return out;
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
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('\\'))
            break;
        ++end;
    }
    QString authority = link.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority.remove(0, at + 1);
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return close > 0 ? authority.left(close + 1) : authority;
    }
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        authority.truncate(colon);
    while (authority.endsWith(QLatin1Char('.')))
        authority.chop(1);
    return authority.toLower();
}

bool MyHttpTools::HostIsOrUnder(const QString& host, const QString& domain)
{
    if (host.size() == domain.size())
        return host == domain;
    return host.size() > domain.size() && host.endsWith(domain) && host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
}
