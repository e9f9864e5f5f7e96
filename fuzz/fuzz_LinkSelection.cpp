// Second-level link selection with an outside base address and page: the first line of the input
// is the base, the rest the page. The answer never exceeds the count asked for and holds no repeats,
// and scoring a link agrees with scoring it on the fully parsed address.
#include "webmine/MyHttpTools.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int scoreOnParsedAddress(const QString& url)
{
    const QString lower = url.toLower();
    if (lower.contains(MyHttpTools::PriorityKeyword))
        return 1000;
    int score = 0;
    for (const auto& [word, weight] : MyHttpTools::KeywordScores())
        if (lower.contains(word))
            score += weight;
    return score - 5 * static_cast<int>(QUrl(url).path().split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

void checkScore(const QString& url)
{
    if (MyHttpTools::ScoreUrl(url) != scoreOnParsedAddress(url)) {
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
    const QString html = MyHttpTools::DecodeBody(page, QByteArrayLiteral("text/html"));
    const int maxCount = 1 + static_cast<int>(size % 7);
    const QStringList links = MyHttpTools::GetAll2LinksByWebsit(base, html, {QStringLiteral("/skip")}, maxCount);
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
        (void)MyHttpTools::LinkHost(l);
    }
    checkScore(base);
    (void)MyHttpTools::FormatWebsiteUrl(base, true);
    (void)MyHttpTools::IsValidCompanyWebsite(base);
    (void)MyHttpTools::LinkHost(base);
    return 0;
}
