#pragma once

#include <QString>

struct PgTarget;

namespace PgPassword {
// The name the team store's password is kept under in SecretStore.
QString SecretName();
// The password of a store's connection, or empty to leave it to libpq's own means (the password
// file named by passfile= or PGPASSFILE, or ~/.pgpass). The stored password belongs to the server
// of the settings, so only a target read from them gets it; it is read once a run.
QString forTarget(const PgTarget& target);
} // namespace PgPassword
