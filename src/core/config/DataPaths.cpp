/*
 * Holds the full paths of three data files, which Init works out once and the getters then hand
 * out.
 */
#include "DataPaths.h"

#include "common/OrnUtils.h"

namespace {

struct Paths
{
    QString settings;
    QString leads;
    QString catalogue;
};

Paths& paths()
{
    static Paths held;
    return held;
}

} // namespace

// Any folder override must be set before this call, because the getters return the stored result.
// A path stays empty when the data folder cannot be created.
void DataPaths::Init()
{
    Paths& p = paths();
    p.settings = OrnUtils::GetAppDataFullPathByFileName(SettingsFileName);
    p.catalogue = OrnUtils::GetAppDataFullPathByFileName(CatalogueFileName);
    p.leads = OrnUtils::GetAppDataFullPathByFileName(LeadDatabaseFileName);
}

QString DataPaths::settingsFile()
{
    return paths().settings;
}

QString DataPaths::leadDatabase()
{
    return paths().leads;
}

QString DataPaths::catalogueDatabase()
{
    return paths().catalogue;
}
