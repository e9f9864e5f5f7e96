#include "TeamStore.h"

#include "config/Settings.h"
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
    auto store = std::make_shared<PgLeadStore>(TargetFromSettings(), PgLeadStore::DefaultMachineId(),
                                               PgLeadStore::Clock{}, Settings::storeLeaseSeconds());
    LeadStore::UseBackend(store);
    return store;
}

} // namespace TeamStore
