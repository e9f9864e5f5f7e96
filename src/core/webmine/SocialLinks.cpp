/*
 * Recognises links to profiles on social networks and brings them to one form, so that variants of
 * the same link compare equal. Canonical lower-cases the link, finds its network by host, refuses
 * share, login and similar pages, and rebuilds the address from https, a fixed host and the path.
 * The query is dropped except where it identifies the profile.
 */
#include "SocialLinks.h"

#include "webmine/UrlRules.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace {

bool on(const QString& host, const char* domain)
{
    return UrlRules::HostIsOrUnder(host, QLatin1String(domain));
}

// "www.wa.me" and "wa.me" are one site.
QString withoutWww(QString host)
{
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

// Matches a whole path segment, alone or before a dot: "/share" covers "/share/x" and "/share.php"
// but not "/shareholders" or "/sharer", which is why the latter is listed separately.
bool startsWithAny(const QString& path, std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes) {
        const QLatin1String prefix(p);
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/')) ||
            path.startsWith(prefix + QLatin1Char('.')))
            return true;
    }
    return false;
}

bool hasDigits(const QString& s)
{
    for (const QChar c : s)
        if (c.isDigit())
            return true;
    return false;
}

} // namespace

std::optional<SocialLinks::Profile> SocialLinks::Canonical(const QString& rawLink)
{
    const QString link = rawLink.trimmed().toLower();
    // Handled before the host rules because the app link has no web host to go by. It counts only
    // with a digit in its phone parameter and is returned in lower case, otherwise as written.
    if (link.startsWith(QLatin1String("whatsapp:"))) {
        const QUrlQuery q(QUrl(link).query());
        if (!hasDigits(q.queryItemValue(QStringLiteral("phone"))))
            return std::nullopt;
        return Profile{Network::WhatsApp, link};
    }
    const QString host = UrlRules::LinkHost(link);
    if (host.isEmpty() || UrlRules::IsMediaFile(link))
        return std::nullopt;
    // A "//" link carries no scheme; https is added so that it parses as absolute and passes the
    // scheme check.
    const QUrl url(link.startsWith(QLatin1String("//")) ? QStringLiteral("https:") + link : link);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    QString path = url.path(QUrl::FullyEncoded);
    // "/acme/" and "/acme" become the same profile, and "/" becomes empty, which the branches
    // below read as naming no profile.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QUrlQuery query(url.query());

    Network network;
    QString keptQuery;
    QString canonicalHost;
    if (on(host, "wa.me") || on(host, "whatsapp.com") || on(host, "t.me")) {
        network = Network::WhatsApp;
        canonicalHost = on(host, "whatsapp.com") ? host : withoutWww(host);
        if (on(host, "whatsapp.com")) {
            // api.whatsapp.com/send?phone=…; a chat invite names its group in the path.
            if (!hasDigits(query.queryItemValue(QStringLiteral("phone"))) && !on(host, "chat.whatsapp.com"))
                return std::nullopt;
            // The whole query stays, since the number is in it and not in the path.
            keptQuery = url.query(QUrl::FullyEncoded);
        } else if (path.isEmpty()) {
            return std::nullopt; // wa.me/?text=… shares a text with whoever the reader picks
        } else if (on(host, "wa.me") && !hasDigits(path)) {
            return std::nullopt;
        }
        if (on(host, "chat.whatsapp.com") && path.isEmpty())
            return std::nullopt;
    } else if (on(host, "facebook.com") || on(host, "fb.com")) {
        network = Network::Facebook;
        canonicalHost = QStringLiteral("facebook.com");
        if (startsWithAny(path, {"/sharer", "/share", "/dialog", "/plugins", "/tr", "/login", "/home"}) ||
            path.isEmpty())
            return std::nullopt;
        // Here the path is the same for each profile and only the id tells them apart:
        // "/profile.php?id=42&ref=x" keeps "id=42" and loses the rest.
        if (path == QLatin1String("/profile.php")) {
            const QString id = query.queryItemValue(QStringLiteral("id"));
            if (id.isEmpty())
                return std::nullopt;
            keptQuery = QStringLiteral("id=") + id;
        }
    } else if (on(host, "linkedin.com")) {
        network = Network::LinkedIn;
        canonicalHost = QStringLiteral("linkedin.com");
        if (startsWithAny(path, {"/sharearticle", "/shareArticle", "/cws/share", "/sharing", "/share"}) ||
            path.isEmpty())
            return std::nullopt;
    } else if (on(host, "twitter.com") || on(host, "x.com")) {
        network = Network::Twitter;
        // The two domains are not merged, so one account linked under both gives two different
        // addresses.
        canonicalHost = on(host, "x.com") ? QStringLiteral("x.com") : QStringLiteral("twitter.com");
        if (startsWithAny(path, {"/intent", "/share", "/home", "/search", "/hashtag"}) || path.isEmpty())
            return std::nullopt;
    } else if (on(host, "instagram.com")) {
        network = Network::Instagram;
        canonicalHost = QStringLiteral("instagram.com");
        if (path.isEmpty())
            return std::nullopt;
    } else if (on(host, "tiktok.com")) {
        network = Network::TikTok;
        canonicalHost = QStringLiteral("tiktok.com");
        if (startsWithAny(path, {"/share", "/embed"}) || path.isEmpty())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    QString out = QStringLiteral("https://") + canonicalHost + path;
    if (!keptQuery.isEmpty())
        out += QLatin1Char('?') + keptQuery;
    return Profile{network, out};
}
