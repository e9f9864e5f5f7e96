/*
 * Checks the parts of the store in the order in which they depend on each other: key, lead
 * database, catalogue. The first part that fails fills the StoreProblem and ends the check, since
 * the later ones need the same key.
 */
#include "StoreCheck.h"

#include "config/DataPaths.h"
#include "storage/CatalogueBuilder.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"

#include <QFileInfo>

StoreProblem StoreCheck::Run()
{
    StoreProblem p;
    if (!SqlCipherConnection::isValidHexKey(DatabaseKey::hex())) {
        // Start-up has normally tried already; its reason stands rather than a second attempt.
        if (DatabaseKey::LastProblem().kind == DatabaseKey::Problem::Kind::None)
            DatabaseKey::EnsureLoaded();
        // Read after the possible load, so that it holds the newest reason.
        const DatabaseKey::Problem key = DatabaseKey::LastProblem();
        if (!SqlCipherConnection::isValidHexKey(DatabaseKey::hex())) {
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
    const QString catalogue = DataPaths::catalogueDatabase();
    // A missing catalogue passes. An existing one without a readable stamp is rebuilt, and p stays
    // empty unless that fails.
    if (QFileInfo::exists(catalogue) &&
        CatalogueBuilder::StoredStamp(catalogue, DatabaseKey::hex()).isEmpty()) {
        QString error;
        if (CatalogueBuilder::EnsureCatalogue(&error) == CatalogueBuilder::Outcome::Failed) {
            p.part = StoreProblem::Part::Catalogue;
            p.detail = error;
        }
    }
    return p;
}
