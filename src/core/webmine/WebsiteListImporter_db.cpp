#include "WebsiteListImporter.h"

#include "storage/LeadStore.h"

// Kept apart so that code reading workbooks without the database links without it.
WebsiteListImporter::Result WebsiteListImporter::Import(const QString& filePath)
{
    return Import(filePath, [](const LeadList& list) { return LeadStore::InsertNewLeads(list); });
}
