// Second-level link selection: same-site links of a page, scored by words in their address.
#include "MyHttpTools.h"

#include "common/Diag.h"
#include "webmine/HtmlDocument.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

// "kontakt" marks the contact page in German, the Nordic and most Slavic languages; "contact" stays
// in the table for English, French, Dutch, Spanish and Portuguese ("contacto"). "impressum", the
// legal notice that German, Austrian and Swiss sites must publish with an e-mail address, takes
// the ninth place, second, after "contact".
const QString MyHttpTools::PriorityKeyword = QStringLiteral("kontakt");

// Built on the first call and shared by reference afterwards. ScoreUrl adds the weight of each
// word it finds, so the order of the entries does not affect a score. All weights together come to
// 530, well below the 1000 that PriorityKeyword gives.
const QList<QPair<QString, int>>& MyHttpTools::KeywordScores()
{
    static const QList<QPair<QString, int>> table = {
        {"contact", 100}, {"impressum", 90}, {"about", 80},    {"company", 70}, {"team", 60},
        {"service", 50},  {"privacy", 40},   {"shipping", 30}, {"product", 10},
    };
    return table;
}

namespace {

// Matched anywhere in the path and with case, so "/shop/category/x" is dropped too.
// "/product-category" needs its own entry because it does not contain "/category".
const QStringList excludedPaths = {"/product-category", "/category", "/tag", "/page/", "/cart", "/checkout"};
const QStringList excludedExtensions = {".pdf", ".jpg", ".jpeg", ".png", ".gif", ".css", ".js", ".svg", ".ico"};
const QString inPagePrefix = QStringLiteral("#");
const QStringList schemePrefixes = {"mailto:", "tel:"};

QString siteHost(const QUrl& url)
{
    QString h = url.host().toLower();
    if (h.startsWith(QLatin1String("www.")))
        h.remove(0, 4);
    return h;
}

} // namespace

// "/about/team" scores 80 + 60 - 2 * 5 = 130 and beats "/contact" with 100 - 5 = 95. Words are
// sought in the whole address, so a word in the host counts for each link of that site.
int MyHttpTools::ScoreUrl(const QString& url)
{
    const QString lower = url.toLower();
    if (lower.contains(PriorityKeyword))
        return 1000;
    int score = 0;
    for (const auto& [word, weight] : KeywordScores())
        if (lower.contains(word))
            score += weight;
    // Each path segment costs 5, so of two links with the same words the one nearer the root wins.
    // Doubled slashes add no segment, and a deep link without a scoring word goes below zero.
    const QStringList segments = QUrl(url).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    score -= 5 * static_cast<int>(segments.size());
    return score;
}

QStringList MyHttpTools::GetAll2LinksByWebsit(const QString& baseUrl, const QString& html,
                                              const QStringList& ignorePrefixList, int maxCount)
{
    try {
        const QUrl base(baseUrl, QUrl::StrictMode);
        if (!base.isValid() || base.isRelative()) {
            Diag::Line(QStringLiteral("无效的 baseUrl：") + (base.isValid() ? baseUrl : base.errorString()));
            return {};
        }
        // Checked before parsing, so a blank page or a count of zero costs no parse. The overload
        // for a parsed page repeats the base and count checks, since it can be called directly.
        if (maxCount <= 0 || html.trimmed().isEmpty())
            return {};
        const HtmlDocument doc(html);
        return GetAll2LinksByWebsit(baseUrl, doc, ignorePrefixList, maxCount);
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("解析 HTML 时出错：") + QString::fromUtf8(e.what()));
        return {};
    }
}

QStringList MyHttpTools::GetAll2LinksByWebsit(const QString& baseUrl, const HtmlDocument& doc,
                                              const QStringList& ignorePrefixList, int maxCount)
{
    try {
        const QUrl base(baseUrl, QUrl::StrictMode);
        if (!base.isValid() || base.isRelative()) {
            Diag::Line(QStringLiteral("无效的 baseUrl：") + (base.isValid() ? baseUrl : base.errorString()));
            return {};
        }
        if (maxCount <= 0 || !doc.isValid())
            return {};
        const QStringList& hrefs = doc.anchorHrefs();
        if (hrefs.isEmpty())
            return {};
        const QString baseHost = siteHost(base);

        QStringList candidates;
        QSet<QString> seen;
        for (const QString& raw : hrefs) {
            try {
                const QString href = raw.trimmed();
                if (href.isEmpty())
                    continue;
                if (std::any_of(ignorePrefixList.begin(), ignorePrefixList.end(), [&](const QString& p) {
                        return !p.isEmpty() && href.startsWith(p, Qt::CaseInsensitive);
                    }))
                    continue;
                if (href.startsWith(inPagePrefix))
                    continue;
                const QUrl resolved = base.resolved(QUrl(href));
                if (!resolved.isValid() || resolved.isRelative())
                    continue;
                if (siteHost(resolved).compare(baseHost, Qt::CaseInsensitive) != 0)
                    continue;
                const QString path = resolved.path();
                if (std::any_of(excludedPaths.begin(), excludedPaths.end(),
                                [&](const QString& f) { return path.contains(f); }))
                    continue;
                if (std::any_of(schemePrefixes.begin(), schemePrefixes.end(),
                                [&](const QString& p) { return href.startsWith(p, Qt::CaseInsensitive); }))
                    continue;
                // Tested on the path, not the whole link, so that "/a.pdf?v=2" is caught as well.
                if (std::any_of(excludedExtensions.begin(), excludedExtensions.end(),
                                [&](const QString& e) { return path.endsWith(e, Qt::CaseInsensitive); }))
                    continue;
                // "/contact?x=1", "/contact#form" and "/contact/" become one candidate here; kept
                // apart, they would use up several of the maxCount places.
                QString candidate =
                    resolved.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
                while (candidate.endsWith(QLatin1Char('/')))
                    candidate.chop(1);
                // The set finds duplicates; the list keeps the order of the page, which the sort
                // below falls back on.
                if (!seen.contains(candidate)) {
                    seen.insert(candidate);
                    candidates.append(candidate);
                }
            } catch (const std::exception& e) {
                Diag::Line(QStringLiteral("处理单个链接时出错: ") + QString::fromUtf8(e.what()));
            }
        }

        struct Scored
        {
            QString url;
            int score;
        };
        std::vector<Scored> scored;
        scored.reserve(static_cast<size_t>(candidates.size()));
        for (const QString& c : candidates)
            scored.push_back({c, ScoreUrl(c)});
        // Higher score first, then the shorter address, then page order, which a stable sort
        // preserves. The cut to maxCount must follow the sort, or early links would displace
        // better ones.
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
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("解析 HTML 时出错：") + QString::fromUtf8(e.what()));
        return {};
    }
}
