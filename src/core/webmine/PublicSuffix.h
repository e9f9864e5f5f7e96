#pragma once

#include <QString>

// Domain endings from the public suffix list that Debian keeps current (read at run time through
// libpsl). Thread-safe.
class PublicSuffix
{
public:
    // True when the lower-case domain is a name under a public suffix ("acme.co.uk"), not a suffix
    // itself ("co.uk") nor under an ending nobody registers ("acme.thanks"). The special-use ".test"
    // counts as a suffix: it can never be a real address, and the program's test sites live there.
    static bool IsRegistrable(const QString& domain);
    // The domain without its public suffix ("shop.acme" of "shop.acme.co.uk"); empty when it has none.
    static QString NameBeforeSuffix(const QString& domain);
};
