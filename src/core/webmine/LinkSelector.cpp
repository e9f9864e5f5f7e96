// Second-level link selection: same-site links of a page, scored by words in their address.
#include "LinkSelector.h"

#include "common/Diag.h"
#include "UrlRules.h"
#include "webmine/HtmlDocument.h"

#include <algorithm>
#include <QSet>
#include <QUrl>

// "kontakt" marks the contact page in German, the Nordic and most Slavic languages; "contact" stays
// in the table for English, French, Dutch, Spanish and Portuguese ("contacto"). "impressum", the
// legal notice that German, Austrian and Swiss sites must publish with an e-mail address, takes
// the ninth place, second, after "contact".
const QString LinkSelector::PriorityKeyword = QStringLiteral("kontakt");

const QList<QPair<QString, int>>& LinkSelector::KeywordScores()
{
    static const QList<QPair<QString, int>>& table = *new QList<QPair<QString, int>>{
        {"contact", 100}, {"impressum", 90}, {"about", 80},    {"company", 70}, {"team", 60},
        {"service", 50},  {"privacy", 40},   {"shipping", 30}, {"product", 10},
    };
    return table;
}

namespace {

const QStringList& excludedPaths =
    *new QStringList{"/product-category", "/category", "/tag", "/page/", "/cart", "/checkout"};
const QStringList& excludedExtensions =
    *new QStringList{".pdf", ".jpg", ".jpeg", ".png", ".gif", ".css", ".js", ".svg", ".ico"};
const QString inPagePrefix = QStringLiteral("#");
const QStringList& schemePrefixes = *new QStringList{"mailto:", "tel:"};

QString siteHost(const QUrl& url)
{
    QString h = url.host().toLower();
    if (h.startsWith(QLatin1String("www.")))
        h.remove(0, 4);
    return h;
}

// Most links of a shop page lead elsewhere; an absolute link whose host is plain ASCII and differs
// is dropped here without the cost of a full URL parse.
bool plainlyOtherHost(const QString& href, const QString& baseHost)
{
    QString host = UrlRules::LinkHost(href.toLower());
    if (host.isEmpty())
        return false;
    for (const QChar c : host)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
              c == QLatin1Char('-')))
            return false;
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host != baseHost;
}

// A root-relative link of plain characters ("/about-us?x=1") resolves to the base's origin and
// its own path, exactly as the full resolution would; anything else takes the full path.
bool plainRootRelative(const QString& href, QString& path)
{
    if (href.size() < 1 || href.at(0) != QLatin1Char('/') ||
        (href.size() > 1 && href.at(1) == QLatin1Char('/')))
        return false;
    qsizetype end = 0;
    QChar prev;
    for (; end < href.size(); ++end) {
        const QChar c = href.at(end);
        if (c == QLatin1Char('?') || c == QLatin1Char('#'))
            break;
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                           c == QLatin1Char('_') || c == QLatin1Char('~') || c == QLatin1Char('/') ||
                           (c == QLatin1Char('.') && prev != QLatin1Char('/'));
        if (!plain)
            return false;
        prev = c;
    }
    // The query and fragment are dropped; only their first character is checked, for plain text.
    for (qsizetype i = end; i < href.size(); ++i)
        if (href.at(i).unicode() < 0x21 || href.at(i).unicode() > 0x7E)
            return false;
    path = href.left(end);
    return true;
}

// Path segments of an address, as QUrl(url).path() would split them. The candidates scored here
// are plain absolute addresses, so most are counted straight from the text; anything unusual
// takes the full parse.
qsizetype pathSegmentCount(const QString& url)
{
    qsizetype start = -1;
    if (url.startsWith(QLatin1String("https://")))
        start = 8;
    else if (url.startsWith(QLatin1String("http://")))
        start = 7;
    bool plain = start > 0;
    for (qsizetype i = 0; plain && i < url.size(); ++i) {
        const char16_t c = url.at(i).unicode();
        plain = c > 0x20 && c < 0x7F && c != u'\\' && c != u'%' && c != u'@' && c != u'[';
    }
    if (!plain)
        return QUrl(url).path().split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    qsizetype i = url.indexOf(QLatin1Char('/'), start);
    const qsizetype end = [&] {
        const qsizetype q = url.indexOf(QLatin1Char('?'), start);
        const qsizetype f = url.indexOf(QLatin1Char('#'), start);
        qsizetype e = url.size();
        if (q >= 0)
            e = std::min(e, q);
        if (f >= 0)
            e = std::min(e, f);
        return e;
    }();
    if (i < 0 || i >= end)
        return 0;
    qsizetype segments = 0;
    while (i < end) {
        const qsizetype next = std::min(end, [&] {
            const qsizetype n = url.indexOf(QLatin1Char('/'), i + 1);
            return n < 0 ? url.size() : n;
        }());
        if (next > i + 1)
            ++segments;
        i = next;
    }
    return segments;
}

} // namespace

int LinkSelector::ScoreUrl(const QString& url)
{
    const QString lower = url.toLower();
    if (lower.contains(PriorityKeyword))
        return 1000;
    int score = 0;
    for (const auto& [word, weight] : KeywordScores())
        if (lower.contains(word))
            score += weight;
    score -= 5 * static_cast<int>(pathSegmentCount(url));
    return score;
}

namespace {

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Second-level links are resolved against the base, so only an absolute web address will do.
bool isUsableBase(const QString& baseUrl)
{
    const QUrl base(baseUrl, QUrl::StrictMode);
    if (base.isValid() && !base.isRelative() && isWebScheme(base))
        return true;
    Diag::Line(QStringLiteral("无效的 baseUrl：") +
               (base.isValid() ? baseUrl.left(200) : base.errorString()));
    return false;
}

// The base page's address in the forms candidates are checked and built against.
struct SiteBase
{
    QUrl url;
    QString host;   // without "www."
    QString origin; // scheme, host and port
};

bool hasAnyPrefix(const QString& href, const QStringList& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) {
        return !p.isEmpty() && href.startsWith(p, Qt::CaseInsensitive);
    });
}

// Listings, carts and files are not pages with contacts.
bool isExcludedPath(const QString& path)
{
    return std::any_of(excludedPaths.begin(), excludedPaths.end(),
                       [&](const QString& f) { return path.contains(f); }) ||
           std::any_of(excludedExtensions.begin(), excludedExtensions.end(),
                       [&](const QString& e) { return path.endsWith(e, Qt::CaseInsensitive); });
}

// The address to fetch for a link of the page, or empty when the link is not followed. Every
// address followed is absolute, so it is never empty.
QString candidateOf(const QString& href, const SiteBase& site)
{
    if (href.startsWith(inPagePrefix) || plainlyOtherHost(href, site.host))
        return {};
    QString path;
    QUrl resolved;
    const bool plain = plainRootRelative(href, path);
    if (!plain) {
        resolved = site.url.resolved(QUrl(href));
        // Only web pages are followed: a file, ftp or socket address of the same host is not one.
        if (!resolved.isValid() || resolved.isRelative() || !isWebScheme(resolved))
            return {};
        if (siteHost(resolved).compare(site.host, Qt::CaseInsensitive) != 0)
            return {};
        path = resolved.path();
    }
    if (isExcludedPath(path) || hasAnyPrefix(href, schemePrefixes))
        return {};
    QString candidate =
        plain ? site.origin + path
              : resolved.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
    while (candidate.endsWith(QLatin1Char('/')))
        candidate.chop(1);
    // The same bound as a website address: the fetcher takes nothing longer.
    if (candidate.size() > UrlRules::MaxWebsiteLength)
        return {};
    return candidate;
}

// The best `maxCount` candidates: highest score first, the shorter address on a tie, else page order.
QStringList bestFirst(const QStringList& candidates, int maxCount)
{
    struct Scored
    {
        QString url;
        int score;
    };
    std::vector<Scored> scored;
    scored.reserve(static_cast<size_t>(candidates.size()));
    for (const QString& c : candidates)
        scored.push_back({c, LinkSelector::ScoreUrl(c)});
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.url.size() < b.url.size();
    });
    QStringList out;
    for (const Scored& s : scored) {
        if (out.size() >= maxCount)
            break;
        out.append(s.url);
    }
    return out;
}

} // namespace

QStringList LinkSelector::SelectSecondLevelLinks(const QString& baseUrl, const QString& html,
                                                 const QStringList& ignorePrefixList, int maxCount)
{
    if (!isUsableBase(baseUrl))
        return {};
    if (maxCount <= 0 || html.trimmed().isEmpty())
        return {};
    const HtmlDocument doc(html);
    return SelectSecondLevelLinks(baseUrl, doc, ignorePrefixList, maxCount);
}

QStringList LinkSelector::SelectSecondLevelLinks(const QString& baseUrl, const HtmlDocument& doc,
                                                 const QStringList& ignorePrefixList, int maxCount)
{
    if (!isUsableBase(baseUrl))
        return {};
    if (maxCount <= 0 || !doc.isValid())
        return {};
    const QUrl base(baseUrl, QUrl::StrictMode);
    const QStringList& hrefs = doc.anchorHrefs();
    if (hrefs.isEmpty())
        return {};
    const SiteBase site{base, siteHost(base),
                        base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                            .toString(QUrl::FullyEncoded)};

    QStringList candidates;
    QSet<QString> seen;
    for (const QString& raw : hrefs) {
        const QString href = raw.trimmed();
        if (href.isEmpty() || hasAnyPrefix(href, ignorePrefixList))
            continue;
        const QString candidate = candidateOf(href, site);
        if (!candidate.isEmpty() && !seen.contains(candidate)) {
            seen.insert(candidate);
            candidates.append(candidate);
        }
    }
    return bestFirst(candidates, maxCount);
}

bool LinkSelector::IsContactLike(const QString& url)
{
    // Words of the addresses of such pages: English, German, French, Spanish, Italian, Portuguese, Dutch,
    // Chinese (in its pinyin and in characters, as percent-encoded paths show them once decoded).
    static const QStringList& words = *new QStringList{
        "contact",  "kontakt", "contacto", "contatto",  "contato",   "contactez",   "impressum",
        "imprint",  "about",   "legal",    "ueber-uns", "uber-uns",  "qui-sommes",  "a-propos",
        "mentions", "quienes", "sobre",    "aviso",     "chi-siamo", "note-legali", "over-ons",
        "colofon",  "lianxi",  "guanyu",   "联系",      "关于"};
    const QString path = QUrl::fromPercentEncoding(QUrl(url).path().toUtf8()).toLower();
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return path.contains(w); });
}

QStringList LinkSelector::ContactLikeLinks(const QString& pageUrl, const HtmlDocument& doc)
{
    if (!isUsableBase(pageUrl) || !doc.isValid())
        return {};
    const QUrl base(pageUrl, QUrl::StrictMode);
    const SiteBase site{base, siteHost(base),
                        base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                            .toString(QUrl::FullyEncoded)};
    QStringList out;
    QSet<QString> seen;
    for (const QString& raw : doc.anchorHrefs()) {
        const QString candidate = candidateOf(raw.trimmed(), site);
        if (candidate.isEmpty() || seen.contains(candidate))
            continue;
        if (IsContactLike(candidate)) {
            seen.insert(candidate);
            out.append(candidate);
        }
    }
    return out;
}

QStringList LinkSelector::PdfLinks(const QString& pageUrl, const HtmlDocument& doc)
{
    if (!isUsableBase(pageUrl) || !doc.isValid())
        return {};
    const QUrl base(pageUrl, QUrl::StrictMode);
    const QString host = siteHost(base);
    QStringList out;
    for (const QString& raw : doc.anchorHrefs()) {
        const QString href = raw.trimmed();
        if (href.isEmpty() || href.startsWith(inPagePrefix) || plainlyOtherHost(href, host))
            continue;
        const QUrl resolved = base.resolved(QUrl(href));
        if (!resolved.isValid() || resolved.isRelative() || !isWebScheme(resolved) ||
            siteHost(resolved).compare(host, Qt::CaseInsensitive) != 0 ||
            !resolved.path().endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            continue;
        const QString url = resolved.toString(QUrl::RemoveFragment | QUrl::FullyEncoded);
        if (url.size() <= UrlRules::MaxWebsiteLength && !out.contains(url))
            out.append(url);
    }
    return out;
}
