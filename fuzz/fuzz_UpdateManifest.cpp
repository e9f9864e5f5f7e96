// Update manifests come from the network: the parser must answer or refuse, and what it accepts
// must hold the promises the updater relies on.
#include "update/UpdateManifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<UpdateManifest> m = UpdateManifest::Parse(xml, &error);
    if (!m) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (xml.size() > UpdateManifest::MaxBytes || m->version.isNull() ||
        !UpdateManifest::IsAllowedSource(m->url))
        std::abort();
    if (!m->changelogUrl.isEmpty() && !UpdateManifest::IsAllowedSource(m->changelogUrl))
        std::abort();
    if (m->sha256.size() != 64)
        std::abort();
    for (char c : m->sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            std::abort();
    return 0;
}
