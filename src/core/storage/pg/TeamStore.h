#pragma once

#include "PgLeadStore.h"

#include <memory>

// The choice of store at start, from settings.ini: the local files, or the team's server.
namespace TeamStore {

PgTarget TargetFromSettings();
// Sends LeadStore's operations to the server when the settings name one; answers that store, or
// null for the local files. Call before any worker runs.
std::shared_ptr<PgLeadStore> ApplySettings();

} // namespace TeamStore
