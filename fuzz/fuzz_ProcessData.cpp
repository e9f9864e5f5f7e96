// Feeds arbitrary bytes to the map response parser. It must neither crash nor hang, and wherever
// the JSON reader accepts a document, the one-pass reading must give what the full reading gives.
#include "mapsearch/MapResultParser.h"
#include "ReferenceMapReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace {

// Turns each record into one string, its fields joined by the unit separator 0x1F. Comparing two
// such lists catches a difference in the number of records, in their order or in a field listed
// here.
QStringList summary(const LeadList& records)
{
    QStringList out;
    for (const LeadPtr& r : records)
        out << (QStringList{r->Company(),
                            r->Website(),
                            r->Phone(),
                            r->Address(),
                            r->Categories(),
                            r->Longitude(),
                            r->Latitude(),
                            r->GoogleMapsUrl(),
                            r->UniqueId(),
                            r->Rating(),
                            r->ReviewCount(),
                            r->PriceLevel(),
                            r->ReviewsUrl(),
                            r->OpeningHours(),
                            r->StatusLine(),
                            r->TimeZone(),
                            r->PlaceId(),
                            r->KnowledgeGraphId(),
                            r->Street(),
                            r->City(),
                            r->PostalCode(),
                            r->State(),
                            r->CountryCode(),
                            r->InternationalPhone(),
                            r->MainCategory(),
                            QString::number(static_cast<int>(r->closure())),
                            QString::number(r->unclaimed() ? 1 : 0)}
                    .join(QChar(0x1F)));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Per-item diagnostic lines would flood the terminal and slow the run.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    // A failed redirect is not fatal, as it only leaves the output noisy. The failure messages
    // below go to stderr and stay visible either way.
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const MapResultParser& parser = MapResultParser::Instance();
    const LeadList all = parser.ProcessData(body);

    qsizetype fromParts = 0;
    const QByteArray separator("/*\"\"*/");
    qsizetype from = 0;
    // Cuts the body at each separator, which is 6 bytes long. For a body of 8 bytes, A, separator,
    // B, the first part ends at 1, from becomes 7, the second part ends at 8, and from becomes 14,
    // which ends the loop. The test is <= so that an empty body, or one ending in a separator,
    // still gives a last, empty part.
    while (from <= body.size()) {
        qsizetype at = body.indexOf(separator, from);
        if (at < 0)
            at = body.size();
        const QByteArray part = body.mid(from, at - from);
        from = at + separator.size();
        const LeadList fast = parser.ProcessData(part);
        // Counted before the reference reader is asked, so parts it refuses still enter the total
        // compared with the whole body below.
        fromParts += fast.size();
        const QList<QJsonDocument> docs = ReferenceMapReader::Documents(part);
        if (docs.isEmpty())
            continue; // refused by the JSON reader: the one-pass reading may still read it
        if (summary(fast) != summary(ReferenceMapReader::Records(docs))) {
            std::fprintf(stderr, "one-pass and full readings differ\n");
            std::abort();
        }
    }
    // Reading the body in one call must find as many records as reading its parts one by one; only
    // the counts are compared here.
    if (fromParts != all.size()) {
        std::fprintf(stderr, "records of the body differ from those of its documents\n");
        std::abort();
    }

    // The text helpers also see raw outside text (addresses, feature ids).
    if (size < 4096) {
        const QString text = QString::fromUtf8(body);
        std::size_t total = static_cast<std::size_t>(parser.GetFpFromUrl(text).size());
        total += static_cast<std::size_t>(MapResultParser::UnwrapRedirect(text).size());
        total += static_cast<std::size_t>(MapResultParser::GetIdFromFeatureId(text).size());
        // The volatile write keeps the summed sizes in use, so the optimiser has no ground to drop
        // the calls above as having no effect.
        volatile std::size_t sink = total;
        (void)sink;
    }
    return 0;
}
