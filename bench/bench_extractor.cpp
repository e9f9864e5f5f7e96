// Contact extraction throughput on realistic merchant pages of 100-300 KB.
#include "webmine/ContactExtractor.h"
#include "webmine/EmailFilter.h"
#include "webmine/HtmlDocument.h"
#include "webmine/LinkSelector.h"
#include "webmine/PhoneNumbers.h"
#include "webmine/UrlRules.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

namespace {

// A shop-like page: head with styles and scripts, a big navigation, product tiles, text, a footer
// with contacts and social links. Sized by the number of tiles.
QString page(int tiles)
{
    QString h = "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>Acme Boots</title>";
    // The 120 style rules and 200 script functions hold no contacts. They are a fixed bulk that a
    // pass has to get through whatever the number of tiles.
    h += "<style>" + QString(".tile{margin:4px;padding:2px 8px;color:#333}\n").repeated(120) + "</style>";
    h += "<script>window.dataLayer=window.dataLayer||[];" +
         QString("function f(a){return a*2+1;}\n").repeated(200) + "</script></head><body><header><nav><ul>";
    for (int i = 0; i < 120; ++i)
        h += QString("<li><a href='/collections/item-%1?ref=nav'>Category %1</a></li>").arg(i);
    h += "</ul></nav></header><main>";
    for (int i = 0; i < tiles; ++i) {
        h += QString(
                 "<div class='tile'><a href='/products/boot-%1'><img src='/img/boot-%1@2x.png' alt='Boot %1'>"
                 "</a><h3>Walking boot model %1</h3><p>Sturdy leather upper, rubber sole, sizes 36 to 47. "
                 "Ships in 2-3 days. Price 129.00 EUR. SKU 4006381333931-%1.</p>"
                 "<span class='price'>€ 129,00</span><button>Add to cart</button></div>\n")
                 .arg(i);
    }
    // The contacts stand once, behind the tiles, so a pass has to read to the end of the page to
    // find them, and their number does not grow with the page. One address sits inside a script,
    // apart from the visible text.
    h += "<section><h2>About us</h2><p>" +
         QString("Family business since 1990, three shops in the region. ").repeated(40) +
         "</p></section></main><footer><p>Acme Boots GmbH, Hauptstrasse 1, 10115 Berlin</p>"
         "<p>Phone +49 30 1234 5678, fax +49 30 1234 5679</p><p>Write to info@acme-boots.test or "
         "sales@acme-boots.test</p><a href='mailto:service@acme-boots.test?subject=Order'>Mail</a>"
         "<a href='tel:+493012345678'>Call</a><a href='https://www.facebook.com/acmeboots'>fb</a>"
         "<a href='https://www.instagram.com/acmeboots/'>ig</a><a href='https://wa.me/493012345678'>wa</a>"
         "<a href='/kontakt'>Kontakt</a><a href='/impressum'>Impressum</a><a href='/about-us'>About</a>"
         "<script>var x='do-not-read@acme-boots.test';</script></footer></body></html>";
    return h;
}

void run(benchmark::State& state, bool links, const QString& region = {})
{
    // Called here as well as in printAccuracy, which returns before its own call when there is no
    // truth file.
    EmailFilter::Init();
    const QString html = page(static_cast<int>(state.range(0)));
    // Throughput is counted in UTF-8 bytes, not in QString units: the euro sign of a tile is one
    // unit but three bytes. Page and size are made ahead of the loop and so stay out of the
    // timing.
    const qint64 bytes = html.toUtf8().size();
    for (auto _ : state) {
        // Fresh collections for each pass: ExtractContactInfo adds to the object it is given, so a
        // shared one would start the second pass with the contacts of the first.
        ContactCollections c;
        c.region = region;
        if (links) {
            // As the miner reads a home page: one parse for the contacts and the second-level links.
            const HtmlDocument doc(html);
            ContactExtractor::ExtractContactInfo(doc, c);
            benchmark::DoNotOptimize(
                LinkSelector::SelectSecondLevelLinks("https://acme-boots.test", doc, {}, 10));
        } else {
            ContactExtractor::ExtractContactInfo(html, c);
        }
        benchmark::DoNotOptimize(c.emailList.Count());
    }
    // Ten passes over a page of 204,800 bytes report 2,048,000 bytes, which the library divides by
    // the measured time; page_KB then shows 200.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["page_KB"] = static_cast<double>(bytes) / 1024.0;
}

void BM_ExtractContactInfo(benchmark::State& state)
{
    run(state, false);
}
// Registered with the same three sizes as BM_ExtractContactInfo, so the two can be compared size
// by size.
void BM_ExtractAndSelectLinks(benchmark::State& state)
{
    run(state, true);
}
// With a region, each national-looking match (the tiles' article numbers among them) is parsed.
void BM_ExtractContactInfoInRegion(benchmark::State& state)
{
    run(state, false, QStringLiteral("DE"));
}

// Parses the same page as BM_ParseWalk but reads nothing from it except the validity flag, so the
// difference between the two is the cost of collecting the links and the text.
void BM_Parse(benchmark::State& state)
{
    const QString html = page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HtmlDocument d(html);
        benchmark::DoNotOptimize(d.isValid());
    }
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
void BM_ParseWalk(benchmark::State& state)
{
    const QString html = page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HtmlDocument d(html);
        benchmark::DoNotOptimize(d.anchorHrefs());
        benchmark::DoNotOptimize(d.visibleText());
    }
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
BENCHMARK(BM_Parse)->Arg(520);
BENCHMARK(BM_ParseWalk)->Arg(520);
} // namespace

// About 100, 200 and 300 KB.
BENCHMARK(BM_ExtractContactInfo)->Arg(250)->Arg(520)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractAndSelectLinks)->Arg(250)->Arg(520)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractContactInfoInRegion)->Arg(520)->Unit(benchmark::kMillisecond);

namespace {

// A value as a reader compares it: a phone by its number read in the site's region, else by its
// digits; the rest without case.
QString comparable(const QString& value, bool phone, const QString& region)
{
    const QString k = value.trimmed().toLower();
    if (!phone)
        return k;
    if (const std::optional<std::string> e164 = PhoneNumbers::ValidE164(k, region))
        return QString::fromStdString(*e164);
    // Reached when the phone does not parse in the region: "030/1234-56" becomes "030123456". A
    // value without digits becomes the empty string.
    QString digits;
    for (const QChar c : k)
        if (c.isDigit())
            digits += c;
    return digits;
}

// Recall and precision of each field over the farm sites that the truth file describes: every page
// of a site is mined as the miner reads it, with the site's region or without any, and the values
// the record keeps are set against the truth. A value kept twice (a number written two ways) is
// found twice and true once.
void printAccuracy(const QJsonObject& truth, const QString& sites, bool withRegions)
{
    // Runs parallel to bags below: the same position must mean the same field in both arrays. The
    // loop over them counts to 8 and takes position 1 for the phones, so a new or moved field
    // needs all of these changed together.
    const char* fields[] = {"emails",   "phones",  "whatsapp",  "facebook",
                            "linkedin", "twitter", "instagram", "tiktok"};
    struct Tally
    {
        int hits = 0, found = 0, truth = 0;
    };
    // Counts are summed over the sites before percentages are taken, so a site with many contacts
    // weighs more than one with few.
    QMap<QString, Tally> tally;
    qint64 bytes = 0;
    std::printf("accuracy %s\n", withRegions ? "with the sites' regions" : "without regions");
    for (auto it = truth.begin(); it != truth.end(); ++it) {
        // Keys with a leading underscore are not taken as sites; the other keys double as folder
        // names under the sites folder.
        if (it.key().startsWith('_'))
            continue;
        const QJsonObject site = it.value().toObject();
        // comparable gets this region even in the pass without regions. There it decides how
        // values are compared, while c.region decides how they are mined, so both tables are
        // measured by the same yardstick.
        const QString region = site.value("region").toString();
        ContactCollections c;
        if (withRegions)
            c.region = region;
        QDirIterator pages(sites + "/" + it.key(), {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
        while (pages.hasNext()) {
            QFile page(pages.next());
            if (!page.open(QIODevice::ReadOnly))
                continue;
            const QByteArray body = page.readAll();
            bytes += body.size();
            // The same c takes all pages of the site, so the bags read below hold the contacts of
            // the whole site and not of its last page.
            ContactExtractor::ExtractContactInfo(QString::fromUtf8(body), c);
        }
        const ContactBag* bags[] = {&c.emailList,    &c.phone2List,  &c.whatsappList,  &c.facebookList,
                                    &c.linkedinList, &c.twitterList, &c.instagramList, &c.tiktokList};
        for (int i = 0; i < 8; ++i) {
            const bool phone = i == 1;
            // A set, so two truth entries that compare equal, such as two spellings of one phone,
            // count once.
            QSet<QString> want;
            for (const QJsonValue& v : site.value(fields[i]).toArray())
                want.insert(comparable(v.toString(), phone, region));
            // Skipping empty parts matters for an empty bag: splitting an empty string would
            // otherwise give one empty value, which would count as found.
            const QStringList kept = bags[i]
                                         ->Joined(ContactExtractor::FieldSeparator)
                                         .split(ContactExtractor::FieldSeparator, Qt::SkipEmptyParts);
            Tally& t = tally[fields[i]];
            t.truth += static_cast<int>(want.size());
            QSet<QString> hit;
            for (const QString& v : kept) {
                const QString k = comparable(v, phone, region);
                ++t.found;
                // If a true number was kept in two spellings, the first enters hit and the second
                // is printed as not true: found is 2, hits is 1, and the precision for that number
                // is 50 %.
                if (want.contains(k) && !hit.contains(k))
                    hit.insert(k);
                else
                    std::printf("  not true %-16s %-10s %s\n", qPrintable(it.key()), fields[i],
                                qPrintable(v));
            }
            t.hits += static_cast<int>(hit.size());
            for (const QString& miss : want - hit)
                std::printf("  missed   %-16s %-10s %s\n", qPrintable(it.key()), fields[i], qPrintable(miss));
        }
    }
    std::printf("over %lld bytes of farm pages\n%-10s %6s %6s %6s %8s %10s\n", static_cast<long long>(bytes),
                "field", "truth", "found", "hits", "recall", "precision");
    for (const char* field : fields) {
        const Tally t = tally.value(field);
        // With truth 40, found 50 and hits 38, recall is 95.0 % and precision 76.0 %. A field with
        // nothing to find, or nothing found, gets 100 instead of a division by zero.
        const double recall = t.truth ? 100.0 * t.hits / t.truth : 100.0;
        const double precision = t.found ? 100.0 * t.hits / t.found : 100.0;
        std::printf("%-10s %6d %6d %6d %7.1f%% %9.1f%%\n", field, t.truth, t.found, t.hits, recall,
                    precision);
    }
    std::fflush(stdout);
}

void printAccuracy()
{
    const QString sites = QStringLiteral(TREVASKO_FIXTURES "/sites");
    QFile f(sites + "/truth.json");
    // Without the truth file the report is left out with a message, and main goes on to the
    // benchmarks.
    if (!f.open(QIODevice::ReadOnly)) {
        std::printf("accuracy: no truth file at %s\n", qPrintable(f.fileName()));
        return;
    }
    const QJsonObject truth = QJsonDocument::fromJson(f.readAll()).object();
    EmailFilter::Init();
    printAccuracy(truth, sites, false);
    printAccuracy(truth, sites, true);
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before the command line is read, so the accuracy tables appear whatever benchmark
    // filter is given, and even when an unknown argument then ends the program with 1.
    printAccuracy();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
