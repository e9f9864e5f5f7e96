#pragma once

#include <QString>

// Why a website could not be read. A failed record keeps the stored code of its cause
// (`shangjiainfo.failcause`), and the table shows it in the chosen language.
enum class FetchFailure
{
    None,
    NameNotFound,  // the host name does not resolve
    ConnectFailed, // no connection to the host (refused, unreachable)
    TimedOut,
    Tls,
    HttpStatus,     // the server answered with a status other than 2xx
    TooLarge,       // the body is above the cap
    LoadFailed,     // the browser could not load the page
    AddressRefused, // not an http(s) address, or too long
    Other
};

namespace FetchFailures {

// Stored code: "dns", "connect", "timeout", "tls", "http 404", "too-large", "load", "refused", "failed";
// null for None.
QString Code(FetchFailure failure, long httpStatus = 0);
// The words for a stored code in the chosen language; an unknown code is shown as it is.
QString Text(const QString& code);
// A failure that says the machine has no network rather than that the site is broken.
inline bool IsNetworkLevel(FetchFailure f)
{
    return f == FetchFailure::NameNotFound || f == FetchFailure::ConnectFailed;
}

} // namespace FetchFailures
