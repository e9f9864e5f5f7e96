// Second-level link selection with an outside base address and page: the first line of the input
// is the base, the rest the page. The answer never exceeds the count asked for and holds no repeats,
// and scoring a link agrees with scoring it on the fully parsed address.
#include "webmine/LinkSelector.h"
#include "webmine/PageFetcher.h"
#include "webmine/UrlRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QSet>
#include <QString>
#include <QUrl>

namespace {

int scoreOnParsedAddress(const QString& url)
{
    const QString lower = url.toLower();
    if (lower.contains(LinkSelector::PriorityKeyword))
        return 1000;
    int score = 0;
    for (const auto& [word, weight] : LinkSelector::KeywordScores())
        if (lower.contains(word))
            score += weight;
    return score - 5 * static_cast<int>(QUrl(url).path().split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

void checkScore(const QString& url)
{
    if (LinkSelector::ScoreUrl(url) != scoreOnParsedAddress(url)) {
        std::fprintf(stderr, "score differs from the parsed address's: %s\n", url.toUtf8().constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A refused base address is a diagnostic line per input.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString base = QString::fromUtf8(newline < 0 ? bytes : bytes.left(newline));
    const QByteArray page = newline < 0 ? QByteArray() : bytes.mid(newline + 1);
    const QString html = PageFetcher::DecodeBody(page, QByteArrayLiteral("text/html"));
    const int maxCount = 1 + static_cast<int>(size % 7);
    const QStringList links =
        LinkSelector::SelectSecondLevelLinks(base, html, {QStringLiteral("/skip")}, maxCount);
    if (links.size() > maxCount) {
        std::fprintf(stderr, "more links than asked for\n");
        std::abort();
    }
    QSet<QString> seen;
    for (const QString& l : links) {
        if (l.isEmpty() || seen.contains(l)) {
            std::fprintf(stderr, "empty or repeated link\n");
            std::abort();
        }
        seen.insert(l);
        checkScore(l);
        (void)UrlRules::LinkHost(l);
    }
    checkScore(base);
    (void)UrlRules::FormatWebsiteUrl(base, true);
    (void)UrlRules::IsValidCompanyWebsite(base);
    (void)UrlRules::LinkHost(base);
    return 0;
}
