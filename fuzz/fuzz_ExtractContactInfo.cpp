// Outside HTML through the contact extractor and the second-level link selection.
#include "webmine/ContactExtractor.h"
#include "webmine/EmailFilter.h"
#include "webmine/LinkSelector.h"
#include "webmine/UrlRules.h"

#include <cstddef>
#include <cstdint>
#include <QString>

// libFuzzer calls this once, before the first input, so the filter is set up a single time and not
// again for each input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EmailFilter::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ContactCollections c;
    ContactExtractor::ExtractContactInfo(html, c);
    const QStringList links =
        LinkSelector::SelectSecondLevelLinks(QStringLiteral("https://www.acme.test"), html, {}, 10);
    // Scores and verdicts are thrown away: these calls can fail a run only by crashing, hanging or
    // tripping a sanitizer.
    for (const QString& l : links)
        (void)LinkSelector::ScoreUrl(l);
    for (const QString& e : c.emailList.Values())
        (void)ContactExtractor::IsValidEmail(e);
    return 0;
}
