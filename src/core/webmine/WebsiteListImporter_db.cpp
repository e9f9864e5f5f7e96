#include "storage/LeadStore.h"
#include "WebsiteListImporter.h"

// Kept apart so that code reading workbooks without the database links without it.
WebsiteListImporter::Result WebsiteListImporter::Import(const QString& filePath, JobProgress* progress)
{
    return Import(
        filePath, [](const LeadList& list) { return LeadStore::InsertLeads(list); }, progress);
}
