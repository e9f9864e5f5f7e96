/*
 * Sorts the browser engine's load errors into a few causes and words them for the user.
 * FromEngineError picks the cause and keeps the code as given; causeText later turns the two into
 * translated text, adding the number only for HTTP statuses and unsorted errors.
 */
#include "IMapPage.h"

#include "common/Lang.h"

#include <cstdlib>

namespace {
QString text(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}
} // namespace

PageLoad PageLoad::FromEngineError(int errorCode, bool httpStatus, bool certificate)
{
    // Other is the starting cause, so a number matched nowhere below keeps it, and
    // networkFailure() then answers false.
    PageLoad load{Status::Failed, Cause::Other, errorCode};
    // Statuses are settled before the sign is changed; otherwise 204 would become -204 and count
    // as a certificate error.
    if (httpStatus) {
        load.cause = Cause::HttpStatus;
        return load;
    }
    // The engine's network error numbers, negative by convention.
    const int net = -std::abs(errorCode);
    // The flag alone is enough; without it, -201 to -299 and -200 itself count, as do two numbers
    // outside that block.
    if (certificate || (net <= -200 && net > -300) || net == -107 || net == -113) {
        load.cause = Cause::Certificate;
        return load;
    }
    switch (net) {
    case -105: // name not resolved
    case -137: // name resolution failed
        load.cause = Cause::NameNotFound;
        break;
    case -106: // internet disconnected
        load.cause = Cause::NoConnection;
        break;
    case -102:
        load.cause = Cause::ConnectionRefused;
        break;
    case -104: // connection failed
    case -109: // address unreachable
    case -130: // proxy connection failed
        load.cause = Cause::ConnectionFailed;
        break;
    case -100: // connection closed
    case -101: // connection reset
    case -21:  // network changed
    case -324: // empty response
        load.cause = Cause::ConnectionLost;
        break;
    case -7: // timed out
    case -118:
        load.cause = Cause::TimedOut;
        break;
    default:
        break;
    }
    return load;
}

QString PageLoad::causeText() const
{
    switch (cause) {
    case Cause::None:
        return {};
    case Cause::NameNotFound:
        return text("MapLoad_cause_name_not_found", "name not found");
    case Cause::NoConnection:
        return text("MapLoad_cause_no_connection", "no network connection");
    case Cause::ConnectionRefused:
        return text("MapLoad_cause_refused", "connection refused");
    case Cause::ConnectionFailed:
        return text("MapLoad_cause_connect_failed", "connection failed");
    case Cause::ConnectionLost:
        return text("MapLoad_cause_connection_lost", "connection lost");
    case Cause::TimedOut:
        return text("MapLoad_cause_timed_out", "timed out");
    case Cause::Certificate:
        return text("MapLoad_cause_secure_connection", "secure connection failed");
    case Cause::HttpStatus:
        return QStringLiteral("HTTP %1").arg(code);
    // Leaves the switch for the numbered text below, which also serves a value outside the enum.
    case Cause::Other:
        break;
    }
    return text("MapLoad_cause_other", "error %1").arg(code);
}
