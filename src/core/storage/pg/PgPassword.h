#pragma once

#include <QString>

struct PgTarget;

namespace PgPassword {
// The password of a store's connection, or empty to leave it to libpq's own means (the password
// file named by passfile= or PGPASSFILE, or ~/.pgpass). The keyring lookup goes here.
QString forTarget(const PgTarget& target);
} // namespace PgPassword
