#include "PgPassword.h"

#include "PgConnection.h"

namespace PgPassword {

QString forTarget(const PgTarget& target)
{
    // No keyring yet: settings never hold a password, so libpq's password file is the one source.
    Q_UNUSED(target);
    return {};
}

} // namespace PgPassword
