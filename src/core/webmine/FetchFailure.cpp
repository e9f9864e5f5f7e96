#include "FetchFailure.h"

#include "common/Lang.h"

namespace {

const QString HttpPrefix = QStringLiteral("http ");

} // namespace

QString FetchFailures::Code(FetchFailure failure, long httpStatus)
{
    switch (failure) {
    case FetchFailure::None:
        return {};
    case FetchFailure::NameNotFound:
        return QStringLiteral("dns");
    case FetchFailure::ConnectFailed:
        return QStringLiteral("connect");
    case FetchFailure::TimedOut:
        return QStringLiteral("timeout");
    case FetchFailure::Tls:
        return QStringLiteral("tls");
    case FetchFailure::HttpStatus:
        return HttpPrefix + QString::number(httpStatus);
    case FetchFailure::TooLarge:
        return QStringLiteral("too-large");
    case FetchFailure::LoadFailed:
        return QStringLiteral("load");
    case FetchFailure::AddressRefused:
        return QStringLiteral("refused");
    case FetchFailure::Other:
        break;
    }
    return QStringLiteral("failed");
}

QString FetchFailures::Text(const QString& code)
{
    struct Entry
    {
        const char* code;
        const char* key;
        const char* fallback;
    };
    static constexpr Entry entries[] = {
        {"dns", "FormMain_failcause_dns", "name not found"},
        {"connect", "FormMain_failcause_connect", "connection refused"},
        {"timeout", "FormMain_failcause_timeout", "timed out"},
        {"tls", "FormMain_failcause_tls", "TLS error"},
        {"too-large", "FormMain_failcause_too_large", "page too large"},
        {"load", "FormMain_failcause_load", "page did not load"},
        {"refused", "FormMain_failcause_refused", "address refused"},
        {"failed", "FormMain_failcause_failed", "fetch failed"},
    };
    if (code.startsWith(HttpPrefix))
        return Lang::T(QStringLiteral("FormMain_failcause_http"), QStringLiteral("HTTP %1"))
            .arg(code.mid(HttpPrefix.size()));
    for (const Entry& e : entries)
        if (code == QLatin1String(e.code))
            return Lang::T(QString::fromLatin1(e.key), QString::fromLatin1(e.fallback));
    return code;
}
