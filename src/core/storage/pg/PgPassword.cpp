#include "PgPassword.h"

#include "config/SecretStore.h"
#include "PgConnection.h"

#include <mutex>

namespace PgPassword {

QString SecretName()
{
    return QStringLiteral("store_password");
}

QString forTarget(const PgTarget& target)
{
    if (!target.fromSettings)
        return {};
    // Read once a run, as the store's settings are: every pooled connection asking the keyring
    // would wait on it each time (seconds when none answers).
    static std::once_flag once;
    static QString password;
    std::call_once(once, [] {
        // A keyring that does not answer leaves the password to libpq, which then names what failed.
        const SecretStore::Result stored = SecretStore::Load(SecretName());
        if (stored.ok)
            password = stored.secret;
    });
    return password;
}

} // namespace PgPassword
