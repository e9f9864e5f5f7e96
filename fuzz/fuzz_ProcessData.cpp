// Feeds arbitrary bytes to the map response parser; it must neither crash nor hang.
#include "mapsearch/ShangjiaInfoProcessor.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Per-item diagnostic lines would flood the terminal and slow the run.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ShangjiaInfoProcessor& parser = ShangjiaInfoProcessor::Instance();
    std::size_t total = 0;
    for (const ShangjiaInfoPtr& r : parser.ProcessData(body))
        total += static_cast<std::size_t>(r->UniqueId().size() + r->Phone().size() + r->GoogleMapsUrl().size() +
                                          r->Latitude().size() + r->Longitude().size() + r->Categories().size());

    // The text helpers also see raw outside text (addresses, feature ids).
    if (size < 4096) {
        const QString text = QString::fromUtf8(body);
        total += static_cast<std::size_t>(parser.GetFpFromUrl(text).size());
        total += static_cast<std::size_t>(ShangjiaInfoProcessor::UnwrapRedirect(text).size());
        total += static_cast<std::size_t>(ShangjiaInfoProcessor::GetIdFromFeatureId(text).size());
    }
    volatile std::size_t sink = total;
    (void)sink;
    return 0;
}
