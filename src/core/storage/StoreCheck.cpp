#include "StoreCheck.h"

#include "config/MyGlobal.h"
#include "storage/CatalogueBuilder.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"

#include <QFileInfo>

StoreProblem StoreCheck::Run()
{
    StoreProblem p;
    if (!SqlCipherConnection::isValidHexKey(MyGlobal::GmapdbChao)) {
        // Start-up has normally tried already; its reason stands rather than a second attempt.
        if (DatabaseKey::LastProblem().kind == DatabaseKey::Problem::Kind::None)
            DatabaseKey::EnsureLoaded();
        const DatabaseKey::Problem key = DatabaseKey::LastProblem();
        if (!SqlCipherConnection::isValidHexKey(MyGlobal::GmapdbChao)) {
            p.part = StoreProblem::Part::Key;
            p.keyKind = key.kind;
            p.detail = key.detail;
            return p;
        }
    }
    if (const StoreResult lead = LeadStore::InitializeDatabase(); !lead) {
        p.part = StoreProblem::Part::LeadDatabase;
        p.detail = lead.error;
        return p;
    }
    const QString catalogue = MyGlobal::CountrydbPatch;
    if (QFileInfo::exists(catalogue) &&
        CatalogueBuilder::StoredStamp(catalogue, MyGlobal::GmapdbChao).isEmpty()) {
        QString error;
        if (CatalogueBuilder::EnsureCatalogue(&error) == CatalogueBuilder::Outcome::Failed) {
            p.part = StoreProblem::Part::Catalogue;
            p.detail = error;
        }
    }
    return p;
}
