#include "Diag.h"

#include <cstdio>
#include <mutex>

namespace Diag {

void Line(const QString& text)
{
    static std::mutex mutex;
    const QByteArray bytes = text.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace Diag
