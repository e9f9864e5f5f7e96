#include "TeamStore.h"

#include "config/Settings.h"
#include "PgPassword.h"
#include "storage/LeadStore.h"

namespace TeamStore {

PgTarget TargetFromSettings()
{
    return {Settings::storeConnection(), Settings::storeTlsMode(), true};
}

std::shared_ptr<PgLeadStore> ApplySettings()
{
    if (!Settings::sharedStore()) {
        LeadStore::UseBackend(nullptr);
        return {};
    }
    // The password is read here, before the workers connect, not by the first of them.
    PgPassword::forTarget(TargetFromSettings());
    auto store = std::make_shared<PgLeadStore>(TargetFromSettings(), PgLeadStore::DefaultMachineId(),
                                               PgLeadStore::Clock{}, Settings::storeLeaseSeconds());
    LeadStore::UseBackend(store);
    return store;
}

} // namespace TeamStore
